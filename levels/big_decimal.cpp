// Exact decimal-to-binary128 conversion over fixed limb arrays. The digits become one big integer
// D; the value D x 10^p is then D x 5^p x 2^p for p >= 0, or the quotient D / 5^-p scaled by
// 2^p, computed to 121 bits with a remainder flag, for p < 0. Either way one rounding follows.
#include "levels/big_decimal.h"

namespace tolvane {

namespace {

using u128 = unsigned __int128;

// Bits of a number below 10^digits, and of 5^power: log2(10) < 3.322 and log2(5) < 2.322.
constexpr uint64_t bitsBelowPowerOfTen(uint64_t digits) { return digits * 3322 / 1000 + 1; }
constexpr uint64_t bitsOfPowerOfFive(uint64_t power) { return power * 2322 / 1000 + 1; }
constexpr size_t limbsFor(uint64_t bits) { return static_cast<size_t>((bits + 63) / 64); }

constexpr uint64_t kMaxFivePower = kMaxDecimalDigits - kMinDecimalPoint;
// The quotient of the division case is taken to 121 bits: enough for a 113-bit significand, its
// rounding bit and room below, so that the remainder flag stays below the rounding bit.
constexpr uint64_t kQuotientBits = 121;
constexpr size_t kLimbs = 608;
static_assert(limbsFor(bitsBelowPowerOfTen(kMaxDecimalDigits)) + 1 <= kLimbs, "digits fit");
static_assert(limbsFor(bitsBelowPowerOfTen(kMaxDecimalPoint)) + 1 <= kLimbs, "products fit");
static_assert(limbsFor(bitsOfPowerOfFive(kMaxFivePower)) + 1 <= kLimbs, "powers of five fit");
// The dividend: the divisor's bits and the quotient's, shifted by up to 63 bits when normalised,
// and one more limb for the division itself.
static_assert(limbsFor(bitsOfPowerOfFive(kMaxFivePower) + kQuotientBits + 63) + 1 <= kLimbs,
              "dividends fit");

constexpr uint64_t powerOfFive(int k) {
  uint64_t power = 1;
  for (int i = 0; i < k; ++i) power *= 5;
  return power;
}
constexpr int kFivesPerLimb = 27;  // 5^27 is the largest power of five below 2^64

int bitLength64(uint64_t x) { return 64 - __builtin_clzll(x); }

size_t trimmed(const uint64_t* limbs, size_t count) {
  while (count > 0 && limbs[count - 1] == 0) --count;
  return count;
}

// For a trimmed, non-empty number.
uint64_t bitLength(const uint64_t* limbs, size_t count) {
  return (count - 1) * 64 + static_cast<uint64_t>(bitLength64(limbs[count - 1]));
}

size_t multiplyByPowerOfFive(uint64_t* limbs, size_t count, uint64_t power) {
  while (power > 0) {
    const int step = power < kFivesPerLimb ? static_cast<int>(power) : kFivesPerLimb;
    count = multiplyAddLimbs(limbs, count, powerOfFive(step), 0);
    power -= static_cast<uint64_t>(step);
  }
  return count;
}

// The first `count` digits of the text as one integer, 19 digits per step.
size_t readDigits(const char* text, size_t length, uint64_t count, uint64_t* limbs) {
  size_t n = 0;
  uint64_t chunk = 0;
  int chunk_digits = 0;
  uint64_t read = 0;
  for (size_t i = 0; i < length && read < count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') continue;  // the point and the separators
    chunk = chunk * 10 + static_cast<uint64_t>(c - '0');
    ++read;
    if (++chunk_digits == 19) {
      n = multiplyAddLimbs(limbs, n, kPowersOfTen[19], chunk);
      chunk = 0;
      chunk_digits = 0;
    }
  }
  if (chunk_digits > 0) n = multiplyAddLimbs(limbs, n, kPowersOfTen[chunk_digits], chunk);
  return n;
}

size_t shiftLeft(uint64_t* limbs, size_t count, uint64_t bits) {
  const size_t whole = static_cast<size_t>(bits / 64);
  const unsigned part = static_cast<unsigned>(bits % 64);
  limbs[count + whole] = part == 0 ? 0 : limbs[count - 1] >> (64 - part);
  for (size_t i = count - 1; i > 0; --i) {
    limbs[i + whole] = (limbs[i] << part) | (part == 0 ? 0 : limbs[i - 1] >> (64 - part));
  }
  limbs[whole] = limbs[0] << part;
  for (size_t i = 0; i < whole; ++i) limbs[i] = 0;
  return trimmed(limbs, count + whole + 1);
}

// Drops the low `bits`; true when any of them was set.
bool shiftRightSticky(uint64_t* limbs, size_t& count, uint64_t bits) {
  const size_t whole = static_cast<size_t>(bits / 64);
  const unsigned part = static_cast<unsigned>(bits % 64);
  bool dropped = false;
  for (size_t i = 0; i < whole; ++i) dropped |= limbs[i] != 0;
  if (part != 0) dropped |= (limbs[whole] << (64 - part)) != 0;
  const size_t kept = count - whole;
  for (size_t i = 0; i < kept; ++i) {
    const uint64_t above =
        (part != 0 && i + whole + 1 < count) ? limbs[i + whole + 1] << (64 - part) : 0;
    limbs[i] = (limbs[i + whole] >> part) | above;
  }
  count = trimmed(limbs, kept);
  return dropped;
}

// The low 128 bits of a / b, and whether the division leaves a remainder. Long division with
// 64-bit digits, each quotient digit estimated from the top two digits and corrected at most
// twice (the divisor is normalised first). Both numbers are changed; `a` has room for na + 1
// limbs, nb >= 1, na >= nb, and the quotient has at most four limbs.
bool divideLimbs(uint64_t* a, size_t na, uint64_t* b, size_t nb, u128* quotient) {
  uint64_t q[4] = {0, 0, 0, 0};
  if (nb == 1) {
    u128 rest = 0;
    for (size_t j = na; j-- > 0;) {
      const u128 current = (rest << 64) | a[j];
      const u128 digit = current / b[0];
      rest = current - digit * b[0];
      if (j < 4) q[j] = static_cast<uint64_t>(digit);
    }
    *quotient = (static_cast<u128>(q[1]) << 64) | q[0];
    return rest != 0;
  }

  const unsigned shift = static_cast<unsigned>(__builtin_clzll(b[nb - 1]));
  if (shift != 0) {
    for (size_t i = nb - 1; i > 0; --i) b[i] = (b[i] << shift) | (b[i - 1] >> (64 - shift));
    b[0] <<= shift;
    a[na] = a[na - 1] >> (64 - shift);
    for (size_t i = na - 1; i > 0; --i) a[i] = (a[i] << shift) | (a[i - 1] >> (64 - shift));
    a[0] <<= shift;
  } else {
    a[na] = 0;
  }

  const uint64_t top = b[nb - 1];
  const uint64_t next = b[nb - 2];
  for (size_t j = na - nb + 1; j-- > 0;) {
    const u128 head = (static_cast<u128>(a[j + nb]) << 64) | a[j + nb - 1];
    u128 digit = head / top;
    u128 rest = head - digit * top;
    while ((digit >> 64) != 0 || digit * next > ((rest << 64) | a[j + nb - 2])) {
      --digit;
      rest += top;
      if ((rest >> 64) != 0) break;
    }

    uint64_t borrow = 0;
    uint64_t carry = 0;
    for (size_t i = 0; i < nb; ++i) {
      const u128 product = digit * b[i] + carry;
      carry = static_cast<uint64_t>(product >> 64);
      const uint64_t low = static_cast<uint64_t>(product);
      const uint64_t x = a[i + j];
      const uint64_t difference = x - low;
      const uint64_t borrow_out = x < low ? 1 : 0;
      a[i + j] = difference - borrow;
      borrow = borrow_out | (difference < borrow ? 1 : 0);
    }
    const u128 owed = static_cast<u128>(carry) + borrow;
    const bool negative = a[j + nb] < owed;
    a[j + nb] = static_cast<uint64_t>(a[j + nb] - owed);
    if (negative) {  // the estimate was one too large: add the divisor back
      --digit;
      uint64_t add_carry = 0;
      for (size_t i = 0; i < nb; ++i) {
        const u128 sum = static_cast<u128>(a[i + j]) + b[i] + add_carry;
        a[i + j] = static_cast<uint64_t>(sum);
        add_carry = static_cast<uint64_t>(sum >> 64);
      }
      a[j + nb] += add_carry;
    }
    if (j < 4) q[j] = static_cast<uint64_t>(digit);
  }

  *quotient = (static_cast<u128>(q[1]) << 64) | q[0];
  for (size_t i = 0; i < nb; ++i) {
    if (a[i] != 0) return true;
  }
  return false;
}

}  // namespace

__float128 roundLimbsToBinary128(const uint64_t* limbs, size_t count, int64_t exp2, bool inexact) {
  count = trimmed(limbs, count);
  const uint64_t bits = bitLength(limbs, count);
  if (bits <= 128) {
    const u128 m = count == 2 ? (static_cast<u128>(limbs[1]) << 64) | limbs[0] : limbs[0];
    return roundToBinary128(m, exp2, inexact);
  }
  const uint64_t shift = bits - 128;
  const size_t whole = static_cast<size_t>(shift / 64);
  const unsigned part = static_cast<unsigned>(shift % 64);
  for (size_t i = 0; i < whole; ++i) inexact |= limbs[i] != 0;
  if (part != 0) inexact |= (limbs[whole] << (64 - part)) != 0;
  const u128 low = (static_cast<u128>(limbs[whole + 1]) << 64) | limbs[whole];
  const uint64_t third = whole + 2 < count ? limbs[whole + 2] : 0;
  const u128 m = (low >> part) | (part == 0 ? 0 : static_cast<u128>(third) << (128 - part));
  return roundToBinary128(m, exp2 + static_cast<int64_t>(shift), inexact);
}

namespace {

__float128 fromBits(u128 bits) { return binary128FromBits(bits); }

constexpr int kSignificandBits = 113;
constexpr int64_t kExponentBias = 16383;
constexpr int64_t kMaxExponent = 16383;
constexpr int64_t kMinSubnormalExp2 = -16494;  // the exponent of the smallest subnormal's unit
constexpr u128 kInfinityBits = static_cast<u128>(0x7FFF) << 112;

}  // namespace

size_t multiplyAddLimbs(uint64_t* limbs, size_t count, uint64_t factor, uint64_t addend) {
  u128 carry = addend;
  for (size_t i = 0; i < count; ++i) {
    const u128 product = static_cast<u128>(limbs[i]) * factor + carry;
    limbs[i] = static_cast<uint64_t>(product);
    carry = product >> 64;
  }
  if (carry != 0) limbs[count++] = static_cast<uint64_t>(carry);
  return count;
}

__float128 roundToBinary128(u128 m, int64_t exp2, bool inexact) {
  const int bits = (m >> 64) != 0 ? 64 + bitLength64(static_cast<uint64_t>(m >> 64))
                                  : bitLength64(static_cast<uint64_t>(m));
  if (exp2 + bits - 1 > kMaxExponent) return fromBits(kInfinityBits);

  int64_t shift = bits - kSignificandBits;
  if (kMinSubnormalExp2 - exp2 > shift) shift = kMinSubnormalExp2 - exp2;
  if (shift > bits) return fromBits(0);  // below half the smallest subnormal

  u128 kept;
  if (shift <= 0) {
    kept = m << -shift;
  } else {
    bool half;
    bool rest;
    if (shift == 128) {
      kept = 0;
      half = (m >> 127) != 0;
      rest = (m << 1) != 0 || inexact;
    } else {
      kept = m >> shift;
      half = ((m >> (shift - 1)) & 1) != 0;
      rest = (m & ((static_cast<u128>(1) << (shift - 1)) - 1)) != 0 || inexact;
    }
    if (half && (rest || (kept & 1) != 0)) ++kept;
  }
  exp2 += shift;
  if ((kept >> kSignificandBits) != 0) {  // rounding carried into a new top bit
    kept >>= 1;
    ++exp2;
  }
  if (kept == 0) return fromBits(0);

  const u128 hidden = static_cast<u128>(1) << (kSignificandBits - 1);
  // Below the hidden bit the value is subnormal, and exp2 is then the smallest unit's exponent.
  const int64_t biased = (kept & hidden) != 0 ? exp2 + (kSignificandBits - 1) + kExponentBias : 0;
  if (biased >= 2 * kMaxExponent + 1) return fromBits(kInfinityBits);
  return fromBits((static_cast<u128>(biased) << 112) | (kept & (hidden - 1)));
}

__float128 decimalToBinary128(const char* digits, size_t length, uint64_t count, int64_t point) {
  if (count == 0 || point < kMinDecimalPoint) return fromBits(0);
  if (point > kMaxDecimalPoint) return fromBits(kInfinityBits);

  const uint64_t kept = count < kMaxDecimalDigits ? count : kMaxDecimalDigits;
  bool inexact = count > kept;
  const int64_t power = point - static_cast<int64_t>(kept);

  uint64_t a[kLimbs];
  size_t na = readDigits(digits, length, kept, a);
  if (power >= 0) {
    na = multiplyByPowerOfFive(a, na, static_cast<uint64_t>(power));
    return roundLimbsToBinary128(a, na, power, inexact);
  }

  const uint64_t fives = static_cast<uint64_t>(-power);
  uint64_t s[kLimbs];
  s[0] = 1;
  const size_t ns = multiplyByPowerOfFive(s, 1, fives);

  // Scale D so that D / 5^fives has exactly kQuotientBits or one more; dropping low bits of a
  // longer D changes neither the quotient's integer part nor whether anything is left over.
  const uint64_t bits_a = bitLength(a, na);
  const uint64_t target = bitLength(s, ns) + kQuotientBits;
  int64_t exp2 = power;
  if (bits_a < target) {
    na = shiftLeft(a, na, target - bits_a);
    exp2 -= static_cast<int64_t>(target - bits_a);
  } else if (bits_a > target) {
    inexact |= shiftRightSticky(a, na, bits_a - target);
    exp2 += static_cast<int64_t>(bits_a - target);
  }
  u128 quotient = 0;
  inexact |= divideLimbs(a, na, s, ns, &quotient);
  return roundToBinary128(quotient, exp2, inexact);
}

}  // namespace tolvane
