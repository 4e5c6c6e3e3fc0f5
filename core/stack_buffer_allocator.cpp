#include "core/stack_buffer_allocator.h"

#include <cstdint>
#include <functional>

namespace tolvane {

Allocator StackBufferAllocator::allocator() {
  static const Allocator::VTable vtable = {allocOp, resizeOp, remapOp, freeOp};
  return Allocator{this, &vtable};
}

bool StackBufferAllocator::owns(const void* block) const {
  // std::less gives a total order even for pointers into different objects.
  std::less<const void*> before;
  return !before(block, buffer_) && before(block, buffer_ + kSize);
}

bool StackBufferAllocator::isMostRecent(const void* block, size_t len) const {
  return static_cast<const unsigned char*>(block) + len == buffer_ + end_;
}

void* StackBufferAllocator::allocOp(void* ctx, size_t len, Alignment alignment) {
  auto* self = static_cast<StackBufferAllocator*>(ctx);
  uintptr_t base = reinterpret_cast<uintptr_t>(self->buffer_);
  uintptr_t mask = alignmentBytes(alignment) - 1;
  size_t start = ((base + self->end_ + mask) & ~mask) - base;
  // A block starts strictly inside the buffer, even an empty one, so that owns() agrees: an
  // empty block at the very end would otherwise be handed to the fallback on free.
  if (start < kSize && len <= kSize - start) {
    self->end_ = start + len;
    return self->buffer_ + start;
  }
  return self->fallback_.alloc(len, alignment);
}

bool StackBufferAllocator::resizeOp(void* ctx, void* block, size_t len, Alignment alignment,
                                    size_t new_len) {
  auto* self = static_cast<StackBufferAllocator*>(ctx);
  if (!self->owns(block)) return self->fallback_.resize(block, len, alignment, new_len);
  // A block below the top may shrink, though its spare bytes are not reclaimed; growing would run
  // into its neighbour.
  if (!self->isMostRecent(block, len)) return new_len <= len;
  size_t start = self->end_ - len;
  if (new_len > kSize - start) return false;
  self->end_ = start + new_len;
  return true;
}

void* StackBufferAllocator::remapOp(void* ctx, void* block, size_t len, Alignment alignment,
                                    size_t new_len) {
  auto* self = static_cast<StackBufferAllocator*>(ctx);
  if (!self->owns(block)) return self->fallback_.remap(block, len, alignment, new_len);
  // A buffer block never moves, so null tells the caller to allocate, copy and free itself.
  return resizeOp(ctx, block, len, alignment, new_len) ? block : nullptr;
}

void StackBufferAllocator::freeOp(void* ctx, void* block, size_t len, Alignment alignment) {
  auto* self = static_cast<StackBufferAllocator*>(ctx);
  if (!self->owns(block)) {
    self->fallback_.free(block, len, alignment);
    return;
  }
  // Freeing 20 bytes at offset 40 under end_ 60 brings end_ back to 40; padding before the block
  // stays taken.
  if (self->isMostRecent(block, len)) self->end_ -= len;
}

}  // namespace tolvane
