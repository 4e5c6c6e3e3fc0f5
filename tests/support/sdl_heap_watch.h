// Watches SDL's heap by installing counting memory functions that hand every call on to the ones
// SDL had, so blocks from before and after stay compatible. Only the calls of the thread that set
// the watch up are seen; it can refuse large requests, to reach the paths where SDL's heap is out.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <thread>
#include <unordered_set>

namespace tolvane::testing {

// Counts SDL's heap traffic made on the thread that set the watch up, blocks of every size; SDL
// may allocate on threads of its own, and those blocks are left out. Refusing makes requests of
// kRefusedFrom bytes or more fail; the small blocks SDL then takes for its out-of-memory error
// text are let through uncounted, since refusing those too would recurse.
class SdlHeapWatch {
 public:
  static constexpr size_t kRefusedFrom = 1024;

  SdlHeapWatch() : thread_(std::this_thread::get_id()) {
    SDL_GetMemoryFunctions(&malloc_, &calloc_, &realloc_, &free_);
    watch_ = this;
    installed_ = SDL_SetMemoryFunctions(watchMalloc, watchCalloc, watchRealloc, watchFree);
  }
  ~SdlHeapWatch() {
    SDL_SetMemoryFunctions(malloc_, calloc_, realloc_, free_);
    watch_ = nullptr;
  }
  SdlHeapWatch(const SdlHeapWatch&) = delete;
  SdlHeapWatch& operator=(const SdlHeapWatch&) = delete;

  bool installed() const { return installed_; }
  bool refuse = false;
  int mallocs = 0;
  int reallocs = 0;
  int frees = 0;
  int refused = 0;
  size_t live() const { return live_.size(); }

 private:
  static bool watched() { return std::this_thread::get_id() == watch_->thread_; }
  static void* watchMalloc(size_t size) {
    if (!watched() || (watch_->refuse && size < kRefusedFrom)) return watch_->malloc_(size);
    if (watch_->refuse) {
      ++watch_->refused;
      return nullptr;
    }
    ++watch_->mallocs;
    void* p = watch_->malloc_(size);
    if (p != nullptr) watch_->live_.insert(p);
    return p;
  }
  static void* watchCalloc(size_t count, size_t size) { return watch_->calloc_(count, size); }
  static void* watchRealloc(void* pointer, size_t size) {
    if (!watched()) return watch_->realloc_(pointer, size);
    bool tracked = watch_->live_.count(pointer) != 0;
    if (watch_->refuse && size < kRefusedFrom && !tracked) return watch_->realloc_(pointer, size);
    if (watch_->refuse) {
      ++watch_->refused;
      return nullptr;
    }
    ++watch_->reallocs;
    void* p = watch_->realloc_(pointer, size);
    if (p != nullptr) {
      watch_->live_.erase(pointer);
      watch_->live_.insert(p);
    }
    return p;
  }
  static void watchFree(void* pointer) {
    if (watched() && watch_->live_.erase(pointer) != 0) ++watch_->frees;
    watch_->free_(pointer);
  }

  static inline SdlHeapWatch* watch_ = nullptr;
  std::thread::id thread_;
  SDL_malloc_func malloc_;
  SDL_calloc_func calloc_;
  SDL_realloc_func realloc_;
  SDL_free_func free_;
  bool installed_ = false;
  std::unordered_set<void*> live_;  // touched by the watched thread only
};

}  // namespace tolvane::testing
