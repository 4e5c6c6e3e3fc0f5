// The level view: a camera that keeps the player's box at the frame's centre, and the drawing of
// platforms, bombs, goal and player in that order.
#pragma once

#include <cstdint>

#include <SDL3/SDL.h>

#include "core/game.h"
#include "core/result.h"

namespace tolvane {

void updateCamera(PlayState& play);

// The frame position of a world point's box corner, for a w x h frame.
Vec2 worldToFrame(const PlayState& play, uint64_t w, uint64_t h, float x, float y);

Status drawWorld(const PlayState& play, SDL_Renderer* renderer, uint64_t w, uint64_t h);

// A platform's tiled destination cut to the whole 16-pixel tiles that can reach a w x h frame,
// starting on the same tile grid, so that SDL draws exactly the same pixels with at most one
// frame's worth of tiles. Exposed for tests.
SDL_FRect reachableTiles(const SDL_FRect& destination, uint64_t w, uint64_t h);

}  // namespace tolvane
