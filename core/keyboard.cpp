/*
 * Keeps two down flags per action and answers held and pressed from them. Each sample shifts the
 * old state along before reading the new one, so a press shows for one sample only, and a second
 * sample before the query would lose it. Unbound actions are not sampled and read as up.
 */
#include "core/keyboard.h"

#include <SDL3/SDL.h>

#include "core/sdl_api.h"

namespace tolvane {

InputMap inputMap = {
    {
        {SDL_SCANCODE_LEFT, false, false},
        {SDL_SCANCODE_RIGHT, false, false},
        {SDL_SCANCODE_UP, false, false},
        {SDL_SCANCODE_DOWN, false, false},
        {SDL_SCANCODE_SPACE, false, false},
        {SDL_SCANCODE_ESCAPE, false, false},
    },
    0x3f,
};

void sampleKeyStates(const bool* key_states) {
  uint8_t bound = inputMap.bound;
  for (int action = 0; action < kActionCount; ++action) {
    if ((bound & (1u << action)) == 0) continue;
    Binding& binding = inputMap.bindings[action];
    // Must run before down is overwritten: over samples up, down, down, only the second counts as
    // pressed.
    binding.was_down = binding.down;
    binding.down = key_states[binding.scancode];
  }
}

// All six scancodes are valid indices, so the array's length is not consulted.
void sampleKeyboard() { sampleKeyStates(sdl.GetKeyboardState(nullptr)); }

const Binding* bindingOf(Action action) {
  auto index = static_cast<uint8_t>(action);
  if ((inputMap.bound & (1u << index)) == 0) return nullptr;
  return &inputMap.bindings[index];
}

bool isPressed(Action action) {
  const Binding* binding = bindingOf(action);
  return binding != nullptr && binding->down && !binding->was_down;
}

bool isHeld(Action action) {
  const Binding* binding = bindingOf(action);
  return binding != nullptr && binding->down;
}

}  // namespace tolvane
