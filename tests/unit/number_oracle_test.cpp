// The float reader against an independent oracle: libquadmath's strtoflt128 (test-only) must give
// the same 128 bits for over a million generated literals, or else lose to an exact comparison
// with the midpoint (it mis-rounds a few values just above a tie). The generator is seeded, so a
// failure repeats; it aims at halfway points, long digit strings and the range's ends.
#include <gtest/gtest.h>

#if __has_include(<quadmath.h>)
#include <quadmath.h>
#else
// clang does not search GCC's own include folder, where the header lives; the library links.
extern "C" __float128 strtoflt128(const char* text, char** end);
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "levels/number_literal.h"
#include "support/exact_midpoint.h"
#include "support/split_mix.h"

namespace tolvane {
namespace {

using u128 = unsigned __int128;
using testing::compareWithMidpoint;
using testing::DecimalValue;
using testing::exactDecimal;

// The seeded stream with the draws the generators below make.
class Random {
 public:
  explicit Random(uint64_t seed) : stream_(seed) {}
  uint64_t next() { return stream_.next(); }
  // Uniform in [low, high].
  int64_t range(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(next() % static_cast<uint64_t>(high - low + 1));
  }
  bool chance(int percent) { return static_cast<int>(next() % 100) < percent; }

 private:
  testing::SplitMix64 stream_;
};

// Subtracts one unit of the last digit (the string is not all zeros).
void decrement(std::string& digits) {
  size_t i = digits.size();
  while (i-- > 0) {
    if (digits[i] != '0') {
      --digits[i];
      return;
    }
    digits[i] = '9';
  }
}

// A float token for D x 10^p in `token`: the point somewhere in D (or zeros before it), and an
// exponent whenever one is needed or wanted. Buffers are reused: fresh blocks for every literal
// would cost more than the reading under AddressSanitizer.
void decimalToken(Random& random, const std::string& digits, int64_t power, std::string& token) {
  const int64_t length = static_cast<int64_t>(digits.size());
  token.clear();
  int64_t exponent = power;
  const int placement = static_cast<int>(random.next() % 4);
  if (placement == 0) {
    token += digits;  // no point
  } else if (placement == 1 && length <= 400) {
    const int64_t zeros = random.range(0, 6);  // 0.000ddd
    token += "0.";
    token.append(static_cast<size_t>(zeros), '0');
    token += digits;
    exponent = power + length + zeros;
  } else {
    const int64_t split = random.range(1, length);  // d.ddd up to ddd.
    token.append(digits, 0, static_cast<size_t>(split));
    if (split < length || random.chance(50)) {
      token += '.';
      token.append(digits, static_cast<size_t>(split));
    }
    if (split == length && token.back() == '.' && random.chance(50)) token += '0';
    exponent = power + (length - split);
  }
  // "1." is not a number token: a point needs a digit after it unless an exponent letter follows.
  const bool needs_exponent = token.find('.') == std::string::npos || token.back() == '.';
  if (exponent != 0 || needs_exponent || random.chance(30)) {
    token += random.chance(80) ? 'e' : 'E';
    if (exponent >= 0 && random.chance(20)) token += '+';
    token += std::to_string(exponent);
  }
}

// Separators between some neighbouring digits of some tokens, never right after a leading zero
// or the prefix.
void addSeparators(Random& random, std::string& token, int percent, std::string& scratch) {
  if (!random.chance(30)) return;
  scratch.resize(token.size() * 2);
  size_t length = 0;
  auto is_hex_digit = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  const bool hex = token.size() > 1 && token[1] == 'x';
  bool exponent = false;
  for (size_t i = 0; i < token.size(); ++i) {
    const char c = token[i];
    scratch[length++] = c;
    if (c == (hex ? 'p' : 'e') || c == (hex ? 'P' : 'E')) exponent = true;
    auto digit = [&](char x) {
      return (exponent || !hex) ? (x >= '0' && x <= '9') : is_hex_digit(x);
    };
    const bool after_start = hex ? i >= 2 : !(i == 0 && c == '0');
    if (i + 1 < token.size() && after_start && digit(c) && digit(token[i + 1]) &&
        random.chance(percent)) {
      scratch[length++] = '_';
    }
  }
  scratch.resize(length);
  token.swap(scratch);
}

std::string hexDigits(u128 value) {
  static const char* kDigits = "0123456789abcdef";
  std::string text;
  do {
    text.insert(text.begin(), kDigits[static_cast<unsigned>(value & 15)]);
    value >>= 4;
  } while (value != 0);
  return text;
}

u128 randomBits(Random& random, int bits) {
  u128 value = (static_cast<u128>(random.next()) << 64) | random.next();
  return bits >= 128 ? value : value & ((static_cast<u128>(1) << bits) - 1);
}

// A 113-bit significand, often with long runs of ones or zeros, which stress the carries.
u128 randomSignificand(Random& random) {
  u128 m;
  switch (random.next() % 4) {
    case 0:
      m = (static_cast<u128>(1) << 113) - 1 -
          randomBits(random, static_cast<int>(random.range(0, 20)));
      break;
    case 1:
      m = (static_cast<u128>(1) << 112) + randomBits(random, static_cast<int>(random.range(0, 20)));
      break;
    default:
      m = randomBits(random, 113) | (static_cast<u128>(1) << 112);
      break;
  }
  return m;
}

// Compares the reader with the oracle on the token in `token`; the buffers live as long as the
// run, so that checking a literal allocates nothing.
struct Oracle {
  int checked = 0;
  int failures = 0;
  int oracle_misses = 0;  // disagreements that exact arithmetic settles in the reader's favour
  std::string token;
  std::string scratch;
  std::string plain;
  std::string digits;

