// Shared test fixtures for the state machine, the physics and the view: fake keyboard samples,
// a guard that swaps one entry of the SDL call table and puts it back, and levels built in a
// recording allocator.
#pragma once

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/game.h"
#include "core/keyboard.h"
#include "core/sdl_api.h"
#include "tests/support/recording_allocator.h"

namespace tolvane::testing {

// Feeds the keyboard sample a fake 512-entry key-state array with exactly these actions down.
inline void sampleKeys(const Action* down, size_t count) {
  bool keys[512] = {};
  for (size_t i = 0; i < count; ++i) {
    keys[inputMap.bindings[static_cast<int>(down[i])].scancode] = true;
  }
  sampleKeyStates(keys);
}
inline void sampleKeys(std::initializer_list<Action> down) {
  sampleKeys(down.begin(), down.size());
}

// Two empty samples: every action neither held nor pressed.
inline void releaseAllKeys() {
  sampleKeys({});
  sampleKeys({});
}

// Puts `slot` back as it was when the guard goes out of scope.
template <typename F>
class SdlSwap {
 public:
  SdlSwap(F& slot, F replacement) : slot_(slot), saved_(slot) { slot_ = replacement; }
  SdlSwap(const SdlSwap&) = delete;
  SdlSwap& operator=(const SdlSwap&) = delete;
  ~SdlSwap() { slot_ = saved_; }

 private:
  F& slot_;
  F saved_;
};

// A level in play, its arrays in `memory`, as a load would leave it in the Playing phase.
struct LevelSpec {
  std::vector<Rect> platforms;
  std::vector<Vec2> bombs;
  Vec2 player;
  Vec2 end;
  uint64_t index = 0;
  PlayPhase phase = PlayPhase::Playing;
  float timer = 0.0f;
};

inline void enterLevel(Game& game, const LevelSpec& spec) {
  Allocator allocator = game.allocator;
  Rect* platforms = nullptr;
  if (!spec.platforms.empty()) {
    platforms = allocator.allocArray<Rect>(spec.platforms.size());
    std::copy(spec.platforms.begin(), spec.platforms.end(), platforms);
  }
  Bomb* bombs = nullptr;
  if (!spec.bombs.empty()) {
    bombs = allocator.allocArray<Bomb>(spec.bombs.size());
    for (size_t i = 0; i < spec.bombs.size(); ++i) {
      bombs[i] = Bomb{spec.bombs[i], {0.0f, 0.0f}, {0.0f, 0.0f}, false};
    }
  }
  freeLevel(game.state, game.allocator);
  game.state.tag = GameState::Play;
  PlayState& play = game.state.play;
  play.index = spec.index;
  play.game = &game;
  play.platforms = platforms;
  play.platform_count = spec.platforms.size();
  play.bombs = bombs;
  play.bomb_count = spec.bombs.size();
  play.camera = {0.0f, 0.0f};
  play.zoom = 1.0f;
  play.player = Player{spec.player, {0.0f, 0.0f}, false, false};
  play.end = spec.end;
  play.timer = spec.timer;
  play.phase = spec.phase;
}

}  // namespace tolvane::testing
