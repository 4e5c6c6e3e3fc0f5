// The cost of one startLevel, file to Play state: each of the five real levels, and a generated
// level of 10,000 platforms written into a temporary folder's assets/level1.zon. Run from the
// repository root. Every load replaces the one before, as a retry after a death does.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/game.h"
#include "core/process.h"
#include "levels/level_loader.h"

namespace tolvane {
namespace {

constexpr int kPlatforms = 10000;
constexpr int kBombs = 10;

// One platform a line, as a level designer writes them, walking right across small gaps.
std::string generatedLevel() {
  std::string text = "// generated: " + std::to_string(kPlatforms) + " platforms\n.{\n";
  text += "    .platforms = .{\n";
  for (int i = 0; i < kPlatforms; ++i) {
    int x = i * 96;
    int y = (i * 37) % 160 - 64;
    text += "        .{ .pos = .{ .x = " + std::to_string(x) + ", .y = " + std::to_string(y) +
            " }, .size = .{ .x = 64, .y = 16 } },\n";
  }
  text += "    },\n    .bombs = .{\n";
  for (int i = 0; i < kBombs; ++i) {
    text += "        .{ .x = " + std::to_string(i * 96000 + 48) + ", .y = 40 },\n";
  }
  text += "    },\n    .player = .{ .x = 8, .y = 40 },\n";
  text += "    .end = .{ .x = " + std::to_string((kPlatforms - 1) * 96) + ", .y = 120 },\n}\n";
  return text;
}

// A temporary folder whose assets/level1.zon is the generated level; removed at exit.
class GeneratedFolder {
 public:
  GeneratedFolder() {
    char pattern[] = "/tmp/tolvane-level-load-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    root_ = pattern;
    std::string assets = root_ + "/assets";
    if (mkdir(assets.c_str(), 0700) != 0) return;
    std::string text = generatedLevel();
    bytes_ = text.size();
    FILE* file = std::fopen((assets + "/level1.zon").c_str(), "wb");
    if (file == nullptr) return;
    ok_ = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    ok_ = std::fclose(file) == 0 && ok_;
  }
  ~GeneratedFolder() {
    if (root_.empty()) return;
    std::remove((root_ + "/assets/level1.zon").c_str());
    rmdir((root_ + "/assets").c_str());
    rmdir(root_.c_str());
  }
  GeneratedFolder(const GeneratedFolder&) = delete;
  GeneratedFolder& operator=(const GeneratedFolder&) = delete;

  bool ok() const { return ok_; }
  const std::string& root() const { return root_; }
  size_t bytes() const { return bytes_; }

 private:
  std::string root_;
  size_t bytes_ = 0;
  bool ok_ = false;
};

// Loads `index` over and over; false (and the benchmark skipped) if a load fails.
bool loadRepeatedly(benchmark::State& state, uint64_t index) {
  Game game = makeGame(processIo(), processAllocator());
  startLevel(game, index);
  if (game.state.tag != GameState::Play) {
    state.SkipWithError("the level does not load: run from the repository root");
    return false;
  }
  uint64_t platforms = game.state.play.platform_count;
  for (auto _ : state) {
    startLevel(game, index);
    benchmark::DoNotOptimize(game.state.play.platforms);
  }
  bool loaded = game.state.tag == GameState::Play;
  state.counters["platforms"] = static_cast<double>(platforms);
  deinitGame(game);
  return loaded;
}

void BM_StartLevel(benchmark::State& state) {
  loadRepeatedly(state, static_cast<uint64_t>(state.range(0)));
}
BENCHMARK(BM_StartLevel)
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);

void BM_StartLevelOf10000Platforms(benchmark::State& state) {
  static GeneratedFolder folder;
  char saved[PATH_MAX];
  if (!folder.ok() || getcwd(saved, sizeof saved) == nullptr || chdir(folder.root().c_str()) != 0) {
    state.SkipWithError("cannot set up the generated level's folder");
    return;
  }
  loadRepeatedly(state, 0);
  state.counters["bytes"] = static_cast<double>(folder.bytes());
  if (chdir(saved) != 0) state.SkipWithError("cannot return to the working directory");
}
BENCHMARK(BM_StartLevelOf10000Platforms)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(25)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace tolvane

BENCHMARK_MAIN();
