// parseLevel on a generated level of 10,000 platforms against RapidJSON (default flags and full
// precision) and simdjson (DOM and On-Demand) reading the same content as JSON. Every reader fills
// the same platform and bomb arrays, fields looked up by name, checked against strtof first. The
// readers take turns round by round, so a busy minute slows all of them alike, and each round
// gives one time ratio per peer: the figure is the median of those ratios, not MB/s, since the
// two notations spell the same content in different lengths. Also the split of our reader's time
// over its stages and its peak memory per byte of text.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/arena.h"
#include "core/process.h"
#include "levels/level.h"
#include "levels/level_records.h"
#include "levels/syntax_tree.h"
#include "levels/tokenizer.h"
#include "levels/value_tree.h"

namespace tolvane {
namespace {

constexpr int kPlatforms = 10000;
constexpr int kBombs = 100;
constexpr int kRounds = 201;

enum NumberSet : int { kIntegers, kExactDecimals, kInexactDecimals, kSetCount };
const char* const kSetNames[] = {"integers", "exact decimals", "inexact decimals"};

// One level in both notations, and what strtof makes of each of its numbers.
struct Content {
  std::string zon;
  std::string json;
  std::vector<Rect> platforms;
  std::vector<Vec2> bombs;
  Vec2 player;
  Vec2 end;
};

// Numbers as a level designer writes them: integers; decimals that binary fractions hold
// exactly; or decimals of one to three fraction digits that they do not (123.1, 0.3, 47.85).
class NumberWriter {
 public:
  explicit NumberWriter(NumberSet set) : set_(set) {}

  std::string write(uint32_t bound) {
    std::string text = std::to_string(next(bound));
    if (set_ == kExactDecimals) {
      static const char* const kFractions[] = {".5", ".25", ".375", ".125", ".75"};
      text += kFractions[next(5)];
    } else if (set_ == kInexactDecimals) {
      static const uint32_t kPowers[] = {1, 10, 100, 1000};
      static const uint32_t kFives[] = {1, 5, 25, 125};
      uint32_t digits = 1 + next(3);
      uint32_t fraction;
      // k / 10^d is exact in binary only when 5^d divides k; a trailing zero would be one digit
      // fewer.
      do fraction = 1 + next(kPowers[digits] - 1);
      while (fraction % kFives[digits] == 0 || fraction % 10 == 0);
      std::string part = std::to_string(fraction);
      text += "." + std::string(digits - part.size(), '0') + part;
    }
    return text;
  }

