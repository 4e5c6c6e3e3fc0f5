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

namespace fuzz {

using u128 = unsigned __int128;

// A non-negative integer in base 10^9 limbs, least significant first: enough to write exact
// binary values in decimal and to compare two numbers.
class Decimal {
 public:
  explicit Decimal(u128 value) {
    do {
      limbs_.push_back(static_cast<uint32_t>(value % kBase));
      value /= kBase;
    } while (value != 0);
  }
  // From decimal digits, most significant first.
  explicit Decimal(const std::string& digits) {
    for (size_t end = digits.size(); end > 0;) {
      size_t start = end < 9 ? 0 : end - 9;
      uint32_t limb = 0;
      for (size_t i = start; i < end; ++i)
        limb = limb * 10 + static_cast<uint32_t>(digits[i] - '0');
      limbs_.push_back(limb);
      end = start;
    }
    if (limbs_.empty()) limbs_.push_back(0);
    trim();
  }
  int compare(const Decimal& other) const {
    if (limbs_.size() != other.limbs_.size()) return limbs_.size() < other.limbs_.size() ? -1 : 1;
    for (size_t i = limbs_.size(); i-- > 0;) {
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
    }
    return 0;
  }
  void multiply(uint32_t factor) {  // below 2^31, so that each product fits 64 bits
    uint64_t carry = 0;
    for (uint32_t& limb : limbs_) {
      uint64_t product = uint64_t{limb} * factor + carry;
      limb = static_cast<uint32_t>(product % kBase);
      carry = product / kBase;
    }
    for (; carry != 0; carry /= kBase) limbs_.push_back(static_cast<uint32_t>(carry % kBase));
    trim();
  }
  void multiplyByPowerOfTwo(int64_t k) {
    for (; k >= 30; k -= 30) multiply(uint32_t{1} << 30);
    if (k > 0) multiply(uint32_t{1} << k);
  }
  void multiplyByPowerOfFive(int64_t k) {
    for (; k >= 13; k -= 13) multiply(1220703125u);
    uint32_t rest = 1;
    for (; k > 0; --k) rest *= 5;
    multiply(rest);
  }
  std::string digits() const {
    std::string text = std::to_string(limbs_.back());
    for (size_t i = limbs_.size() - 1; i-- > 0;) {
      std::string part = std::to_string(limbs_[i]);
      text.append(9 - part.size(), '0');
      text += part;
    }
    return text;
  }

 private:
  void trim() {
    while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
  }
  static constexpr uint32_t kBase = 1000000000u;
  std::vector<uint32_t> limbs_;
};

// m x 2^k written as decimal digits D and a power p, the value being D x 10^p.
struct DecimalValue {
  std::string digits;
  int64_t power;
};
inline DecimalValue exactDecimal(u128 m, int64_t k) {
  Decimal value(m);
  if (k >= 0) {
    value.multiplyByPowerOfTwo(k);
    return {value.digits(), 0};
  }
  value.multiplyByPowerOfFive(-k);  // m / 2^j = m x 5^j / 10^j
  return {value.digits(), k};
}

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

// A decimal float literal without separators against the midpoint between the positive finite
// binary128 value `low` and its successor, exactly: -1 below, 0 at, 1 above.
inline int compareWithMidpoint(const std::string& plain, u128 low) {
  std::string digits;
  int64_t fraction_digits = 0;
  bool point = false;
  size_t i = 0;
  for (; i < plain.size() && plain[i] != 'e' && plain[i] != 'E'; ++i) {
    if (plain[i] == '.') {
      point = true;
    } else {
      digits += plain[i];
      fraction_digits += point ? 1 : 0;
    }
  }
  int64_t power = (i < plain.size() ? std::stoll(plain.substr(i + 1)) : 0) - fraction_digits;
  unsigned biased = static_cast<unsigned>(low >> 112) & 0x7FFF;
  u128 fraction = low & ((u128{1} << 112) - 1);
  u128 significand = biased == 0 ? fraction : fraction | (u128{1} << 112);
  int64_t exp2 = biased == 0 ? -16494 : static_cast<int64_t>(biased) - 16383 - 112;
  // digits x 10^power against (2 significand + 1) x 2^(exp2 - 1)
  Decimal left(digits);
  Decimal right(2 * significand + 1);
  if (power >= 0) {
    left.multiplyByPowerOfFive(power);
  } else {
    right.multiplyByPowerOfFive(-power);
  }
  int64_t twos = power - (exp2 - 1);
  if (twos >= 0) {
    left.multiplyByPowerOfTwo(twos);
  } else {
    right.multiplyByPowerOfTwo(-twos);
  }
  return left.compare(right);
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
