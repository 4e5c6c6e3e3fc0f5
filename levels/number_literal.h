// Number literals of the level notation: which number tokens are valid, and their exact values.
// Classification needs no memory; integers beyond 64 bits are read again from the token into
// limbs the caller provides, and float literals become the nearest binary128 value.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

enum class NumberKind : uint8_t { Integer, BigInteger, Float, Rejected };

struct NumberClass {
  NumberKind kind;
  uint8_t base;    // 2, 8, 10 or 16
  uint64_t value;  // the value of an Integer
};

NumberClass classifyNumber(const char* bytes, size_t length);

// The nearest binary128 value (ties to even) of a token that classifyNumber calls a Float.
// Never negative; the caller flips the sign bit for a negative literal.
__float128 parseFloat128(const char* bytes, size_t length);

// An upper bound on the limbs of a BigInteger token's magnitude.
size_t bigIntegerLimbBound(size_t length, uint8_t base);
// Reads a BigInteger token's magnitude into `limbs` (least significant first, room for
// bigIntegerLimbBound limbs) and gives the count, with no zero limb at the top.
size_t readBigInteger(const char* bytes, size_t length, uint8_t base, uint64_t* limbs);

// The nearest f32 of a big integer, ties to even; infinity from 2^128 - 2^103 on.
float bigIntToF32(bool negative, const uint64_t* limbs, size_t count);

}  // namespace tolvane
