/*
 * Implements malloc, calloc, realloc and free on top of globalAllocator. Callers get the address
 * just past a header, and realloc and free step back over it to recover the total, header
 * included, that the allocator wants. globalAllocator must be set before the first call and stay
 * the same while blocks live, since they go back to it.
 */
#include "core/sdl_memory.h"

#include <cstdint>
#include <cstring>
#include <limits>

namespace tolvane {

Allocator globalAllocator = {nullptr, nullptr};

namespace {

// The total needs only eight bytes, but sixteen keep the pointer past the header on the block's
// 16-byte boundary.
constexpr size_t kHeader = 16;
constexpr Alignment kBlockAlignment = 4;  // 16 bytes

unsigned char* blockStart(void* pointer) { return static_cast<unsigned char*>(pointer) - kHeader; }

uint64_t readTotal(const unsigned char* start) {
  uint64_t total;
  std::memcpy(&total, start, sizeof total);
  return total;
}

void writeTotal(unsigned char* start, uint64_t total) { std::memcpy(start, &total, sizeof total); }

void* allocBlock(size_t size, bool zero_fill) {
  if (size > std::numeric_limits<size_t>::max() - kHeader) return nullptr;
  size_t total = size + kHeader;
  auto* start = static_cast<unsigned char*>(globalAllocator.alloc(total, kBlockAlignment));
  if (start == nullptr) return nullptr;
  // Clearing covers the header too, so it must come before the total is written.
  if (zero_fill) std::memset(start, 0, total);
  writeTotal(start, total);
  return start + kHeader;
}

void* allocBlockUninit(size_t size) { return allocBlock(size, false); }

void freeBlock(Allocator allocator, unsigned char* start, size_t total) {
  allocator.free(start, total, kBlockAlignment);
}

}  // namespace

void* sdlMalloc(size_t size) { return allocBlockUninit(size); }

void* sdlCalloc(size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
  return allocBlock(bytes, true);
}

void* sdlRealloc(void* pointer, size_t size) {
  if (pointer == nullptr) return sdlMalloc(size);
  unsigned char* start = blockStart(pointer);
  size_t total = readTotal(start);
  if (size > std::numeric_limits<size_t>::max() - kHeader) return nullptr;
  size_t new_total = size + kHeader;
  if (auto* moved = static_cast<unsigned char*>(
          globalAllocator.remap(start, total, kBlockAlignment, new_total))) {
    // Growing 100 bytes to 300 turns a total of 116 into 316, while the moved header still says
    // 116.
    writeTotal(moved, new_total);
    return moved + kHeader;
  }
  // Allocated before the old block is freed, so on failure the caller keeps its data, as realloc
  // requires.
  void* fresh = allocBlock(size, false);
  if (fresh == nullptr) return nullptr;
  size_t old_size = total - kHeader;
  std::memcpy(fresh, pointer, size < old_size ? size : old_size);
  freeBlock(globalAllocator, start, total);
  return fresh;
}

void sdlFree(void* pointer) {
  if (pointer == nullptr) return;
  unsigned char* start = blockStart(pointer);
  freeBlock(globalAllocator, start, readTotal(start));
}

}  // namespace tolvane
