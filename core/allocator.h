// The allocator handle that everything that allocates is handed: a context and four operations.
// Alignments travel as their base-2 exponent (0 for bytes, 4 for 16 bytes). Lengths are always
// given back on resize, remap and free, so allocators need no per-block bookkeeping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace tolvane {

using Alignment = uint8_t;  // exponent: the alignment in bytes is 1 << Alignment

template <typename T>
constexpr Alignment alignmentOf() {
  Alignment exponent = 0;
  while ((size_t{1} << exponent) < alignof(T)) ++exponent;
  return exponent;
}

constexpr size_t alignmentBytes(Alignment alignment) { return size_t{1} << alignment; }

struct Allocator {
  struct VTable {
    // A block of len bytes, or null.
    void* (*alloc)(void* ctx, size_t len, Alignment alignment);
    // Changes the block's length without moving it; false leaves the block as it was.
    bool (*resize)(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len);
    // The block with the new length, possibly moved, contents kept up to the smaller length;
    // null leaves the block as it was.
    void* (*remap)(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len);
    void (*free)(void* ctx, void* block, size_t len, Alignment alignment);
  };

  void* ctx;
  const VTable* vtable;

  void* alloc(size_t len, Alignment alignment) const { return vtable->alloc(ctx, len, alignment); }
  bool resize(void* block, size_t len, Alignment alignment, size_t new_len) const {
    return vtable->resize(ctx, block, len, alignment, new_len);
  }
  void* remap(void* block, size_t len, Alignment alignment, size_t new_len) const {
    return vtable->remap(ctx, block, len, alignment, new_len);
  }
  void free(void* block, size_t len, Alignment alignment) const {
    vtable->free(ctx, block, len, alignment);
  }

  // count elements of T, or null when the allocator refuses or count * sizeof(T) overflows.
  // A count of 0 is the caller's business: empty arrays own no block.
  template <typename T>
  T* allocArray(size_t count) const {
    if (count > std::numeric_limits<size_t>::max() / sizeof(T)) return nullptr;
    return static_cast<T*>(alloc(count * sizeof(T), alignmentOf<T>()));
  }
  template <typename T>
  void freeArray(T* array, size_t count) const {
    if (count != 0) free(array, count * sizeof(T), alignmentOf<T>());
  }
};

// The operations shared by allocators that can neither resize nor remap.
bool noResize(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len);
void* noRemap(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len);

}  // namespace tolvane
