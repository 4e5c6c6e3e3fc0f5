// Float literals, the parseFloat128 half of number_literal.h. The usual short decimal takes one
// tight pass and one exactly rounded integer multiplication or division by a power of ten; other
// decimals with at most 38 digits take the same single rounding, and the rest the exact
// big-decimal conversion. Hexadecimal mantissas are read into 128 bits and rounded once.
#include <array>
#include <bit>
#include <cstring>

#include "levels/big_decimal.h"
#include "levels/number_literal.h"

namespace tolvane {

namespace {

using u128 = unsigned __int128;

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct U128Powers {
  u128 ten[39];  // 10^0 to 10^38, all below 2^128
};
constexpr U128Powers makeU128Powers() {
  U128Powers powers{};
  powers.ten[0] = 1;
  for (int k = 1; k <= 38; ++k) powers.ten[k] = powers.ten[k - 1] * 10;
  return powers;
}
constexpr U128Powers kU128Powers = makeU128Powers();

constexpr u128 kTwoTo113 = static_cast<u128>(1) << 113;
constexpr int kMaxQuickDigits = 38;
constexpr uint64_t kNarrowDigits = 19;  // 10^19 - 1 fits in 64 bits
// Every power of ten up to 10^48 is exact in binary128: 5^48 has 112 bits.
constexpr int kMaxExactPower = 48;
constexpr int kMaxExtendedPower = 82;

struct Float128Powers {
  __float128 ten[kMaxExactPower + 1];
};
constexpr Float128Powers makeFloat128Powers() {
  Float128Powers powers{};
  powers.ten[0] = 1;
  for (int k = 1; k <= kMaxExactPower; ++k) powers.ten[k] = powers.ten[k - 1] * 10;
  return powers;
}
constexpr Float128Powers kFloat128Powers = makeFloat128Powers();

// The largest integer m with m x 10^k <= 2^113, for the powers beyond 10^48.
struct QuickLimits {
  u128 limit[kMaxExtendedPower - kMaxExactPower + 1];
};
constexpr QuickLimits makeQuickLimits() {
  QuickLimits limits{};
  for (int k = 0; k <= kMaxExtendedPower - kMaxExactPower; ++k) {
    limits.limit[k] = k <= kMaxQuickDigits ? kTwoTo113 / kU128Powers.ten[k] : 0;
  }
  return limits;
}
constexpr QuickLimits kQuickLimits = makeQuickLimits();

// 5^k up to 5^48 (below 2^112). For each 5^k below 2^64, of b bits: the power shifted up to a
// set top bit, and the reciprocals floor(2^(120 + b + up) / 5^k) for up = 0 and 1, which lie in
// (2^(120 + up), 2^(121 + up)]: a normalised 64-bit mantissa times the right one has its quotient
// by 5^k, scaled to exactly 121 bits, above its low 64 bits, or one less.
constexpr int kMaxReciprocalPower = 27;
struct Divisor {
  uint64_t normalized;
  int bits;
  uint64_t reciprocal[2][2];
};
struct FivePowers {
  u128 five[kMaxExactPower + 1];
  Divisor divisor[kMaxReciprocalPower + 1];
};
constexpr FivePowers makeFivePowers() {
  FivePowers powers{};
  powers.five[0] = 1;
  for (int k = 1; k <= kMaxExactPower; ++k) powers.five[k] = powers.five[k - 1] * 5;
  for (int k = 1; k <= kMaxReciprocalPower; ++k) {
    const uint64_t value = static_cast<uint64_t>(powers.five[k]);
    Divisor& divisor = powers.divisor[k];
    while (divisor.bits < 64 && (value >> divisor.bits) != 0) ++divisor.bits;
    divisor.normalized = value << (64 - divisor.bits);
    for (int up = 0; up < 2; ++up) {
      // Long division of 2^(120 + bits + up) by the power, limb by limb; limb 2 of it is 0.
      const int exponent = 120 + divisor.bits + up;
      uint64_t numerator[3] = {0, 0, 0};
      numerator[exponent / 64] = uint64_t{1} << (exponent % 64);
      u128 rest = 0;
      for (int i = 2; i >= 0; --i) {
        const u128 current = (rest << 64) | numerator[i];
        if (i < 2) divisor.reciprocal[up][i] = static_cast<uint64_t>(current / value);
        rest = current % value;
      }
    }
  }
  return powers;
}
constexpr FivePowers kFivePowers = makeFivePowers();

// The binary128 nearest to an exact product x 2^exp2 whose top bit is bit 113 + drop - 1: keep
// 113 bits, round on the `drop` below them. Every quick-path result is a normal number (from
// 10^-48 to below 10^117), so no range is checked.
template <int drop>
__float128 roundProduct(u128 product, int64_t exp2) {
  u128 kept = product >> drop;
  const bool half = ((product >> (drop - 1)) & 1) != 0;
  const bool rest = (product & ((static_cast<u128>(1) << (drop - 1)) - 1)) != 0;
  if (half && (rest || (kept & 1) != 0)) ++kept;
  exp2 += drop;
  if ((kept >> 113) != 0) {
    kept >>= 1;
    ++exp2;
  }
  const u128 biased = static_cast<u128>(exp2 + 112 + 16383);
  return binary128FromBits((biased << 112) | (kept & ((static_cast<u128>(1) << 112) - 1)));
}

// m x 10^k for factors beyond 64 bits: the exact product in four limbs, then the one rounding.
[[gnu::noinline]] __float128 timesLargePowerOfTen(u128 m, u128 five, int k) {
  const uint64_t a[2] = {static_cast<uint64_t>(m), static_cast<uint64_t>(m >> 64)};
  const uint64_t b[2] = {static_cast<uint64_t>(five), static_cast<uint64_t>(five >> 64)};
  uint64_t product[4] = {0, 0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    u128 carry = 0;
    for (int j = 0; j < 2; ++j) {
      const u128 t = static_cast<u128>(a[i]) * b[j] + product[i + j] + carry;
      product[i + j] = static_cast<uint64_t>(t);
      carry = t >> 64;
    }
    product[i + 2] = static_cast<uint64_t>(carry);
  }
  return roundLimbsToBinary128(product, 4, k, false);
}

// m x 10^k, m at most 2^113 and k at most 48: the exact product m x 5^k, then the one rounding.
// Below 2^64 both factors are normalised first, so that the product's top bit is bit 127 or 126.
[[gnu::always_inline]] inline __float128 timesPowerOfTen(u128 m, int k) {
  const u128 five = kFivePowers.five[k];
  if ((m >> 64) != 0 || (five >> 64) != 0) return timesLargePowerOfTen(m, five, k);
  const int m_zeros = __builtin_clzll(static_cast<uint64_t>(m));
  const int f_zeros = __builtin_clzll(static_cast<uint64_t>(five));
  const u128 product = static_cast<u128>(static_cast<uint64_t>(m) << m_zeros) *
                       (static_cast<uint64_t>(five) << f_zeros);
  const int64_t exp2 = k - m_zeros - f_zeros;
  return (product >> 127) != 0 ? roundProduct<15>(product, exp2) : roundProduct<14>(product, exp2);
}

// m / 10^k for m below 2^64 and 1 <= k <= 27. With m normalised to mn (top bit set), and `up`
// saying that mn is below the normalised power, Q = floor(mn x 2^(56 + b + up) / 5^k) has
// exactly 121 bits. The reciprocal, short of its true value by less than one unit, gives Q or
// Q - 1, as mn is below 2^64; the remainder, below 2 x 5^k and so known from its low 64 bits
// alone, settles which, and whether the quotient is exact. The fixed width makes the rounding a
// fixed shift.
[[gnu::always_inline]] inline u128 overPowerOfTenBits(uint64_t m, int k) {
  const Divisor& divisor = kFivePowers.divisor[k];
  const uint64_t power = static_cast<uint64_t>(kFivePowers.five[k]);
  const int zeros = __builtin_clzll(m);
  const uint64_t mn = m << zeros;
  const int up = mn < divisor.normalized ? 1 : 0;
  const uint64_t* reciprocal = divisor.reciprocal[up];

  // mn x reciprocal without its low 64 bits.
  const u128 low_product = static_cast<u128>(mn) * reciprocal[0];
  u128 quotient = static_cast<u128>(mn) * reciprocal[1] + (low_product >> 64);

  const int scale = 56 + divisor.bits + up;  // 59 to 120
  const uint64_t dividend_low = scale >= 64 ? 0 : mn << scale;
  // Without branches from here on: for ordinary decimals, which way each test goes is a coin toss.
  uint64_t remainder = dividend_low - static_cast<uint64_t>(quotient) * power;
  const uint64_t short_by_one = remainder >= power ? 1 : 0;
  quotient += short_by_one;
  remainder -= power & (0 - short_by_one);
  const int s = scale + zeros;  // m / 5^k = quotient x 2^-s

  // quotient x 2^(-s - k), 121 bits: keep 113, round on the 8 below.
  u128 kept = quotient >> 8;
  const uint64_t low = static_cast<uint64_t>(quotient);
  const uint64_t half = (low >> 7) & 1;
  const uint64_t rest = ((low & 0x7F) | remainder) != 0 ? 1 : 0;
  kept += half & (rest | (low >> 8));
  // A carry out of 113 bits leaves only the top bit set: it is then 2^113, one exponent higher
  // with a zero fraction, which adding the carry to the exponent field gives as well.
  const u128 biased = static_cast<u128>(8 - s - k + 112 + 16383);
  return (biased << 112) + kept - (static_cast<u128>(1) << 112);
}

// For one to three places, the ones level files are written with: the mantissa shifted to a set
// top bit, mn, times a reciprocal R = ceil(2^(128 + t) / 10^k) of exactly 128 bits, t being
// floor(log2(10^k)). The product P has its top bit at 190 or 191 and exceeds
// X = mn x 2^(128 + t) / 10^k, the exact quotient so scaled, by less than mn, below 2^64. Every
// bit the result takes, the rounding bit included, is bit 77 or above, so P gives X's bits there
// unless X mod 2^77 lies within 2^64 below a multiple of 2^77; that is ruled out below for every
// mantissa. Nor is any quotient a tie: it is exact only when 5^k divides mn, and then X has no
// bit below bit 128.
constexpr int kMaxShortPlaces = 3;
struct ShortDivisor {
  uint64_t low;   // R's two words
  uint64_t high;
  uint64_t exponent;  // the result's top word for mn = 2^63 before the kept bits are added
};
constexpr int floorLog2(uint64_t value) {
  int t = 0;
  while ((value >> (t + 1)) != 0) ++t;
  return t;
}
constexpr std::array<ShortDivisor, kMaxShortPlaces + 1> makeShortDivisors() {
  std::array<ShortDivisor, kMaxShortPlaces + 1> divisors{};
  for (int k = 1; k <= kMaxShortPlaces; ++k) {
    const uint64_t power = static_cast<uint64_t>(kU128Powers.ten[k]);
    const int t = floorLog2(power);
    // Long division of 2^(128 + t), limb by limb; its top limb 2^t is below the power.
    u128 rest = uint64_t{1} << t;
    uint64_t limbs[2] = {0, 0};
    for (int i = 1; i >= 0; --i) {
      limbs[i] = static_cast<uint64_t>((rest << 64) / power);
      rest = (rest << 64) % power;
    }
    const u128 reciprocal = (static_cast<u128>(limbs[1]) << 64 | limbs[0]) + (rest != 0 ? 1 : 0);
    // With P's top bit at 190, the quotient is 2^(62 - t) times its kept 113 bits over 2^112;
    // one is taken off the biased exponent for the kept bits' own top bit.
    divisors[k] = ShortDivisor{static_cast<uint64_t>(reciprocal),
                               static_cast<uint64_t>(reciprocal >> 64),
                               static_cast<uint64_t>(62 - t + 16383 - 1) << 48};
  }
  return divisors;
}
constexpr auto kShortDivisors = makeShortDivisors();

// With mn = a x 5^k + j, X mod 2^77 is that of j x 2^s / 5^k, s = 128 + t - k, so only 5^k
// values of j need looking at.
constexpr bool shortDivisionIsExact(int k) {
  const uint64_t five = static_cast<uint64_t>(kFivePowers.five[k]);
  const int s = 128 + floorLog2(static_cast<uint64_t>(kU128Powers.ten[k])) - k;
  const u128 modulus = static_cast<u128>(five) << 77;  // below 2^84
  u128 power = 1;  // 2^s mod modulus
  for (int i = 0; i < s; ++i) power = (power << 1) % modulus;
  const u128 bound = ((static_cast<u128>(1) << 77) - (static_cast<u128>(1) << 64)) * five;
  for (uint64_t j = 0; j < five; ++j) {
    if (j * power % modulus >= bound) return false;
  }
  return true;
}
static_assert(shortDivisionIsExact(1) && shortDivisionIsExact(2) && shortDivisionIsExact(3));

// m / 10^k for m other than 0 and 1 <= k <= 3, rounded to binary128, as bits.
[[gnu::always_inline]] inline u128 overShortPowerOfTenBits(uint64_t m, int k) {
  const ShortDivisor& divisor = kShortDivisors[k];
  const int zeros = __builtin_clzll(m);
  const uint64_t mn = m << zeros;
  const u128 low_product = static_cast<u128>(mn) * divisor.low;
  const u128 top = static_cast<u128>(mn) * divisor.high + (low_product >> 64);  // P / 2^64
  uint64_t high = static_cast<uint64_t>(top >> 64);
  uint64_t low = static_cast<uint64_t>(top);
  // Keep 113 bits from P's top bit, `lead` above bit 190, adding half of the last one kept. The
  // sum stays below 2^128: X is below 0.8 x 2^192.
  const uint64_t lead = high >> 63;
  const uint64_t half = (lead + 1) << 13;
  low += half;
  high += low < half ? 1 : 0;
  const int down = 14 + static_cast<int>(lead);
  const uint64_t kept_low = low >> down | high << (64 - down);
  // A carry out of 113 bits moves into the exponent field, as it must.
  const uint64_t kept_high =
      (high >> down) + divisor.exponent + ((lead - static_cast<uint64_t>(zeros)) << 48);
  return static_cast<u128>(kept_high) << 64 | kept_low;
}

// Out of line, so that the short path keeps its few registers to itself.
[[gnu::noinline]] u128 overLargerPowerOfTenBits(uint64_t m, int k) {
  return overPowerOfTenBits(m, k);
}

[[gnu::always_inline]] inline u128 fractionBits(uint64_t m, int k) {
  if (k <= kMaxShortPlaces) return overShortPowerOfTenBits(m, k);
  return overLargerPowerOfTenBits(m, k);
}

[[gnu::always_inline]] inline __float128 overPowerOfTen(uint64_t m, int k) {
  return binary128FromBits(fractionBits(m, k));
}

// The usual shape, digits with at most one point and at most 19 digits in all, no separators and
// a short exponent, read in one tight pass and converted by the quick path. False leaves the
// token to the general reading, which gives the same value.
bool readShortDecimal(const char* bytes, size_t length, __float128* result) {
  uint64_t value = 0;
  int digits = 0;
  int fraction_digits = 0;
  size_t i = 0;
  for (; i < length; ++i) {
    const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) - '0';
    if (digit > 9) break;
    value = value * 10 + digit;
    ++digits;
  }
  if (i < length && bytes[i] == '.') {
    for (++i; i < length; ++i) {
      const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) - '0';
      if (digit > 9) break;
      value = value * 10 + digit;
      ++digits;
      ++fraction_digits;
    }
  }
  if (digits > static_cast<int>(kNarrowDigits)) return false;  // value may have wrapped
  int power = -fraction_digits;
  if (i < length) {
    if (bytes[i] != 'e' && bytes[i] != 'E') return false;
    bool negative = false;
    if (++i < length && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
    int exponent = 0;
    for (int exponent_digits = 0; i < length; ++i) {
      const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(bytes[i])) - '0';
      if (digit > 9 || ++exponent_digits > 4) return false;
      exponent = exponent * 10 + static_cast<int>(digit);
    }
    power += negative ? -exponent : exponent;
  }
  if (value == 0) {
    *result = 0;
    return true;
  }
  if (power >= 0 && power <= kMaxExactPower) {
    *result = timesPowerOfTen(value, power);
    return true;
  }
  if (power < 0 && power >= -kMaxReciprocalPower) {
    *result = overPowerOfTen(value, -power);
    return true;
  }
  return false;
}

