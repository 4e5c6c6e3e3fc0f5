// The state machine: one update and one drawing of the current state per frame. The drawing shows
// the state as that frame's update left it, so a transition is visible in the frame it is made.
#pragma once

#include <cstdint>

#include <SDL3/SDL.h>

#include "core/game.h"
#include "core/result.h"

namespace tolvane {

// dt in seconds, never zero. Cannot fail.
void updateState(Game& game, float dt);

// Draws into the current render target (the frame texture), w x h pixels. SdlError has been
// logged already; OutOfMemory comes from a per-frame text that could not be built.
Status drawState(Game& game, SDL_Renderer* renderer, uint64_t w, uint64_t h);

// The only way into the main menu: releases a Play state's level first.
void goToMenu(Game& game);

}  // namespace tolvane
