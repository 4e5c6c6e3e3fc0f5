// The frame loop: events, the 60 Hz cap, the keyboard sample, the update, and the frame drawn
// into the 640 x 360 frame texture and copied to the window.
#pragma once

#include <cstdint>

#include <SDL3/SDL.h>

#include "core/game.h"
#include "core/result.h"

namespace tolvane {

constexpr uint64_t kFrameNs = 16666667;

// The step from one frame start to the next, never 0.
uint64_t frameStep(uint64_t start, uint64_t previous_start);
// How long to wait, given the time since the end of the previous frame's wait.
uint64_t frameWait(uint64_t start, uint64_t previous_wait_end);
// The update step in seconds, as the f32 nearest to the step divided by 1e9 in f32.
float stepSeconds(uint64_t step_ns);

// Runs until the quit flag, a quit or terminating event (success) or a failing frame (its error).
Status runFrameLoop(Game& game, SDL_Renderer* renderer, SDL_Texture* frame_texture);

}  // namespace tolvane
