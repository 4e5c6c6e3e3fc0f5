/*
 * Collects bytes in one block and finally gives that block away as a string. Writes reserve room
 * first, then copy and advance the length; padded and exact growth both end in setCapacity. The
 * recorded capacity must match the block's real size, because the allocator is given it on each
 * remap and free.
 */
#include "core/text_buffer.h"

#include <cstring>
#include <limits>

#include "core/decimal.h"

namespace tolvane {

namespace {

constexpr size_t kMaxSize = std::numeric_limits<size_t>::max();

// Saturates at the maximum instead of wrapping; 100 needed bytes give 100 + 178 = 278.
size_t grownCapacity(size_t needed) {
  size_t extra = needed / 2 + 128;
  return needed > kMaxSize - extra ? kMaxSize : needed + extra;
}

}  // namespace

bool TextBuffer::setCapacity(size_t capacity) {
  if (bytes_ == nullptr) {
    auto* fresh = static_cast<unsigned char*>(allocator_.alloc(capacity, 0));
    if (fresh == nullptr) return false;
    bytes_ = fresh;
    capacity_ = capacity;
    return true;
  }
  if (auto* moved = static_cast<unsigned char*>(allocator_.remap(bytes_, capacity_, 0, capacity))) {
    bytes_ = moved;
    capacity_ = capacity;
    return true;
  }
  // The old block is freed only after the copy, so a refusal here loses nothing.
  auto* fresh = static_cast<unsigned char*>(allocator_.alloc(capacity, 0));
  if (fresh == nullptr) return false;
  if (length_ != 0) std::memcpy(fresh, bytes_, length_);
  allocator_.free(bytes_, capacity_, 0);
  bytes_ = fresh;
  capacity_ = capacity;
  return true;
}

bool TextBuffer::ensureTotalCapacity(size_t capacity) {
  return capacity <= capacity_ || setCapacity(grownCapacity(capacity));
}

bool TextBuffer::ensureTotalCapacityPrecise(size_t capacity) {
  return capacity <= capacity_ || setCapacity(capacity);
}

bool TextBuffer::reserveMore(size_t count) {
  // Compared by subtraction, since length_ + count could wrap.
  if (count > kMaxSize - length_) return false;
  return ensureTotalCapacity(length_ + count);
}

bool TextBuffer::write(const void* bytes, size_t count) {
  if (count == 0) return true;
  if (!reserveMore(count)) return false;
  std::memcpy(bytes_ + length_, bytes, count);
  length_ += count;
  return true;
}

bool TextBuffer::writeDecimal(uint64_t value) { return write(decimalDigits(value).text()); }

Result<OwnedText> TextBuffer::toOwnedText() {
  // At the maximum length, length_ + 1 would wrap to 0.
  if (length_ == kMaxSize || !ensureTotalCapacityPrecise(length_ + 1)) return Error::OutOfMemory;
  bytes_[length_] = 0;
  size_t size = length_ + 1;
  unsigned char* owned = bytes_;
  // OwnedText::free passes length + 1 as the size, so spare capacity cannot stay.
  if (capacity_ != size) {
    owned = static_cast<unsigned char*>(allocator_.remap(bytes_, capacity_, 0, size));
    if (owned == nullptr) {
      owned = static_cast<unsigned char*>(allocator_.alloc(size, 0));
      if (owned == nullptr) return Error::OutOfMemory;
      std::memcpy(owned, bytes_, size);
      allocator_.free(bytes_, capacity_, 0);
    }
  }
  OwnedText text{reinterpret_cast<char*>(owned), length_};
  // Forgets the block without freeing it; otherwise the destructor would free the receiver's
  // string.
  bytes_ = nullptr;
  length_ = 0;
  capacity_ = 0;
  return text;
}

void TextBuffer::release() {
  if (bytes_ != nullptr) allocator_.free(bytes_, capacity_, 0);
  bytes_ = nullptr;
  length_ = 0;
  capacity_ = 0;
}

}  // namespace tolvane
