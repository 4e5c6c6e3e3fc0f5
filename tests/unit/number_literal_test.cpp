// Number tokens on their own: what each token classifies as (and why a rejected one is
// rejected), the messages of rejections, big integers in limbs and as f32, and float values at
// the places a generated oracle run cannot reach (exponents that cancel, saturated exponents).
#include "levels/number_literal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/text_buffer.h"
#include "tests/support/recording_allocator.h"
#include "tests/support/split_mix.h"

namespace tolvane {
namespace {

using u128 = unsigned __int128;
using R = NumberRejection;

// One row of the classification table. Which fields are compared depends on `kind`: the kind and
// the rejection are checked for each row, the base only for accepted tokens and the value only for
// `Integer`, so the builders below put 0 in fields that do not apply.
struct ClassCase {
  const char* token;
  NumberKind kind;
  uint8_t base;
  uint64_t value;  // Integer only
  NumberRejection rejection;
};

ClassCase integer(const char* token, uint8_t base, uint64_t value) {
  return {token, NumberKind::Integer, base, value, R::None};
}
// The value stays 0 because a big integer does not fit in 64 bits. It is not compared here; the
// limbs are checked in a later test.
ClassCase big(const char* token, uint8_t base) {
  return {token, NumberKind::BigInteger, base, 0, R::None};
}
ClassCase floating(const char* token, uint8_t base) {
  return {token, NumberKind::Float, base, 0, R::None};
}
// The base of 0 is a filler: the loop skips the base of a rejected token, so a row says nothing
// about what the classifier leaves there.
ClassCase fail_(const char* token, NumberRejection why) {
  return {token, NumberKind::Rejected, 0, 0, why};
}

TEST(NumberLiteral, ClassifiesEveryForm) {
  // The integer rows meet at the 64-bit edge: 18446744073709551615 is 2^64 - 1 and still an
  // `Integer`, while one more is a `BigInteger`, as is 0o2 followed by 21 zeros (2 x 8^21 = 2^64).
  // The rejected rows also fix which reason wins when several could apply: "0a" is a leading zero,
  // not an invalid digit as in "12a", and "01.5" is refused for its zero although the rest would
  // be a float.
  const ClassCase cases[] = {
      integer("0", 10, 0),
      integer("7", 10, 7),
      integer("1_000", 10, 1000),
      integer("0x00", 16, 0),
      integer("0xFF_FF", 16, 65535),
      integer("0x1e5", 16, 485),  // e is a hex digit, not an exponent
      integer("0b0", 2, 0),
      integer("0b1_01", 2, 5),
      integer("0o0", 8, 0),
      integer("0o777", 8, 511),
      integer("18446744073709551615", 10, UINT64_MAX),
      integer("0xffff_ffff_ffff_ffff", 16, UINT64_MAX),
      big("18446744073709551616", 10),
      big("0x1_0000_0000_0000_0000", 16),
      big("0o2000000000000000000000", 8),
      big("0b11111111111111111111111111111111111111111111111111111111111111111", 2),
      floating("0.0", 10),
      floating("0e0", 10),
      floating("0.5", 10),
      floating("0e3", 10),
      floating("0E3", 10),
      floating("1.e5", 10),
      floating("1E5", 10),
      floating("1e+5", 10),
      floating("1e-5", 10),
      floating("1_0.5_0e1_0", 10),
      floating("123456789012345678901234567890.5", 10),
      floating("0x1.p1", 16),
      floating("0x.8p1", 16),
      floating("0x1p-1", 16),
      floating("0x1.8p1", 16),
      floating("0x1P+5", 16),
      floating("0x1.8", 16),
      fail_("0B1", R::UppercasePrefix),
      fail_("0O7", R::UppercasePrefix),
      fail_("0X1", R::UppercasePrefix),
      fail_("00", R::LeadingZero),
      fail_("01", R::LeadingZero),
      fail_("0_0", R::LeadingZero),
      fail_("0a", R::LeadingZero),
      fail_("01.5", R::LeadingZero),
      fail_("0b", R::DigitAfterPrefix),
      fail_("0o", R::DigitAfterPrefix),
      fail_("0x", R::DigitAfterPrefix),
      fail_("0x.p1", R::DigitAfterPrefix),
      fail_("0xp1", R::DigitAfterPrefix),
      fail_("0x1e+5", R::SignAfterDigit),
      fail_("1e5.0", R::PointAfterExponent),
      fail_("1e55.5", R::PointAfterExponent),
      fail_("0x1p1.5", R::PointAfterExponent),
      fail_("0b1.0", R::PointInIntegerBase),
      fail_("0o7.5", R::PointInIntegerBase),
      fail_("1_.5", R::DigitBeforePoint),
      fail_("1e5e5", R::DuplicateExponent),
      fail_("0x1p1P1", R::DuplicateExponent),
      fail_("1_e5", R::DigitBeforeExponent),
      fail_("0x1_p5", R::DigitBeforeExponent),
      fail_("0x_1", R::DigitBeforeSeparator),
      fail_("1._5", R::DigitBeforeSeparator),
      fail_("1e_5", R::DigitBeforeSeparator),
      fail_("1e+_5", R::DigitBeforeSeparator),
      fail_("1__0", R::RepeatedSeparator),
      fail_("0b102", R::InvalidDigit),
      fail_("0o8", R::InvalidDigit),
      fail_("0x1G", R::InvalidDigit),
      fail_("12a", R::InvalidDigit),
      fail_("1p5", R::InvalidDigit),  // p is no exponent letter in base 10
      fail_("0b1e1", R::InvalidDigit),
      fail_("1e5a", R::InvalidDigit),
      fail_("0x1pA", R::InvalidExponentDigit),
      fail_("0x1p1f", R::InvalidExponentDigit),
      fail_("1_", R::TrailingSeparator),
      fail_("0x1_", R::TrailingSeparator),
      fail_("1e", R::DigitAfterEnd),
      fail_("1e+", R::DigitAfterEnd),
      fail_("1.5E", R::DigitAfterEnd),
      fail_("0x1p-", R::DigitAfterEnd),
      fail_("1.2.3", R::NotANumberToken),
      fail_("1$", R::NotANumberToken),
      fail_("", R::NotANumberToken),
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.token);
    const NumberClass number = classifyNumber(c.token, std::strlen(c.token));
    EXPECT_EQ(number.kind, c.kind);
    EXPECT_EQ(number.rejection, c.rejection);
    // A row that expects a rejection stops here, after its reason has been compared.
    if (c.kind != NumberKind::Rejected) {
      EXPECT_EQ(number.base, c.base);
    }
    if (c.kind == NumberKind::Integer) {
      EXPECT_EQ(number.value, c.value);
    }
  }
}

TEST(NumberLiteral, RejectionMessagesNameTheCulprit) {
  struct Case {
    const char* token;
    const char* message;
    // Null when no note is expected. "012" gets the octal hint, but "01.5" has a point and gets
    // none.
    const char* note;
  };
  // The quoted character is part of the contract. For a token that ends too early it is the one
  // before the last: '1' for "1e" and 'e' for "1e+".
  const Case cases[] = {
      {"0x1G", "invalid digit 'G' for hex base", nullptr},
      {"0b102", "invalid digit '2' for binary base", nullptr},
      {"0o8", "invalid digit '8' for octal base", nullptr},
      {"1p5", "invalid digit 'p' for decimal base", nullptr},
      {"0x1pA", "invalid digit 'A' in exponent", nullptr},
      {"0x1e+5", "sign '+' cannot follow digit 'e' in hex base", nullptr},
      {"1_.5", "expected digit before '.'", nullptr},
      {"1e", "expected digit after '1'", nullptr},
      {"1e+", "expected digit after 'e'", nullptr},
      {"012", "number '012' has leading zero", "use '0o' prefix for octal literals"},
      {"01.5", "number '01.5' has leading zero", nullptr},
      {"0X1", "base prefix must be lowercase", nullptr},
      {"1__0", "repeated digit separator", nullptr},
  };
  // Shared by all rows and declared outside the loop, so that it outlives each row's `TextBuffer`
  // and can show at the end that nothing is still allocated.
  testing::RecordingAllocator recording;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const size_t length = std::strlen(c.token);
    const NumberClass number = classifyNumber(c.token, length);
    TextBuffer text(recording.allocator());
    ASSERT_TRUE(writeNumberRejection(text, number, c.token, length));
    // The string is built from pointer and length, so the check does not depend on a terminating
    // zero in the buffer.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.bytes()), text.length()), c.message);
    const char* note = numberRejectionNote(number, c.token, length);
    // Null and an empty string are folded together, so this comparison does not tell a missing
    // note from an empty one.
    EXPECT_STREQ(note == nullptr ? "" : note, c.note == nullptr ? "" : c.note);
  }
  EXPECT_EQ(recording.liveBytes(), 0u);
  EXPECT_TRUE(recording.faults().empty());
}

