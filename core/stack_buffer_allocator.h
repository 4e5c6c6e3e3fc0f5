// Serves short-lived blocks from a 1024-byte buffer that lives in the caller's stack frame, by one
// bump index, and hands whatever does not fit to a fallback allocator. Used for the per-frame
// texts and SDL error copies, which then cost no heap traffic. Every user frees every block
// before it returns.
#pragma once

#include <cstddef>

#include "core/allocator.h"

namespace tolvane {

class StackBufferAllocator {
 public:
  static constexpr size_t kSize = 1024;

  explicit StackBufferAllocator(Allocator fallback) : fallback_(fallback) {}
  StackBufferAllocator(const StackBufferAllocator&) = delete;
  StackBufferAllocator& operator=(const StackBufferAllocator&) = delete;

  // Valid while this object lives.
  Allocator allocator();

  bool owns(const void* block) const;

 private:
  static void* allocOp(void* ctx, size_t len, Alignment alignment);
  static bool resizeOp(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len);
  static void* remapOp(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len);
  static void freeOp(void* ctx, void* block, size_t len, Alignment alignment);

  bool isMostRecent(const void* block, size_t len) const;

  alignas(16) unsigned char buffer_[kSize];
  size_t end_ = 0;
  Allocator fallback_;
};

}  // namespace tolvane
