// Loading a level into play: the Play state it builds, the one "info" line of each failure with
// the game left exactly as it was, and no byte left behind on any path.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/game.h"
#include "core/process.h"
#include "levels/level_loader.h"
#include "support/memory_io.h"
#include "support/recording_allocator.h"
#include "support/stderr_capture.h"

namespace tolvane {
namespace {

using testing::MemoryIo;
using testing::RecordingAllocator;
using testing::StderrCapture;

// Two platforms and one bomb make both lists nonempty, so a successful load has list arrays to
// own. BuildsThePlayStateFromTheFile repeats these numbers, so change both together.
constexpr char kLevel[] = R"(.{
  .platforms = .{
    .{ .pos = .{ .x = 0, .y = 16 }, .size = .{ .x = 96, .y = 16 } },
    .{ .pos = .{ .x = 120, .y = 56 }, .size = .{ .x = 48, .y = 8 } },
  },
  .bombs = .{ .{ .x = -72, .y = 32 } },
  .player = .{ .x = 24, .y = 40 },
  .end = .{ .x = 150.5, .y = 72 },
})";

// All four fields must stay even though the lists are empty, because a level that lacks one is
// refused as error.ParseZon.
constexpr char kEmptyLevel[] =
    ".{ .platforms = .{}, .bombs = .{}, .player = .{ .x = 1, .y = 2 }, .end = .{ .x = 3, .y = 4 } }";

// A level of `count` platforms; some fifty take it past the arena's first 4 KiB buffer.
std::string levelOfPlatforms(int count) {
  std::string text = ".{\n  .platforms = .{\n";
  for (int i = 0; i < count; ++i) {
    text += "    .{ .pos = .{ .x = " + std::to_string(i * 24) +
            ", .y = 16 }, .size = .{ .x = 16, .y = 16 } },\n";
  }
  return text +
         "  },\n  .bombs = .{ .{ .x = 40, .y = 48 } },\n  .player = .{ .x = 0, .y = 32 },\n"
         "  .end = .{ .x = 2376, .y = 32 },\n}";
}

const std::string kLargeLevel = levelOfPlatforms(100);

// Compares the stored bytes, so a pointer counts by its address: arrays freed and taken again
// elsewhere show up as a change, while the elements behind the pointers are not looked at.
bool sameGame(const Game& a, const Game& b) { return std::memcmp(&a, &b, sizeof(Game)) == 0; }

struct Loader : ::testing::Test {
  RecordingAllocator heap;
  MemoryIo files;
  // Has to come after heap and files, since members are built in declaration order and makeGame
  // takes handles from both.
  Game game = makeGame(files.io(), heap.allocator());

  // Runs after each test of the fixture. The game gives back its level first; only then does a
  // nonzero byte count mean a leak.
  void TearDown() override {
    deinitGame(game);
    EXPECT_EQ(heap.liveBytes(), 0u);
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(heap.faults().empty()) << heap.faults().front();
    EXPECT_EQ(files.opens(), files.closes());
  }

  // Loads and gives the lines written to standard error. What the load did is kept in `order`:
  // "close" for the file, "line" once its log line is out, "free" for blocks given back to the
  // heap, each repeat folded into one.
  std::string load(uint64_t index) {
    StderrCapture capture;
    order.clear();
    bool line = false;
    auto note = [&](const char* event) {
      if (!line && !capture.text().empty()) {
        line = true;
        order += order.empty() ? "line" : " line";
      }
      if (event != nullptr && !order.ends_with(event)) {
        order += (order.empty() ? "" : " ") + std::string(event);
      }
    };
    files.on_close = [&] { note("close"); };
    heap.on_free = [&] { note("free"); };
    startLevel(game, index);
    note(nullptr);
    files.on_close = nullptr;
    heap.on_free = nullptr;
    return capture.text();
  }

  std::string order;
};

