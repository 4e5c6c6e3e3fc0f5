// A stand-in for every SDL call the game makes, installed through the `sdl` table for the life of
// one object. Every call lands in one ordered trace with its arguments, handles are fake non-null
// addresses with names, and a test picks the call that fails, the clock readings, the event queue
// and the key states. On destruction the real table and the game's globals come back.
#pragma once

#include <SDL3/SDL.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/allocator.h"
#include "core/keyboard.h"
#include "core/sdl_api.h"

namespace tolvane::testing {

class FakeSdl {
 public:
  FakeSdl();
  ~FakeSdl();
  FakeSdl(const FakeSdl&) = delete;
  FakeSdl& operator=(const FakeSdl&) = delete;

  // The call with this key reports failure (false or null). Keys are the call's name, and for
  // the calls made once per object the object too: "CreateTextureFromSurface:sheet surface",
  // "CreateTextureFromSurface:quit surface", "RenderTextSolid:quit".
  std::string fail;

  // GetTicksNS gives these in order; past the end the clock moves on by 20 ms per reading.
  std::vector<uint64_t> ticks;
  // What each PollEvent call finds: an event type, or kEmpty for an empty queue. When the script
  // is used up PollEvent delivers a quit event and sets `polls_ran_out`, so a loop always ends.
  static constexpr uint32_t kEmpty = 0;
  std::deque<uint32_t> polls;
  bool polls_ran_out = false;

  // The key-state array that GetKeyboardState hands out, and a hook run inside that call (the
  // frame's keyboard sample), which tests use to act in the middle of a frame.
  bool keys[SDL_SCANCODE_COUNT] = {};
  std::function<void()> on_sample;

  // What GetError gives.
  const char* error_text = "fake failure";

  // Every call in order, e.g. "CreateWindow(Tolvane,1280,720,0x21)"; handles by their names.
  std::vector<std::string> trace;
  // The messages of LogError, formatted, and whether every one used the error category and "%s".
  std::vector<std::string> logged;
  bool log_form_ok = true;
  std::vector<uint64_t> delays;
  // The allocator `globalAllocator` held when SetMemoryFunctions was called.
  Allocator allocator_at_memory_functions = {nullptr, nullptr};

  // A named fake handle (made on first use), for tests that call the wrappers directly.
  template <typename T>
  T* handle(const std::string& name) {
    return static_cast<T*>(handleNamed(name));
  }
  std::string nameOf(const void* handle) const;

  // The release calls (destroy, close, quit) in the trace from `from` on.
  std::vector<std::string> releases(size_t from = 0) const;
  // Index of the first trace entry equal to `entry` at or after `from`, or trace.size().
  size_t find(const std::string& entry, size_t from = 0) const;
  size_t count(const std::string& entry) const;

  // Used by the fake functions.
  static FakeSdl& current();
  void* handleNamed(const std::string& name);
  bool failing(const std::string& key) const { return !fail.empty() && fail == key; }
  uint64_t nextTick();

 private:
  SdlApi saved_sdl_;
  Allocator saved_global_allocator_;
  InputMap saved_input_map_;
  SDL_Texture* saved_textures_[5];
  std::vector<std::string> handle_names_;
  uint64_t tick_ = 0;
  size_t tick_index_ = 0;
};

}  // namespace tolvane::testing
