// The state machine driven frame by frame through updateState with fake keyboard samples and
// chosen steps: every transition as one row of a table, then the edge cases around timers and
// keys. Loads go through files served from memory; rows that need the level reader to accept a
// text skip until it does.
#include "core/states.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/textures.h"
#include "levels/level.h"
#include "levels/level_loader.h"
#include "support/memory_io.h"
#include "support/sdl_heap_watch.h"
#include "support/stderr_capture.h"
#include "tests/unit/play_fixtures.h"

namespace tolvane {
namespace {

using testing::LevelSpec;
using testing::MemoryIo;
using testing::RecordingAllocator;
using testing::SdlSwap;

// The player starts at y 32 above a floor whose top is 0 + 16 = 16, so a level loaded from this
// text begins with a fall of 16.
constexpr char kLevelText[] =
    ".{ .platforms = .{ .{ .pos = .{ .x = 0, .y = 0 }, .size = .{ .x = 64, .y = 16 } } },"
    " .bombs = .{ .{ .x = 100, .y = 40 } }, .player = .{ .x = 8, .y = 32 },"
    " .end = .{ .x = 300, .y = 32 } }";

// Parses the text on a heap and arena of its own, so a Harness's leak checks are not affected. The
// length passed leaves out the literal's closing null.
bool levelReaderReady() {
  RecordingAllocator heap;
  Arena arena(heap.allocator());
  return parseLevel(arena.allocator(), kLevelText, sizeof kLevelText - 1).ok();
}

// A level in play: a floor under the player, a bomb and the goal far away unless moved.
LevelSpec quietLevel(PlayPhase phase, float timer, uint64_t index = 1) {
  LevelSpec spec;
  // The floor spans x from -100 to 100 and its top is 0 + 16 = 16, the player's own y, so the
  // player stands on it from the first frame.
  spec.platforms = {{{-100, 0}, {200, 16}}};
  spec.bombs = {{500, 500}};
  spec.player = {0, 16};
  spec.end = {-500, -500};
  // The index counts from 0, so the default of 1 is the level shown as "level 2".
  spec.index = index;
  spec.phase = phase;
  spec.timer = timer;
  return spec;
}

// One game with its heap and its level files; checks on the way out that nothing leaked.
struct Harness {
  // The heap and the files are declared before the game because makeGame is handed both; members
  // are destroyed in reverse, so they also outlive it.
  RecordingAllocator heap;
  MemoryIo files;
  Game game = makeGame(files.io(), heap.allocator());

  Harness() {
    // The key samples live outside the Harness. A key left down by an earlier test would count as
    // held here, and its first press would go unnoticed.
    testing::releaseAllKeys();
    // Each path serves the same text, so loaded levels differ in their index alone.
    for (const char* path : levelFiles) files.put(path, kLevelText);
  }
  ~Harness() {
    testing::releaseAllKeys();
    // The game has to give up its level before the heap is checked, or a level still in play would
    // be reported as a leak.
    deinitGame(game);
    EXPECT_EQ(heap.liveBytes(), 0u) << "level arrays left allocated";
    EXPECT_TRUE(heap.faults().empty());
    EXPECT_EQ(files.opens(), files.closes());
  }
  // The menu state points back at its Game (checkRow compares the address), so a copied or moved
  // Harness would hold a pointer into another one.
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  void missingLevels() {
    // A later load then fails at opening its file and writes the "Failed to load" line that
    // loads() counts.
    for (const char* path : levelFiles) files.remove(path);
  }
  void menu(MenuOption selection) {
    goToMenu(game);
    // Set after the switch to the menu, so that the row's choice is the one that stands.
    game.state.menu.selection = selection;
  }
  void play(const LevelSpec& spec) { testing::enterLevel(game, spec); }
  void win(float timer) {
    // A level still held is released first, because Win is expected to own no level memory.
    freeLevel(game.state, game.allocator);
    game.state.tag = GameState::Win;
    game.state.win.timer = timer;
  }
  // One frame's sample and update; a failed load's log line is kept off the test output.
  void frame(const std::vector<Action>& keys, float dt) {
    // The list is the full set of keys down in this frame. A key counts as pressed only if the
    // sample before did not have it, so a test passes an empty list to release one.
    testing::sampleKeys(keys.data(), keys.size());
    testing::StderrCapture capture;
    updateState(game, dt);
    // The log grows over the whole life of the Harness, which lets loads() count failures from all
    // its frames.
    log += capture.text();
  }
  // Loads tried so far: those that opened their file and those that failed to.
  int loads() const {
    // Failures are found by their log line. Two tries with the files missing give 0 opens and 2
    // lines, so 2. The sum fits loads that fail because the file is missing, as after
    // missingLevels().
    int failed = 0;
    for (size_t at = log.find("Failed to load"); at != std::string::npos;
         at = log.find("Failed to load", at + 1)) {
      ++failed;
    }
    return files.opens() + failed;
  }

