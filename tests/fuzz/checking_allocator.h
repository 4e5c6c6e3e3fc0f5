// An allocator for the fuzz harness that checks what the reader hands back: every resize, remap
// and free must name a live block with the length and alignment it was given, and nothing may
// live on when the checker goes. It serves the C heap, where nothing resizes and every remap
// moves, or passes each request on to another allocator (an Arena) and keeps its answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/allocator.h"

namespace fuzz {

using tolvane::Alignment;
using tolvane::Allocator;

class CheckingAllocator {
 public:
  // Request number `refuse_at` (counting allocs and remaps from 0) is refused; -1 refuses none.
  // With a `below`, requests are served by it instead of the C heap.
  explicit CheckingAllocator(int64_t refuse_at, const Allocator* below = nullptr)
      : refuse_at_(refuse_at), below_(below) {}
  ~CheckingAllocator() {
    if (!blocks_.empty()) __builtin_trap();  // a leak
  }
  CheckingAllocator(const CheckingAllocator&) = delete;
  CheckingAllocator& operator=(const CheckingAllocator&) = delete;

  Allocator allocator() {
    static const Allocator::VTable vtable = {allocOp, resizeOp, remapOp, freeOp};
    return Allocator{this, &vtable};
  }
  int64_t requests() const { return requests_; }
  size_t liveBlocks() const { return blocks_.size(); }

 private:
  struct Block {
    size_t len;
    Alignment alignment;
  };

  bool refuse() { return requests_++ == refuse_at_; }

  void* take(size_t len, Alignment alignment) {
    // Far beyond what any fuzz input can need; refusing keeps the fuzzer inside its memory.
    if (len > (size_t{1} << 30) || alignment > 12) return nullptr;
    void* block;
    if (below_ != nullptr) {
      block = below_->alloc(len, alignment);
    } else {
      size_t align = size_t{1} << alignment;
      if (align < sizeof(void*)) align = sizeof(void*);
      block = std::aligned_alloc(align, ((len == 0 ? 1 : len) + align - 1) / align * align);
    }
    if (block == nullptr) return nullptr;
    if ((reinterpret_cast<uintptr_t>(block) & ((uintptr_t{1} << alignment) - 1)) != 0) {
      __builtin_trap();  // misaligned
    }
    if (!blocks_.emplace(block, Block{len, alignment}).second) __builtin_trap();  // served twice
    return block;
  }

  Block& check(void* block, size_t len, Alignment alignment) {
    auto found = blocks_.find(block);
    if (found == blocks_.end() || found->second.len != len ||
        found->second.alignment != alignment) {
      __builtin_trap();
    }
    return found->second;
  }

  void give(void* block, size_t len, Alignment alignment) {
    blocks_.erase(block);
    if (below_ != nullptr) {
      below_->free(block, len, alignment);
    } else {
      std::free(block);
    }
  }

  static void* allocOp(void* ctx, size_t len, Alignment alignment) {
    auto* self = static_cast<CheckingAllocator*>(ctx);
    return self->refuse() ? nullptr : self->take(len, alignment);
  }
  static bool resizeOp(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len) {
    auto* self = static_cast<CheckingAllocator*>(ctx);
    Block& found = self->check(block, len, alignment);
    if (self->below_ == nullptr || !self->below_->resize(block, len, alignment, new_len)) {
      return false;
    }
    found.len = new_len;
    return true;
  }
  static void* remapOp(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len) {
    auto* self = static_cast<CheckingAllocator*>(ctx);
    Block& found = self->check(block, len, alignment);
    if (self->refuse()) return nullptr;
    if (self->below_ != nullptr) {
      void* moved = self->below_->remap(block, len, alignment, new_len);
      if (moved == block) {
        found.len = new_len;
      } else if (moved != nullptr) {
        self->blocks_.erase(block);
        if (!self->blocks_.emplace(moved, Block{new_len, alignment}).second) __builtin_trap();
      }
      return moved;
    }
    void* moved = self->take(new_len, alignment);
    if (moved == nullptr) return nullptr;
    std::memcpy(moved, block, len < new_len ? len : new_len);
    self->give(block, len, alignment);
    return moved;
  }
  static void freeOp(void* ctx, void* block, size_t len, Alignment alignment) {
    auto* self = static_cast<CheckingAllocator*>(ctx);
    self->check(block, len, alignment);
    self->give(block, len, alignment);
  }

  std::unordered_map<void*, Block> blocks_;
  int64_t requests_ = 0;
  int64_t refuse_at_;
  const Allocator* below_;
};

}  // namespace fuzz
