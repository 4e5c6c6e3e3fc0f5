// The seeded random stream of the tests, fuzz harnesses and benchmarks: splitmix64, tiny and the
// same sequence on every platform, unlike the standard distributions, so a failure repeats.
#pragma once

#include <cstdint>

namespace tolvane::testing {

class SplitMix64 {
 public:
  explicit SplitMix64(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state_;
};

}  // namespace tolvane::testing
