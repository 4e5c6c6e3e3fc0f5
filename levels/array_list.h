// A growable array of plain values over an Allocator, for the reader's flat tables. It owns one
// block and nothing else, grows through the allocator's remap where that works, and reports a
// refused allocation as false so that its users can turn it into OutOfMemory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "core/allocator.h"

namespace tolvane {

template <typename T>
class ArrayList {
  static_assert(std::is_trivially_copyable_v<T>, "the reader's tables hold plain rows");

 public:
  explicit ArrayList(Allocator allocator) : allocator_(allocator) {}
  ArrayList(const ArrayList&) = delete;
  ArrayList& operator=(const ArrayList&) = delete;
  ~ArrayList() { release(); }

  T* items() { return items_; }
  const T* items() const { return items_; }
  size_t count() const { return count_; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t index) { return items_[index]; }
  const T& operator[](size_t index) const { return items_[index]; }

  // Exactly `capacity` rows when it must grow: for the up-front reservations.
  bool ensureTotalCapacityPrecise(size_t capacity) {
    if (capacity <= capacity_) return true;
    return setCapacity(capacity);
  }

  // Room for `more` rows past the count. Doubling keeps appends amortized O(1) and copies each
  // row about once, which matters for the token table: it starts at a guess and grows into
  // megabytes.
  bool ensureUnusedCapacity(size_t more) {
    if (more <= capacity_ - count_) return true;
    return growFor(more);
  }

  bool append(const T& value) {
    if (count_ == capacity_ && !ensureUnusedCapacity(1)) return false;
    items_[count_++] = value;
    return true;
  }
  // Only after a reservation has made room.
  void appendAssumeCapacity(const T& value) { items_[count_++] = value; }

  // Adds `more` rows left for the caller to fill and gives the index of the first, or false.
  bool addMany(size_t more, size_t* first) {
    if (!ensureUnusedCapacity(more)) return false;
    *first = count_;
    count_ += more;
    return true;
  }

  // Rows past the count, written in place and then counted by commit().
  T* unusedCapacity() { return items_ + count_; }
  void commit(size_t more) { count_ += more; }
  void shrinkCount(size_t count) { count_ = count; }

  // Gives the block back; the list is empty afterwards and can be used again.
  void release() {
    allocator_.freeArray(items_, capacity_);
    items_ = nullptr;
    count_ = 0;
    capacity_ = 0;
  }

 private:
  // Out of line: the check above is in the hot loops, the growing rarely.
  [[gnu::noinline]] bool growFor(size_t more) {
    if (more > std::numeric_limits<size_t>::max() - count_) return false;
    size_t needed = count_ + more;
    size_t grown = capacity_ * 2 + 8;
    if (grown < capacity_) grown = needed;  // the sum overflowed
    return setCapacity(grown > needed ? grown : needed);
  }

  bool setCapacity(size_t capacity) {
    if (capacity > std::numeric_limits<size_t>::max() / sizeof(T)) return false;
    if (capacity_ != 0) {
      void* moved =
          allocator_.remap(items_, capacity_ * sizeof(T), alignmentOf<T>(), capacity * sizeof(T));
      if (moved != nullptr) {
        items_ = static_cast<T*>(moved);
        capacity_ = capacity;
        return true;
      }
    }
    T* fresh = allocator_.allocArray<T>(capacity);
    if (fresh == nullptr) return false;
    if (count_ != 0) std::memcpy(fresh, items_, count_ * sizeof(T));
    allocator_.freeArray(items_, capacity_);
    items_ = fresh;
    capacity_ = capacity;
    return true;
  }

  Allocator allocator_;
  T* items_ = nullptr;
  size_t count_ = 0;
  size_t capacity_ = 0;
};

// The end of a list for a hot loop: the count lives in a local, and so in a register, until the
// tail goes out of scope and writes it back. Growing goes through the list itself and hands back
// the new block, so the tail's own address never escapes.
template <typename T>
class ListTail {
 public:
  explicit ListTail(ArrayList<T>& list)
      : list_(list), items_(list.items()), count_(list.count()), capacity_(list.capacity()) {}
  ~ListTail() { list_.shrinkCount(count_); }
  ListTail(const ListTail&) = delete;
  ListTail& operator=(const ListTail&) = delete;

  size_t count() const { return count_; }
  T* items() const { return items_; }

  bool append(const T& value) {
    if (count_ == capacity_) {
      Grown grown = grow(list_, count_);
      if (grown.items == nullptr) return false;
      items_ = grown.items;
      capacity_ = grown.capacity;
    }
    items_[count_++] = value;
    return true;
  }

  void shrinkCount(size_t count) { count_ = count; }

  // Room for `more` rows past the count, to be written through unusedCapacity() and counted by
  // commit().
  bool reserve(size_t more) {
    if (more <= capacity_ - count_) return true;
    Grown grown = growBy(list_, count_, more);
    if (grown.items == nullptr) return false;
    items_ = grown.items;
    capacity_ = grown.capacity;
    return true;
  }
  T* unusedCapacity() const { return items_ + count_; }
  void commit(size_t more) { count_ += more; }

 private:
  struct Grown {
    T* items;  // null when the allocator refused
    size_t capacity;
  };
  [[gnu::noinline]] static Grown grow(ArrayList<T>& list, size_t count) {
    return growBy(list, count, 1);
  }
  [[gnu::noinline]] static Grown growBy(ArrayList<T>& list, size_t count, size_t more) {
    list.shrinkCount(count);
    if (!list.ensureUnusedCapacity(more)) return Grown{nullptr, 0};
    return Grown{list.items(), list.capacity()};
  }

  ArrayList<T>& list_;
  T* items_;
  size_t count_;
  size_t capacity_;
};

}  // namespace tolvane