TEST_F(Loader, BuildsThePlayStateFromTheFile) {
  files.put("assets/level2.zon", kLevel);
  // File names count from 1 and indices from 0, so index 1 reads level2.zon.
  EXPECT_EQ(load(1), "");
  // An ASSERT, because the lines below read state.play, which holds a level only under this tag.
  ASSERT_EQ(game.state.tag, GameState::Play);
  const PlayState& play = game.state.play;
  EXPECT_EQ(play.index, 1u);
  EXPECT_EQ(play.game, &game);
  ASSERT_EQ(play.platform_count, 2u);
  EXPECT_EQ(play.platforms[1].pos.x, 120.0f);
  EXPECT_EQ(play.platforms[1].size.y, 8.0f);
  ASSERT_EQ(play.bomb_count, 1u);
  EXPECT_EQ(play.bombs[0].pos.x, -72.0f);
  // The file gives a bomb nothing but its position; velocity, direction and homing get their
  // starting values from the loader.
  EXPECT_EQ(play.bombs[0].vel.x, 0.0f);
  EXPECT_EQ(play.bombs[0].dir.y, 0.0f);
  EXPECT_FALSE(play.bombs[0].homing);
  EXPECT_EQ(play.player.pos.x, 24.0f);
  EXPECT_EQ(play.player.pos.y, 40.0f);
  EXPECT_FALSE(play.player.on_ground);
  EXPECT_FALSE(play.player.facing_left);
  EXPECT_EQ(play.end.x, 150.5f);
  EXPECT_EQ(play.camera.x, 0.0f);
  EXPECT_EQ(play.zoom, 1.0f);
  EXPECT_EQ(play.timer, 1.5f);
  EXPECT_EQ(play.phase, PlayPhase::Starting);
}

TEST_F(Loader, EmptyListsTakeNoMemory) {
  files.put("assets/level1.zon", kEmptyLevel);
  EXPECT_EQ(load(0), "");
  ASSERT_EQ(game.state.tag, GameState::Play);
  EXPECT_EQ(game.state.play.platform_count, 0u);
  EXPECT_EQ(game.state.play.bomb_count, 0u);
  // The game is still in Play here, so zero blocks also means that the file text and the parser's
  // memory are already gone.
  EXPECT_EQ(heap.liveBlocks(), 0u);
}

TEST_F(Loader, ARetryGivesBackThePreviousArraysOnceAndStartsAfresh) {
  files.put("assets/level1.zon", kLevel);
  load(0);
  // Both values are moved away from their start, so the second load has to rebuild the state and
  // the bombs for the checks below to hold.
  game.state.play.phase = PlayPhase::Dead;
  game.state.play.bombs[0].homing = true;
  // Counted while one level is held. An unchanged count after the retry means the old arrays went
  // back when the new ones came.
  size_t blocks = heap.liveBlocks();
  EXPECT_EQ(load(0), "");
  EXPECT_EQ(heap.liveBlocks(), blocks);
  EXPECT_EQ(game.state.play.phase, PlayPhase::Starting);
  EXPECT_FALSE(game.state.play.bombs[0].homing);
}

TEST_F(Loader, AnIndexPastTheTableGoesToTheMenuAndReleasesTheLevel) {
  files.put("assets/level1.zon", kLevel);
  load(0);
  // Index 5 is the first one refused; index 4 still loads in OpenErrorsOfTheSystem.
  EXPECT_EQ(load(5), "info: Level ID 5 is out of bounds\n");
  EXPECT_EQ(game.state.tag, GameState::MainMenu);
  EXPECT_EQ(game.state.menu.selection, MenuOption::MenuPlay);
  EXPECT_EQ(game.state.menu.game, &game);
  EXPECT_EQ(heap.liveBlocks(), 0u);
  // This load starts from the menu, not from a level. The largest index would print as -1 if taken
  // as signed, and would wrap to 0 if one were added before the bounds check.
  EXPECT_EQ(load(UINT64_MAX), "info: Level ID 18446744073709551615 is out of bounds\n");
}