 private:
  uint32_t next(uint32_t bound) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % bound;
  }
  NumberSet set_;
  uint32_t state_ = 12345;
};

float strtofOf(const std::string& text) { return std::strtof(text.c_str(), nullptr); }

// Four spaces in and one platform a line, as written by hand.
Content makeContent(NumberSet set) {
  NumberWriter numbers(set);
  auto point = [](bool json, const std::string& x, const std::string& y) {
    return json ? "{\"x\": " + x + ", \"y\": " + y + "}" : ".{ .x = " + x + ", .y = " + y + " }";
  };
  Content content;
  content.zon = ".{\n    .platforms = .{\n";
  content.json = "{\n    \"platforms\": [\n";
  for (int i = 0; i < kPlatforms; ++i) {
    std::string x = numbers.write(100000), y = numbers.write(2000);
    std::string w = numbers.write(512), h = numbers.write(64);
    content.zon +=
        "        .{ .pos = " + point(false, x, y) + ", .size = " + point(false, w, h) + " },\n";
    content.json += std::string("        {\"pos\": ") + point(true, x, y) +
                    ", \"size\": " + point(true, w, h) + (i + 1 < kPlatforms ? "},\n" : "}\n");
    content.platforms.push_back(Rect{{strtofOf(x), strtofOf(y)}, {strtofOf(w), strtofOf(h)}});
  }
  content.zon += "    },\n    .bombs = .{\n";
  content.json += "    ],\n    \"bombs\": [\n";
  for (int i = 0; i < kBombs; ++i) {
    std::string x = numbers.write(100000), y = numbers.write(2000);
    content.zon += "        " + point(false, x, y) + ",\n";
    content.json += "        " + point(true, x, y) + (i + 1 < kBombs ? ",\n" : "\n");
    content.bombs.push_back(Vec2{strtofOf(x), strtofOf(y)});
  }
  content.zon += "    },\n    .player = " + point(false, "16", "48") +
                 ",\n    .end = " + point(false, "99000", "96") + ",\n}\n";
  content.json += "    ],\n    \"player\": " + point(true, "16", "48") +
                  ",\n    \"end\": " + point(true, "99000", "96") + "\n}\n";
  content.player = Vec2{16, 48};
  content.end = Vec2{99000, 96};
  return content;
}

const Content& content(int set) {
  static const Content kContents[kSetCount] = {makeContent(kIntegers), makeContent(kExactDecimals),
                                               makeContent(kInexactDecimals)};
  return kContents[set];
}

// What every reader fills: the level's arrays in one block each, and its two points.
struct Filled {
  Rect* platforms = nullptr;
  size_t platform_count = 0;
  Vec2* bombs = nullptr;
  size_t bomb_count = 0;
  Vec2 player{};
  Vec2 end{};
};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }
bool sameBits(Vec2 a, Vec2 b) { return sameBits(a.x, b.x) && sameBits(a.y, b.y); }

// The numbers that differ from strtof's; SIZE_MAX when the arrays have the wrong length.
size_t mismatches(const Filled& filled, const Content& expected) {
  if (filled.platform_count != expected.platforms.size() ||
      filled.bomb_count != expected.bombs.size()) {
    return SIZE_MAX;
  }
  size_t wrong = !sameBits(filled.player, expected.player) + !sameBits(filled.end, expected.end);
  for (size_t i = 0; i < filled.platform_count; ++i) {
    wrong += !sameBits(filled.platforms[i].pos, expected.platforms[i].pos) +
             !sameBits(filled.platforms[i].size, expected.platforms[i].size);
  }
  for (size_t i = 0; i < filled.bomb_count; ++i) {
    wrong += !sameBits(filled.bombs[i], expected.bombs[i]);
  }
  return wrong;
}

// A peer's arrays come from the heap, one block of the final size each, like ours.
template <typename T>
T* heapArray(size_t count) {
  return static_cast<T*>(std::malloc(count * sizeof(T) + 1));
}

void freeHeapArrays(Filled& filled) {
  std::free(filled.platforms);
  std::free(filled.bombs);
  filled = Filled{};
}

// --- Our reader, as the game loads a level: an arena over the process allocator.

struct OurReader {
  Arena arena{processAllocator()};
  Level level{};

  bool read(const Content& level_content, Filled& filled) {
    const std::string& text = level_content.zon;
    Result<Level> read = parseLevel(arena.allocator(), text.c_str(), text.size());
    if (!read.ok()) return false;
    level = *read;
    filled = Filled{level.platforms,  level.platform_count, level.bombs,
                    level.bomb_count, level.player,         level.end};
    return true;
  }
  void done(Filled& filled) {
    arena.release();
    filled = Filled{};
  }
};

// --- RapidJSON's DOM, with its default flags or at full precision.

template <unsigned kFlags>
struct RapidReader {
  static bool point(const rapidjson::Value& value, Vec2* out) {
    if (!value.IsObject()) return false;
    auto x = value.FindMember("x");
    auto y = value.FindMember("y");
    if (x == value.MemberEnd() || y == value.MemberEnd() || !x->value.IsNumber() ||
        !y->value.IsNumber()) {
      return false;
    }
    *out = Vec2{x->value.GetFloat(), y->value.GetFloat()};
    return true;
  }

