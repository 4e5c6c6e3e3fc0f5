/*
 * Builds the starting game record and hands a level's arrays back to their allocator.
 */
#include "core/game.h"

#include <cstring>

namespace tolvane {

Game makeGame(IoInterface io, Allocator allocator) {
  Game game;
  std::memset(&game.state, 0, sizeof game.state);
  game.state.tag = GameState::Intro;
  game.state.intro.timer = 0.0f;
  game.io = io;
  game.allocator = allocator;
  game.quit = false;
  return game;
}

void freeLevel(const StateData& state, Allocator allocator) {
  // The tag is checked first because the union holds array pointers only while it says Play.
  if (state.tag != GameState::Play) return;
  allocator.freeArray(state.play.platforms, state.play.platform_count);
  allocator.freeArray(state.play.bombs, state.play.bomb_count);
}

void deinitGame(Game& game) { freeLevel(game.state, game.allocator); }

}  // namespace tolvane
