// Number literals: one scan classifies a token and computes integers up to 64 bits; integers
// beyond that are read again into limbs (long decimal ones into decimal chunks) and rounded to
// f32 here. Floats are read again by float_literal.cpp.
#include "levels/number_literal.h"

#include <cstring>

#include "levels/big_decimal.h"

namespace tolvane {

namespace {

using u128 = unsigned __int128;

// The digit value of a letter or digit, 0-9 then 10-35 for a-z and A-Z; -1 for anything else.
int digitValue(char c) {
  // The result may exceed the base in use, so callers compare it with theirs: 'g' gives 16, which
  // lets 0x1g be reported as an invalid digit and not as an unexpected byte.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return -1;
}

// Hex exponents start with p because e is a hex digit there: 0x1e is the integer 30, while 1e is a
// decimal float still lacking its exponent digits.
bool isExponentLetter(char c, uint8_t base) {
  if (base == 10) return c == 'e' || c == 'E';
  if (base == 16) return c == 'p' || c == 'P';
  return false;  // in bases 2 and 8 these letters are (invalid) digits
}

const char* baseName(uint8_t base) {
  switch (base) {
    case 2:
      return "binary";
    case 8:
      return "octal";
    case 16:
      return "hex";
    default:
      return "decimal";
  }
}

// Indexed by NumberRejection; both come from the same macro list, so the order of entries cannot
// drift apart.
constexpr const char* kRejectionMessages[] = {
#define TOLVANE_NUMBER_REJECTION_MESSAGE(name, message) message,
    TOLVANE_NUMBER_REJECTIONS(TOLVANE_NUMBER_REJECTION_MESSAGE)
#undef TOLVANE_NUMBER_REJECTION_MESSAGE
};

NumberClass rejected(uint8_t base, NumberRejection why, char byte = 0, char before = 0) {
  return NumberClass{NumberKind::Rejected, base, why, byte, before, 0};
}

// Only the count shrinks, the limbs stay untouched; a magnitude of zero gives 0.
size_t trimmedCount(const uint64_t* limbs, size_t count) {
  while (count > 0 && limbs[count - 1] == 0) --count;
  return count;
}

constexpr uint64_t kChunkScale = 10000000000000000000ull;  // 10^19, one decimal chunk
constexpr uint64_t kTwoTo128[3] = {0, 0, 1};

}  // namespace

// A single pass keeps its state in a few flags and returns at the first byte that breaks a rule,
// so the order of the tests decides which rejection a token gets.
NumberClass classifyNumber(const char* bytes, size_t length) {
  uint8_t base = 10;
  size_t start = 0;
  if (length == 0) return rejected(base, NumberRejection::NotANumberToken);
  // A leading 0 must be followed by a point, an exponent or a base prefix: 0.5 and 0e1 stay
  // decimal, 07 and 0_7 are rejected. A lone 0 skips this test.
  if (length >= 2 && bytes[0] == '0') {
    switch (bytes[1]) {
      case '.':
      case 'e':
      case 'E':
        break;
      case 'b':
        base = 2;
        break;
      case 'o':
        base = 8;
        break;
      case 'x':
        base = 16;
        break;
      case 'B':
      case 'O':
      case 'X':
        return rejected(base, NumberRejection::UppercasePrefix);
      default:
        return rejected(base, NumberRejection::LeadingZero);
    }
    if (base != 10) {
      start = 2;
      if (length == 2) return rejected(base, NumberRejection::DigitAfterPrefix);
    }
  }

  uint64_t value = 0;
  bool overflow = false;
  bool separator = false;  // the last byte was '_'
  bool point = false;
  bool exponent = false;
  bool is_float = false;
  bool mantissa_digit = false;  // a digit stands before any exponent letter
  char special = 0;             // the last byte, if it was '.', an exponent letter or a sign
  for (size_t i = start; i < length; ++i) {
    const char c = bytes[i];
    if (c == '+' || c == '-') {
      // A sign is valid only straight after an exponent letter. In 0x1e+5 the e is a digit and has
      // cleared `special`, so the sign is rejected as following 'e'.
      if (special == 'e' || special == 'E' || special == 'p' || special == 'P') {
        special = c;
        continue;
      }
      return rejected(base, NumberRejection::SignAfterDigit, c, i > 0 ? bytes[i - 1] : 0);
    }
    if (c == '.') {
      if (exponent) return rejected(base, NumberRejection::PointAfterExponent);
      if (base == 2 || base == 8) return rejected(base, NumberRejection::PointInIntegerBase);
      if (separator) return rejected(base, NumberRejection::DigitBeforePoint, c);
      if (point) return rejected(base, NumberRejection::NotANumberToken, c);
      point = true;
      is_float = true;
      special = c;
      continue;
    }
    // This must precede the digit test, where a decimal e would count as digit 14 and be rejected.
    if (isExponentLetter(c, base)) {
      if (base == 16 && !mantissa_digit) return rejected(base, NumberRejection::DigitAfterPrefix);
      if (exponent) return rejected(base, NumberRejection::DuplicateExponent);
      if (separator) return rejected(base, NumberRejection::DigitBeforeExponent);
      exponent = true;
      is_float = true;
      special = c;
      continue;
    }
    if (c == '_') {
      // Tokens never start with '_'; treating the first byte like the prefix keeps that true.
      if (i == start || special != 0) return rejected(base, NumberRejection::DigitBeforeSeparator);
      if (separator) return rejected(base, NumberRejection::RepeatedSeparator);
      separator = true;
      continue;
    }
    const int digit = digitValue(c);
    if (digit < 0) return rejected(base, NumberRejection::NotANumberToken, c);
    if (digit >= base) return rejected(base, NumberRejection::InvalidDigit, c);
    // Exponent digits are decimal even in hex: 0x1pA passes the base test above, since 10 is below
    // 16, and is rejected here.
    if (exponent && digit >= 10) return rejected(base, NumberRejection::InvalidExponentDigit, c);
    separator = false;
    special = 0;
    if (!exponent) mantissa_digit = true;
    if (!is_float) {
      // Wrapping on is fine: an overflowed value is read again from the text.
      overflow |= __builtin_mul_overflow(value, uint64_t{base}, &value);
      // Both steps can overflow: for 18446744073709551616 the product 18446744073709551610 still
      // fits and only adding the 6 passes 2^64.
      overflow |= __builtin_add_overflow(value, static_cast<uint64_t>(digit), &value);
    }
  }

  if (separator) return rejected(base, NumberRejection::TrailingSeparator);
  // Any digit clears `special`, so it is still set only for tokens that end in a point, exponent
  // letter or sign, such as 1e+.
  if (special != 0) {
    return rejected(base, NumberRejection::DigitAfterEnd, length >= 2 ? bytes[length - 2] : 0);
  }
  // Float is tested before overflow because the digits before a point or exponent may exceed 64
  // bits in a valid float.
  if (is_float) return NumberClass{NumberKind::Float, base, NumberRejection::None, 0, 0, 0};
  if (overflow) return NumberClass{NumberKind::BigInteger, base, NumberRejection::None, 0, 0, 0};
  return NumberClass{NumberKind::Integer, base, NumberRejection::None, 0, 0, value};
}

// Expands the message byte by byte straight into the buffer; when a write fails, what was written
// before it is not taken back.
bool writeNumberRejection(TextBuffer& out, const NumberClass& number, const char* bytes,
                          size_t length) {
  const char* message = kRejectionMessages[static_cast<uint8_t>(number.rejection)];
  for (const char* c = message; *c != 0; ++c) {
    bool ok;
    if (c[0] != '%' || c[1] == 0) {
      ok = out.write(c, 1);
    } else {
      switch (*++c) {
        case 'b':
          ok = out.write(&number.byte, 1);
          break;
        case 'p':
          ok = out.write(&number.before, 1);
          break;
        case 'n':
          ok = out.write(baseName(number.base));
          break;
        case 't':
          ok = out.write(bytes, length);
          break;
        default:
          ok = out.write(c - 1, 2);
          break;
      }
    }
    if (!ok) return false;
  }
  return true;
}

const char* numberRejectionNote(const NumberClass& number, const char* bytes, size_t length) {
  if (number.rejection != NumberRejection::LeadingZero) return nullptr;
  if (std::memchr(bytes, '.', length) != nullptr) return nullptr;
  return "use '0o' prefix for octal literals";
}

// The length counts prefix and separators too, so the bound may be generous but never short; the
// added one covers a partly filled limb. Twenty decimal digits give 20 / 19 + 1 = 2.
size_t bigIntegerLimbBound(size_t length, uint8_t base) {
  // Digits per 64-bit limb that can never overflow it: 10^19, 8^21 and 16^16 fit.
  switch (base) {
    case 2:
      return length / 64 + 1;
    case 8:
      return length / 21 + 1;
    case 10:
      return length / 19 + 1;
    default:
      return length / 16 + 1;
  }
}

size_t readBigInteger(const char* bytes, size_t length, uint8_t base, uint64_t* limbs) {
  const size_t bound = bigIntegerLimbBound(length, base);
  if (base == 10) {
    size_t count = 0;
    uint64_t chunk = 0;
    uint64_t scale = 1;
    for (size_t i = 0; i < length; ++i) {
      const char c = bytes[i];
      if (c < '0' || c > '9') continue;  // separators
      chunk = chunk * 10 + static_cast<uint64_t>(c - '0');
      scale *= 10;
      if (scale == kChunkScale) {
        count = multiplyAddLimbs(limbs, count, scale, chunk);
        chunk = 0;
        scale = 1;
      }
    }
    if (scale != 1) count = multiplyAddLimbs(limbs, count, scale, chunk);
    return trimmedCount(limbs, count);
  }

  // A power-of-two base packs its digits' bits from the last digit up, without arithmetic.
  const unsigned digit_bits = base == 2 ? 1 : base == 8 ? 3 : 4;
  std::memset(limbs, 0, bound * sizeof(uint64_t));
  uint64_t position = 0;
  for (size_t i = length; i-- > 2;) {
    const int digit = digitValue(bytes[i]);
    if (digit < 0 || digit >= base) continue;  // separators
    const size_t limb = static_cast<size_t>(position / 64);
    const unsigned offset = static_cast<unsigned>(position % 64);
    limbs[limb] |= static_cast<uint64_t>(digit) << offset;
    if (offset + digit_bits > 64 && limb + 1 < bound) {
      limbs[limb + 1] |= static_cast<uint64_t>(digit) >> (64 - offset);
    }
    position += digit_bits;
  }
  return trimmedCount(limbs, bound);
}

bool holdsDecimalChunks(size_t length, uint8_t base) {
  // Up to 64 chunks the binary conversion costs about a microsecond; the token then has at least
  // 609 digits, since separators stand only between two digits.
  constexpr size_t kMaxBinaryBytes = 64 * 19;
  return base == 10 && length > kMaxBinaryBytes;
}

size_t readDecimalChunks(const char* bytes, size_t length, uint64_t* chunks) {
  // From the last digit up, so that every chunk is complete but the most significant one.
  size_t count = 0;
  uint64_t chunk = 0;
  unsigned place = 0;
  for (size_t i = length; i-- > 0;) {
    const char c = bytes[i];
    if (c < '0' || c > '9') continue;  // separators
    chunk += static_cast<uint64_t>(c - '0') * kPowersOfTen[place];
    if (++place == 19) {
      chunks[count++] = chunk;
      chunk = 0;
      place = 0;
    }
  }
  if (place != 0) chunks[count++] = chunk;
  return trimmedCount(chunks, count);
}

float decimalChunksToF32(bool negative, const uint64_t* chunks, size_t count) {
  count = trimmedCount(chunks, count);
  // Four chunks or more make at least 10^57, beyond 2^128: infinity, as bigIntToF32 gives it.
  if (count > 3) return bigIntToF32(negative, kTwoTo128, 3);
  uint64_t limbs[3];  // below 10^57 < 2^190
  size_t n = 0;
  for (size_t i = count; i-- > 0;) n = multiplyAddLimbs(limbs, n, kChunkScale, chunks[i]);
  return bigIntToF32(negative, limbs, n);
}

float bigIntToF32(bool negative, const uint64_t* limbs, size_t count) {
  const uint32_t sign = negative ? 0x80000000u : 0;
  // The top limb must be nonzero for the bit count below, because __builtin_clzll is undefined for
  // zero.
  count = trimmedCount(limbs, count);
  float result;
  if (count == 0) {
    std::memcpy(&result, &sign, sizeof result);
    return result;
  }
  const uint64_t bits =
      (count - 1) * 64 + static_cast<uint64_t>(64 - __builtin_clzll(limbs[count - 1]));
  uint64_t exponent = bits - 1;
  uint32_t significand;
  // Up to 24 bits are exact: the leading bit moves to bit 23, so 5, three bits long, is shifted
  // left by 21.
  if (bits <= 24) {
    significand = static_cast<uint32_t>(limbs[0] << (24 - bits));
  } else {
    // The 25 bits from the top: the significand and the rounding bit below it.
    const uint64_t low = bits - 25;
    const size_t limb = static_cast<size_t>(low / 64);
    const unsigned offset = static_cast<unsigned>(low % 64);
    uint64_t window = limbs[limb] >> offset;
    // The offset test also avoids a shift by 64, which is undefined.
    if (offset != 0 && limb + 1 < count) window |= limbs[limb + 1] << (64 - offset);
    window &= (uint64_t{1} << 25) - 1;
    // Records whether any bit under the rounding bit is set, which tells an exact tie from a value
    // above it.
    bool below = offset != 0 && (limbs[limb] << (64 - offset)) != 0;
    for (size_t i = 0; i < limb && !below; ++i) below = limbs[i] != 0;

    significand = static_cast<uint32_t>(window >> 1);
    // 16777217 is a tie: the significand goes up to 2^23 + 1 and back to the even 2^23, giving
    // 16777216. 16777219 is a tie too, but its raised significand is already even, giving
    // 16777220.
    if ((window & 1) != 0) {
      ++significand;
      if (!below) significand &= ~1u;  // an exact tie goes to the even significand
    }
    // Rounding up can carry into a 25th bit: 33554431 becomes 2^25. This has to precede the range
    // test below, since the raised exponent may reach 128 and mean infinity.
    if (significand == (1u << 24)) {
      significand = 1u << 23;
      ++exponent;
    }
  }
  uint32_t bits32 = sign | 0x7F800000u;
  if (exponent < 128) {
    // The exponent is biased by 127 and the leading bit is implied, so it is masked off: 5 has
    // exponent 2 and becomes 0x40A00000.
    bits32 = sign | static_cast<uint32_t>(exponent + 127) << 23 | (significand & 0x7FFFFFu);
  }
  std::memcpy(&result, &bits32, sizeof result);
  return result;
}

}  // namespace tolvane