  bool read(const Content& level_content, Filled& filled) {
    rapidjson::Document document;
    document.Parse<kFlags>(level_content.json.c_str(), level_content.json.size());
    if (document.HasParseError() || !document.IsObject()) return false;
    auto platforms = document.FindMember("platforms");
    auto bombs = document.FindMember("bombs");
    auto player = document.FindMember("player");
    auto end = document.FindMember("end");
    if (platforms == document.MemberEnd() || bombs == document.MemberEnd() ||
        player == document.MemberEnd() || end == document.MemberEnd() ||
        !platforms->value.IsArray() || !bombs->value.IsArray()) {
      return false;
    }
    filled.platform_count = platforms->value.Size();
    filled.platforms = heapArray<Rect>(filled.platform_count);
    Rect* rect = filled.platforms;
    for (const rapidjson::Value& platform : platforms->value.GetArray()) {
      if (!platform.IsObject()) return false;
      auto pos = platform.FindMember("pos");
      auto size = platform.FindMember("size");
      if (pos == platform.MemberEnd() || size == platform.MemberEnd() ||
          !point(pos->value, &rect->pos) || !point(size->value, &rect->size)) {
        return false;
      }
      ++rect;
    }
    filled.bomb_count = bombs->value.Size();
    filled.bombs = heapArray<Vec2>(filled.bomb_count);
    Vec2* bomb = filled.bombs;
    for (const rapidjson::Value& value : bombs->value.GetArray()) {
      if (!point(value, bomb++)) return false;
    }
    return point(player->value, &filled.player) && point(end->value, &filled.end);
  }
  void done(Filled& filled) { freeHeapArrays(filled); }
};

// --- simdjson's DOM; its parser keeps its buffers from one read to the next, as it is meant to.

struct SimdDomReader {
  simdjson::dom::parser parser;
  simdjson::padded_string padded;

  static bool point(simdjson::dom::element value, Vec2* out) {
    double x, y;
    if (value["x"].get_double().get(x) != simdjson::SUCCESS ||
        value["y"].get_double().get(y) != simdjson::SUCCESS) {
      return false;
    }
    *out = Vec2{static_cast<float>(x), static_cast<float>(y)};
    return true;
  }

  bool read(const Content& level_content, Filled& filled) {
    if (padded.size() != level_content.json.size())
      padded = simdjson::padded_string(level_content.json);
    simdjson::dom::element document;
    if (parser.parse(padded).get(document) != simdjson::SUCCESS) return false;
    simdjson::dom::array platforms, bombs;
    simdjson::dom::element player, end;
    if (document["platforms"].get_array().get(platforms) != simdjson::SUCCESS ||
        document["bombs"].get_array().get(bombs) != simdjson::SUCCESS ||
        document["player"].get(player) != simdjson::SUCCESS ||
        document["end"].get(end) != simdjson::SUCCESS) {
      return false;
    }
    filled.platform_count = platforms.size();
    filled.platforms = heapArray<Rect>(filled.platform_count);
    Rect* rect = filled.platforms;
    for (simdjson::dom::element platform : platforms) {
      simdjson::dom::element pos, size;
      if (platform["pos"].get(pos) != simdjson::SUCCESS ||
          platform["size"].get(size) != simdjson::SUCCESS || !point(pos, &rect->pos) ||
          !point(size, &rect->size)) {
        return false;
      }
      ++rect;
    }
    filled.bomb_count = bombs.size();
    filled.bombs = heapArray<Vec2>(filled.bomb_count);
    Vec2* bomb = filled.bombs;
    for (simdjson::dom::element value : bombs) {
      if (!point(value, bomb++)) return false;
    }
    return point(player, &filled.player) && point(end, &filled.end);
  }
  void done(Filled& filled) { freeHeapArrays(filled); }
};

// --- simdjson's On-Demand: fields found by name in any order, arrays counted before they are
// filled so that each takes one block of its final size.

struct SimdOnDemandReader {
  simdjson::ondemand::parser parser;
  simdjson::padded_string padded;

