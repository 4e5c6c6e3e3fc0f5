// The game's records: the player, the bombs, the state machine's tagged state data and the one
// top-level `Game` record that main keeps on its stack and hands around by pointer.
#pragma once

#include <cstdint>

#include "core/allocator.h"
#include "core/geometry.h"
#include "core/io.h"

namespace tolvane {

struct Game;

struct Player {
  Vec2 pos;  // top-left corner of the 16 x 16 box
  Vec2 vel;
  bool on_ground;
  bool facing_left;
};

struct Bomb {
  Vec2 pos;  // top-left corner of the 16 x 16 box
  Vec2 vel;
  Vec2 dir;  // unit vector towards the player, fixed when homing starts
  bool homing;
};

enum class GameState : uint8_t { Intro, MainMenu, Play, Win };

enum class PlayPhase : uint8_t { Starting, Playing, Complete, Dead };

enum class MenuOption : uint8_t { MenuPlay = 0, MenuQuit = 1 };

struct IntroState {
  float timer;
};

struct MainMenuState {
  Game* game;
  MenuOption selection;
};

struct PlayState {
  uint64_t index;  // 0 to 4; the level shown is index + 1
  Game* game;
  Rect* platforms;
  uint64_t platform_count;
  Bomb* bombs;
  uint64_t bomb_count;
  Vec2 camera;
  float zoom;
  Player player;
  Vec2 end;  // the goal's top-left corner
  float timer;
  PlayPhase phase;
};

struct WinState {
  float timer;
};

struct StateData {
  GameState tag;
  union {
    IntroState intro;
    MainMenuState menu;
    PlayState play;
    WinState win;
  };
};

struct Game {
  StateData state;
  IoInterface io;
  Allocator allocator;  // owns the Play state's platform and bomb arrays
  bool quit;
};

// A Game as start-up builds it: Intro with all state data zero.
Game makeGame(IoInterface io, Allocator allocator);

// Frees a Play state's platform and bomb arrays; any other state: nothing. Never changes the
// state: the caller writes the next one right after.
void freeLevel(const StateData& state, Allocator allocator);

void deinitGame(Game& game);

// The SDL subsystems, for initFlags; the game only ever starts video.
struct SubsystemSet {
  bool audio = false;
  bool video = false;
  bool joystick = false;
  bool haptic = false;
  bool gamepad = false;
  bool events = false;
  bool sensor = false;
  bool camera = false;
};

// The SDL_INIT bit mask of a set of subsystems.
uint32_t initFlags(SubsystemSet subsystems);

}  // namespace tolvane
