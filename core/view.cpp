// The level view. The camera sits on the player's centre after every update, so the player is
// always drawn in the middle of the frame and the level moves around it. Nothing is culled:
// levels are small, and every platform and bomb is handed to SDL every frame.
#include "core/view.h"

#include "core/sdl_api.h"
#include "core/sdl_calls.h"
#include "core/textures.h"

namespace tolvane {

namespace {

constexpr float kCell = 16.0f;
constexpr SDL_FRect kTileCell = {0.0f, 0.0f, kCell, kCell};
constexpr SDL_FRect kPlayerCell = {16.0f, 0.0f, kCell, kCell};
constexpr SDL_FRect kBombCell = {32.0f, 0.0f, kCell, kCell};
constexpr SDL_FRect kGoalCell = {48.0f, 0.0f, kCell, kCell};

Status drawCell(SDL_Renderer* renderer, const SDL_FRect& cell, Vec2 corner, float zoom) {
  SDL_FRect destination = {corner.x, corner.y, kCell * zoom, kCell * zoom};
  return renderTexture(renderer, sheetTexture, cell, destination);
}

}  // namespace

void updateCamera(PlayState& play) {
  play.camera = Vec2{play.player.pos.x + 8.0f, play.player.pos.y - 8.0f};
}

Vec2 worldToFrame(const PlayState& play, uint64_t w, uint64_t h, float x, float y) {
  float cx = static_cast<float>(w) * 0.5f;
  float cy = static_cast<float>(h) * 0.5f;
  // World y points up, frame y down: hence the minus.
  return Vec2{cx + play.zoom * (x - play.camera.x), cy - play.zoom * (y - play.camera.y)};
}

Status drawWorld(const PlayState& play, SDL_Renderer* renderer, uint64_t w, uint64_t h) {
  for (uint64_t i = 0; i < play.platform_count; ++i) {
    const Rect& p = play.platforms[i];
    Vec2 corner = worldToFrame(play, w, h, p.pos.x, p.pos.y);
    SDL_FRect destination = {corner.x, corner.y, play.zoom * p.size.x, play.zoom * p.size.y};
    // The tile repeats at its own size whatever the zoom: the scale is a constant 1.0.
    if (!sdl.RenderTextureTiled(renderer, sheetTexture, &kTileCell, 1.0f, &destination)) {
      logSdlError();
      return Error::SdlError;
    }
  }
  for (uint64_t i = 0; i < play.bomb_count; ++i) {
    const Vec2& pos = play.bombs[i].pos;
    if (Status s = drawCell(renderer, kBombCell, worldToFrame(play, w, h, pos.x, pos.y), play.zoom);
        !s) {
      return s;
    }
  }
  if (Status s = drawCell(renderer, kGoalCell, worldToFrame(play, w, h, play.end.x, play.end.y),
                          play.zoom);
      !s) {
    return s;
  }
  Vec2 corner = worldToFrame(play, w, h, play.player.pos.x, play.player.pos.y);
  float s = kCell * play.zoom;
  SDL_FRect destination = {corner.x, corner.y, s, s};
  if (!play.player.facing_left) {
    return renderTexture(renderer, sheetTexture, kPlayerCell, destination);
  }
  // Mirrored in place, over the same box. A negative width ({x + s, y, -s, s}) would say the
  // same, but SDL's software renderer draws nothing for it, so the flip is asked for instead.
  if (!sdl.RenderTextureRotated(renderer, sheetTexture, &kPlayerCell, &destination, 0.0, nullptr,
                                SDL_FLIP_HORIZONTAL)) {
    logSdlError();
    return Error::SdlError;
  }
  return {};
}

}  // namespace tolvane