// Comparing bits instead of floats tells -0 from +0, which `==` treats as equal.
uint32_t f32Bits(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

TEST(NumberLiteral, BigIntegersInLimbsAndAsF32) {
  struct Case {
    const char* token;
    std::vector<uint64_t> limbs;  // empty: not checked
    uint32_t f32;
  };
  // Limbs run from least to most significant, so {0, 1} is 2^64, whose f32 has the biased exponent
  // 64 + 127 = 191 and the bits 0x5F800000. The thirty octal sevens are 2^90 - 1, which rounds up
  // to 2^90. The pair ending in 447 and 448 straddles 2^128 - 2^103, halfway between the largest
  // f32 and 2^128: one below gives the largest finite value, the tie itself gives infinity.
  const Case cases[] = {
      {"18446744073709551616", {0, 1}, 0x5F800000},
      {"123456789_123456789_123456789_123456789",
       {0x45ad746684045f15, 0x17c6e3c032f890},
       0x79BE371E},
      {"10000000000000000000000000000000000000000",
       {0xb9f5610000000000, 0x6329f1c35ca4bfab, 0x1d},
       0x7F800000},
      {"0x1_0000_0000_0000_0001", {1, 1}, 0x5F800000},
      {"0o2000000000000000000000", {0, 1}, 0x5F800000},
      {"0o777777777777777777777777777777", {0xffffffffffffffff, 0x3ffffff}, 0x6C800000},
      {"0b10000000000000000000000000000000000000000000000000000000000000000", {0, 1}, 0x5F800000},
      // 2^64 + 2^40 is a tie and goes to even; one more, or an odd significand, goes up.
      {"0x10000010000000000", {}, 0x5F800000},
      {"0x10000010000000001", {}, 0x5F800001},
      {"0x10000030000000000", {}, 0x5F800002},
      {"340282356779733661637539395458142568447", {}, 0x7F7FFFFF},
      {"340282356779733661637539395458142568448", {}, 0x7F800000},
      {"99999999999999999999999999999999999999999999999999999999999999999999999999999999",
       {},
       0x7F800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const size_t length = std::strlen(c.token);
    const NumberClass number = classifyNumber(c.token, length);
    ASSERT_EQ(number.kind, NumberKind::BigInteger);
    // The bound comes from the token's length and base alone, before any digit is read, so it may
    // exceed the limbs really used.
    const size_t bound = bigIntegerLimbBound(length, number.base);
    std::vector<uint64_t> limbs(bound + 1, 0xA5A5A5A5A5A5A5A5);  // the last one must stay untouched
    const size_t count = readBigInteger(c.token, length, number.base, limbs.data());
    // Fatal on purpose: a count above the bound would make the indexing and the copy below run
    // past the vector.
    ASSERT_LE(count, bound);
    EXPECT_EQ(limbs[bound], 0xA5A5A5A5A5A5A5A5);
    // The top limb in use must not be zero, so the count has no padding: 2^64 must report two
    // limbs, ending in 1. Each token here is at least 2^64, so a correct count is not 0 and `count
    // - 1` does not wrap.
    EXPECT_NE(limbs[count - 1], 0u);
    if (!c.limbs.empty()) {
      EXPECT_EQ(std::vector<uint64_t>(limbs.begin(), limbs.begin() + count), c.limbs);
    }
    EXPECT_EQ(f32Bits(bigIntToF32(false, limbs.data(), count)), c.f32);
    // The sign may change only bit 31, so rounding must treat both signs alike.
    EXPECT_EQ(f32Bits(bigIntToF32(true, limbs.data(), count)), c.f32 | 0x80000000u);
  }
  // No limbs at all means zero, and the sign survives as -0. The null pointer goes with a count of
  // 0.
  EXPECT_EQ(f32Bits(bigIntToF32(true, nullptr, 0)), 0x80000000u);
}

// Long decimal integers are held in chunks of 19 digits instead of binary limbs. The chunks must
// spell the token's digits, and round to the f32 that the binary limbs of the same token give,
// for every length: the few chunks of values near the f32 range's end as much as thousands.
TEST(NumberLiteral, DecimalChunksSpellTheDigitsAndRoundAsLimbsDo) {
  testing::SplitMix64 random(0x5EED0005);
  auto next = [&random] { return random.next(); };
  std::string token;
  std::string digits;
  std::vector<uint64_t> chunks;
  std::vector<uint64_t> limbs;
  for (int round = 0; round < 3000; ++round) {
    const size_t length = round % 100 == 0 ? 20000 + next() % 30000
                          : round % 3 == 0 ? 1100 + next() % 300
                                           : 21 + next() % 60;
    digits.assign(1, static_cast<char>('1' + next() % (round % 2 == 0 ? 3 : 9)));
    while (digits.size() < length) digits += static_cast<char>('0' + next() % 10);
    token.clear();
    for (size_t i = 0; i < digits.size(); ++i) {
      if (i > 0 && round % 4 == 0 && next() % 3 == 0) token += '_';
      token += digits[i];
    }
    SCOPED_TRACE(token.substr(0, 60));
    const NumberClass number = classifyNumber(token.data(), token.size());
    ASSERT_EQ(number.kind, NumberKind::BigInteger);
    const size_t bound = bigIntegerLimbBound(token.size(), 10);
    chunks.assign(bound, 0);
    const size_t count = readDecimalChunks(token.data(), token.size(), chunks.data());
    ASSERT_LE(count, bound);
    ASSERT_NE(chunks[count - 1], 0u);
    std::string spelt = std::to_string(chunks[count - 1]);
    for (size_t i = count - 1; i-- > 0;) {
      const std::string chunk = std::to_string(chunks[i]);
      spelt += std::string(19 - chunk.size(), '0') + chunk;
    }
    ASSERT_EQ(spelt, digits);

    limbs.assign(bound, 0);
    const size_t limb_count = readBigInteger(token.data(), token.size(), 10, limbs.data());
    for (bool negative : {false, true}) {
      EXPECT_EQ(f32Bits(decimalChunksToF32(negative, chunks.data(), count)),
                f32Bits(bigIntToF32(negative, limbs.data(), limb_count)));
    }
  }
}

// Prints the high half first, each half padded to 16 digits, so the text has 32 digits and small
// values keep their leading zeros. With the terminator that is 33 bytes of the 40.
std::string hex128(__float128 value) {
  u128 bits;
  std::memcpy(&bits, &value, sizeof bits);
  char text[40];
  std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(bits >> 64),
                static_cast<unsigned long long>(bits));
  return text;
}

// The rounding of binary128 to f32 on integers against the compiler's own conversion: values at
// every exponent where f32 results change shape (normal, subnormal, zero, overflow), exact ties
// and their neighbours at each rounding position, and the special values.
TEST(NumberLiteral, Binary128RoundsToF32AsTheCompilerDoes) {
  testing::SplitMix64 random(0x5EED0006);
  auto next = [&random] { return random.next(); };
  const u128 fraction_mask = (static_cast<u128>(1) << 112) - 1;
  int checked = 0;
  auto check = [&](u128 bits) {
    __float128 value;
    std::memcpy(&value, &bits, sizeof value);
    const uint32_t want = f32Bits(static_cast<float>(value));
    const uint32_t got = f32Bits(binary128ToF32(bits));
    ++checked;
    ASSERT_EQ(got, want) << hex128(value);
  };
  for (int round = 0; round < 400000; ++round) {
    const u128 sign = static_cast<u128>(next() & 1) << 127;
    const uint64_t pick = next() % 8;
    // Mostly around the f32 range (unbiased -155 to 130), sometimes anywhere.
    const u128 biased = pick == 0 ? next() % 0x8000 : 16383 - 155 + next() % 286;
    u128 fraction = ((static_cast<u128>(next()) << 64) | next()) & fraction_mask;
    if (pick == 1 || pick == 2) {
      // A tie, or one unit either side of it, at the rounding position of this exponent.
      const int exponent = static_cast<int>(biased) - 16383;
      const int shift = exponent >= -126 ? 89 : 89 - 126 - exponent;
      if (shift >= 1 && shift <= 112) {
        const u128 half = static_cast<u128>(1) << (shift - 1);
        fraction = (fraction & ~((half << 1) - 1)) | half;
        if (pick == 2) fraction += (next() & 1) != 0 ? 1 : -1;
        fraction &= fraction_mask;
      }
    } else if (pick == 3) {
      fraction = (next() & 1) != 0 ? fraction_mask : 0;  // carries into the exponent, or none
    }
    ASSERT_NO_FATAL_FAILURE(check(sign | biased << 112 | fraction));
  }
  const u128 infinity = static_cast<u128>(0x7FFF) << 112;
  // Zero, infinity, three NaNs, and the smallest and largest binary128 subnormals.
  const u128 specials[] = {0,
                           infinity,
                           infinity | 1,
                           infinity | static_cast<u128>(1) << 111,
                           infinity | fraction_mask,
                           1,
                           fraction_mask};
  for (u128 bits : specials) {
    ASSERT_NO_FATAL_FAILURE(check(bits));
    ASSERT_NO_FATAL_FAILURE(check(bits | static_cast<u128>(1) << 127));
  }
  EXPECT_EQ(checked, 400014);
}

// A fraction of a 64-bit mantissa, the lowering's own way for decimals like 47.85, against the
// compiler's binary128 division of the same two integers: every mantissa up to 2^17 for one to
// three places, and for all 27 places random ones of every length, multiples of 5^k and their
// neighbours, mantissas around 2^63, and those whose quotient is a power of two or next to one.
TEST(NumberLiteral, FractionsRoundAsBinary128DivisionDoes) {
  testing::SplitMix64 random(0x5EED0007);
  auto next = [&random] { return random.next(); };
  __float128 powers[28] = {1};
  for (int k = 1; k < 28; ++k) powers[k] = powers[k - 1] * 10;
  int checked = 0;
  auto check = [&](uint64_t mantissa, int places) {
    if (mantissa == 0) return;
    const __float128 quotient = static_cast<__float128>(mantissa) / powers[places];
    u128 want;
    std::memcpy(&want, &quotient, sizeof want);
    ++checked;
    ASSERT_EQ(fractionToBinary128Bits(mantissa, places), want)
        << mantissa << " / 10^" << places << " wants " << hex128(quotient);
  };
  for (int places = 1; places <= 3; ++places) {
    for (uint64_t mantissa = 1; mantissa <= 1u << 17; ++mantissa) {
      ASSERT_NO_FATAL_FAILURE(check(mantissa, places));
    }
  }
  uint64_t five = 1;
  for (int places = 1; places <= 27; ++places) {
    five *= 5;
    for (int round = 0; round < 4000; ++round) {
      const int bits = 1 + static_cast<int>(next() % 64);
      const uint64_t mantissa = next() >> (64 - bits);
      const uint64_t multiple = (next() >> (64 - bits)) / five * five;
      const uint64_t around = (uint64_t{1} << 63) - 8 + next() % 16;
      ASSERT_NO_FATAL_FAILURE(check(mantissa, places));
      ASSERT_NO_FATAL_FAILURE(check(multiple, places));
      ASSERT_NO_FATAL_FAILURE(check(multiple + 1, places));
      ASSERT_NO_FATAL_FAILURE(check(multiple - 1, places));
      ASSERT_NO_FATAL_FAILURE(check(around, places));
      ASSERT_NO_FATAL_FAILURE(check(~uint64_t{0} - next() % 16, places));
    }
  }
  // Where the quotient crosses a power of two: m = 5^k x 2^i and its neighbours.
  uint64_t fifth_power = 1;
  for (int places = 1; places <= 27; ++places) {
    fifth_power *= 5;
    for (uint64_t m = fifth_power;; m *= 2) {
      for (uint64_t near = m - 2; near <= m + 2; ++near) {
        ASSERT_NO_FATAL_FAILURE(check(near, places));
      }
      if (m > UINT64_MAX / 2) break;
    }
  }
  EXPECT_GT(checked, 3 * (1 << 17) + 27 * 4000 * 5);
}

TEST(NumberLiteral, FloatValuesAtTheLimitsOfReading) {
  // Long enough to push the matching exponents past 65536.
  const std::string zeros(70000, '0');
  struct Case {
    std::string token;
    const char* bits;
  };
  // In the first row the 1 stands at decimal place 70001, so e70001 brings it back to exactly 1,
  // whose biased exponent is 3fff. In hex each place counts four bits: 4 x 70001 = 280004. The
  // largest value has 28 f digits, the full 112 fraction bits; a further 8 is half a unit, a tie
  // whose even neighbour is infinity. 0x1.8p-16495 is three quarters of the smallest subnormal and
  // so rounds up to it.
  const Case cases[] = {
      // Exponents far beyond 65536 that the digits cancel are still read exactly.
      {"0." + zeros + "1e70001", "3fff0000000000000000000000000000"},
      {"1" + zeros + ".0e-70000", "3fff0000000000000000000000000000"},
      {"0." + zeros + "15e70001", "3fff8000000000000000000000000000"},
      {"0x0." + zeros + "1p280004", "3fff0000000000000000000000000000"},
      {"1e99999999999999999999999999", "7fff0000000000000000000000000000"},
      {"1e-99999999999999999999999999", "00000000000000000000000000000000"},
      {"0x1p-99999999999999999999999999", "00000000000000000000000000000000"},
      {"0e99999", "00000000000000000000000000000000"},
      {"0x0.0p-5", "00000000000000000000000000000000"},
      {"0x1p-16494", "00000000000000000000000000000001"},  // the smallest subnormal
      {"0x1p-16495", "00000000000000000000000000000000"},  // half of it: a tie, to even
      {"0x1.8p-16495", "00000000000000000000000000000001"},
      {"0x1.ffffffffffffffffffffffffffffp16383", "7ffeffffffffffffffffffffffffffff"},
      {"0x1.ffffffffffffffffffffffffffff8p16383", "7fff0000000000000000000000000000"},
      {"1.18973149535723176508575932662800701e4932", "7ffeffffffffffffffffffffffffffff"},
      {"1e4933", "7fff0000000000000000000000000000"},
      {"1e-4966", "00000000000000000000000000000000"},
      {"1_0.0_1e-1", "3fff004189374bc6a7ef9db22d0e5604"},
  };
  for (const Case& c : cases) {
    // Cut to 60 characters, since some tokens are over 70000 long.
    SCOPED_TRACE(c.token.substr(0, 60));
    // The token is parsed only once it is known to be a float; otherwise the test ends here.
    ASSERT_EQ(classifyNumber(c.token.data(), c.token.size()).kind, NumberKind::Float);
    EXPECT_EQ(hex128(parseFloat128(c.token.data(), c.token.size())), c.bits);
  }
}

}  // namespace
}  // namespace tolvane
