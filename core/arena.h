// An allocator for data that dies all at once (one level load, one parse). It serves requests by
// bumping an offset in its newest buffer and takes a new, larger buffer from the backing
// allocator when a request does not fit. Only the most recent block can be freed (its bytes are
// reused) or grown in place; freeing any other block does nothing.
#pragma once

#include <cstddef>

#include "core/allocator.h"

namespace tolvane {

class Arena {
 public:
  explicit Arena(Allocator backing) : backing_(backing) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { release(); }

  // Valid while the arena lives; it points into this object.
  Allocator allocator();

  // Gives every buffer back to the backing allocator; the arena can be used again afterwards.
  void release();

 private:
  struct Buffer;

  static void* allocOp(void* ctx, size_t len, Alignment alignment);
  static bool resizeOp(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len);
  static void* remapOp(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len);
  static void freeOp(void* ctx, void* block, size_t len, Alignment alignment);

  void* alloc(size_t len, Alignment alignment);
  bool isNewestBlock(const void* block, size_t len) const;

  Allocator backing_;
  Buffer* newest_ = nullptr;
  size_t used_ = 0;  // bytes taken from the newest buffer's data
};

}  // namespace tolvane
