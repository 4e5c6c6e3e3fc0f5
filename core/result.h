// A value or a named error, never both: the way every fallible call reports. No exceptions are
// used anywhere in the game. Values are kept trivially copyable so the union needs no lifetime
// management; that covers every result the game passes (handles, sizes, small records).
#pragma once

#include <type_traits>

#include "core/error.h"

namespace tolvane {

template <typename T>
class [[nodiscard]] Result {
  static_assert(std::is_trivially_copyable_v<T>, "results hold plain values");

 public:
  Result(T value) : ok_(true), value_(value) {}  // NOLINT: implicit by design
  Result(Error error) : ok_(false), error_(error) {}  // NOLINT: implicit by design

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  T& value() { return value_; }
  const T& value() const { return value_; }
  T& operator*() { return value_; }
  T* operator->() { return &value_; }
  Error error() const { return error_; }

 private:
  bool ok_;
  union {
    T value_;
    Error error_;
  };
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() : ok_(true), error_(Error::Unexpected) {}
  Result(Error error) : ok_(false), error_(error) {}  // NOLINT: implicit by design

  bool ok() const { return ok_; }
  explicit operator bool() const { return ok_; }
  Error error() const { return error_; }

 private:
  bool ok_;
  Error error_;
};

using Status = Result<void>;

}  // namespace tolvane
