/*
 * Answers allocator calls from the C heap while keeping a map of live blocks, a log of events and
 * a list of faults. Calls are logged before they are checked against the map or put to
 * refuseNext(), so refused and faulty ones show up in the events too.
 */
#include "support/recording_allocator.h"

#include <cstdlib>
#include <cstring>

namespace tolvane::testing {

RecordingAllocator::~RecordingAllocator() {
  for (auto& [block, info] : blocks_) std::free(block);
}

Allocator RecordingAllocator::allocator() {
  static const Allocator::VTable vtable = {allocOp, resizeOp, remapOp, freeOp};
  return Allocator{this, &vtable};
}

// Refused requests use up a number as well: with refuse_at_ 1, request 0 passes, 1 fails and 2
// passes again.
bool RecordingAllocator::refuseNext() {
  int64_t number = requests_++;
  bool refuse = refuse_all_ || number == refuse_at_;
  refused_any_ = refused_any_ || refuse;
  return refuse;
}

bool RecordingAllocator::check(const char* operation, void* block, size_t len, Alignment alignment) {
  auto found = blocks_.find(block);
  if (found == blocks_.end()) {
    faults_.push_back(std::string(operation) + " of a block never handed out");
    return false;
  }
  if (found->second.len != len || found->second.alignment != alignment) {
    faults_.push_back(std::string(operation) + " with length " + std::to_string(len) + "/" +
                      std::to_string(alignment) + " of a block of " +
                      std::to_string(found->second.len) + "/" +
                      std::to_string(found->second.alignment));
    return false;
  }
  return true;
}

void* RecordingAllocator::take(size_t len, Alignment alignment) {
  size_t align = alignmentBytes(alignment);
  // Small alignments are raised to a pointer's size for aligned_alloc, and the length is then
  // rounded up to a multiple: with align 8, 10 bytes take 16 and a zero length takes 8.
  if (align < sizeof(void*)) align = sizeof(void*);
  // A zero-length block still gets its own address.
  size_t rounded = ((len == 0 ? 1 : len) + align - 1) / align * align;
  void* block = std::aligned_alloc(align, rounded);
  if (block == nullptr) return nullptr;
  // Keeps the length asked for, not the rounded one, since that is what a later free must name.
  blocks_[block] = Block{len, alignment};
  live_bytes_ += len;
  if (live_bytes_ > peak_bytes_) peak_bytes_ = live_bytes_;
  return block;
}

void* RecordingAllocator::allocOp(void* ctx, size_t len, Alignment alignment) {
  auto* self = static_cast<RecordingAllocator*>(ctx);
  self->events_.push_back({'a', len, alignment, 0});
  if (self->refuseNext()) return nullptr;
  return self->take(len, alignment);
}

bool RecordingAllocator::resizeOp(void* ctx, void* block, size_t len, Alignment alignment,
                                  size_t new_len) {
  auto* self = static_cast<RecordingAllocator*>(ctx);
  self->events_.push_back({'r', len, alignment, new_len});
  self->check("resize", block, len, alignment);
  return false;  // like the process allocator: never in place
}

void* RecordingAllocator::remapOp(void* ctx, void* block, size_t len, Alignment alignment,
                                  size_t new_len) {
  auto* self = static_cast<RecordingAllocator*>(ctx);
  self->events_.push_back({'m', len, alignment, new_len});
  // A faulty remap never reaches refuseNext(), so it uses up no request number.
  if (!self->check("remap", block, len, alignment)) return nullptr;
  if (self->refuseNext()) return nullptr;
  // The new block is taken before the old one goes, so the peak counts both, and a failure leaves
  // the old block live.
  void* moved = self->take(new_len, alignment);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, len < new_len ? len : new_len);
  self->live_bytes_ -= len;
  self->blocks_.erase(block);
  std::free(block);
  return moved;
}

void RecordingAllocator::freeOp(void* ctx, void* block, size_t len, Alignment alignment) {
  auto* self = static_cast<RecordingAllocator*>(ctx);
  self->events_.push_back({'f', len, alignment, 0});
  if (self->on_free) self->on_free();
  // A known block named with the wrong length or alignment stays live; the destructor frees
  // whatever is left.
  if (!self->check("free", block, len, alignment)) return;
  self->live_bytes_ -= len;
  self->blocks_.erase(block);
  std::free(block);
}

}  // namespace tolvane::testing
