// One very long number literal as the player's x in an otherwise tiny level, read whole by
// parseLevel: every shape of literal must cost time linear in its length, so the figure to read
// is ns_per_byte, the same at 1 MB as at 10 MB. Run one shape with --benchmark_filter=<name>.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "core/process.h"
#include "levels/level.h"
#include "support/split_mix.h"

namespace tolvane {
namespace {

// The same digits on every run.
class Digits {
 public:
  char decimal() { return static_cast<char>('0' + stream_.next() % 10); }
  char hex() { return "0123456789abcdef"[stream_.next() % 16]; }

 private:
  testing::SplitMix64 stream_{0x5EED};
};

std::string decimals(Digits& digits, size_t count) {
  std::string text(count, '0');
  for (char& c : text) c = digits.decimal();
  return text;
}

std::string hexes(Digits& digits, size_t count) {
  std::string text(count, '0');
  for (char& c : text) c = digits.hex();
  return text;
}

// Each shape makes a literal of about `bytes` bytes.
struct Shape {
  const char* name;
  std::string (*make)(Digits&, size_t bytes);
};
const Shape kShapes[] = {
    {"decimal_integer", [](Digits& d, size_t n) { return "1" + decimals(d, n - 1); }},
    {"decimal_integer_separated",
     [](Digits& d, size_t n) {
       std::string text = "1";
       while (text.size() + 4 <= n) text += "_" + decimals(d, 3);
       return text;
     }},
    {"hex_integer", [](Digits& d, size_t n) { return "0x1" + hexes(d, n - 3); }},
    {"binary_integer", [](Digits&, size_t n) { return "0b1" + std::string(n - 3, '1'); }},
    {"decimal_float",
     [](Digits& d, size_t n) { return "1" + decimals(d, n / 2) + "." + decimals(d, n / 2); }},
    {"long_fraction", [](Digits& d, size_t n) { return "0." + decimals(d, n - 2); }},
    {"zeros_then_digit", [](Digits&, size_t n) { return "0." + std::string(n - 3, '0') + "1"; }},
    {"decimal_float_exponent",
     [](Digits& d, size_t n) { return "1." + decimals(d, n - 7) + "e-4000"; }},
    {"big_exponent", [](Digits& d, size_t n) { return "1e" + decimals(d, n - 2); }},
    {"cancelling_exponent",  // the exponent undoes the zeros: the value is 1.5
     [](Digits&, size_t n) {
       const size_t zeros = n - 12;
       return "0." + std::string(zeros, '0') + "15e" + std::to_string(zeros + 1);
     }},
    {"hex_float", [](Digits& d, size_t n) { return "0x1." + hexes(d, n - 8) + "p-100"; }},
};

void longLiteral(benchmark::State& state) {
  const Shape& shape = kShapes[state.range(0)];
  Digits digits;
  const std::string literal = shape.make(digits, static_cast<size_t>(state.range(1)));
  const std::string text = ".{ .platforms = .{}, .bombs = .{}, .player = .{ .x = " + literal +
                           ", .y = 0 }, .end = .{ .x = 0, .y = 0 } }";
  Allocator heap = processAllocator();
  for (auto _ : state) {
    Result<Level> read = parseLevel(heap, text.c_str(), text.size());
    if (!read.ok()) {
      state.SkipWithError("the level was rejected");
      break;
    }
    benchmark::DoNotOptimize(read->player.x);
  }
  state.SetLabel(shape.name);
  // An inverted rate of bytes / 1e9 per second is nanoseconds per byte (printed with an "s").
  state.counters["ns_per_byte"] = benchmark::Counter(
      static_cast<double>(literal.size()) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void shapesAndLengths(benchmark::internal::Benchmark* benchmark) {
  for (int64_t shape = 0; shape < static_cast<int64_t>(std::size(kShapes)); ++shape) {
    for (int64_t bytes : {1 << 20, 10 << 20}) benchmark->Args({shape, bytes});
  }
}

}  // namespace
}  // namespace tolvane

BENCHMARK(tolvane::longLiteral)->Apply(tolvane::shapesAndLengths)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
