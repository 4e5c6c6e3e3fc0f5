// A growable byte buffer over an allocator, written piece by piece and handed over as one
// NUL-terminated string. Growth goes to needed + needed/2 + 128 bytes, through the allocator's
// remap where it can, else by allocating, copying and freeing. A write that cannot grow fails
// and leaves the buffer as it was; its user reports OutOfMemory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/allocator.h"
#include "core/result.h"

namespace tolvane {

// The string a TextBuffer hands over: `length` bytes followed by a NUL, in a block of
// length + 1 bytes (byte alignment) that the receiver frees through the same allocator.
struct OwnedText {
  char* bytes;
  size_t length;

  void free(Allocator allocator) const { allocator.free(bytes, length + 1, 0); }
};

class TextBuffer {
 public:
  explicit TextBuffer(Allocator allocator) : allocator_(allocator) {}
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;
  ~TextBuffer() { release(); }

  // Makes room for at least `capacity` bytes in all; false when the allocator refuses.
  bool ensureTotalCapacity(size_t capacity);
  // Exactly `capacity` bytes when it must grow (used for the initial capacity).
  bool ensureTotalCapacityPrecise(size_t capacity);

  bool write(const void* bytes, size_t count);
  bool write(std::string_view text) { return write(text.data(), text.size()); }
  // Decimal digits only: no sign, no leading zeros, no separators.
  bool writeDecimal(uint64_t value);

  // Room for `count` more bytes, to be filled through unusedCapacity() and commit(count).
  bool reserveMore(size_t count);
  unsigned char* unusedCapacity() { return bytes_ + length_; }
  size_t unusedCapacityLength() const { return capacity_ - length_; }
  void commit(size_t count) { length_ += count; }

  // Appends a NUL, shrinks the block to length + 1 and hands it over; the buffer is left empty.
  Result<OwnedText> toOwnedText();

  // Gives the block back; the buffer is empty afterwards.
  void release();

  const unsigned char* bytes() const { return bytes_; }
  size_t length() const { return length_; }
  size_t capacity() const { return capacity_; }

 private:
  bool setCapacity(size_t capacity);

  Allocator allocator_;
  unsigned char* bytes_ = nullptr;
  size_t length_ = 0;
  size_t capacity_ = 0;
};

}  // namespace tolvane
