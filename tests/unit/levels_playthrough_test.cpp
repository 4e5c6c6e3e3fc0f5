// The five level files played by their recorded replays, and the whole game in one process:
// intro, menu, the five levels, the win screen and quit, with the real assets read from disk,
// every frame drawn on SDL's dummy video driver, and every allocation of the game checked.
#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <string>

#include "core/frame_loop.h"
#include "core/game.h"
#include "core/process.h"
#include "core/sdl_api.h"
#include "core/states.h"
#include "core/textures.h"
#include "levels/level_loader.h"
#include "tests/support/recording_allocator.h"
#include "tests/support/replay.h"
#include "tests/support/stderr_capture.h"
#include "tests/unit/play_fixtures.h"

namespace tolvane::testing {
namespace {

const float kDt = stepSeconds(kFrameNs);

Replay replayOf(uint64_t index) {
  std::string path =
      std::string(TOLVANE_TEST_DATA) + "/replays/level" + std::to_string(index + 1) + ".txt";
  std::string error;
  std::optional<Replay> replay = readReplayFile(path, &error);
  EXPECT_TRUE(replay.has_value()) << error;
  return replay.value_or(Replay{});
}

// The goal of level `index` has been reached: Complete for the first four, Win after the fifth.
bool goalReached(const Game& game, uint64_t index) {
  if (index == kLevelCount - 1) return game.state.tag == GameState::Win;
  return game.state.tag == GameState::Play && game.state.play.index == index &&
         game.state.play.phase == PlayPhase::Complete;
}

bool inLevel(const Game& game, uint64_t index, PlayPhase phase) {
  return game.state.tag == GameState::Play && game.state.play.index == index &&
         game.state.play.phase == phase;
}

// The game's asset paths are relative: every test here runs in the repository root.
class FromRepositoryRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    ASSERT_EQ(chdir(TOLVANE_SOURCE_DIR), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(saved_), 0); }

 private:
  char saved_[PATH_MAX] = {};
};

using LevelReplay = FromRepositoryRoot;

TEST_F(LevelReplay, EachLevelFileAloneReachesItsGoalInItsReplaysLastFrame) {
  for (uint64_t index = 0; index < kLevelCount; ++index) {
    SCOPED_TRACE("level " + std::to_string(index + 1));
    Replay replay = replayOf(index);
    RecordingAllocator memory;
    Game game = makeGame(processIo(), memory.allocator());
    startLevel(game, index);
    ASSERT_TRUE(inLevel(game, index, PlayPhase::Starting));
    releaseAllKeys();

    uint64_t goal_frame = 0;
    bool died = false;
    uint64_t frame = 0;
    playReplay(replay, [&] {
      updateState(game, kDt);
      ++frame;
      died = inLevel(game, index, PlayPhase::Dead);
      if (goalReached(game, index)) goal_frame = frame;
      return goal_frame == 0 && !died;
    });
    EXPECT_FALSE(died) << "in frame " << frame;
    EXPECT_EQ(goal_frame, replay.frameCount()) << "the frame of the goal (0: never reached)";

    deinitGame(game);
    EXPECT_EQ(memory.liveBytes(), 0u);
    EXPECT_TRUE(memory.faults().empty());
  }
}