  std::string log;
};

// What a row expects after its one frame; fields that do not apply to the state are ignored.
struct Expected {
  // The one field without a default: {MainMenu} alone also expects "Play" selected, no quit and no
  // load tried.
  GameState tag;
  PlayPhase phase = PlayPhase::Starting;
  uint64_t index = 0;
  float timer = 0.0f;
  MenuOption selection = MenuOption::MenuPlay;
  bool quit = false;
  int loads = 0;
  bool camera_on_player = true;  // false when the menu enters the level: no camera update
};

struct Row {
  const char* name;
  // Brings a new Harness, which starts in Intro, to the state before the frame under test. It may
  // run frames of its own, and their key samples then count as the previous ones.
  std::function<void(Harness&)> enter;
  std::vector<Action> keys;
  float dt;
  Expected expected;
  // Set where a load must succeed. Rows whose load fails leave it false, since a missing file
  // never gets as far as the reader.
  bool needs_reader = false;
};

void checkRow(Harness& t, const Row& row) {
  SCOPED_TRACE(row.name);
  const Game& game = t.game;
  const Expected& e = row.expected;
  // Stops here on a wrong tag, because the checks below read the fields of the expected state.
  ASSERT_EQ(game.state.tag, e.tag);
  EXPECT_EQ(game.quit, e.quit);
  EXPECT_EQ(t.loads(), e.loads);
  switch (e.tag) {
    case GameState::Intro:
      // Timers are compared exactly. That works because the rows use steps that binary floats hold
      // exactly, such as 0.25, or repeat the same float sum, such as 0.1f + 0.09f.
      EXPECT_EQ(game.state.intro.timer, e.timer);
      break;
    case GameState::MainMenu:
      EXPECT_EQ(game.state.menu.selection, e.selection);
      EXPECT_EQ(game.state.menu.game, &game);
      EXPECT_EQ(t.heap.liveBytes(), 0u) << "the level is released on the way to the menu";
      break;
    case GameState::Play:
      EXPECT_EQ(game.state.play.phase, e.phase);
      EXPECT_EQ(game.state.play.index, e.index);
      EXPECT_EQ(game.state.play.timer, e.timer);
      // The camera follows the player in the same frame, a freshly loaded level included.
      if (e.camera_on_player) {
        // A player at (0, 16) puts the camera at (8, 8).
        EXPECT_EQ(game.state.play.camera.x, game.state.play.player.pos.x + 8.0f);
        EXPECT_EQ(game.state.play.camera.y, game.state.play.player.pos.y - 8.0f);
      } else {
        // The frame that enters from the menu leaves the camera at its starting zero; the level's
        // own first update moves it.
        EXPECT_EQ(game.state.play.camera.x, 0.0f);
        EXPECT_EQ(game.state.play.camera.y, 0.0f);
      }
      break;
    case GameState::Win:
      EXPECT_EQ(game.state.win.timer, e.timer);
      EXPECT_EQ(t.heap.liveBytes(), 0u) << "the last level is released on the way to Win";
      break;
  }
}

using enum GameState;
using enum PlayPhase;
using enum MenuOption;

// Sets the timer only, as a new game is already in Intro.
void intro(Harness& t, float timer) { t.game.state.intro.timer = timer; }

const Row kTransitions[] = {
    {"intro reaches 0.2 s", [](Harness& t) { intro(t, 0.1f); }, {}, 0.1f, {MainMenu}},
    {"intro below 0.2 s",
     [](Harness& t) { intro(t, 0.1f); },
     {},
     0.09f,
     {.tag = Intro, .timer = 0.1f + 0.09f}},
    {"menu: Down moves to quit",
     [](Harness& t) { t.menu(MenuPlay); },
     {Action::Down},
     0.01f,
     {.tag = MainMenu, .selection = MenuQuit}},
    {"menu: Down on quit wraps",
     [](Harness& t) { t.menu(MenuQuit); },
     {Action::Down},
     0.01f,
     {.tag = MainMenu, .selection = MenuPlay}},
    {"menu: Up on play wraps",
     [](Harness& t) { t.menu(MenuPlay); },
     {Action::Up},
     0.01f,
     {.tag = MainMenu, .selection = MenuQuit}},
    {"menu: Up on quit",
     [](Harness& t) { t.menu(MenuQuit); },
     {Action::Up},
     0.01f,
     {.tag = MainMenu, .selection = MenuPlay}},
    {"menu: Jump on play loads level 1",
     [](Harness& t) { t.menu(MenuPlay); },
     {Action::Jump},
     0.01f,
     {.tag = Play,
      .phase = Starting,
      .index = 0,
      .timer = 1.5f,
      .loads = 1,
      .camera_on_player = false},
     true},
    {"menu: Jump on play, load fails",
     [](Harness& t) {
       // The failed load must leave the game in the menu with its selection, after exactly one
       // try.
       t.missingLevels();
       t.menu(MenuPlay);
     },
     {Action::Jump},
     0.01f,
     {.tag = MainMenu, .loads = 1}},
    {"menu: Jump on quit",
     [](Harness& t) { t.menu(MenuQuit); },
     {Action::Jump},
     0.01f,
     {.tag = MainMenu, .selection = MenuQuit, .quit = true}},
    {"Back in Starting",
     [](Harness& t) { t.play(quietLevel(Starting, 1.5f)); },
     {Action::Back},
     0.01f,
     {MainMenu}},
    {"Back in Playing",
     [](Harness& t) { t.play(quietLevel(Playing, 0.0f)); },
     {Action::Back},
     0.01f,
     {MainMenu}},
    {"Back in Complete",
     [](Harness& t) { t.play(quietLevel(Complete, 0.5f)); },
     {Action::Back},
     0.01f,
     {MainMenu}},
    {"Back in Dead",
     [](Harness& t) { t.play(quietLevel(Dead, 2.0f)); },
     {Action::Back, Action::Jump},
     0.01f,
     {MainMenu}},
    {"Starting reaches 0",
     [](Harness& t) { t.play(quietLevel(Starting, 0.5f)); },
     {},
     0.5f,
     {.tag = Play, .phase = Playing, .index = 1, .timer = 0.0f}},
    {"Starting overshoots 0",
     [](Harness& t) { t.play(quietLevel(Starting, 0.25f)); },
     {},
     0.5f,
     {.tag = Play, .phase = Playing, .index = 1, .timer = 0.0f}},
    {"Starting counts down",
     [](Harness& t) { t.play(quietLevel(Starting, 1.5f)); },
     {},
     0.25f,
     {.tag = Play, .phase = Starting, .index = 1, .timer = 1.25f}},
    {"Playing: goal on level 4",
     [](Harness& t) {
       LevelSpec spec = quietLevel(Playing, 0.0f, 3);
       // Moves the goal to 4 right of and 4 above the player at (0, 16), so the two overlap in the
       // first frame.
       spec.end = {4, 20};
       t.play(spec);
     },
     {},
     1.0f / 60,
     {.tag = Play, .phase = Complete, .index = 3, .timer = 0.0f}},
    {"Playing: goal on level 5",
     [](Harness& t) {
       // Index 4 is the last level, so the same goal leads straight to Win, with no Complete phase
       // and no load.
       LevelSpec spec = quietLevel(Playing, 0.0f, 4);
       spec.end = {4, 20};
       t.play(spec);
     },
     {},
     1.0f / 60,
     {.tag = Win, .timer = 0.0f}},
    {"Playing: bomb hit",
     [](Harness& t) {
       LevelSpec spec = quietLevel(Playing, 0.0f, 2);
       // The bomb takes the overlapping place while the goal stays far off, so only the bomb can
       // end the level.
       spec.bombs = {{4, 20}};
       t.play(spec);
     },
     {},
     1.0f / 60,
     {.tag = Play, .phase = Dead, .index = 2, .timer = 0.0f}},
    {"Complete passes 1.5 s, next level loads",
     [](Harness& t) { t.play(quietLevel(Complete, 1.5f, 1)); },
     {},
     0.01f,
     {.tag = Play, .phase = Starting, .index = 2, .timer = 1.5f, .loads = 1},
     true},
    {"Complete passes 1.5 s, load fails",
     [](Harness& t) {
       // The timer runs on through the failure: 1.5 + 0.25 = 1.75, and the finished level stays in
       // play.
       t.missingLevels();
       t.play(quietLevel(Complete, 1.5f, 1));
     },
     {},
     0.25f,
     {.tag = Play, .phase = Complete, .index = 1, .timer = 1.75f, .loads = 1}},
    {"Complete at exactly 1.5 s waits",
     [](Harness& t) { t.play(quietLevel(Complete, 1.0f)); },
     {},
     0.5f,
     {.tag = Play, .phase = Complete, .index = 1, .timer = 1.5f}},
    {"Dead reaches 0.5 s with Jump, level reloads",
     [](Harness& t) { t.play(quietLevel(Dead, 0.25f, 3)); },
     {Action::Jump},
     0.25f,
     {.tag = Play, .phase = Starting, .index = 3, .timer = 1.5f, .loads = 1},
     true},
    {"Dead with Jump, load fails",
     [](Harness& t) {
       // 0.25 + 0.25 reaches 0.5 in the same update as the press, which is enough for a try. Its
       // failure leaves the phase and the timer as they are.
       t.missingLevels();
       t.play(quietLevel(Dead, 0.25f, 3));
     },
     {Action::Jump},
     0.25f,
     {.tag = Play, .phase = Dead, .index = 3, .timer = 0.5f, .loads = 1}},
    {"Dead without Jump",
     [](Harness& t) { t.play(quietLevel(Dead, 3.0f, 3)); },
     {},
     0.25f,
     {.tag = Play, .phase = Dead, .index = 3, .timer = 3.25f}},
    {"Win after 1.0 s with Jump",
     [](Harness& t) { t.win(1.0f); },
     {Action::Jump},
     0.01f,
     {MainMenu}},
    // A key held from one state into the next is not pressed again there.
    {"Jump held from the win screen into the menu starts no level",
     [](Harness& t) {
       t.win(1.0f);
       // This frame's press leaves the win screen. The row's own frame then samples the same key
       // as held, and the menu must not take it as a choice of "Play".
       t.frame({Action::Jump}, 0.01f);
     },
     {Action::Jump},
     0.01f,
     {MainMenu}},
    {"Back held while Jump enters a level does not leave it",
     [](Harness& t) {
       t.menu(MenuPlay);
       // Back goes down while still in the menu, where it does nothing. The next frame adds Jump
       // and loads the level, and the row's frame holds both: the fade runs from 1.5 to 1.25 and
       // Back does not leave.
       t.frame({Action::Back}, 0.01f);
       t.frame({Action::Back, Action::Jump}, 0.01f);
     },
     {Action::Back, Action::Jump},
     0.25f,
     {.tag = Play, .phase = Starting, .index = 0, .timer = 1.25f, .loads = 1},
     true},
};

// Runs the rows whose needs_reader equals the argument, so the two tests below cover the table
// between them without overlap.
void runRows(bool loading) {
  for (const Row& row : kTransitions) {
    if (row.needs_reader != loading) continue;
    // A new Harness for each row keeps keys, files and timers apart, and its destructor checks
    // that row for leaks.
    Harness h;
    row.enter(h);
    h.frame(row.keys, row.dt);
    // A failed ASSERT in checkRow returns from that function alone, so the remaining rows still
    // run.
    checkRow(h, row);
  }
}

TEST(StateMachine, EveryTransition) { runRows(false); }

TEST(StateMachine, EveryTransitionThatLoadsALevel) {
  if (!levelReaderReady()) GTEST_SKIP() << "the level reader does not accept the test level yet";
  runRows(true);
}

// The two presses cancel out from either entry, so neither key wins over the other.
TEST(StateMachine, DownAndUpInOneFrameLeaveTheSelection) {
  for (MenuOption selection : {MenuPlay, MenuQuit}) {
    Harness h;
    h.menu(selection);
    h.frame({Action::Down, Action::Up}, 0.01f);
    EXPECT_EQ(h.game.state.menu.selection, selection);
  }
}

// The selection moves before Jump is looked at, so Jump acts on quit and no level is tried.
TEST(StateMachine, DownWithJumpOnPlayQuits) {
  Harness h;
  h.menu(MenuPlay);
  h.frame({Action::Down, Action::Jump}, 0.01f);
  EXPECT_TRUE(h.game.quit);
  EXPECT_EQ(h.loads(), 0);
}

TEST(StateMachine, BackWhileCompleteKeepsRetryingReturnsToTheMenu) {
  Harness h;
  h.missingLevels();
  // The level is built from the spec, not from a file, so the missing files matter only for its
  // successor. The timer goes 1.4, 1.6, 1.8: both frames are past 1.5 and each tries once.
  h.play(quietLevel(Complete, 1.4f, 2));
  h.frame({}, 0.2f);
  h.frame({}, 0.2f);
  EXPECT_EQ(h.loads(), 2) << "one try per frame once past the delay";
  EXPECT_EQ(h.game.state.play.phase, Complete);
  EXPECT_GT(h.heap.liveBytes(), 0u) << "the level stays while its successor fails";
  // Back is handled ahead of the phase, so this frame makes no third try although the timer is
  // past the delay.
  h.frame({Action::Back}, 0.2f);
  EXPECT_EQ(h.game.state.tag, MainMenu);
  EXPECT_EQ(h.game.state.menu.selection, MenuPlay);
  EXPECT_EQ(h.heap.liveBytes(), 0u);
  EXPECT_EQ(h.loads(), 2) << "Back stops the phase update";
}

TEST(StateMachine, JumpInDeadBeforeHalfASecondIsIgnored) {
  Harness h;
  h.missingLevels();
  // The timer reads 0.25, 0.5, 0.75 and 1.0 over the first four frames. The key is released in the
  // third, so the fourth has the first press that counts.
  h.play(quietLevel(Dead, 0.0f));
  h.frame({Action::Jump}, 0.25f);
  EXPECT_EQ(h.loads(), 0);
  h.frame({Action::Jump}, 0.25f);  // 0.5 s now, but Jump is held, not pressed
  EXPECT_EQ(h.loads(), 0);
  h.frame({}, 0.25f);
  h.frame({Action::Jump}, 0.25f);
  EXPECT_EQ(h.loads(), 1);
  // The frame without keys is needed: Jump must be up once before it can be pressed again.
  h.frame({}, 0.25f);
  h.frame({Action::Jump}, 0.25f);
  EXPECT_EQ(h.loads(), 2) << "each further Jump tries again";
  EXPECT_EQ(h.game.state.play.phase, Dead);
}

TEST(StateMachine, WinIgnoresJumpInTheUpdateItsTimerReachesOneSecond) {
  Harness h;
  // 0.5 + 0.5 reaches 1.0 in this update, yet Jump counts only if the timer was there before it
  // began. Dead differs: it accepts Jump in the very update that reaches its limit.
  h.win(0.5f);
  h.frame({Action::Jump}, 0.5f);
  ASSERT_EQ(h.game.state.tag, Win);
  EXPECT_EQ(h.game.state.win.timer, 1.0f);
  // This frame also releases Jump, so that the next one is a new press.
  h.frame({}, 0.5f);
  EXPECT_EQ(h.game.state.win.timer, 1.0f) << "no longer grows";
  h.frame({Action::Jump}, 0.5f);
  EXPECT_EQ(h.game.state.tag, MainMenu);
}

TEST(StateMachine, KeyHeldFromTheMenuIsNoJumpInTheLevel) {
  if (!levelReaderReady()) GTEST_SKIP() << "the level reader does not accept the test level yet";
  Harness h;
  h.menu(MenuPlay);
  h.frame({Action::Jump}, 1.0f / 60);
  ASSERT_EQ(h.game.state.tag, Play);
  // Through the fade with Jump held, onto the floor, still held: no jump.
  for (int i = 0; i < 120; ++i) h.frame({Action::Jump}, 1.0f / 60);
  // The 120 frames make 2 s: 1.5 s of fade, then about half a second to fall from y 32 to the
  // floor's top at 16.
  EXPECT_EQ(h.game.state.play.phase, Playing);
  // Being on the ground matters: in the air a missing jump would prove nothing about the held key.
  EXPECT_TRUE(h.game.state.play.player.on_ground);
  EXPECT_EQ(h.game.state.play.player.pos.y, 16.0f);
  h.frame({}, 1.0f / 60);
  h.frame({Action::Jump}, 1.0f / 60);
  EXPECT_GT(h.game.state.play.player.pos.y, 16.0f) << "a fresh press jumps";
}

// Records what the drawing asks of SDL instead of drawing. Text textures are fake handles with
// chosen sizes.
class DrawRecorder {
 public:
  // The replacements are members, so they live as long as the recorder.
  DrawRecorder()
      : debug_(sdl.RenderDebugText, recordDebugText),
        size_(sdl.GetTextureSize, textureSize),
        colour_(sdl.SetRenderDrawColor, recordColour),
        colour_float_(sdl.SetRenderDrawColorFloat, recordColourFloat),
        fill_(sdl.RenderFillRect, recordFill),
        texture_(sdl.RenderTexture, recordTexture),
        tiled_(sdl.RenderTextureTiled, recordTiled) {
    // The list is shared by all recorders, so each one starts by emptying it.
    calls().clear();
  }