  static bool point(simdjson::ondemand::object object, Vec2* out) {
    double x, y;
    if (object["x"].get_double().get(x) != simdjson::SUCCESS ||
        object["y"].get_double().get(y) != simdjson::SUCCESS) {
      return false;
    }
    *out = Vec2{static_cast<float>(x), static_cast<float>(y)};
    return true;
  }
  static bool point(simdjson::simdjson_result<simdjson::ondemand::value> value, Vec2* out) {
    simdjson::ondemand::object object;
    return value.get_object().get(object) == simdjson::SUCCESS && point(object, out);
  }

  bool read(const Content& level_content, Filled& filled) {
    if (padded.size() != level_content.json.size())
      padded = simdjson::padded_string(level_content.json);
    simdjson::ondemand::document document;
    simdjson::ondemand::object root;
    if (parser.iterate(padded).get(document) != simdjson::SUCCESS ||
        document.get_object().get(root) != simdjson::SUCCESS) {
      return false;
    }
    simdjson::ondemand::array platforms;
    size_t count = 0;
    if (root["platforms"].get_array().get(platforms) != simdjson::SUCCESS ||
        platforms.count_elements().get(count) != simdjson::SUCCESS) {
      return false;
    }
    filled.platform_count = count;
    filled.platforms = heapArray<Rect>(count);
    Rect* rect = filled.platforms;
    for (auto element : platforms) {
      simdjson::ondemand::object platform;
      if (element.get_object().get(platform) != simdjson::SUCCESS ||
          !point(platform["pos"], &rect->pos) || !point(platform["size"], &rect->size)) {
        return false;
      }
      ++rect;
    }
    simdjson::ondemand::array bombs;
    if (root["bombs"].get_array().get(bombs) != simdjson::SUCCESS ||
        bombs.count_elements().get(count) != simdjson::SUCCESS) {
      return false;
    }
    filled.bomb_count = count;
    filled.bombs = heapArray<Vec2>(count);
    Vec2* bomb = filled.bombs;
    for (auto element : bombs) {
      if (!point(element, bomb++)) return false;
    }
    return point(root["player"], &filled.player) && point(root["end"], &filled.end);
  }
  void done(Filled& filled) { freeHeapArrays(filled); }
};

// --- The interleaved run.

constexpr int kPeerCount = 4;
const char* const kPeerNames[kPeerCount] = {"rapidjson", "rapidjson_full", "simdjson_dom",
                                            "simdjson_ondemand"};

struct Readers {
  OurReader ours;
  RapidReader<rapidjson::kParseDefaultFlags> rapid;
  RapidReader<rapidjson::kParseFullPrecisionFlag> rapid_full;
  SimdDomReader simd_dom;
  SimdOnDemandReader simd_ondemand;

  // Reader 0 is ours, 1 to 4 the peers in kPeerNames' order. Gives the seconds of one read and
  // its release, or a negative number when the reader rejected the level.
  template <typename Check>
  double run(int reader, const Content& level_content, Check&& check) {
    switch (reader) {
      case 0:
        return timed(ours, level_content, check);
      case 1:
        return timed(rapid, level_content, check);
      case 2:
        return timed(rapid_full, level_content, check);
      case 3:
        return timed(simd_dom, level_content, check);
      default:
        return timed(simd_ondemand, level_content, check);
    }
  }

