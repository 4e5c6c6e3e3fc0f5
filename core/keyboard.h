// The six keyboard actions. The game never looks at key events: once per frame the loop samples
// SDL's key-state array, and the states ask whether an action is held (down in this sample) or
// pressed (down in this sample, up in the one before).
#pragma once

#include <cstdint>

namespace tolvane {

enum class Action : uint8_t { Left = 0, Right = 1, Up = 2, Down = 3, Jump = 4, Back = 5 };

constexpr int kActionCount = 6;

struct Binding {
  uint32_t scancode;
  bool down;      // down in the latest sample
  bool was_down;  // down in the sample before that
};

struct InputMap {
  Binding bindings[kActionCount];
  uint8_t bound;  // bit n set: action n is bound
};

// Process-wide; only the sample writes `down` and `was_down`.
extern InputMap inputMap;

// Samples SDL's keyboard state.
void sampleKeyboard();
// The sample step itself over a key-state array indexed by scancode (tests feed fakes).
void sampleKeyStates(const bool* key_states);

// The action's binding if it is bound, otherwise null.
const Binding* bindingOf(Action action);

bool isPressed(Action action);
bool isHeld(Action action);

}  // namespace tolvane