  // Static because SDL's entries are plain function pointers, which carry no object to record
  // into. For the same reason only one recorder should be in use at a time.
  static std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
  }
  static std::vector<std::string> texts() {
    std::vector<std::string> found;
    for (const std::string& call : calls()) {
      // The space belongs to the prefix: it keeps "texture ..." calls out. "text Level 3" gives
      // "Level 3" once the five characters are cut.
      if (call.rfind("text ", 0) == 0) found.push_back(call.substr(5));
    }
    return found;
  }
  // The constructor does not reset this, so a test that sets it must also set it back.
  static bool fail_text;

 private:
  static std::string rect(const SDL_FRect* r) {
    // SDL takes a null rectangle as the whole target or the whole texture.
    if (r == nullptr) return "all";
    char text[96];
    std::snprintf(text, sizeof text, "%g %g %g %g", r->x, r->y, r->w, r->h);
    return text;
  }
  static bool recordDebugText(SDL_Renderer*, float x, float y, const char* text) {
    // Recorded before the result is chosen, so a failing text still appears in the list.
    calls().push_back("text " + std::string(text));
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    return !fail_text;
  }
  static bool textureSize(SDL_Texture* texture, float* w, float* h) {
    // The fake handles are small integers: 1 "Play", 2 "quit", 3 retry, 4 win.
    const float sizes[][2] = {{0, 0}, {40, 20}, {32, 24}, {150, 16}, {90, 30}};
    // The handle's number is the row of the table: 0 is the null texture, and a handle above 4
    // would read past the end.
    auto id = reinterpret_cast<uintptr_t>(texture);
    *w = sizes[id][0];
    *h = sizes[id][1];
    return true;
  }
  static bool recordColour(SDL_Renderer*, Uint8 r, Uint8 g, Uint8 b, Uint8 a) {
    calls().push_back("colour " + std::to_string(r) + " " + std::to_string(g) + " " +
                      std::to_string(b) + " " + std::to_string(a));
    return true;
  }
  static bool recordColourFloat(SDL_Renderer*, float r, float g, float b, float a) {
    char text[96];
    // Alpha is printed with %a, which shows the float exactly: 1 is 0x1p+0 and 2 is 0x1p+1, so a
    // value only nearly right does not match.
    std::snprintf(text, sizeof text, "fcolour %g %g %g %a", r, g, b, a);
    calls().push_back(text);
    return true;
  }
  static bool recordFill(SDL_Renderer*, const SDL_FRect* r) {
    calls().push_back("fill " + rect(r));
    return true;
  }
  static bool recordTexture(SDL_Renderer*, SDL_Texture* t, const SDL_FRect* src,
                            const SDL_FRect* dst) {
    calls().push_back("texture " + std::to_string(reinterpret_cast<uintptr_t>(t)) + " " +
                      rect(src) + " -> " + rect(dst));
    return true;
  }
  static bool recordTiled(SDL_Renderer*, SDL_Texture*, const SDL_FRect*, float, const SDL_FRect*) {
    // No rectangle is kept, as the tests here need the tiled draws only for counting the world's
    // images.
    calls().push_back("tiled");
    return true;
  }

