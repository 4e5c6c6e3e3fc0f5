// Decimal digits of an unsigned number, for the texts the game builds (level numbers, indices):
// digits only, no sign, no leading zeros, no separators.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvane {

// 20 digits hold every uint64_t.
struct DecimalDigits {
  char digits[20];
  uint8_t start;

  std::string_view text() const { return std::string_view(digits + start, sizeof digits - start); }
};

inline DecimalDigits decimalDigits(uint64_t value) {
  DecimalDigits out;
  out.start = sizeof out.digits;
  do {
    out.digits[--out.start] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return out;
}

}  // namespace tolvane
