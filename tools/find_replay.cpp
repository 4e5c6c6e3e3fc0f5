// Finds a replay that wins one level and writes it as tests/data/replays/levelN.txt, or checks a
// replay already written. Run from the repository root: the level is loaded the way the game
// loads it, and every replay is proven by playing it through the real state machine.
//
//   find_replay N [--macro FRAMES] [--weight W] [--bomb-cell PX] [--straight 0|1] [--nodes MAX]
//                 [--out PATH]
//   find_replay N --check [PATH]
//   find_replay N --trace [PATH]   (frame, player x, y, then each bomb's x, y: for level design)
//
// Without search settings it tries a few in turn, since no one estimate suits every level.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/frame_loop.h"
#include "core/game.h"
#include "core/process.h"
#include "core/states.h"
#include "levels/level_loader.h"
#include "tests/support/replay.h"
#include "tools/replay_search.h"

namespace tolvane {
namespace {

const float kDt = stepSeconds(kFrameNs);

struct Options {
  uint64_t level = 0;  // 1 to 5
  enum class Mode { Search, Check, Trace } mode = Mode::Search;
  std::string path;
  bool tuned = false;  // search settings given: use only those
  tools::SearchSettings settings;
};

bool parseOptions(int argc, char** argv, Options& options) {
  if (argc < 2) return false;
  options.level = std::strtoull(argv[1], nullptr, 10);
  if (options.level < 1 || options.level > kLevelCount) return false;
  options.path = "tests/data/replays/level" + std::to_string(options.level) + ".txt";
  options.settings.dt = kDt;
  tools::SearchSettings& s = options.settings;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    bool has_value = i + 1 < argc && argv[i + 1][0] != '-';
    if (arg == "--check" || arg == "--trace") {
      options.mode = arg == "--check" ? Options::Mode::Check : Options::Mode::Trace;
      if (has_value) options.path = argv[++i];
      continue;
    }
    if (!has_value) return false;
    const char* value = argv[++i];
    if (arg == "--out") {
      options.path = value;
      continue;
    }
    options.tuned = true;
    if (arg == "--macro") {
      s.macro_frames = static_cast<uint32_t>(std::strtoul(value, nullptr, 10));
      if (s.macro_frames < 2) return false;  // Jump must be let go within a choice
    } else if (arg == "--weight") {
      s.weight = std::strtof(value, nullptr);
    } else if (arg == "--bomb-cell") {
      s.bomb_cell = std::strtof(value, nullptr);
    } else if (arg == "--straight") {
      s.straight = std::strtoul(value, nullptr, 10) != 0;
    } else if (arg == "--nodes") {
      s.max_nodes = std::strtoull(value, nullptr, 10);
    } else {
      return false;
    }
  }
  return true;
}

// Loads the level as "Play" or a finished level would. False if it did not load (logged).
bool load(Game& game, uint64_t level) {
  startLevel(game, level - 1);
  return game.state.tag == GameState::Play;
}

bool won(const Game& game) {
  if (game.state.tag == GameState::Win) return true;
  return game.state.tag == GameState::Play && game.state.play.phase == PlayPhase::Complete;
}

// How a replay played out through updateState from a fresh load.
struct Played {
  uint64_t frames;  // frames played until the goal, a death or the replay's end
  bool reached;     // the goal, in frame `frames`
  bool died;
};

Played play(Game& game, uint64_t level, const testing::Replay& replay, FILE* trace) {
  Played played = {0, false, false};
  if (!load(game, level)) return played;
  played.frames = testing::playReplay(replay, [&] {
    updateState(game, kDt);
    ++played.frames;
    if (trace != nullptr && game.state.tag == GameState::Play) {
      const PlayState& p = game.state.play;
      std::fprintf(trace, "%llu %.3f %.3f", static_cast<unsigned long long>(played.frames),
                   p.player.pos.x, p.player.pos.y);
      for (uint64_t i = 0; i < p.bomb_count; ++i) {
        std::fprintf(trace, " %.3f %.3f", p.bombs[i].pos.x, p.bombs[i].pos.y);
      }
      std::fprintf(trace, "\n");
    }
    played.reached = won(game);
    played.died = game.state.tag == GameState::Play && game.state.play.phase == PlayPhase::Dead;
    return !played.reached && !played.died;
  });
  return played;
}

// A replay wins when the goal comes in its very last frame.
bool wins(Game& game, uint64_t level, const testing::Replay& replay) {
  Played played = play(game, level, replay, nullptr);
  return played.reached && played.frames == replay.frameCount();
}

testing::Replay truncated(const testing::Replay& replay, uint64_t frames) {
  testing::Replay out;
  for (testing::ReplayRun run : replay.runs) {
    if (frames == 0) break;
    if (run.frames > frames) run.frames = static_cast<uint32_t>(frames);
    frames -= run.frames;
    testing::appendRun(out, run);
  }
  return out;
}

// The candidate, cut at its goal frame, if it still reaches the goal.
std::optional<testing::Replay> stillWins(Game& game, uint64_t level,
                                         const testing::Replay& candidate) {
  Played played = play(game, level, candidate, nullptr);
  if (!played.reached) return std::nullopt;
  return truncated(candidate, played.frames);
}

testing::Replay rebuilt(const std::vector<testing::ReplayRun>& runs) {
  testing::Replay out;
  for (const testing::ReplayRun& run : runs) testing::appendRun(out, run);
  return out;
}

// The search leaves presses that change nothing and short flickers of keys. Drops each jump
// and folds each short run into the one before it, keeping every change that still wins.
testing::Replay simplify(Game& game, uint64_t level, testing::Replay replay) {
  constexpr uint32_t kShortRun = 8;
  for (bool changed = true; changed;) {
    changed = false;
    for (size_t i = 0; i < replay.runs.size(); ++i) {
      std::vector<testing::ReplayRun> runs = replay.runs;
      if (runs[i].jump) {
        runs[i].jump = false;
      } else if (i > 0 && runs[i].frames <= kShortRun &&
                 (runs[i].left != runs[i - 1].left || runs[i].right != runs[i - 1].right)) {
        runs[i].left = runs[i - 1].left;
        runs[i].right = runs[i - 1].right;
      } else {
        continue;
      }
      if (std::optional<testing::Replay> better = stillWins(game, level, rebuilt(runs))) {
        replay = *better;
        changed = true;
        break;
      }
    }
  }
  return replay;
}

std::vector<tools::SearchSettings> portfolio(const Options& options) {
  if (options.tuned) return {options.settings};
  std::vector<tools::SearchSettings> tries;
  tools::SearchSettings s = options.settings;
  s.max_nodes = 3'000'000;
  tries.push_back(s);
  s.straight = true;
  tries.push_back(s);
  s.weight = 4.0f;
  s.bomb_cell = 1.0f;
  tries.push_back(s);
  s.straight = false;
  tries.push_back(s);
  return tries;
}

// Loads the level and runs its Starting phase, whose frames belong to the replay: the game
// runs them before any physics. Gives those frames, or nothing if the level did not load.
std::optional<testing::Replay> enterPlaying(Game& game, uint64_t level) {
  if (!load(game, level)) return std::nullopt;
  testing::Replay starting;
  while (game.state.play.phase == PlayPhase::Starting) {
    testing::sampleReplayKeys({1, false, false, false});
    updateState(game, kDt);
    testing::appendRun(starting, {1, false, false, false});
  }
  return starting;
}

int search(Game& game, const Options& options) {
  // Every setting gets its try; the replay with the fewest runs, then frames, is kept.
  std::optional<testing::Replay> best;
  for (const tools::SearchSettings& settings : portfolio(options)) {
    std::optional<testing::Replay> starting = enterPlaying(game, options.level);
    if (!starting) return 1;
    tools::SearchResult found = tools::searchReplay(game.state.play, settings);
    std::fprintf(stderr, "level %llu, %s estimate, weight %g, bomb cell %g: %llu nodes, ",
                 static_cast<unsigned long long>(options.level),
                 settings.straight ? "straight" : "open-space", settings.weight, settings.bomb_cell,
                 static_cast<unsigned long long>(found.nodes));
    if (!found.found) {
      std::fprintf(stderr, "none; nearest to the goal at x %.1f, y %.1f\n", found.closest.x,
                   found.closest.y);
      continue;
    }
    testing::Replay replay = *starting;
    for (const testing::ReplayRun& run : found.runs) testing::appendRun(replay, run);
    // The search's own step skips updateState; only the real machine's verdict counts.
    if (!wins(game, options.level, replay)) {
      std::fprintf(stderr, "found, but it does not win through the state machine\n");
      continue;
    }
    testing::Replay simple = simplify(game, options.level, replay);
    std::fprintf(stderr, "%llu frames in %zu runs\n",
                 static_cast<unsigned long long>(simple.frameCount()), simple.runs.size());
    if (!best || simple.runs.size() < best->runs.size() ||
        (simple.runs.size() == best->runs.size() && simple.frameCount() < best->frameCount())) {
      best = simple;
    }
  }
  if (!best) return 1;
  const testing::Replay& simple = *best;
  uint64_t frames = simple.frameCount();
  std::string header =
      "Level " + std::to_string(options.level) + ": " + std::to_string(frames) +
      " frames at 60 Hz, from the load to the goal, Starting phase included.\n" +
      "Found by tools/find_replay. One run per line: frames, then the keys down\n" +
      "(L Left, R Right, J Jump, - none).";
  std::ofstream out(options.path, std::ios::binary);
  out << testing::formatReplay(simple, header);
  if (!out.flush()) {
    std::fprintf(stderr, "cannot write %s\n", options.path.c_str());
    return 1;
  }
  std::printf("%s: %llu frames in %zu runs\n", options.path.c_str(),
              static_cast<unsigned long long>(frames), simple.runs.size());
  return 0;
}

int check(Game& game, const Options& options, FILE* trace) {
  std::string error;
  std::optional<testing::Replay> replay = testing::readReplayFile(options.path, &error);
  if (!replay) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  Played played = play(game, options.level, *replay, trace);
  bool won = played.reached && played.frames == replay->frameCount();
  const char* verdict = won              ? "wins"
                        : played.reached ? "reaches the goal before its end"
                        : played.died    ? "dies"
                                         : "ends without the goal";
  std::fprintf(stderr, "%s on level %llu: %s in frame %llu\n", options.path.c_str(),
               static_cast<unsigned long long>(options.level), verdict,
               static_cast<unsigned long long>(played.frames));
  return won ? 0 : 1;
}

int run(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: find_replay LEVEL [--macro FRAMES] [--weight W] [--bomb-cell PX]\n"
                 "                   [--straight 0|1] [--nodes MAX] [--out PATH]\n"
                 "       find_replay LEVEL --check|--trace [REPLAY]\n");
    return 2;
  }
  Game game = makeGame(processIo(), processAllocator());
  int status = 0;
  switch (options.mode) {
    case Options::Mode::Search:
      status = search(game, options);
      break;
    case Options::Mode::Check:
      status = check(game, options, nullptr);
      break;
    case Options::Mode::Trace:
      status = check(game, options, stdout);
      break;
  }
  deinitGame(game);
  return status;
}

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) { return tolvane::run(argc, argv); }