  SdlSwap<decltype(SdlApi::RenderDebugText)> debug_;
  SdlSwap<decltype(SdlApi::GetTextureSize)> size_;
  SdlSwap<decltype(SdlApi::SetRenderDrawColor)> colour_;
  SdlSwap<decltype(SdlApi::SetRenderDrawColorFloat)> colour_float_;
  SdlSwap<decltype(SdlApi::RenderFillRect)> fill_;
  SdlSwap<decltype(SdlApi::RenderTexture)> texture_;
  SdlSwap<decltype(SdlApi::RenderTextureTiled)> tiled_;
};
bool DrawRecorder::fail_text = false;

// Points the five texture handles at fake ones for the recorder, and back to null afterwards.
struct FakeTextures {
  FakeTextures() {
    // The numbers must agree with the size table in textureSize. They are not real textures and
    // may only be used while a recorder stands in for SDL.
    playTexture = reinterpret_cast<SDL_Texture*>(uintptr_t{1});
    quitTexture = reinterpret_cast<SDL_Texture*>(uintptr_t{2});
    retryTexture = reinterpret_cast<SDL_Texture*>(uintptr_t{3});
    winTexture = reinterpret_cast<SDL_Texture*>(uintptr_t{4});
  }
  ~FakeTextures() { playTexture = quitTexture = retryTexture = winTexture = nullptr; }
};

TEST(StateScreens, IntroWhoseFirstStepIsAlreadyTwoTenthsNeverDrawsIntro) {
  DrawRecorder recorder;
  FakeTextures textures;
  Harness h;
  h.frame({}, 0.2f);
  // The renderer can be null because the draw calls end in the recorder.
  ASSERT_TRUE(drawState(h.game, nullptr, 640, 360));
  // The entries "Play" and "quit" are textures, so the heading is the menu's only debug text.
  EXPECT_EQ(DrawRecorder::texts(), std::vector<std::string>{"Main Menu"});
}

TEST(StateScreens, EachScreenShowsItsTexts) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> enter;
    std::vector<std::string> texts;
  };
  // The number shown is the index plus one: index 2 reads "Level 3". The longest case uses 2^64 -
  // 2, whose successor is the largest uint64_t and does not wrap to 0. Win expects no text because
  // its line is a texture.
  const Case cases[] = {
      {"intro", [](Harness&) {}, {"Intro"}},
      {"starting level 1",
       [](Harness& t) { t.play(quietLevel(Starting, 1.5f, 0)); },
       {"Starting level 1..."}},
      {"playing level 3", [](Harness& t) { t.play(quietLevel(Playing, 0.0f, 2)); }, {"Level 3"}},
      {"complete level 4",
       [](Harness& t) { t.play(quietLevel(Complete, 0.0f, 3)); },
       {"Level 4 complete!"}},
      {"dead", [](Harness& t) { t.play(quietLevel(Dead, 0.0f, 4)); }, {"Dead :("}},
      {"a level number past one digit",
       [](Harness& t) { t.play(quietLevel(Playing, 0.0f, 18446744073709551614u)); },
       {"Level 18446744073709551615"}},
      {"win", [](Harness& t) { t.win(0.0f); }, {}},
  };
  FakeTextures textures;
  for (const Case& c : cases) {
    DrawRecorder recorder;
    Harness h;
    c.enter(h);
    ASSERT_TRUE(drawState(h.game, nullptr, 640, 360)) << c.name;
    EXPECT_EQ(DrawRecorder::texts(), c.texts) << c.name;
  }
}

