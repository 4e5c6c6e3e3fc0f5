// The cost of one Playing step and of one level drawing for a large level: 1,000 platforms and
// 100 bombs. The step has no spatial index, so it makes (2 + 2 x bombs) x platforms overlap
// tests; the drawing hands every platform and bomb to SDL, culling nothing.
#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "core/frame_loop.h"
#include "core/keyboard.h"
#include "core/physics.h"
#include "core/textures.h"
#include "core/view.h"

namespace tolvane {
namespace {

constexpr int kColumns = 40;
constexpr int kRows = 25;  // 40 x 25 = 1,000 platforms
constexpr int kBombs = 100;

// Ledges 64 x 16 on a 100 x 60 grid, bombs scattered between them, the player on a ledge near
// the middle running right.
struct BigLevel {
  std::vector<Rect> platforms;
  std::vector<Bomb> bombs;
  PlayState play{};

  BigLevel() {
    for (int row = 0; row < kRows; ++row) {
      for (int column = 0; column < kColumns; ++column) {
        platforms.push_back(Rect{{column * 100.0f, row * 60.0f}, {64.0f, 16.0f}});
      }
    }
    for (int i = 0; i < kBombs; ++i) {
      float x = static_cast<float>((i * 397) % (kColumns * 100));
      float y = static_cast<float>((i * 131) % (kRows * 60)) + 30.0f;
      bombs.push_back(Bomb{{x, y}, {0, 0}, {0, 0}, false});
    }
    play.platforms = platforms.data();
    play.platform_count = platforms.size();
    play.bombs = bombs.data();
    play.bomb_count = bombs.size();
    play.zoom = 1.0f;
    play.player.pos = {2000.0f, 12 * 60.0f + 16.0f};
    play.end = {-1000.0f, -1000.0f};
    play.phase = PlayPhase::Playing;
    updateCamera(play);
  }
};

void holdRight() {
  bool keys[512] = {};
  keys[SDL_SCANCODE_RIGHT] = true;
  sampleKeyStates(keys);
}

void BM_UpdatePlaying(benchmark::State& state) {
  BigLevel level;
  holdRight();
  const float dt = stepSeconds(kFrameNs);
  for (auto _ : state) {
    updatePlaying(level.play, dt);
    benchmark::DoNotOptimize(level.play.player);
    benchmark::DoNotOptimize(level.bombs.data());
  }
  state.counters["overlap_tests"] = (2.0 + 2.0 * kBombs) * kColumns * kRows;
}
BENCHMARK(BM_UpdatePlaying)->Unit(benchmark::kMicrosecond);

// Needs a video driver that can make a renderer; without one the benchmark says so and stops.
void BM_DrawWorld(benchmark::State& state) {
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_Window* window = SDL_CreateWindow("bench", 640, 360, SDL_WINDOW_HIDDEN);
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, nullptr) : nullptr;
  if (renderer == nullptr) {
    state.SkipWithError(SDL_GetError());
    if (window != nullptr) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return;
  }
  SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
  SDL_Texture* frame =
      SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, 640, 360);
  SDL_SetTextureScaleMode(frame, SDL_SCALEMODE_NEAREST);
  SDL_Surface* sheet = SDL_CreateSurface(64, 16, SDL_PIXELFORMAT_RGBA32);
  for (int cell = 0; cell < 4; ++cell) {
    SDL_Rect area = {cell * 16, 0, 16, 16};
    SDL_FillSurfaceRect(sheet, &area,
                        SDL_MapSurfaceRGBA(sheet, static_cast<Uint8>(60 * cell), 120, 200, 255));
  }
  sheetTexture = SDL_CreateTextureFromSurface(renderer, sheet);
  SDL_DestroySurface(sheet);

  BigLevel level;
  bool ok = true;
  for (auto _ : state) {
    SDL_SetRenderTarget(renderer, frame);
    SDL_RenderClear(renderer);
    ok = drawWorld(level.play, renderer, 640, 360).ok() && ok;
    // The queued images are only drawn on a flush; count that work as part of the frame.
    SDL_FlushRenderer(renderer);
  }
  if (!ok) state.SkipWithError("drawWorld failed");
  state.SetLabel(SDL_GetRendererName(renderer));

  SDL_DestroyTexture(sheetTexture);
  sheetTexture = nullptr;
  SDL_DestroyTexture(frame);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
BENCHMARK(BM_DrawWorld)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolvane

BENCHMARK_MAIN();
