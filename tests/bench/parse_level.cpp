// parseLevel on a generated level of 10,000 platforms, side by side with RapidJSON and simdjson's
// DOM reading the same content written as JSON, every number read as a float. Once with integer
// coordinates and once with short decimals; also the reader's peak memory per byte of text.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <simdjson.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/arena.h"
#include "core/process.h"
#include "levels/level.h"

namespace tolvane {
namespace {

constexpr int kPlatforms = 10000;
constexpr int kBombs = 100;

// Both strings carry the same values in the same order, so a reader of either one does the same
// numeric work.
struct Texts {
  std::string zon;
  std::string json;
};

// The same numbers in both notations, four spaces in and one platform a line, as written by hand.
Texts makeLevel(bool decimals) {
  // Each fraction is a multiple of 1/8, so even 99999.375 needs only 20 significant bits and fits
  // a float exactly.
  static const char* const kFractions[] = {".5", ".25", ".375", ".125", ".75"};
  uint32_t state = 12345;
  auto next = [&state](uint32_t bound) {
    // The fixed seed gives the same text on every run. The product wraps modulo 2^32, which is
    // well defined for unsigned arithmetic.
    state = state * 1103515245u + 12345u;
    // The low bits of such a generator repeat quickly (the lowest just alternates), so they are
    // shifted out before the remainder is taken. Results run from 0 to bound - 1.
    return (state >> 8) % bound;
  };
  auto number = [&](uint32_t bound) {
    std::string text = std::to_string(next(bound));
    // This takes a second draw, so the decimal level is not the integer level with fractions
    // added: the two sequences part after the first number.
    if (decimals) text += kFractions[next(5)];
    return text;
  };
  auto point = [&](bool json, const std::string& x, const std::string& y) {
    return json ? "{\"x\": " + x + ", \"y\": " + y + "}" : ".{ .x = " + x + ", .y = " + y + " }";
  };
  Texts texts;
  texts.zon = ".{\n    .platforms = .{\n";
  texts.json = "{\n    \"platforms\": [\n";
  for (int i = 0; i < kPlatforms; ++i) {
    // Separate declarators fix the order of the draws; as arguments of one call their order would
    // be unspecified. The strings are kept so that both notations get identical digits.
    std::string x = number(100000), y = number(2000), w = number(512), h = number(64);
    texts.zon +=
        "        .{ .pos = " + point(false, x, y) + ", .size = " + point(false, w, h) + " },\n";
    // JSON forbids a comma after the last element, while the ZON text above ends every entry with
    // one.
    texts.json += std::string("        {\"pos\": ") + point(true, x, y) +
                  ", \"size\": " + point(true, w, h) + (i + 1 < kPlatforms ? "},\n" : "}\n");
  }
  texts.zon += "    },\n    .bombs = .{\n";
  texts.json += "    ],\n    \"bombs\": [\n";
  for (int i = 0; i < kBombs; ++i) {
    std::string x = number(100000), y = number(2000);
    texts.zon += "        " + point(false, x, y) + ",\n";
    texts.json += "        " + point(true, x, y) + (i + 1 < kBombs ? ",\n" : "\n");
  }
  texts.zon += "    },\n    .player = " + point(false, "16", "48") +
               ",\n    .end = " + point(false, "99000", "96") + ",\n}\n";
  texts.json += "    ],\n    \"player\": " + point(true, "16", "48") +
                ",\n    \"end\": " + point(true, "99000", "96") + "\n}\n";
  return texts;
}

// The first call builds both levels, whichever is asked for. The references stay valid until the
// program exits, so callers may hold them across a whole run.
const Texts& level(bool decimals) {
  static const Texts kIntegers = makeLevel(false);
  static const Texts kDecimals = makeLevel(true);
  return decimals ? kDecimals : kIntegers;
}

// Reads all 40,204 numbers (4 x 10,000 + 2 x 100 + 4), so that the parse has a used result and
// each reader is charged for a similar walk over its output.
float sumLevel(const Level& read) {
  float sum = read.player.x + read.player.y + read.end.x + read.end.y;
  for (uint64_t i = 0; i < read.platform_count; ++i) {
    const Rect& rect = read.platforms[i];
    sum += rect.pos.x + rect.pos.y + rect.size.x + rect.size.y;
  }
  for (uint64_t i = 0; i < read.bomb_count; ++i) sum += read.bombs[i].x + read.bombs[i].y;
  return sum;
}

// As the game loads a level: an arena over the process allocator, released after each read.
void parseLevelInArena(benchmark::State& state) {
  const std::string& text = level(state.range(0) != 0).zon;
  Arena arena(processAllocator());
  for (auto _ : state) {
    Result<Level> read = parseLevel(arena.allocator(), text.c_str(), text.size());
    if (!read.ok()) {
      state.SkipWithError("the level was rejected");
      // SkipWithError only marks the run as failed; the loop has to be left by hand.
      break;
    }
    // The sum must come before the release, because the lists in the level live in the arena.
    benchmark::DoNotOptimize(sumLevel(*read));
    arena.release();
  }
  // ZON spends 3 more bytes on a point than JSON (19 against 16 for x = 1, y = 2), so compare the
  // parsers by time per iteration rather than by bytes per second.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// Straight on the process allocator, every table growing through realloc.
void parseLevelOnHeap(benchmark::State& state) {
  const std::string& text = level(state.range(0) != 0).zon;
  Allocator heap = processAllocator();
  for (auto _ : state) {
    Result<Level> read = parseLevel(heap, text.c_str(), text.size());
    if (!read.ok()) {
      state.SkipWithError("the level was rejected");
      break;
    }
    benchmark::DoNotOptimize(sumLevel(*read));
    // Without an arena the caller owns both lists and hands each back with its exact count.
    heap.freeArray(read->platforms, read->platform_count);
    heap.freeArray(read->bombs, read->bomb_count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The members are used without a check against MemberEnd, which relies on makeLevel writing both x
// and y in every point.
float rapidPoint(const rapidjson::Value& point) {
  return point.FindMember("x")->value.GetFloat() + point.FindMember("y")->value.GetFloat();
}

void rapidJson(benchmark::State& state) {
  const std::string& text = level(state.range(0) != 0).json;
  for (auto _ : state) {
    // A fresh document per iteration puts the building and freeing of its memory pool inside the
    // measured time.
    rapidjson::Document document;
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError()) {
      state.SkipWithError("RapidJSON rejected the level");
      break;
    }
    float sum = rapidPoint(document["player"]) + rapidPoint(document["end"]);
    for (const rapidjson::Value& platform : document["platforms"].GetArray()) {
      sum += rapidPoint(platform.FindMember("pos")->value) +
             rapidPoint(platform.FindMember("size")->value);
    }
    for (const rapidjson::Value& bomb : document["bombs"].GetArray()) sum += rapidPoint(bomb);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The DOM yields doubles, so each coordinate is narrowed before the addition to keep the sum in
// float arithmetic.
float simdPoint(simdjson::dom::element point) {
  return static_cast<float>(double(point["x"])) + static_cast<float>(double(point["y"]));
}

void simdjsonDom(benchmark::State& state) {
  const std::string& text = level(state.range(0) != 0).json;
  // simdjson may read past the end of its input, so the text is copied once, outside the timing,
  // into a buffer with the padding it requires.
  simdjson::padded_string padded(text);
  // The parser outlives the iterations and reuses its buffers. An element is valid only until the
  // next parse, so the sum is finished within the iteration.
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element document;
    if (parser.parse(padded).get(document) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson rejected the level");
      break;
    }
    float sum = simdPoint(document["player"]) + simdPoint(document["end"]);
    for (simdjson::dom::element platform : document["platforms"].get_array()) {
      sum += simdPoint(platform["pos"]) + simdPoint(platform["size"]);
    }
    for (simdjson::dom::element bomb : document["bombs"].get_array()) sum += simdPoint(bomb);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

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
  for (bool decimals : {false, true}) {
    const std::string& text = level(decimals).zon;
    PeakCounter direct{processAllocator()};
    Result<Level> read = parseLevel(direct.allocator(), text.c_str(), text.size());
    if (!read.ok()) return;
    direct.allocator().freeArray(read->platforms, read->platform_count);
    direct.allocator().freeArray(read->bombs, read->bomb_count);
    PeakCounter behind_arena{processAllocator()};
    {
      // The arena takes its memory from the counter and frees the level's lists when the scope
      // ends. That lowers live but leaves peak as it was.
      Arena arena(behind_arena.allocator());
      if (!parseLevel(arena.allocator(), text.c_str(), text.size()).ok()) return;
    }
    // The text itself is not in the peak, since it was never requested through the counter.
    std::printf(
        "%s level: %zu bytes of text; peak %.2f bytes per byte of text handed in, "
        "%.2f through the load's arena\n",
        decimals ? "decimal" : "integer", text.size(),
        static_cast<double>(direct.peak) / static_cast<double>(text.size()),
        static_cast<double>(behind_arena.peak) / static_cast<double>(text.size()));
  }
}

BENCHMARK(parseLevelInArena)->ArgName("decimals")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(parseLevelOnHeap)->ArgName("decimals")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(rapidJson)->ArgName("decimals")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(simdjsonDom)->ArgName("decimals")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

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