TEST(StateScreens, OverlaysAndCentredTexts) {
  FakeTextures textures;
  struct Case {
    const char* name;
    std::function<void(Harness&)> enter;
    std::vector<std::string> calls;  // everything after the world's images
  };
  // Centred means half of what is left of 640 x 360: the 150 x 16 retry line starts at (640 - 150)
  // / 2 = 245 and (360 - 16) / 2 = 172, the 90 x 30 win line at 275 and 165. The fades are 1.5 /
  // 1.5 = 1 and 3.0 / 1.5 = 2.
  const Case cases[] = {
      {"dead: red over the level, then white text and the retry line centred",
       [](Harness& t) { t.play(quietLevel(Dead, 0.7f)); },
       {"colour 255 0 0 90", "fill all", "colour 255 255 255 255", "text Dead :(",
        "texture 3 all -> 245 172 150 16"}},
      {"starting: fade of timer / 1.5, unclamped",
       [](Harness& t) { t.play(quietLevel(Starting, 1.5f)); },
       {"fcolour 0 0 0 0x1p+0", "fill all", "colour 255 255 255 255", "text Starting level 2..."}},
      {"complete past a failing load: alpha above 1",
       [](Harness& t) { t.play(quietLevel(Complete, 3.0f)); },
       {"fcolour 0 0 0 0x1p+1", "fill all", "colour 255 255 255 255", "text Level 2 complete!"}},
      {"win", [](Harness& t) { t.win(1.0f); }, {"texture 4 all -> 275 165 90 30"}},
  };
  for (const Case& c : cases) {
    DrawRecorder recorder;
    Harness h;
    c.enter(h);
    ASSERT_TRUE(drawState(h.game, nullptr, 640, 360)) << c.name;
    std::vector<std::string> calls = DrawRecorder::calls();
    // A level's world is its one platform, one bomb, the goal and the player.
    size_t world = h.game.state.tag == Play ? 4 : 0;
    // Checked first, since erasing more calls than there are would be undefined.
    ASSERT_GE(calls.size(), world) << c.name;
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(world));
    // Compares order as well as content: the overlay must come before the white text that lies on
    // top of it.
    EXPECT_EQ(calls, c.calls) << c.name;
  }
}

