// The process allocator over the C heap. malloc already gives max_align_t alignment, so only
// larger alignments need aligned_alloc; realloc keeps malloc's alignment and nothing more, so
// remap is offered only up to it.
#include <cstddef>
#include <cstdlib>

#include "core/process.h"

namespace tolvane {

namespace {

constexpr size_t kMallocAlignment = alignof(std::max_align_t);

void* heapAlloc(void*, size_t len, Alignment alignment) {
  size_t align = alignmentBytes(alignment);
  if (align <= kMallocAlignment) return std::malloc(len == 0 ? 1 : len);
  size_t rounded = (len + align - 1) / align * align;
  if (rounded < len) return nullptr;
  return std::aligned_alloc(align, rounded == 0 ? align : rounded);
}

void* heapRemap(void*, void* block, size_t, Alignment alignment, size_t new_len) {
  if (alignmentBytes(alignment) > kMallocAlignment) return nullptr;
  return std::realloc(block, new_len == 0 ? 1 : new_len);
}

void heapFree(void*, void* block, size_t, Alignment) { std::free(block); }

const Allocator::VTable kHeapVTable = {heapAlloc, noResize, heapRemap, heapFree};

}  // namespace

Allocator processAllocator() { return Allocator{nullptr, &kHeapVTable}; }

}  // namespace tolvane