// Far beyond any exponent that the mantissa's length could cancel, so saturating here keeps
// every result exact while the arithmetic stays in 64 bits.
constexpr int64_t kExponentCap = int64_t{1} << 48;

// exponent <- ('+' / '-')? digit ('_'? digit)*
int64_t readExponent(const char* bytes, size_t length, size_t i) {
  bool negative = false;
  if (i < length && (bytes[i] == '+' || bytes[i] == '-')) {
    negative = bytes[i] == '-';
    ++i;
  }
  int64_t exponent = 0;
  for (; i < length; ++i) {
    const char c = bytes[i];
    if (c < '0' || c > '9') continue;  // separators
    if (exponent < kExponentCap) exponent = exponent * 10 + (c - '0');
  }
  return negative ? -exponent : exponent;
}

// decimal <- digit+ ('.' digit*)? (('e' / 'E') exponent)?, with '_' between digits
[[gnu::noinline]] __float128 parseDecimal(const char* bytes, size_t length) {
  uint64_t integer_digits = 0;  // before the point, leading zeros included
  uint64_t leading_zeros = 0;   // before the first non-zero digit, on both sides of the point
  uint64_t count = 0;           // significant digits up to the last non-zero one
  uint64_t pending_zeros = 0;   // zeros since the last non-zero digit
  uint64_t narrow = 0;          // the significant digits while there are at most 19
  u128 quick = 0;               // the same from 20 to 38 digits
  bool point = false;
  bool nonzero = false;
  size_t first = 0;
  size_t last = 0;
  size_t i = 0;
  for (; i < length; ++i) {
    const char c = bytes[i];
    if (c == 'e' || c == 'E') break;
    if (c == '.') {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') continue;  // separators
    const unsigned digit = static_cast<unsigned>(c - '0');
    if (!point) ++integer_digits;
    if (!nonzero) {
      if (digit == 0) {
        ++leading_zeros;
        continue;
      }
      nonzero = true;
      first = i;
    }
    if (digit == 0) {
      ++pending_zeros;
      continue;
    }
    count += pending_zeros + 1;
    if (count <= kNarrowDigits) {
      narrow = narrow * static_cast<uint64_t>(kU128Powers.ten[pending_zeros + 1]) + digit;
    } else if (count <= kMaxQuickDigits) {
      if (count - pending_zeros - 1 <= kNarrowDigits) quick = narrow;  // first digit beyond
      quick = quick * kU128Powers.ten[pending_zeros + 1] + digit;
    }
    pending_zeros = 0;
    last = i;
  }
  if (!nonzero) return 0;
  if (count <= kNarrowDigits) quick = narrow;

  const int64_t exponent = i < length ? readExponent(bytes, length, i + 1) : 0;
  // The value is 0.d1d2...dn x 10^point_position.
  const int64_t point_position =
      static_cast<int64_t>(integer_digits) - static_cast<int64_t>(leading_zeros) + exponent;
  const int64_t power = point_position - static_cast<int64_t>(count);

  // One exact operand times or over one exact power of ten: a single rounding. Products are
  // formed exactly in integers; quotients too while the integers stay small, else by binary128
  // division.
  if (count <= kMaxQuickDigits && quick <= kTwoTo113) {
    if (power >= 0 && power <= kMaxExactPower)
      return timesPowerOfTen(quick, static_cast<int>(power));
    if (power < 0 && power >= -kMaxExactPower) {
      if ((quick >> 64) == 0 && power >= -kMaxReciprocalPower) {
        return overPowerOfTen(static_cast<uint64_t>(quick), static_cast<int>(-power));
      }
      return static_cast<__float128>(quick) / kFloat128Powers.ten[-power];
    }
    if (power > kMaxExactPower && power <= kMaxExtendedPower &&
        quick <= kQuickLimits.limit[power - kMaxExactPower]) {
      return timesPowerOfTen(quick * kU128Powers.ten[power - kMaxExactPower], kMaxExactPower);
    }
  }
  return decimalToBinary128(bytes + first, last + 1 - first, count, point_position);
}

constexpr int kHexDigitsKept = 32;  // 128 bits

// hex <- '0x' hexdigit* ('.' hexdigit*)? (('p' / 'P') exponent)?, with '_' between digits
[[gnu::noinline]] __float128 parseHex(const char* bytes, size_t length) {
  uint64_t integer_digits = 0;
  uint64_t leading_zeros = 0;
  int kept = 0;
  u128 m = 0;
  bool point = false;
  bool nonzero = false;
  bool inexact = false;  // a non-zero digit beyond the 32 kept
  size_t i = 2;
  for (; i < length; ++i) {
    const char c = bytes[i];
    if (c == 'p' || c == 'P') break;
    if (c == '.') {
      point = true;
      continue;
    }
    const int digit = hexDigitValue(c);
    if (digit < 0) continue;  // separators
    if (!point) ++integer_digits;
    if (!nonzero) {
      if (digit == 0) {
        ++leading_zeros;
        continue;
      }
      nonzero = true;
    }
    if (kept < kHexDigitsKept) {
      m = (m << 4) | static_cast<unsigned>(digit);
      ++kept;
    } else if (digit != 0) {
      inexact = true;
    }
  }
  if (!nonzero) return 0;

  const int64_t exponent = i < length ? readExponent(bytes, length, i + 1) : 0;
  const int64_t hex_places =
      static_cast<int64_t>(integer_digits) - static_cast<int64_t>(leading_zeros) - kept;
  return roundToBinary128(m, 4 * hex_places + exponent, inexact);
}

}  // namespace

unsigned __int128 fractionToBinary128Bits(uint64_t mantissa, int places) {
  return fractionBits(mantissa, places);
}

bool decimalToBinary128Bits(uint64_t mantissa, int power, unsigned __int128* bits) {
  if (power >= 0 && power <= kMaxExactPower) {
    *bits = std::bit_cast<u128>(timesPowerOfTen(mantissa, power));
    return true;
  }
  if (power < 0 && power >= -kMaxReciprocalPower) {
    *bits = fractionBits(mantissa, -power);
    return true;
  }
  return false;
}

__float128 parseFloat128(const char* bytes, size_t length) {
  if (length >= 2 && bytes[0] == '0' && bytes[1] == 'x') return parseHex(bytes, length);
  __float128 value;
  if (readShortDecimal(bytes, length, &value)) return value;
  return parseDecimal(bytes, length);
}

}  // namespace tolvane
