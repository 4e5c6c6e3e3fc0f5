// The state machine: Intro, MainMenu, Play with its four phases, and Win. Updates are plain
// arithmetic on the Game record and the keyboard sample, so tests drive them frame by frame
// without a window; only the drawing half talks to SDL.
#include "core/states.h"

#include <string_view>

#include "core/keyboard.h"
#include "core/physics.h"
#include "core/sdl_api.h"
#include "core/sdl_calls.h"
#include "core/stack_buffer_allocator.h"
#include "core/text_buffer.h"
#include "core/textures.h"
#include "core/view.h"
#include "levels/level_loader.h"

namespace tolvane {

namespace {

constexpr float kIntroSeconds = 0.2f;
// Also the fade's divisor: startLevel starts the Starting timer at this value.
constexpr float kFadeSeconds = 1.5f;
constexpr float kCompleteSeconds = 1.5f;
constexpr float kDeadRetrySeconds = 0.5f;
constexpr float kWinSeconds = 1.0f;

constexpr SDL_Color kWhite = {255, 255, 255, 255};
constexpr SDL_Color kHighlight = {100, 100, 100, 255};
constexpr SDL_Color kDeadOverlay = {255, 0, 0, 90};

void updateMenu(Game& game) {
  MainMenuState& menu = game.state.menu;
  // Down and Up in one frame cancel out; Jump then acts on the selection they left.
  if (isPressed(Action::Down)) {
    menu.selection = menu.selection == MenuOption::MenuQuit
                         ? MenuOption::MenuPlay
                         : static_cast<MenuOption>(static_cast<uint8_t>(menu.selection) + 1);
  }
  if (isPressed(Action::Up)) {
    menu.selection = menu.selection == MenuOption::MenuPlay
                         ? MenuOption::MenuQuit
                         : static_cast<MenuOption>(static_cast<uint8_t>(menu.selection) - 1);
  }
  if (isPressed(Action::Jump)) {
    if (menu.selection == MenuOption::MenuPlay) {
      startLevel(game, 0);
    } else {
      game.quit = true;  // this frame is still drawn; the loop ends at its next check
    }
  }
}

void updatePlay(Game& game, float dt) {
  if (isPressed(Action::Back)) {
    goToMenu(game);
    return;
  }
  PlayState& play = game.state.play;
  switch (play.phase) {
    case PlayPhase::Starting:
      play.timer = play.timer - dt;
      if (play.timer <= 0.0f) {
        play.timer = 0.0f;
        play.phase = PlayPhase::Playing;
      }
      break;
    case PlayPhase::Playing:
      updatePlaying(play, dt);  // may leave for Win, after which `play` is gone
      break;
    case PlayPhase::Complete:
      // A failing load leaves the timer past the delay, so the load is retried every frame.
      play.timer = play.timer + dt;
      if (play.timer > kCompleteSeconds) startLevel(game, play.index + 1);
      break;
    case PlayPhase::Dead:
      play.timer = play.timer + dt;
      if (play.timer >= kDeadRetrySeconds && isPressed(Action::Jump)) startLevel(game, play.index);
      break;
  }
  if (game.state.tag == GameState::Play) updateCamera(game.state.play);
}

void updateWin(Game& game, float dt) {
  WinState& win = game.state.win;
  // The update in which the timer reaches the delay still ignores Jump.
  if (win.timer < kWinSeconds) {
    win.timer = win.timer + dt;
  } else if (isPressed(Action::Jump)) {
    goToMenu(game);
  }
}

Status drawMenu(const Game& game, SDL_Renderer* renderer, uint64_t w, uint64_t h) {
  if (Status s = renderDebugText(renderer, "Main Menu"); !s) return s;
  auto hw = static_cast<float>(w / 2);
  auto hh = static_cast<float>(h / 2);
  SDL_Texture* const entries[] = {playTexture, quitTexture};
  for (uint8_t i = 0; i < 2; ++i) {
    Result<TextureSize> size = getTextureSize(entries[i]);
    if (!size) return size.error();
    float tw = size->w;
    float th = size->h;
    // Each entry's top edge uses its own height: the second sits below the first by its height.
    SDL_FRect box = {hw + tw * -0.5f, th * static_cast<float>(i) + hh, tw, th};
    if (static_cast<uint8_t>(game.state.menu.selection) == i) {
      if (Status s = setRenderDrawColor(renderer, kHighlight); !s) return s;
      if (Status s = renderFillRect(renderer, box); !s) return s;
    }
    if (Status s = setRenderDrawColor(renderer, kWhite); !s) return s;
    if (Status s = renderTexture(renderer, entries[i], std::nullopt, box); !s) return s;
  }
  return {};
}

Status fillFade(SDL_Renderer* renderer, float timer) {
  // Not clamped: a next level that keeps failing to load drives it past 1.0.
  SDL_FColor fade = {0.0f, 0.0f, 0.0f, timer / kFadeSeconds};
  if (Status s = setRenderDrawColorFloat(renderer, fade); !s) return s;
  if (Status s = renderFillRect(renderer, std::nullopt); !s) return s;
  return setRenderDrawColor(renderer, kWhite);
}

Status drawTextOf(const PhaseText& text, SDL_Renderer* renderer, uint64_t n) {
  return drawPhaseText(renderer, text.prefix, n, text.suffix, text.capacity);
}

Status drawPlay(const PlayState& play, SDL_Renderer* renderer, uint64_t w, uint64_t h) {
  if (Status s = drawWorld(play, renderer, w, h); !s) return s;
  uint64_t n = play.index + 1;
  switch (play.phase) {
    case PlayPhase::Starting:
      if (Status s = fillFade(renderer, play.timer); !s) return s;
      return drawTextOf(phaseTexts[0], renderer, n);
    case PlayPhase::Playing:
      if (Status s = setRenderDrawColor(renderer, kWhite); !s) return s;
      return drawTextOf(phaseTexts[1], renderer, n);
    case PlayPhase::Complete:
      if (Status s = fillFade(renderer, play.timer); !s) return s;
      return drawTextOf(phaseTexts[2], renderer, n);
    case PlayPhase::Dead: {
      // Asked up front so that a texture SDL cannot measure fails before anything is drawn.
      if (Result<TextureSize> size = getTextureSize(retryTexture); !size) return size.error();
      if (Status s = setRenderDrawColor(renderer, kDeadOverlay); !s) return s;
      if (Status s = renderFillRect(renderer, std::nullopt); !s) return s;
      if (Status s = setRenderDrawColor(renderer, kWhite); !s) return s;
      if (Status s = renderDebugText(renderer, "Dead :("); !s) return s;
      return drawCentredTexture(renderer, retryTexture, w, h);
    }
  }
  return {};
}

}  // namespace

PhaseText phaseTexts[3] = {
    {"Starting level ", "...", 20},
    {"Level ", "", 8},
    {"Level ", " complete!", 18},
};

void updateState(Game& game, float dt) {
  switch (game.state.tag) {
    case GameState::Intro:
      game.state.intro.timer = game.state.intro.timer + dt;
      if (game.state.intro.timer >= kIntroSeconds) goToMenu(game);
      break;
    case GameState::MainMenu:
      updateMenu(game);
      break;
    case GameState::Play:
      updatePlay(game, dt);
      break;
    case GameState::Win:
      updateWin(game, dt);
      break;
  }
}

Status drawState(Game& game, SDL_Renderer* renderer, uint64_t w, uint64_t h) {
  switch (game.state.tag) {
    case GameState::Intro:
      return renderDebugText(renderer, "Intro");
    case GameState::MainMenu:
      return drawMenu(game, renderer, w, h);
    case GameState::Play:
      return drawPlay(game.state.play, renderer, w, h);
    case GameState::Win:
      return drawCentredTexture(renderer, winTexture, w, h);
  }
  return {};
}

void goToMenu(Game& game) {
  freeLevel(game.state, game.allocator);
  game.state.tag = GameState::MainMenu;
  game.state.menu.game = &game;
  game.state.menu.selection = MenuOption::MenuPlay;
}

Status drawCentredTexture(SDL_Renderer* renderer, SDL_Texture* texture, uint64_t w, uint64_t h) {
  Result<TextureSize> size = getTextureSize(texture);
  if (!size) return size.error();
  SDL_FRect destination = {static_cast<float>(w) * 0.5f - size->w * 0.5f,
                           static_cast<float>(h) * 0.5f - size->h * 0.5f, size->w, size->h};
  return renderTexture(renderer, texture, std::nullopt, destination);
}

Status drawPhaseText(SDL_Renderer* renderer, const char* prefix, uint64_t n, const char* suffix,
                     size_t capacity) {
  // The capacities fit a one-digit number and the NUL, so the five levels' texts never grow
  // and never leave the stack buffer.
  StackBufferAllocator stack(sdlAllocator);
  TextBuffer text(stack.allocator());
  if (!text.ensureTotalCapacityPrecise(capacity)) return Error::OutOfMemory;
  if (!text.write(std::string_view(prefix)) || !text.writeDecimal(n) ||
      !text.write(std::string_view(suffix))) {
    text.release();
    return Error::OutOfMemory;
  }
  Result<OwnedText> owned = text.toOwnedText();
  if (!owned) return Error::OutOfMemory;
  Status drawn;
  if (!sdl.RenderDebugText(renderer, 0.0f, 0.0f, owned->bytes)) {
    logSdlError();
    drawn = Error::SdlError;
  }
  owned->free(stack.allocator());
  return drawn;
}

}  // namespace tolvane
