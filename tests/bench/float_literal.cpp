// The float reader on the literals level files are made of, against libquadmath's strtoflt128
// (benchmark-only), each followed by the rounding to f32 the level records need. One benchmark
// per literal and one over the mix, so the ratio can be read per shape.
#include <benchmark/benchmark.h>

#include <cstring>

#if __has_include(<quadmath.h>)
#include <quadmath.h>
#else
// clang does not search GCC's own include folder, where the header lives; the library links.
extern "C" __float128 strtoflt128(const char* text, char** end);
#endif

#include "levels/number_literal.h"

namespace {

struct Literal {
  const char* text;
  size_t length;
};
const Literal kLiterals[] = {{"150.5", 5}, {"0.1", 3}, {"12.375", 6}, {"1e5", 3}};
constexpr size_t kLiteralCount = sizeof kLiterals / sizeof kLiterals[0];

void ours(benchmark::State& state) {
  const Literal literal = kLiterals[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(literal.text);
    const float value = static_cast<float>(tolvane::parseFloat128(literal.text, literal.length));
    benchmark::DoNotOptimize(value);
  }
  state.SetLabel(literal.text);
}

void oracle(benchmark::State& state) {
  const Literal literal = kLiterals[state.range(0)];
  for (auto _ : state) {
    benchmark::DoNotOptimize(literal.text);
    const float value = static_cast<float>(strtoflt128(literal.text, nullptr));
    benchmark::DoNotOptimize(value);
  }
  state.SetLabel(literal.text);
}

// The four literals in turn: time per iteration is four conversions.
void oursMix(benchmark::State& state) {
  for (auto _ : state) {
    for (const Literal& literal : kLiterals) {
      benchmark::DoNotOptimize(literal.text);
      const float value = static_cast<float>(tolvane::parseFloat128(literal.text, literal.length));
      benchmark::DoNotOptimize(value);
    }
  }
}

void oracleMix(benchmark::State& state) {
  for (auto _ : state) {
    for (const Literal& literal : kLiterals) {
      benchmark::DoNotOptimize(literal.text);
      const float value = static_cast<float>(strtoflt128(literal.text, nullptr));
      benchmark::DoNotOptimize(value);
    }
  }
}

// The cast alone: the floor under both of the above.
void castOnly(benchmark::State& state) {
  __float128 value = tolvane::parseFloat128("150.5", 5);
  for (auto _ : state) {
    benchmark::DoNotOptimize(value);
    const float rounded = static_cast<float>(value);
    benchmark::DoNotOptimize(rounded);
  }
}

// The same rounding from the bits, as the level records do it.
void bitsRoundingOnly(benchmark::State& state) {
  unsigned __int128 bits;
  const __float128 value = tolvane::parseFloat128("150.5", 5);
  std::memcpy(&bits, &value, sizeof bits);
  for (auto _ : state) {
    benchmark::DoNotOptimize(bits);
    const float rounded = tolvane::binary128ToF32(bits);
    benchmark::DoNotOptimize(rounded);
  }
}

}  // namespace

BENCHMARK(ours)->DenseRange(0, kLiteralCount - 1);
BENCHMARK(oracle)->DenseRange(0, kLiteralCount - 1);
BENCHMARK(oursMix);
BENCHMARK(oracleMix);
BENCHMARK(castOnly);
BENCHMARK(bitsRoundingOnly);

BENCHMARK_MAIN();