 private:
  template <typename Reader, typename Check>
  static double timed(Reader& reader, const Content& level_content, Check&& check) {
    Filled filled;
    auto start = std::chrono::steady_clock::now();
    bool ok = reader.read(level_content, filled);
    benchmark::DoNotOptimize(filled);
    auto stop = std::chrono::steady_clock::now();
    if (ok) check(filled);
    reader.done(filled);
    double seconds = std::chrono::duration<double>(stop - start).count();
    return ok ? seconds : -1.0;
  }
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Before any timing: every reader's arrays against strtof of the same numbers. Ours must match
// bit for bit; a peer that does not is named with its count of differing numbers.
bool checkReaders(Readers& readers, int set) {
  const Content& level_content = content(set);
  for (int reader = 0; reader <= kPeerCount; ++reader) {
    size_t wrong = 0;
    double seconds = readers.run(reader, level_content, [&](const Filled& filled) {
      wrong = mismatches(filled, level_content);
    });
    const char* name = reader == 0 ? "tolvane" : kPeerNames[reader - 1];
    if (seconds < 0 || wrong == SIZE_MAX) {
      std::printf("%s, %s: the level was rejected or misread\n", kSetNames[set], name);
      return false;
    }
    if (wrong != 0) {
      std::printf("%s, %s: %zu numbers differ from strtof\n", kSetNames[set], name, wrong);
      if (reader == 0) return false;
    }
  }
  return true;
}

// One iteration is one round: every reader once, in an order that moves on by one each round.
// The iteration's time is ours; each peer's counter is the median over the rounds of its time
// divided by ours in the same round (above 1: we are faster).
void interleaved(benchmark::State& state) {
  int set = static_cast<int>(state.range(0));
  const Content& level_content = content(set);
  Readers readers;
  if (!checkReaders(readers, set)) {
    state.SkipWithError("a reader misread the level");
    return;
  }
  auto ignore = [](const Filled&) {};
  std::vector<double> ratios[kPeerCount];
  int round = 0;
  for (auto _ : state) {
    double seconds[kPeerCount + 1];
    for (int turn = 0; turn <= kPeerCount; ++turn) {
      int reader = (turn + round) % (kPeerCount + 1);
      seconds[reader] = readers.run(reader, level_content, ignore);
    }
    ++round;
    state.SetIterationTime(seconds[0]);
    for (int peer = 0; peer < kPeerCount; ++peer) {
      ratios[peer].push_back(seconds[peer + 1] / seconds[0]);
    }
  }
  for (int peer = 0; peer < kPeerCount; ++peer) {
    state.counters[kPeerNames[peer]] = median(ratios[peer]);
  }
  state.SetLabel(kSetNames[set]);
}

// --- Our reader's stages, timed apart: the steps of buildValueTree and the typed read.

void stages(benchmark::State& state) {
  const std::string& text = content(static_cast<int>(state.range(0))).zon;
  uint32_t length = static_cast<uint32_t>(text.size());
  Arena arena(processAllocator());
  Allocator allocator = arena.allocator();
  constexpr int kStages = 4;
  std::vector<double> times[kStages];
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    bool ok;
    std::chrono::steady_clock::time_point t1, t2, t3, t4;
    {
      ArrayList<Token> tokens(allocator);
      ok = tokenize(text.c_str(), length, tokens).ok();
      t1 = std::chrono::steady_clock::now();
      SyntaxTree syntax(allocator);
      ok = ok && parseTokens(tokens, syntax, allocator).ok();
      tokens.release();
      t2 = std::chrono::steady_clock::now();
      ValueTree tree(allocator);
      ok = ok && tree.nodes.ensureTotalCapacityPrecise(syntax.nodes.count() - 1) &&
           tree.extra.ensureTotalCapacityPrecise(syntax.extra.count());
      if (ok) {
        tree.nodes.appendAssumeCapacity(ValueNode{ValueForm::Empty, 0, 0});
        Lowering lowering{text.c_str(), length, syntax, tree, allocator};
        ok = lowerExpression(lowering, syntax.nodes[0].data, 0).ok() && tree.errors.count() == 0;
      }
      syntax.release();
      t3 = std::chrono::steady_clock::now();
      ok = ok && readLevel(allocator, tree).ok();
      tree.release();
      t4 = std::chrono::steady_clock::now();
    }
    arena.release();
    if (!ok) {
      state.SkipWithError("the level was rejected");
      return;
    }
    times[0].push_back(std::chrono::duration<double>(t1 - t0).count());
    times[1].push_back(std::chrono::duration<double>(t2 - t1).count());
    times[2].push_back(std::chrono::duration<double>(t3 - t2).count());
    times[3].push_back(std::chrono::duration<double>(t4 - t3).count());
    state.SetIterationTime(std::chrono::duration<double>(t4 - t0).count());
  }
  const char* const kStageNames[kStages] = {"tokens", "syntax", "lowering", "typed"};
  double medians[kStages], total = 0;
  for (int i = 0; i < kStages; ++i) total += medians[i] = median(times[i]);
  for (int i = 0; i < kStages; ++i) state.counters[kStageNames[i]] = medians[i] / total;
  state.SetLabel(kSetNames[state.range(0)]);
}

