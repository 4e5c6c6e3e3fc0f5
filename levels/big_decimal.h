// Exact conversion of decimal digit strings to binary128, for the float literals that one
// binary128 operation cannot convert exactly, and the single rounding step every float literal
// ends in. Big numbers live in fixed limb arrays on the stack: reading a number allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {

// 10^0 to 10^19, every power of ten that a 64-bit word holds.
inline constexpr std::array<uint64_t, 20> kPowersOfTen = [] {
  std::array<uint64_t, 20> powers{};
  uint64_t power = 1;
  for (uint64_t& entry : powers) {
    entry = power;
    power *= 10;  // wraps once, after the last entry, harmlessly
  }
  return powers;
}();

// The binary128 value with these bits. Built in a vector register where there is one: storing
// two 64-bit halves and loading them as one 128-bit value stalls for longer than a conversion.
inline __float128 binary128FromBits(unsigned __int128 bits) {
  __float128 value;
#if defined(__SSE2__)
  const __m128i vector =
      _mm_set_epi64x(static_cast<long long>(bits >> 64), static_cast<long long>(bits));
  std::memcpy(&value, &vector, sizeof value);
#else
  std::memcpy(&value, &bits, sizeof value);
#endif
  return value;
}

// Enough significant decimal digits to decide every binary128 rounding: the exact decimal
// expansion of any midpoint between two neighbouring binary128 values has no more, so the digits
// beyond them only matter as "something non-zero follows".
inline constexpr uint64_t kMaxDecimalDigits = 11564;

// Point positions outside these bounds give +infinity or +0 whatever the digits: a value of
// 0.d1d2... x 10^point is at least 10^4933 above the first and below 10^-4966 under the second.
inline constexpr int64_t kMaxDecimalPoint = 4933;
inline constexpr int64_t kMinDecimalPoint = -4965;

// The binary128 nearest to m x 2^exp2, ties to even, +infinity beyond the largest finite value,
// subnormals and +0 below the normal range. `inexact` says the true value lies strictly above
// m x 2^exp2 and below (m + 1) x 2^exp2; m must then have at least 114 bits (or be far enough
// below the normal range), so that the unknown part stays under the rounding bit. m is not 0.
__float128 roundToBinary128(unsigned __int128 m, int64_t exp2, bool inexact);
// The same for a big integer m of `count` limbs, least significant first, not all zero.
__float128 roundLimbsToBinary128(const uint64_t* limbs, size_t count, int64_t exp2, bool inexact);

// The value 0.d1d2...dn x 10^point rounded to binary128, where `digits` runs from the first
// significant digit d1 to the last non-zero digit dn, `count` is n, and the text may hold `.` and
// `_` between digits. Exact for every n: only the first kMaxDecimalDigits are read.
__float128 decimalToBinary128(const char* digits, size_t length, uint64_t count, int64_t point);

// limbs = limbs * factor + addend over `count` limbs (least significant first), growing by at
// most one limb, which the caller has room for. Gives the new count.
size_t multiplyAddLimbs(uint64_t* limbs, size_t count, uint64_t factor, uint64_t addend);

}  // namespace tolvane
