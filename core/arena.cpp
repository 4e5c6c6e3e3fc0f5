/*
 * Bump allocation over a chain of buffers linked from newest to oldest. The vtable's operations
 * recover the Arena from ctx and look at the newest buffer and its used count alone. Once a new
 * buffer is pushed, the space left in the older one is not used again, and its blocks stay until
 * release() walks the chain.
 */
#include "core/arena.h"

#include <cstdint>
#include <limits>

namespace tolvane {

// Each buffer starts with this header; its data follows at a 16-byte boundary.
struct Arena::Buffer {
  Buffer* previous;
  size_t capacity;  // data bytes after the header

  unsigned char* data() { return reinterpret_cast<unsigned char*>(this) + kHeader; }
  static constexpr size_t kHeader = 16;
  static constexpr Alignment kAlignment = 4;
};

static_assert(sizeof(void*) + sizeof(size_t) <= 16, "the buffer header fits its 16 bytes");

namespace {

constexpr size_t kFirstBufferData = 4096 - 16;

// Offset at which a block of the given alignment can start at or after `offset` in `data`.
size_t alignedOffset(const unsigned char* data, size_t offset, Alignment alignment) {
  uintptr_t address = reinterpret_cast<uintptr_t>(data) + offset;
  uintptr_t mask = alignmentBytes(alignment) - 1;
  // For an address ending in 0x3 and alignment 4, the mask is 15 and the block starts 13 bytes
  // further on.
  return offset + (((address + mask) & ~mask) - address);
}

}  // namespace

Allocator Arena::allocator() {
  static const Allocator::VTable vtable = {allocOp, resizeOp, remapOp, freeOp};
  return Allocator{this, &vtable};
}

void Arena::release() {
  while (newest_ != nullptr) {
    // Read before the free, because the link lives inside the memory being freed.
    Buffer* previous = newest_->previous;
    backing_.free(newest_, Buffer::kHeader + newest_->capacity, Buffer::kAlignment);
    newest_ = previous;
  }
  used_ = 0;
}

void* Arena::alloc(size_t len, Alignment alignment) {
  if (newest_ != nullptr) {
    size_t start = alignedOffset(newest_->data(), used_, alignment);
    // The start is tested first so that capacity - start cannot wrap below zero.
    if (start <= newest_->capacity && len <= newest_->capacity - start) {
      used_ = start + len;
      return newest_->data() + start;
    }
  }
  // A fresh buffer: at least twice the last one, and room for this block at any alignment.
  size_t padding = alignmentBytes(alignment);
  size_t limit = std::numeric_limits<size_t>::max() - Buffer::kHeader - padding;
  if (len > limit) return nullptr;
  size_t capacity = len + padding;
  size_t grown = newest_ == nullptr ? kFirstBufferData : newest_->capacity * 2;
  // A first request of 100 bytes at alignment 4 needs 116, so the buffer gets 4080; one of 5000
  // bytes gets 5016.
  if (grown > capacity && grown <= limit) capacity = grown;
  void* memory = backing_.alloc(Buffer::kHeader + capacity, Buffer::kAlignment);
  if (memory == nullptr) return nullptr;
  Buffer* buffer = static_cast<Buffer*>(memory);
  buffer->previous = newest_;
  buffer->capacity = capacity;
  newest_ = buffer;
  size_t start = alignedOffset(buffer->data(), 0, alignment);
  used_ = start + len;
  return buffer->data() + start;
}

bool Arena::isNewestBlock(const void* block, size_t len) const {
  return newest_ != nullptr && static_cast<const unsigned char*>(block) + len == newest_->data() + used_;
}

void* Arena::allocOp(void* ctx, size_t len, Alignment alignment) {
  return static_cast<Arena*>(ctx)->alloc(len, alignment);
}

bool Arena::resizeOp(void* ctx, void* block, size_t len, Alignment, size_t new_len) {
  Arena* arena = static_cast<Arena*>(ctx);
  // An older block can shrink, though its bytes are not reclaimed, but it cannot grow.
  if (!arena->isNewestBlock(block, len)) return new_len <= len;
  size_t start = arena->used_ - len;
  if (new_len > arena->newest_->capacity - start) return false;
  arena->used_ = start + new_len;
  return true;
}

void* Arena::remapOp(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len) {
  return resizeOp(ctx, block, len, alignment, new_len) ? block : nullptr;
}

void Arena::freeOp(void* ctx, void* block, size_t len, Alignment) {
  Arena* arena = static_cast<Arena*>(ctx);
  // Alignment padding ahead of the block stays taken, so the block before it may not become the
  // newest again.
  if (arena->isNewestBlock(block, len)) arena->used_ -= len;
}

}  // namespace tolvane