TEST_F(Loader, FailuresWriteOneLineAndLeaveTheGameAsItWas) {
  struct Case {
    const char* name;
    void (*prepare)(MemoryIo&);
    const char* line;
    const char* order;  // the file closed before the line, the arena released after it
  };
  const Case cases[] = {
      {"missing", [](MemoryIo&) {},
       "info: Failed to load level 'assets/level2.zon' with ID 1: error.FileNotFound\n", "line"},
      {"denied", [](MemoryIo& io) { io.failOpen("assets/level2.zon", Error::AccessDenied); },
       "info: Failed to load level 'assets/level2.zon' with ID 1: error.AccessDenied\n", "line"},
      {"busy", [](MemoryIo& io) { io.failOpen("assets/level2.zon", Error::FileBusy); },
       "info: Failed to load level 'assets/level2.zon' with ID 1: error.FileBusy\n", "line"},
      {"read error",
       [](MemoryIo& io) {
         io.put("assets/level2.zon", kLevel);
         io.file("assets/level2.zon").fail_after = 40;
         io.file("assets/level2.zon").chunk = 16;
       },
       "info: Failed to load level 'assets/level2.zon' with ID 1: error.ReadFailed\n",
       "close line free"},
      {"zero bytes", [](MemoryIo& io) { io.put("assets/level2.zon", ""); },
       "info: Failed to load level 'assets/level2.zon' with ID 1: error.ParseZon\n",
       "close line free"},
      {"malformed", [](MemoryIo& io) { io.put("assets/level2.zon", ".{ .platforms = 1 }"); },
       "info: Failed to load level 'assets/level2.zon' with ID 1: error.ParseZon\n",
       "close line free"},
  };
  files.put("assets/level1.zon", kLevel);
  load(0);
  game.state.play.phase = PlayPhase::Complete;
  game.state.play.timer = 1.75f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.remove("assets/level2.zon");
    c.prepare(files);
    Game before = game;
    size_t bytes = heap.liveBytes();
    EXPECT_EQ(load(1), c.line);
    EXPECT_EQ(order, c.order);
    EXPECT_TRUE(sameGame(game, before));
    EXPECT_EQ(heap.liveBytes(), bytes);
  }
}

// The file is read whole, whatever its size and however the system hands it over. When its size
// is known, the first read already has room for all of it: the text buffer grows once, up front.
TEST_F(Loader, ReadsTheWholeFile) {
  struct Case {
    const char* name;
    const std::string& text;
    bool size_known;
    size_t chunk;  // at most this many bytes per read
    uint64_t platforms;
    float last_x;  // of the last platform
  };
  const std::string level = kLevel;
  const Case cases[] = {
      {"unknown size, in small pieces", level, false, 7, 2, 120},
      {"unknown size, past the reader's buffer, in small pieces", kLargeLevel, false, 7, 100, 2376},
      {"unknown size, past the reader's buffer, all at once", kLargeLevel, false, 1 << 20, 100,
       2376},
      {"known size, all at once", kLargeLevel, true, 1 << 20, 100, 2376},
      {"known size, in small pieces", kLargeLevel, true, 7, 100, 2376},
  };
  ASSERT_GT(kLargeLevel.size(), 4096u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    files.put("assets/level1.zon", c.text);
    files.file("assets/level1.zon").size_known = c.size_known;
    files.file("assets/level1.zon").chunk = c.chunk;
    size_t first_read = files.reads().size();
    EXPECT_EQ(load(0), "");
    ASSERT_EQ(game.state.tag, GameState::Play);
    EXPECT_EQ(game.state.play.platform_count, c.platforms);
    EXPECT_EQ(game.state.play.platforms[c.platforms - 1].pos.x, c.last_x);
    ASSERT_LT(first_read, files.reads().size());
    if (c.size_known) {
      EXPECT_GE(files.reads()[first_read], c.text.size());
    }
  }
}

TEST_F(Loader, AFileOfKnownSizeCostsOneBufferOfTheArena) {
  files.put("assets/level1.zon", kEmptyLevel);
  load(0);
  ASSERT_EQ(game.state.tag, GameState::Play);
  size_t allocations = 0;
  // Adds 1 for an allocation and 0 for any other event. The empty level takes no list blocks, so
  // the sum holds just what loading itself needed.
  for (const auto& event : heap.events()) allocations += event.kind == 'a';
  // The reader may take its own scratch blocks, but the text never makes the arena grow twice:
  // at most the first arena buffer and the parser's own.
  EXPECT_LE(allocations, 4u);
}