// The per-frame text lives on the stack. A buffer past the stack's 1024 bytes comes from SDL's
// heap; when it cannot be had nothing is drawn, the result is OutOfMemory and nothing stays.
TEST(StateScreens, PhaseTextBuffer) {
  struct Case {
    const char* name;
    size_t capacity;
    bool refuse_heap;
    bool drawn;
    bool uses_heap;
  };
  // A capacity of 8 just holds "Level 3" and its closing null. With SDL's heap refused that case
  // must still draw, which shows that the short text never asks for it.
  const Case kCases[] = {
      {"on the stack", 8, false, true, false},
      {"on the stack while SDL's heap is out", 8, true, true, false},
      {"past the stack buffer", 2048, false, true, true},
      {"past the stack buffer while SDL's heap is out", 2048, true, false, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    DrawRecorder recorder;
    testing::SdlHeapWatch heap;
    ASSERT_TRUE(heap.installed());
    heap.refuse = c.refuse_heap;
    // The number is printed as given, so adding one to the index is left to the caller. The
    // refusal covers this one call.
    Status drawn = drawPhaseText(nullptr, "Level ", 3, "", c.capacity);
    heap.refuse = false;
    ASSERT_EQ(drawn.ok(), c.drawn);
    if (!c.drawn) {
      EXPECT_EQ(drawn.error(), Error::OutOfMemory);
    }
    EXPECT_EQ(DrawRecorder::texts(),
              c.drawn ? std::vector<std::string>{"Level 3"} : std::vector<std::string>{});
    EXPECT_EQ(heap.mallocs + heap.reallocs > 0, c.uses_heap);
    // Checked in the failing case too: no buffer may stay behind whether or not the text was
    // drawn.
    EXPECT_EQ(heap.live(), 0u);
  }
}

// Catches SDL's error log lines (the text is the one argument of "%s").
struct SdlLogCapture {
  // Static for the same reason as the recorder's list: the log entry is a plain function and has
  // no object.
  static std::vector<std::string>& lines() {
    static std::vector<std::string> list;
    return list;
  }
  static void record(int, const char* format, ...) {
    // Reading the argument as a C string below is right only for this format.
    EXPECT_STREQ(format, "%s");
    va_list args;
    va_start(args, format);
    // The text is copied into the list, so it does not matter how long SDL keeps the pointer
    // valid.
    lines().emplace_back(va_arg(args, const char*));
    va_end(args);
  }
  SdlLogCapture() {
    lines().clear();
    // The old entry is already in `saved` by now, because member initialisers run before the
    // constructor's body.
    sdl.LogError = record;
  }
  ~SdlLogCapture() { sdl.LogError = saved; }
  SdlLogCapture(const SdlLogCapture&) = delete;
  SdlLogCapture& operator=(const SdlLogCapture&) = delete;

  decltype(sdl.LogError) saved = sdl.LogError;
};

TEST(StateScreens, FailingTextDrawIsSdlErrorLoggedOnce) {
  // A fixed error text makes the logged line predictable.
  SdlSwap<decltype(SdlApi::GetError)> error(sdl.GetError, [] { return "no text today"; });
  SdlLogCapture log;
  DrawRecorder recorder;
  DrawRecorder::fail_text = true;
  Harness h;
  h.play(quietLevel(Playing, 0.0f));
  Status drawn = drawState(h.game, nullptr, 640, 360);
  // Reset before the first ASSERT, which would otherwise return early and leave later tests with
  // failing text.
  DrawRecorder::fail_text = false;
  ASSERT_FALSE(drawn);
  EXPECT_EQ(drawn.error(), Error::SdlError);
  // The whole list is compared, so a second line logged further up the call chain would fail here.
  EXPECT_EQ(SdlLogCapture::lines(), std::vector<std::string>{"no text today"});
}

}  // namespace
}  // namespace tolvane
