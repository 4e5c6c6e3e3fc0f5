// The state machine: one update and one drawing of the current state per frame. The drawing shows
// the state as that frame's update left it, so a transition is visible in the frame it is made.
#pragma once

#include <cstddef>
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

// Draws the whole texture centred in a w x h target.
Status drawCentredTexture(SDL_Renderer* renderer, SDL_Texture* texture, uint64_t w, uint64_t h);

// The per-frame text of a phase that shows one, and the capacity its buffer starts with: the
// length with a one-digit level number plus the NUL, so the five levels' texts never grow.
struct PhaseText {
  const char* prefix;
  const char* suffix;
  size_t capacity;
};

// Starting, Playing and Complete, in this order. Written only by tests, which widen a capacity
// past the stack buffer to reach the path on which the text cannot be built.
extern PhaseText phaseTexts[3];

// Draws prefix, n in decimal and suffix as debug text at the target's corner. The text is built
// in a buffer of `capacity` bytes on the stack; OutOfMemory if it cannot be built.
Status drawPhaseText(SDL_Renderer* renderer, const char* prefix, uint64_t n, const char* suffix,
                     size_t capacity);

}  // namespace tolvane