// A window, a renderer and the frame texture on SDL's dummy driver, with the five textures
// made the way start-up makes them: the sprite sheet and the font read from assets/.
class DummyScreen {
 public:
  DummyScreen() {
    SDL_SetHintWithPriority(SDL_HINT_VIDEO_DRIVER, "dummy", SDL_HINT_OVERRIDE);
    // ok_ stays false until everything has been made.
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO) || !TTF_Init()) return;
    window_ = SDL_CreateWindow("Tolvane", 640, 360, SDL_WINDOW_HIDDEN);
    renderer_ = window_ != nullptr ? SDL_CreateRenderer(window_, nullptr) : nullptr;
    if (renderer_ == nullptr) return;
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    SDL_SetRenderLogicalPresentation(renderer_, 640, 360, SDL_LOGICAL_PRESENTATION_LETTERBOX);
    frame_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, 640, 360);
    if (frame_ == nullptr) return;
    SDL_SetTextureScaleMode(frame_, SDL_SCALEMODE_NEAREST);

    SDL_Surface* sheet = sdl.LoadPNG("assets/spritesheet.png");
    if (sheet == nullptr) return;
    sheetTexture = SDL_CreateTextureFromSurface(renderer_, sheet);
    SDL_DestroySurface(sheet);
    TTF_Font* font = TTF_OpenFont("assets/Pellorn-Regular.ttf", 32.0f);
    if (font == nullptr) return;
    playTexture = text(font, "Play");
    quitTexture = text(font, "quit");
    retryTexture = text(font, "Press Jump to retry");
    winTexture = text(font, "You win!!");
    TTF_CloseFont(font);
    ok_ = sheetTexture != nullptr && playTexture != nullptr && quitTexture != nullptr &&
          retryTexture != nullptr && winTexture != nullptr;
  }

  ~DummyScreen() {
    destroyTextures();
    sheetTexture = playTexture = quitTexture = retryTexture = winTexture = nullptr;
    if (frame_ != nullptr) SDL_DestroyTexture(frame_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    TTF_Quit();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  }

  DummyScreen(const DummyScreen&) = delete;
  DummyScreen& operator=(const DummyScreen&) = delete;

  bool ok() const { return ok_; }

  // One frame as the frame loop draws it: into the cleared frame texture with the draw colour
  // white, then onto the window.
  Status draw(Game& game) {
    if (!SDL_SetRenderTarget(renderer_, frame_)) return Error::SdlError;
    SDL_SetRenderDrawColor(renderer_, 170, 58, 71, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawColor(renderer_, 255, 255, 255, 255);
    if (Status drawn = drawState(game, renderer_, 640, 360); !drawn) return drawn;
    if (!SDL_SetRenderTarget(renderer_, nullptr)) return Error::SdlError;
    if (!SDL_RenderTexture(renderer_, frame_, nullptr, nullptr)) return Error::SdlError;
    if (!SDL_RenderPresent(renderer_)) return Error::SdlError;
    return {};
  }

 private:
  SDL_Texture* text(TTF_Font* font, const char* words) {
    SDL_Surface* surface = TTF_RenderText_Solid(font, words, 0, SDL_Color{255, 255, 255, 255});
    if (surface == nullptr) return nullptr;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
    SDL_DestroySurface(surface);
    return texture;
  }

  bool ok_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* frame_ = nullptr;
};

using WholeGame = FromRepositoryRoot;

TEST_F(WholeGame, FromIntroThroughTheFiveLevelsAndTheWinScreenToQuit) {
  StderrCapture log;
  RecordingAllocator memory;
  {
    DummyScreen screen;
    ASSERT_TRUE(screen.ok()) << SDL_GetError();
    Game game = makeGame(processIo(), memory.allocator());
    uint64_t frames = 0;
    bool drawn = true;
    auto frame = [&](std::initializer_list<Action> keys) {
      sampleKeys(keys);
      updateState(game, kDt);
      drawn = drawn && screen.draw(game).ok();
      ++frames;
    };
    // Idle frames until `done`, at most `limit` of them; true if `done` came.
    auto idleUntil = [&](auto done, int limit) {
      for (int i = 0; i < limit && !done(); ++i) frame({});
      return done();
    };
    releaseAllKeys();

    ASSERT_TRUE(idleUntil([&] { return game.state.tag == GameState::MainMenu; }, 60));
    ASSERT_EQ(game.state.menu.selection, MenuOption::MenuPlay);
    frame({Action::Jump});
    ASSERT_TRUE(inLevel(game, 0, PlayPhase::Starting));

    for (uint64_t index = 0; index < kLevelCount; ++index) {
      SCOPED_TRACE("level " + std::to_string(index + 1));
      Replay replay = replayOf(index);
      uint64_t played = playReplay(replay, [&] {
        updateState(game, kDt);
        drawn = drawn && screen.draw(game).ok();
        ++frames;
        return !goalReached(game, index) && !inLevel(game, index, PlayPhase::Dead);
      });
      ASSERT_TRUE(goalReached(game, index)) << "after " << played << " frames";
      ASSERT_EQ(played, replay.frameCount());
      if (index + 1 < kLevelCount) {
        // The Complete phase fades out, then loads the next level by itself.
        ASSERT_TRUE(idleUntil([&] { return inLevel(game, index + 1, PlayPhase::Starting); }, 120));
      }
    }

    ASSERT_EQ(game.state.tag, GameState::Win);
    // Jump is taken only once the win screen has stood for a second.
    frame({Action::Jump});
    ASSERT_EQ(game.state.tag, GameState::Win);
    ASSERT_TRUE(idleUntil([&] { return game.state.win.timer >= 1.0f; }, 120));
    frame({Action::Jump});
    ASSERT_EQ(game.state.tag, GameState::MainMenu);
    ASSERT_EQ(game.state.menu.selection, MenuOption::MenuPlay);

    frame({});
    frame({Action::Down});
    ASSERT_EQ(game.state.menu.selection, MenuOption::MenuQuit);
    frame({});
    ASSERT_FALSE(game.quit);
    frame({Action::Jump});
    EXPECT_TRUE(game.quit);
    EXPECT_TRUE(drawn) << SDL_GetError();
    // Roughly 100 s of play at 60 Hz: all of it drawn.
    EXPECT_GT(frames, 5000u);
    // The level data goes back after SDL, as at the end of main.
    deinitGame(game);
  }
  EXPECT_EQ(memory.liveBytes(), 0u);
  EXPECT_EQ(memory.liveBlocks(), 0u);
  EXPECT_TRUE(memory.faults().empty());
  // Six level loads, and not one of them failed.
  EXPECT_EQ(log.text().find("Failed to"), std::string::npos) << log.text();
}

TEST(ReplayText, ReadsRunsAndRejectsMalformedLines) {
  struct Case {
    const char* text;
    std::optional<std::string> runs;  // the runs written back, or none for a rejected text
    size_t bad_line;
  };
  const Case cases[] = {
      {"", "", 0},
      {"# a comment only\n\n", "", 0},
      {"91 -\n12 R\n1 RJ\n", "91 -\n12 R\n1 RJ\n", 0},
      {"3 JRL  # any order, comments after a run\r\n  4   L\n", "3 LRJ\n4 L\n", 0},
      {"5 R\n5 R\n", "10 R\n", 0},
      {"2 -", "2 -\n", 0},
      {"fail_no_count R\n", std::nullopt, 1},
      {"1 R\n0 R\n", std::nullopt, 2},
      {"4\n", std::nullopt, 1},
      {"4R\n", std::nullopt, 1},
      {"4 RR\n", std::nullopt, 1},
      {"4 U\n", std::nullopt, 1},
      {"4 R-\n", std::nullopt, 1},
      {"99999999999 R\n", std::nullopt, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    size_t bad_line = 0;
    std::optional<Replay> replay = parseReplay(c.text, &bad_line);
    ASSERT_EQ(replay.has_value(), c.runs.has_value());
    if (replay) {
      // Merged the way the search writes them.
      Replay merged;
      for (const ReplayRun& run : replay->runs) appendRun(merged, run);
      EXPECT_EQ(formatReplay(merged, ""), *c.runs);
    } else {
      EXPECT_EQ(bad_line, c.bad_line);
    }
  }
}

}  // namespace
}  // namespace tolvane::testing
