// Exact decimal arithmetic for the number tests: the value m x 2^k written out in decimal, and
// a decimal literal compared exactly with the midpoint between two neighbouring binary128
// values. Slow and plain on purpose: it shares nothing with the reader it referees.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::testing {

using u128 = unsigned __int128;

// A decimal integer in base 10^9 limbs, least significant first: just enough arithmetic to write
// exact binary128 values and midpoints in decimal, and to compare two such numbers.
class Decimal {
 public:
  explicit Decimal(u128 value) {
    do {
      limbs_.push_back(static_cast<uint32_t>(value % kBase));
      value /= kBase;
    } while (value != 0);
  }
  explicit Decimal(const std::string& digits) {
    for (size_t end = digits.size(); end > 0; end -= end < 9 ? end : 9) {
      const size_t start = end < 9 ? 0 : end - 9;
      limbs_.push_back(static_cast<uint32_t>(std::stoul(digits.substr(start, end - start))));
    }
    while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
  }
  int compare(const Decimal& other) const {
    if (limbs_.size() != other.limbs_.size()) return limbs_.size() < other.limbs_.size() ? -1 : 1;
    for (size_t i = limbs_.size(); i-- > 0;) {
      if (limbs_[i] != other.limbs_[i]) return limbs_[i] < other.limbs_[i] ? -1 : 1;
    }
    return 0;
  }
  void multiply(uint32_t factor) {  // factor below 2^31 keeps every product in 64 bits
    uint64_t carry = 0;
    for (uint32_t& limb : limbs_) {
      const uint64_t product = static_cast<uint64_t>(limb) * factor + carry;
      limb = static_cast<uint32_t>(product % kBase);
      carry = product / kBase;
    }
    while (carry != 0) {
      limbs_.push_back(static_cast<uint32_t>(carry % kBase));
      carry /= kBase;
    }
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
    std::string text(limbs_.size() * 9, '0');
    size_t end = text.size();
    for (uint32_t limb : limbs_) {
      for (size_t i = 0; i < 9; ++i, limb /= 10) text[--end] = static_cast<char>('0' + limb % 10);
    }
    return text.substr(text.find_first_not_of('0'));
  }

 private:
  static constexpr uint32_t kBase = 1000000000u;
  std::vector<uint32_t> limbs_;
};

// The exact value m x 2^k as a decimal digit string D and power p, value D x 10^p.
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

// The referee when the oracle and the reader disagree by one unit: compares a decimal literal
// (without separators) exactly with the midpoint between the binary128 value `low` and its
// successor, in integers: -1 below, 0 at, 1 above.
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
  const int64_t power = (i < plain.size() ? std::stoll(plain.substr(i + 1)) : 0) - fraction_digits;
  const unsigned biased = static_cast<unsigned>(low >> 112) & 0x7FFF;
  const u128 fraction = low & ((static_cast<u128>(1) << 112) - 1);
  const u128 significand = biased == 0 ? fraction : fraction | (static_cast<u128>(1) << 112);
  const int64_t exp2 = biased == 0 ? -16494 : static_cast<int64_t>(biased) - 16383 - 112;
  // digits x 10^power against (2 significand + 1) x 2^(exp2 - 1)
  Decimal left(digits);
  Decimal right(2 * significand + 1);
  if (power >= 0) {
    left.multiplyByPowerOfFive(power);
  } else {
    right.multiplyByPowerOfFive(-power);
  }
  const int64_t twos = power - (exp2 - 1);
  if (twos >= 0) {
    left.multiplyByPowerOfTwo(twos);
  } else {
    right.multiplyByPowerOfTwo(-twos);
  }
  return left.compare(right);
}

}  // namespace tolvane::testing