// --- Peak memory: bytes held at once per byte of text, handed the heap directly and through the
// load's arena.

// Counts the bytes it holds for another allocator; a remap holds both blocks while it copies.
struct PeakCounter {
  Allocator backing;
  size_t live = 0;
  size_t peak = 0;

  void add(size_t len) {
    live += len;
    if (live > peak) peak = live;
  }
  static void* alloc(void* ctx, size_t len, Alignment alignment) {
    auto* self = static_cast<PeakCounter*>(ctx);
    void* block = self->backing.alloc(len, alignment);
    // A refused request holds nothing and is not counted.
    if (block != nullptr) self->add(len);
    return block;
  }
  static void* remap(void* ctx, void* block, size_t len, Alignment alignment, size_t new_len) {
    auto* self = static_cast<PeakCounter*>(ctx);
    void* moved = self->backing.remap(block, len, alignment, new_len);
    if (moved != nullptr) {
      // Adding before subtracting records the overlap: growing a lone 100-byte block to 200 gives
      // a peak of 300, then leaves 200 live. On failure the old block stays counted.
      self->add(new_len);
      self->live -= len;
    }
    return moved;
  }
  static void free(void* ctx, void* block, size_t len, Alignment alignment) {
    auto* self = static_cast<PeakCounter*>(ctx);
    self->backing.free(block, len, alignment);
    // The length must be the one the block was last given, or live drifts and, being unsigned, can
    // wrap.
    self->live -= len;
  }
  // The handle points back at this counter, which must therefore stay in place and outlive every
  // block served through it.
  Allocator allocator() {
    static const Allocator::VTable vtable = {alloc, noResize, remap, free};
    return Allocator{this, &vtable};
  }
};

void reportPeakMemory() {
  for (int set = 0; set < kSetCount; ++set) {
    const std::string& text = content(set).zon;
    PeakCounter direct{processAllocator()};
    Result<Level> read = parseLevel(direct.allocator(), text.c_str(), text.size());
    if (!read.ok()) return;
    direct.allocator().freeArray(read->platforms, read->platform_count);
    direct.allocator().freeArray(read->bombs, read->bomb_count);
    PeakCounter behind_arena{processAllocator()};
    {
      Arena arena(behind_arena.allocator());
      if (!parseLevel(arena.allocator(), text.c_str(), text.size()).ok()) return;
    }
    std::printf(
        "%s: %zu bytes of text (JSON %zu); peak %.2f bytes per byte of text on the heap, "
        "%.2f through the load's arena\n",
        kSetNames[set], text.size(), content(set).json.size(),
        static_cast<double>(direct.peak) / static_cast<double>(text.size()),
        static_cast<double>(behind_arena.peak) / static_cast<double>(text.size()));
  }
}

BENCHMARK(interleaved)
    ->ArgName("set")
    ->DenseRange(0, kSetCount - 1)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(stages)
    ->ArgName("set")
    ->DenseRange(0, kSetCount - 1)
    ->Iterations(kRounds)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolvane

int main(int argc, char** argv) {
  // Initialize takes the library's own flags out of argv and must precede the run. The report then
  // comes ahead of the timings and also builds the texts.
  benchmark::Initialize(&argc, argv);
  tolvane::reportPeakMemory();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
