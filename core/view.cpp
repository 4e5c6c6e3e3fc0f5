// The level view. The camera sits on the player's centre after every update, so the player is
// always drawn in the middle of the frame and the level moves around it. Nothing is culled:
// every platform and bomb is handed to SDL every frame, but a platform's tiles are cut to those
// that can reach the frame, because SDL queues every tile of a tiled destination.
#include "core/view.h"

#include <cmath>
#include <optional>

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

struct Span {
  float start;
  float length;
};

// One axis of reachableTiles: the tiles of [start, start + length) that can reach [0, extent),
// or none. SDL lays the tiles from the start one after another, so the start may only move by
// whole tiles to keep the grid; the tiles dropped past the far edge are whole ones too, so a
// partial last tile stays only where the platform really ends. In double, where every step is
// exact and every value kept is a float again.
std::optional<Span> reachableSpan(float start, float length, double extent) {
  // NaN, infinite corners and empty or negative sizes are SDL's to draw as they stand.
  if (!std::isfinite(start) || !(length > 0.0f)) return Span{start, length};
  double first = start;
  double rest = length;
  if (first >= extent || first + rest <= 0.0) return std::nullopt;
  // Whole tiles that end at or before the frame's edge are skipped: the new start is at most one
  // tile before 0, on the same grid, and all the skipped tiles lay before the platform's end.
  if (first < 0.0) {
    double skipped = std::floor(-first / kCell);
    first += skipped * kCell;
    rest -= skipped * kCell;
  }
  double reach = std::ceil((extent - first) / kCell) * kCell;
  if (rest > reach) rest = reach;
  return Span{static_cast<float>(first), static_cast<float>(rest)};
}

}  // namespace

SDL_FRect reachableTiles(const SDL_FRect& destination, uint64_t w, uint64_t h) {
  std::optional<Span> x = reachableSpan(destination.x, destination.w, static_cast<double>(w));
  std::optional<Span> y = reachableSpan(destination.y, destination.h, static_cast<double>(h));
  // Still handed to SDL, as every platform is, but with no tile to lay in either direction: SDL
  // walks every row even when a row has no tile.
  if (!x || !y) return SDL_FRect{destination.x, destination.y, 0.0f, 0.0f};
  return SDL_FRect{x->start, y->start, x->length, y->length};
}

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
    SDL_FRect destination =
        reachableTiles({corner.x, corner.y, play.zoom * p.size.x, play.zoom * p.size.y}, w, h);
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
