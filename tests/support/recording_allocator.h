// An allocator for tests: serves blocks from the C heap, remembers each live block's length and
// alignment, and records a fault whenever a free, resize or remap names a block or a length it
// did not hand out. It can refuse its n-th request, to walk every out-of-memory path, and run a
// hook before each free, for tests of the order of releases.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/allocator.h"

namespace tolvane::testing {

class RecordingAllocator {
 public:
  RecordingAllocator() = default;
  RecordingAllocator(const RecordingAllocator&) = delete;
  RecordingAllocator& operator=(const RecordingAllocator&) = delete;
  ~RecordingAllocator();

  Allocator allocator();

  // Requests (alloc, and remaps that must move) are numbered from 0; the one numbered `n` is
  // refused. A negative n refuses nothing.
  void refuseRequest(int64_t n) { refuse_at_ = n; }
  // Refuses every request from now on.
  void refuseAll() { refuse_all_ = true; }
  void allowAll() { refuse_all_ = false; refuse_at_ = -1; }

  size_t liveBlocks() const { return blocks_.size(); }
  size_t liveBytes() const { return live_bytes_; }
  size_t peakBytes() const { return peak_bytes_; }
  int64_t requests() const { return requests_; }
  bool refusedAny() const { return refused_any_; }
  // Every misuse seen (wrong length, wrong alignment, unknown block), one line each.
  const std::vector<std::string>& faults() const { return faults_; }

  struct Event {
    char kind;  // 'a' alloc, 'f' free, 'r' resize, 'm' remap
    size_t len;
    Alignment alignment;
    size_t new_len;
  };
  const std::vector<Event>& events() const { return events_; }
  std::function<void()> on_free;

 private:
  struct Block {
    size_t len;
    Alignment alignment;
  };

  static void* allocOp(void* ctx, size_t len, Alignment alignment);
  static bool resizeOp(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len);
  static void* remapOp(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len);
  static void freeOp(void* ctx, void* block, size_t len, Alignment alignment);

  bool refuseNext();
  bool check(const char* operation, void* block, size_t len, Alignment alignment);
  void* take(size_t len, Alignment alignment);

  std::unordered_map<void*, Block> blocks_;
  std::vector<std::string> faults_;
  std::vector<Event> events_;
  size_t live_bytes_ = 0;
  size_t peak_bytes_ = 0;
  int64_t requests_ = 0;
  int64_t refuse_at_ = -1;
  bool refuse_all_ = false;
  bool refused_any_ = false;
};

}  // namespace tolvane::testing