// Every allocation of a load refused in turn: each failure writes its one line, leaves the game
// unchanged and keeps no byte; the first request that is not refused is a whole successful load.
// The large level outgrows the arena's first buffer, so the reader itself runs out of memory too.
TEST_F(Loader, OutOfMemoryAtEveryAllocation) {
  for (const std::string& text : {std::string(kLevel), kLargeLevel}) {
    SCOPED_TRACE(text.size());
    files.put("assets/level1.zon", text);
    load(0);
    game.state.play.phase = PlayPhase::Dead;
    for (int64_t n = 0;; ++n) {
      SCOPED_TRACE(n);
      Game before = game;
      size_t bytes = heap.liveBytes();
      int64_t first = heap.requests();
      heap.refuseRequest(first + n);
      std::string lines = load(0);
      heap.allowAll();
      bool refused = heap.requests() > first + n;
      if (!refused) {
        EXPECT_EQ(lines, "");
        EXPECT_EQ(game.state.play.phase, PlayPhase::Starting);
        break;
      }
      EXPECT_TRUE(
          lines ==
              "info: Failed to load level 'assets/level1.zon' with ID 0: error.OutOfMemory\n" ||
          lines == "info: Failed to init level 'assets/level1.zon' with ID 0\n")
          << lines;
      // A first arena buffer that cannot be had leaves nothing to release; a bomb array that
      // cannot be had gives the platform array back before the line.
      EXPECT_TRUE(order == "close line" || order == "close line free" ||
                  order == "close free line free")
          << order;
      EXPECT_TRUE(sameGame(game, before));
      EXPECT_EQ(heap.liveBytes(), bytes);
      ASSERT_LT(n, 1000);
    }
  }
}

// The real file access, in a folder of its own: the open errors as the system gives them.
TEST(LoaderOnDisk, OpenErrorsOfTheSystem) {
  namespace fs = std::filesystem;
  // The process id keeps test runs going on at the same time out of each other's folder.
  fs::path folder = fs::temp_directory_path() / ("tolvane-loader-" + std::to_string(getpid()));
  fs::create_directories(folder / "assets");
  fs::path previous = fs::current_path();
  // The loader opens paths relative to the working directory, such as assets/level1.zon, so the
  // process has to move here.
  fs::current_path(folder);
  RecordingAllocator heap;
  Game game = makeGame(processIo(), heap.allocator());
  auto load = [&](uint64_t index) {
    StderrCapture capture;
    startLevel(game, index);
    return capture.text();
  };

  EXPECT_EQ(load(0), "info: Failed to load level 'assets/level1.zon' with ID 0: error.FileNotFound\n");
  // A directory can be opened for reading, but reading from it fails, hence ReadFailed and not an
  // open error.
  fs::create_directory("assets/level2.zon");
  EXPECT_EQ(load(1), "info: Failed to load level 'assets/level2.zon' with ID 1: error.ReadFailed\n");
  std::ofstream("assets/level3.zon").close();
  EXPECT_EQ(load(2), "info: Failed to load level 'assets/level3.zon' with ID 2: error.ParseZon\n");
  std::ofstream("assets/level4.zon") << kEmptyLevel;
  // A relative link target is resolved from the link's own folder, so it carries no assets/
  // prefix.
  fs::create_symlink("level4.zon", "assets/level5.zon");
  EXPECT_EQ(load(4), "");
  EXPECT_EQ(game.state.tag, GameState::Play);
  EXPECT_EQ(game.state.play.index, 4u);
  // Comes after load(4), since level5.zon leads to this same file and would be denied too.
  chmod("assets/level4.zon", 0);
  const char denied[] = "info: Failed to load level 'assets/level4.zon' with ID 3: error.AccessDenied\n";
  if (geteuid() != 0) {
    EXPECT_EQ(load(3), denied);
  } else {
    // Root reads anything, so the check runs in a child that gives up root first.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user id is given up, the process may no longer change its
      // group.
      bool dropped = setgid(65534) == 0 && setuid(65534) == 0;
      // The exit status is the child's only way to report. _exit skips exit handlers and stream
      // flushing, so output buffered before the fork is not written twice.
      _exit(dropped && load(3) == denied ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  deinitGame(game);
  // Back to the old folder before the temporary one is removed, so the process is not left in a
  // deleted directory.
  fs::current_path(previous);
  fs::remove_all(folder);
  EXPECT_EQ(heap.liveBytes(), 0u);
}

}  // namespace
}  // namespace tolvane
