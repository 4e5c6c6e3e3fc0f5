#include "core/frame_loop.h"

#include "core/keyboard.h"
#include "core/sdl_api.h"
#include "core/sdl_calls.h"
#include "core/states.h"

namespace tolvane {

namespace {

constexpr SDL_Color kClearColour = {170, 58, 71, 255};
constexpr SDL_Color kWhite = {255, 255, 255, 255};

// The events are drained each frame so the queue never grows; only quitting is acted on.
bool quitRequested() {
  SDL_Event event;
  while (sdl.PollEvent(&event)) {
    if (event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_TERMINATING) return true;
  }
  return false;
}

Status drawFrame(Game& game, SDL_Renderer* renderer, SDL_Texture* frame_texture) {
  if (Status s = setRenderDrawColor(renderer, kClearColour); !s) return s;
  if (Status s = setRenderTarget(renderer, frame_texture); !s) return s;
  if (!sdl.RenderClear(renderer)) {
    logSdlError();
    return Error::SdlError;
  }
  Result<OutputSize> size = getCurrentRenderOutputSize(renderer);
  if (!size) return size.error();
  if (Status s = setRenderDrawColor(renderer, kWhite); !s) return s;

  if (Status s = drawState(game, renderer, size->w, size->h); !s) return s;

  // The window target is never cleared: the frame texture covers the whole logical area.
  if (Status s = setRenderTarget(renderer, std::nullopt); !s) return s;
  if (Status s = renderTexture(renderer, frame_texture, std::nullopt, std::nullopt); !s) return s;
  if (!sdl.RenderPresent(renderer)) {
    logSdlError();
    return Error::SdlError;
  }
  return {};
}

}  // namespace

uint64_t frameStep(uint64_t start, uint64_t previous_start) {
  uint64_t step = start - previous_start;
  return step == 0 ? 1 : step;
}

uint64_t frameWait(uint64_t start, uint64_t previous_wait_end) {
  uint64_t elapsed = start - previous_wait_end;
  return elapsed < kFrameNs ? kFrameNs - elapsed : 0;
}

float stepSeconds(uint64_t step_ns) { return static_cast<float>(step_ns) / 1e9f; }

Status runFrameLoop(Game& game, SDL_Renderer* renderer, SDL_Texture* frame_texture) {
  // Both begin at 0, so the first step is the whole time since SDL's tick counter began.
  uint64_t previous_start = 0;
  uint64_t wait_end = 0;
  for (;;) {
    if (game.quit) return {};
    if (quitRequested()) return {};

    uint64_t start = sdl.GetTicksNS();
    uint64_t step = frameStep(start, previous_start);
    if (uint64_t wait = frameWait(start, wait_end); wait != 0) sdl.DelayNS(wait);
    wait_end = sdl.GetTicksNS();

    sampleKeyboard();
    updateState(game, stepSeconds(step));
    if (Status drawn = drawFrame(game, renderer, frame_texture); !drawn) return drawn;

    previous_start = start;
  }
}

}  // namespace tolvane
