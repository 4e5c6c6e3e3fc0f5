// The six actions over sequences of keyboard samples. Each row lists, frame by frame, the keys
// that are down when the frame samples, and what every action then answers. A key that goes
// down and up between two samples is simply absent from both.
#include "core/keyboard.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "support/fake_sdl.h"

namespace tolvane {
namespace {

using testing::FakeSdl;

constexpr Action kActions[] = {Action::Left, Action::Right, Action::Up,
                               Action::Down, Action::Jump,  Action::Back};

// A set of actions as a string of letters, for readable rows: L R U D J B.
std::string letters(bool (*query)(Action)) {
  std::string out;
  for (Action action : kActions) {
    if (query(action)) out += "LRUDJB"[static_cast<int>(action)];
  }
  return out;
}

struct Frame {
  std::vector<SDL_Scancode> down;  // keys down at this frame's sample
  const char* held;
  const char* pressed;
};

struct Sequence {
  const char* name;
  std::vector<Frame> frames;
};

const Sequence kSequences[] = {
    {"held over many frames is pressed once",
     {{{SDL_SCANCODE_SPACE}, "J", "J"},
      {{SDL_SCANCODE_SPACE}, "J", ""},
      {{SDL_SCANCODE_SPACE}, "J", ""},
      {{SDL_SCANCODE_SPACE}, "J", ""},
      {{}, "", ""},
      {{SDL_SCANCODE_SPACE}, "J", "J"}}},
    {"down and up between two samples is never seen", {{{}, "", ""}, {{}, "", ""}, {{}, "", ""}}},
    {"released and pressed again between samples stays held",
     {{{}, "", ""}, {{SDL_SCANCODE_LEFT}, "L", "L"}, {{SDL_SCANCODE_LEFT}, "L", ""}}},
    {"down at the very first sample is pressed", {{{SDL_SCANCODE_ESCAPE}, "B", "B"}}},
    {"several actions at once",
     {{{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE}, "LRJ", "LRJ"},
      {{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP}, "LRU", "U"},
      {{SDL_SCANCODE_DOWN, SDL_SCANCODE_UP, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_RIGHT}, "RUDB", "DB"},
      {{SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
        SDL_SCANCODE_SPACE, SDL_SCANCODE_ESCAPE},
       "LRUDJB",
       "LJ"}}},
    {"other keys change nothing",
     {{{SDL_SCANCODE_A, SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_4, SDL_SCANCODE_LSHIFT}, "", ""},
      {{SDL_SCANCODE_W, SDL_SCANCODE_SPACE}, "J", "J"}}},
};

class Keyboard : public ::testing::Test {
 protected:
  FakeSdl fake;  // resets the process-wide InputMap and restores it afterwards
};

TEST_F(Keyboard, SampleSequences) {
  for (const Sequence& sequence : kSequences) {
    SCOPED_TRACE(sequence.name);
    for (Binding& binding : inputMap.bindings) binding.down = binding.was_down = false;
    for (size_t i = 0; i < sequence.frames.size(); ++i) {
      SCOPED_TRACE("frame " + std::to_string(i));
      bool keys[SDL_SCANCODE_COUNT] = {};
      for (SDL_Scancode key : sequence.frames[i].down) keys[key] = true;
      sampleKeyStates(keys);
      EXPECT_EQ(letters(isHeld), sequence.frames[i].held);
      // Asking twice between samples gives the same answer.
      EXPECT_EQ(letters(isPressed), sequence.frames[i].pressed);
      EXPECT_EQ(letters(isPressed), sequence.frames[i].pressed);
    }
  }
}

TEST_F(Keyboard, Bindings) {
  const uint32_t kScancodes[] = {80, 79, 82, 81, 44, 41};
  for (Action action : kActions) {
    const Binding* binding = bindingOf(action);
    ASSERT_NE(binding, nullptr);
    EXPECT_EQ(binding->scancode, kScancodes[static_cast<int>(action)]);
  }
  EXPECT_EQ(inputMap.bound, 0x3f);
}

// sampleKeyboard reads SDL's own key-state array, once per call.
TEST_F(Keyboard, SampleKeyboardReadsSdlState) {
  fake.keys[SDL_SCANCODE_RIGHT] = true;
  sampleKeyboard();
  EXPECT_EQ(fake.count("GetKeyboardState"), 1u);
  EXPECT_TRUE(isPressed(Action::Right));
  sampleKeyboard();
  EXPECT_TRUE(isHeld(Action::Right));
  EXPECT_FALSE(isPressed(Action::Right));
}

// An unbound action has no binding, is neither held nor pressed, and is not sampled.
TEST_F(Keyboard, UnboundActionIsNeverHeld) {
  inputMap.bound = 0x3f & ~(1u << static_cast<int>(Action::Jump));
  bool keys[SDL_SCANCODE_COUNT] = {};
  keys[SDL_SCANCODE_SPACE] = true;
  keys[SDL_SCANCODE_LEFT] = true;
  sampleKeyStates(keys);
  EXPECT_EQ(bindingOf(Action::Jump), nullptr);
  EXPECT_EQ(letters(isHeld), "L");
  EXPECT_EQ(letters(isPressed), "L");
  EXPECT_FALSE(inputMap.bindings[static_cast<int>(Action::Jump)].down);
}

}  // namespace
}  // namespace tolvane
