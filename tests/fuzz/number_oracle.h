// What a number literal of a level text must give as an f32, found without the reader: floats
// through libquadmath's strtoflt128 and the cast to float, settled by exact comparison with the
// binary128 midpoint where strtoflt128 lands one unit off (it mis-rounds a few values just above
// a tie); integers through 128-bit arithmetic and the cast, which rounds once, as they must.
// At the ends of binary128's range strtoflt128 errs on some hexadecimal literals too (half the
// smallest subnormal rounds up; some past the largest value come back as a NaN); each of those
// values still gives an f32 zero or infinity, except the NaN, which is mended below.
#pragma once

#if __has_include(<quadmath.h>)
#include <quadmath.h>
#else
// clang does not search GCC's own include folder, where the header lives; the library links.
extern "C" __float128 strtoflt128(const char* text, char** end);
#endif

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/exact_midpoint.h"

namespace fuzz {

using u128 = unsigned __int128;

using tolvane::testing::compareWithMidpoint;
using tolvane::testing::DecimalValue;
using tolvane::testing::exactDecimal;

inline u128 bitsOf(__float128 value) {
  u128 bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}
inline __float128 fromBits(u128 bits) {
  __float128 value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}
inline uint32_t f32Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The f32 bits of a positive float literal (no sign; separators allowed): the exact value
// rounded to binary128, then to f32. Decimal exponents must stay within a few thousand digits
// of the mantissa's for the referee to be quick; callers keep them so.
inline uint32_t floatLiteralBits(const std::string& token) {
  std::string plain;
  for (char c : token) {
    if (c != '_') plain += c;
  }
  char* end = nullptr;
  __float128 first = strtoflt128(plain.c_str(), &end);
  if (end != plain.c_str() + plain.size()) __builtin_trap();  // the caller made no float
  u128 nearest = bitsOf(first);
  bool hex = plain.size() > 1 && (plain[1] == 'x' || plain[1] == 'X');
  const u128 infinity = u128{0x7FFF} << 112;
  // Past the range, strtoflt128 gives some hexadecimal literals a NaN (the overflowed exponent
  // over the digits); no literal's value is a NaN, and that one is infinity.
  if (nearest > infinity) nearest = infinity;
  if (!hex) {
    // strtoflt128 can be one unit off; exact comparisons with both neighbouring midpoints settle
    // the right value, but are only worth making when being off could change the f32.
    auto f32 = [](u128 bits) { return f32Bits(static_cast<float>(fromBits(bits))); };
    bool near_boundary = (nearest < infinity && f32(nearest + 1) != f32(nearest)) ||
                         (nearest > 0 && f32(nearest - 1) != f32(nearest));
    if (near_boundary) {
      if (nearest < infinity) {
        int above = compareWithMidpoint(plain, nearest);
        if (above > 0 || (above == 0 && (nearest & 1) != 0)) nearest += 1;
      }
      if (nearest > 0 && nearest <= infinity) {
        int below = compareWithMidpoint(plain, nearest - 1);
        if (below < 0 || (below == 0 && (nearest & 1) != 0)) nearest -= 1;
      }
    }
  }
  return f32Bits(static_cast<float>(fromBits(nearest)));
}

// The f32 bits of a positive integer literal of the given base (prefix included, separators
// allowed): its exact value rounded once. Beyond 128 bits it is far beyond the f32 range.
inline uint32_t integerLiteralBits(const std::string& token) {
  unsigned base = 10;
  size_t at = 0;
  if (token.size() > 1 && token[0] == '0' &&
      (token[1] == 'x' || token[1] == 'b' || token[1] == 'o')) {
    base = token[1] == 'x' ? 16 : token[1] == 'b' ? 2 : 8;
    at = 2;
  }
  u128 value = 0;
  for (; at < token.size(); ++at) {
    char c = token[at];
    if (c == '_') continue;
    unsigned digit = c <= '9'   ? static_cast<unsigned>(c - '0')
                     : c >= 'a' ? static_cast<unsigned>(c - 'a' + 10)
                                : static_cast<unsigned>(c - 'A' + 10);
    if (__builtin_mul_overflow(value, u128{base}, &value) ||
        __builtin_add_overflow(value, u128{digit}, &value)) {
      return 0x7F800000u;
    }
  }
  return f32Bits(static_cast<float>(value));
}

}  // namespace fuzz