  ~Oracle() {
    if (oracle_misses > 0) {
      std::printf("strtoflt128 mis-rounded %d of %d literals; exact comparison confirms ours\n",
                  oracle_misses, checked);
    }
  }

  void decimal(Random& random, const std::string& mantissa, int64_t power, int separators) {
    decimalToken(random, mantissa, power, token);
    addSeparators(random, token, separators, scratch);
    check();
  }

  void check() {
    ++checked;
    const NumberClass number = classifyNumber(token.data(), token.size());
    if (number.kind != NumberKind::Float) {
      if (++failures <= 10) ADD_FAILURE() << "generated a token that is no float: " << token;
      return;
    }
    plain = token;
    plain.erase(std::remove(plain.begin(), plain.end(), '_'), plain.end());
    char* end = nullptr;
    const __float128 expected = strtoflt128(plain.c_str(), &end);
    const __float128 actual = parseFloat128(token.data(), token.size());
    u128 want;
    u128 got;
    std::memcpy(&want, &expected, sizeof want);
    std::memcpy(&got, &actual, sizeof got);
    const bool whole = end == plain.c_str() + plain.size();
    if (whole && want == got) return;
    if (whole && number.base == 10 && (got == want + 1 || want == got + 1)) {
      const u128 low = got < want ? got : want;
      const int side = compareWithMidpoint(plain, low);
      const u128 right = side > 0 ? low + 1 : side < 0 ? low : (low & 1) == 0 ? low : low + 1;
      if (right == got) {
        if (++oracle_misses <= 3)
          std::printf("strtoflt128 mis-rounds %s\n", token.substr(0, 200).c_str());
        return;
      }
    }
    if (++failures <= 10) {
      ADD_FAILURE() << "literal (" << token.size() << " bytes) "
                    << (token.size() <= 400 ? token : token.substr(0, 400) + "...") << "\n  ours   "
                    << hexDigits(got) << "\n  oracle " << hexDigits(want);
    }
  }
};

void randomDigits(Random& random, size_t count, std::string& digits) {
  digits.resize(count);
  digits[0] = static_cast<char>('1' + random.next() % 9);
  for (size_t i = 1; i < count; ++i) digits[i] = static_cast<char>('0' + random.next() % 10);
}

// Short and medium decimals with exponents that keep them mostly on the quick path.
void decimalsOfAnyLength(Random& random, Oracle& oracle, int count) {
  for (int i = 0; i < count; ++i) {
    const size_t length =
        static_cast<size_t>(random.chance(70) ? random.range(1, 20) : random.range(21, 60));
    const int64_t power = random.range(-100, 100) - static_cast<int64_t>(length) / 2;
    randomDigits(random, length, oracle.digits);
    if (random.chance(20)) oracle.digits.append(static_cast<size_t>(random.range(1, 40)), '0');
    oracle.decimal(random, oracle.digits, power, 10);
  }
}

// Exact binary128 values, and the midpoints between neighbours: each written exactly and with
// three nudges, just above or below by digits far out, by truncation, or by stepping the last
// digit down.
void nearHalfway(Random& random, Oracle& oracle, int count, int64_t low_exp2, int64_t high_exp2) {
  for (int i = 0; i < count; ++i) {
    const int64_t exp2 = random.range(low_exp2, high_exp2);  // of the significand's last bit
    const u128 m = randomSignificand(random);
    const DecimalValue exact =
        random.chance(85) ? exactDecimal(2 * m + 1, exp2 - 1) : exactDecimal(m, exp2);
    oracle.decimal(random, exact.digits, exact.power, 5);
    for (int variant = 0; variant < 3; ++variant) {
      std::string& digits = oracle.digits;
      digits = exact.digits;
      int64_t power = exact.power;
      size_t appended = 0;
      switch (random.next() % 4) {
        case 0:
          appended = static_cast<size_t>(random.range(1, 30));
          digits.append(appended - 1, '0');
          digits += '1';
          break;
        case 1: {
          const size_t keep =
              static_cast<size_t>(random.range(1, static_cast<int64_t>(digits.size())));
          power += static_cast<int64_t>(digits.size() - keep);
          digits.resize(keep);
          break;
        }
        case 2:
          decrement(digits);
          appended = static_cast<size_t>(random.range(0, 20));
          digits.append(appended, '9');
          break;
        default:
          appended = static_cast<size_t>(random.range(1, 20));
          digits.append(appended, '0');
          break;
      }
      power -= static_cast<int64_t>(appended);
      if (digits[0] == '0') continue;  // stepped down from 1000...: rare, and not worth a token
      oracle.decimal(random, digits, power, 5);
    }
  }
}

// Point positions at the ends of the range: overflow and the subnormals.
void nearRangeEnds(Random& random, Oracle& oracle, int count) {
  for (int i = 0; i < count; ++i) {
    const int64_t length = random.range(1, 40);
    const int64_t point = random.chance(40) ? random.range(4925, 4935) : random.range(-4970, -4925);
    randomDigits(random, static_cast<size_t>(length), oracle.digits);
    oracle.decimal(random, oracle.digits, point - length, 0);
  }
}

// Mantissas of hundreds to tens of thousands of digits, some past the digits that can matter.
void longMantissas(Random& random, Oracle& oracle, int count) {
  for (int i = 0; i < count; ++i) {
    const int64_t length = random.chance(80) ? random.range(39, 2000) : random.range(2000, 14000);
    const int64_t point = random.chance(80) ? random.range(-60, 60) : random.range(-4965, 4933);
    randomDigits(random, static_cast<size_t>(length), oracle.digits);
    oracle.decimal(random, oracle.digits, point - length, 1);
  }
}

// A tie followed by zeros up to and beyond the last digit that is read exactly: a non-zero digit
// out there must still lift the value above the tie.
void tiesWithDistantDigits(Random& random, Oracle& oracle, int count) {
  for (int i = 0; i < count; ++i) {
    const int64_t exp2 = random.range(-400, 300);
    DecimalValue value = exactDecimal(2 * randomSignificand(random) + 1, exp2 - 1);
    const size_t total = static_cast<size_t>(random.range(11500, 12500));
    const size_t appended = total > value.digits.size() ? total - value.digits.size() : 1;
    value.digits.append(appended - 1, '0');
    value.digits += random.chance(50) ? '1' : '0';
    oracle.decimal(random, value.digits, value.power - static_cast<int64_t>(appended), 0);
  }
}

// A hexadecimal token for H x 2^exp2 with the point placed anywhere in H.
void hexToken(Random& random, std::string& digits, int64_t exp2, std::string& token) {
  if (random.chance(20)) {
    for (char& c : digits) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const int64_t length = static_cast<int64_t>(digits.size());
  const int64_t split = random.range(0, length);
  token = "0x";
  token.append(digits, 0, static_cast<size_t>(split));
  const bool point = split < length;
  if (point) {
    token += '.';
    token.append(digits, static_cast<size_t>(split));
  }
  const int64_t exponent = exp2 + 4 * (length - split);
  if (!point || exponent != 0 || random.chance(70)) {
    token += random.chance(80) ? 'p' : 'P';
    if (exponent >= 0 && random.chance(20)) token += '+';
    token += std::to_string(exponent);
  }
}

// Random hexadecimal mantissas, and midpoints in hexadecimal with digits beyond the 32 that are
// read into 128 bits, across the whole exponent range.
void hexLiterals(Random& random, Oracle& oracle, int count) {
  std::string& digits = oracle.digits;
  for (int i = 0; i < count; ++i) {
    int64_t exp2 = random.chance(70) ? random.range(-300, 300) : random.range(-16620, 16400);
    if (random.chance(50)) {
      const int64_t length = random.range(1, 40);
      digits = hexDigits(randomBits(random, 4 * static_cast<int>(length < 32 ? length : 32)) | 1);
      while (static_cast<int64_t>(digits.size()) < length)
        digits += "0123456789abcdef"[random.next() & 15];
    } else {
      // (2m + 1) shifted so that the tie bit falls anywhere within a hex digit.
      const int shift = static_cast<int>(random.range(0, 3));
      digits = hexDigits((2 * randomSignificand(random) + 1) << shift);
      if (random.chance(60)) {  // digits after the tie's, which move the point
        const int64_t zeros = random.range(0, 12);
        const bool lift = random.chance(50);
        digits.append(static_cast<size_t>(zeros), '0');
        if (lift) digits += '1';
        exp2 -= 4 * (zeros + (lift ? 1 : 0));
      }
    }
    hexToken(random, digits, exp2, oracle.token);
    addSeparators(random, oracle.token, 8, oracle.scratch);
    oracle.check();
  }
}

TEST(FloatOracle, RefereeSeesBothSidesOfAMidpoint) {
  const u128 one = static_cast<u128>(0x3FFF) << 112;
  const std::string half_ulp = exactDecimal(1, -113).digits;  // 2^-113 = half_ulp x 10^-113
  const std::string tie = "1." + std::string(113 - half_ulp.size(), '0') + half_ulp;
  EXPECT_EQ(compareWithMidpoint(tie, one), 0);
  EXPECT_EQ(compareWithMidpoint(tie + "1", one), 1);
  EXPECT_EQ(compareWithMidpoint("1.0", one), -1);
  EXPECT_EQ(compareWithMidpoint("1" + tie.substr(1) + "e0", one), 0);
}

// Together the runs below check a little over a million literals.

TEST(FloatOracle, DecimalsOfAnyLength) {
  Random random(0x5EED0001);
  Oracle oracle;
  decimalsOfAnyLength(random, oracle, 450000);
  EXPECT_EQ(oracle.failures, 0);
  EXPECT_EQ(oracle.checked, 450000);
}

TEST(FloatOracle, NearHalfwayPoints) {
  Random random(0x5EED0002);
  Oracle oracle;
  nearHalfway(random, oracle, 75000, -300, 200);
  nearHalfway(random, oracle, 12, -16494, -16300);  // subnormals and the smallest normals
  nearHalfway(random, oracle, 12, 16100, 16271);    // up to the largest finite value
  tiesWithDistantDigits(random, oracle, 60);
  EXPECT_EQ(oracle.failures, 0);
  EXPECT_GT(oracle.checked, 299000);
}

TEST(FloatOracle, RangeEndsAndLongMantissas) {
  Random random(0x5EED0003);
  Oracle oracle;
  nearRangeEnds(random, oracle, 8000);
  longMantissas(random, oracle, 300);
  EXPECT_EQ(oracle.failures, 0);
}

TEST(FloatOracle, Hexadecimal) {
  Random random(0x5EED0004);
  Oracle oracle;
  hexLiterals(random, oracle, 250000);
  EXPECT_EQ(oracle.failures, 0);
}

}  // namespace
}  // namespace tolvane
