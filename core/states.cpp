// Placeholder state machine until the screens land: the intro alone.
#include "core/states.h"

#include "core/sdl_calls.h"

namespace tolvane {

void updateState(Game& game, float dt) {
  if (game.state.tag == GameState::Intro) game.state.intro.timer += dt;
}

Status drawState(Game& game, SDL_Renderer* renderer, uint64_t, uint64_t) {
  if (game.state.tag == GameState::Intro) return renderDebugText(renderer, "Intro");
  return {};
}

void goToMenu(Game& game) {
  freeLevel(game.state, game.allocator);
  game.state.tag = GameState::MainMenu;
  game.state.menu.game = &game;
  game.state.menu.selection = MenuOption::MenuPlay;
}

}  // namespace tolvane
