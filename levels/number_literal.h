// Number literals of the level notation: which number tokens are valid, and their exact values.
// Classification needs no memory; integers beyond 64 bits are read again from the token into
// limbs the caller provides (long decimal ones in decimal chunks), and float literals become the
// nearest binary128 value.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/text_buffer.h"

namespace tolvane {

enum class NumberKind : uint8_t { Integer, BigInteger, Float, Rejected };

// Why a token is no number, with its message: %b is NumberClass::byte, %p ::before, %n the
// base's name and %t the token's text.
#define TOLVANE_NUMBER_REJECTIONS(X)                                  \
  X(None, "")                                                         \
  X(UppercasePrefix, "base prefix must be lowercase")                 \
  X(LeadingZero, "number '%t' has leading zero")                      \
  X(DigitAfterPrefix, "expected a digit after base prefix")           \
  X(SignAfterDigit, "sign '%b' cannot follow digit '%p' in hex base") \
  X(PointAfterExponent, "unexpected period after exponent")           \
  X(PointInIntegerBase, "invalid base for float literal")             \
  X(DigitBeforePoint, "expected digit before '%b'")                   \
  X(DuplicateExponent, "duplicate exponent")                          \
  X(DigitBeforeExponent, "expected digit before exponent")            \
  X(DigitBeforeSeparator, "expected digit before digit separator")    \
  X(RepeatedSeparator, "repeated digit separator")                    \
  X(InvalidDigit, "invalid digit '%b' for %n base")                   \
  X(InvalidExponentDigit, "invalid digit '%b' in exponent")           \
  X(TrailingSeparator, "trailing digit separator")                    \
  X(DigitAfterEnd, "expected digit after '%b'")                       \
  /* a second point, or a byte that number tokens never hold */       \
  X(NotANumberToken, "unexpected byte '%b' in number")

enum class NumberRejection : uint8_t {
#define TOLVANE_NUMBER_REJECTION_ENUMERATOR(name, message) name,
  TOLVANE_NUMBER_REJECTIONS(TOLVANE_NUMBER_REJECTION_ENUMERATOR)
#undef TOLVANE_NUMBER_REJECTION_ENUMERATOR
};

struct NumberClass {
  NumberKind kind;
  uint8_t base;               // 2, 8, 10 or 16
  NumberRejection rejection;  // None unless kind is Rejected
  char byte;                  // the sign, point, digit or last byte a rejection names
  char before;                // the digit a misplaced sign follows
  uint64_t value;             // the value of an Integer
};

NumberClass classifyNumber(const char* bytes, size_t length);

// The message of a rejected token, as "invalid digit 'g' for hex base". False when the buffer
// cannot grow.
bool writeNumberRejection(TextBuffer& out, const NumberClass& number, const char* bytes,
                          size_t length);
// The note that goes with a rejection, or null.
const char* numberRejectionNote(const NumberClass& number, const char* bytes, size_t length);

// The nearest binary128 value (ties to even) of a token that classifyNumber calls a Float.
// Never negative; the caller flips the sign bit for a negative literal.
__float128 parseFloat128(const char* bytes, size_t length);

// The bits of mantissa / 10^places rounded to the nearest binary128, for a mantissa other than 0
// and 1 to 27 places: what parseFloat128 gives for the digits of such a fraction, without reading
// them again. Bits, not a __float128, since the caller goes on with integer operations.
unsigned __int128 fractionToBinary128Bits(uint64_t mantissa, int places);
// The bits of mantissa x 10^power rounded to the nearest binary128, for a mantissa other than 0,
// when one exact operation gives them (power from -27 to 48); false otherwise.
bool decimalToBinary128Bits(uint64_t mantissa, int power, unsigned __int128* bits);

// The f32 bits of the binary128 value with these two words, nearest, ties to even, with integer
// operations alone, when its exponent is within f32's normal range (-126 to 127): the f32 is
// then normal, or infinite from the top binade on. False for any other exponent. Shifted left by
// one the top word loses the sign and keeps the exponent and 48 fraction bits: the f32's 23, the
// round bit and part of the rest. The low word only tells a tie from a value above it, so it is
// folded into the lowest bit. A carry out of the fraction moves the exponent up.
[[gnu::always_inline]] inline bool binary128ToNormalF32Bits(uint64_t high, uint64_t low,
                                                            uint32_t* bits) {
  const uint64_t magnitude = high << 1 | static_cast<uint64_t>(low != 0);
  if (static_cast<uint32_t>(magnitude >> 49) - (16383 - 126) >= 254) return false;
  const uint64_t rounded = magnitude + 0x1FFFFFF + (magnitude >> 26 & 1);
  // Only the f32's exponent and fraction are left in the low 31 bits after the rebias.
  const uint32_t unsigned_bits =
      static_cast<uint32_t>(rounded >> 26) - static_cast<uint32_t>(uint64_t{16383 - 127} << 23);
  *bits = static_cast<uint32_t>(high >> 32 & 0x80000000u) | unsigned_bits;
  return true;
}

// The binary128 value with these bits rounded to f32, nearest, ties to even, with infinities on
// overflow and subnormals and signed zeros below: the same as the compiler's conversion, without
// its software floating point.
inline float binary128ToF32(unsigned __int128 bits) {
  const uint64_t high = static_cast<uint64_t>(bits >> 64);
  const uint64_t low = static_cast<uint64_t>(bits);
  if (uint32_t normal; binary128ToNormalF32Bits(high, low, &normal)) {
    return std::bit_cast<float>(normal);
  }
  const uint64_t sign = high & 0x8000000000000000ull;
  const int exponent = static_cast<int>(high >> 48 & 0x7FFF) - 16383;
  uint32_t result = static_cast<uint32_t>(sign >> 32);
  if (exponent >= -160 && exponent <= -127) {
    // Subnormal results, or the smallest normal one. Cut to a double's 52 fraction bits, rounding
    // to odd: a nonzero cut-off part sets the last bit. With 53 bits against f32's 24, the
    // hardware's rounding of that double to f32 is then the one rounding of the whole value.
    const uint64_t fraction = (high & ((uint64_t{1} << 48) - 1)) << 4 | low >> 60 |
                              static_cast<uint64_t>((low << 4) != 0);
    const uint64_t wide = sign | static_cast<uint64_t>(exponent + 1023) << 52 | fraction;
    double value;
    std::memcpy(&value, &wide, sizeof value);
    const float narrow = static_cast<float>(value);
    std::memcpy(&result, &narrow, sizeof result);
  } else if (exponent > 127) {
    const uint64_t fraction = (high & ((uint64_t{1} << 48) - 1)) | low;
    // Infinity, or a NaN made quiet with the top of its payload.
    result |= exponent < 16384 || fraction == 0
                  ? 0x7F800000u
                  : 0x7FC00000u | static_cast<uint32_t>(high >> 25 & 0x7FFFFF);
  }  // else below half the smallest f32 subnormal, binary128 zeros and subnormals among them: ±0
  float narrow;
  std::memcpy(&narrow, &result, sizeof narrow);
  return narrow;
}

// An upper bound on the limbs of a BigInteger token's magnitude.
size_t bigIntegerLimbBound(size_t length, uint8_t base);
// Reads a BigInteger token's magnitude into `limbs` (least significant first, room for
// bigIntegerLimbBound limbs) and gives the count, with no zero limb at the top.
size_t readBigInteger(const char* bytes, size_t length, uint8_t base, uint64_t* limbs);

// The nearest f32 of a big integer, ties to even; infinity from 2^128 - 2^103 on.
float bigIntToF32(bool negative, const uint64_t* limbs, size_t count);

// Whether a BigInteger token's magnitude is held in decimal chunks rather than binary limbs: a
// long decimal token would take time quadratic in its length to become binary, and its value,
// beyond 10^600, rounds to infinity whatever its digits.
bool holdsDecimalChunks(size_t length, uint8_t base);
// Reads a decimal BigInteger token's magnitude into chunks of 19 digits, each below 10^19, least
// significant first (room for bigIntegerLimbBound limbs), and gives the count, with no zero chunk
// at the top. Linear in the length.
size_t readDecimalChunks(const char* bytes, size_t length, uint64_t* chunks);
// bigIntToF32 of the same value held in decimal chunks.
float decimalChunksToF32(bool negative, const uint64_t* chunks, size_t count);

}  // namespace tolvane
