// Number literals through the whole level reader: each literal stands as the player's x in an
// otherwise fixed level text, and the f32 bits that come out (or the rejection) are checked. This
// is where both roundings, the signs and the non-number values meet.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "levels/level.h"
#include "tests/support/recording_allocator.h"

namespace tolvane {
namespace {

struct Parsed {
  bool ok;
  Error error;
  uint32_t bits;
};

Parsed parseX(const std::string& literal) {
  const std::string text = ".{ .platforms = .{}, .bombs = .{}, .player = .{ .x = " + literal +
                           ", .y = 0 }, .end = .{ .x = 0, .y = 0 } }";
  testing::RecordingAllocator recording;
  Result<Level> level = parseLevel(recording.allocator(), text.c_str(), text.size());
  Parsed parsed{level.ok(), level.ok() ? Error::Unexpected : level.error(), 0};
  if (level.ok()) std::memcpy(&parsed.bits, &level->player.x, sizeof parsed.bits);
  EXPECT_EQ(recording.liveBytes(), 0u) << literal;  // both lists are empty
  EXPECT_TRUE(recording.faults().empty()) << literal;
  return parsed;
}

TEST(NumberF32, LiteralsGiveTheirBits) {
  struct Case {
    const char* literal;
    uint32_t bits;
  };
  // Long enough to be held in decimal chunks rather than binary limbs.
  const std::string long_integer = "3" + std::string(1300, '0');
  const std::string long_negative = "-" + long_integer;
  const Case cases[] = {
      {"0", 0x00000000},
      {"0.0", 0x00000000},
      {"0e0", 0x00000000},
      {"0x00", 0x00000000},
      {"0b0", 0x00000000},
      {"0o0", 0x00000000},
      {"-0.0", 0x80000000},
      {"-0e0", 0x80000000},
      {"-0x0p0", 0x80000000},
      {"150.5", 0x43168000},
      {"12.375", 0x41460000},
      {"0.1", 0x3DCCCCCD},
      {"1.e5", 0x47C35000},
      {"1E5", 0x47C35000},
      {"1e+5", 0x47C35000},
      {"0x1.p1", 0x40000000},
      {"0x.8p1", 0x3F800000},
      {"0x1p-1", 0x3F000000},
      {"0x1.8p1", 0x40400000},
      {"0x1e5", 0x43F28000},
      {"1_000", 0x447A0000},
      {"0xFF_FF", 0x477FFF00},
      {"1_0.5_0e1_0", 0x51C393E7},
      {"- 5", 0xC0A00000},
      {"-\n// a comment between the sign and its number\n5", 0xC0A00000},
      // Integers round once, ties to even.
      {"16777217", 0x4B800000},
      {"16777219", 0x4B800002},
      {"2147483647", 0x4F000000},
      {"2147483648", 0x4F000000},
      {"-2147483648", 0xCF000000},
      {"18446744073709551615", 0x5F800000},
      {"-18446744073709551616", 0xDF800000},
      {"340282356779733661637539395458142568447", 0x7F7FFFFF},
      {"340282356779733661637539395458142568448", 0x7F800000},
      {"-340282356779733661637539395458142568448", 0xFF800000},
      {long_integer.c_str(), 0x7F800000},
      {long_negative.c_str(), 0xFF800000},
      // Floats round twice, to binary128 and then to f32, and the two roundings decide.
      {"340282356779733661637539395458142568447.0", 0x7F800000},
      {"1.00000005960464477539062500000000000000001", 0x3F800000},
      {"1.0000000596046447753906250001", 0x3F800001},
      {"0x1.0000010000000000000000000004000000p0", 0x3F800001},
      {"0x1.00000100000000000000000000004000000p0", 0x3F800000},
      {"1e39", 0x7F800000},
      {"-1e39", 0xFF800000},
      {"1e5000", 0x7F800000},
      {"1e-5000", 0x00000000},
      {"-1e-5000", 0x80000000},
      {"1e-45", 0x00000001},
      {"1e-46", 0x00000000},
      {"1.1754942e-38", 0x007FFFFF},
      {"'A'", 0x42820000},
      {"'\\u{10FFFF}'", 0x4987FFF8},
      {"'\xF4\x8F\xBF\xBF'", 0x4987FFF8},
      {"inf", 0x7F800000},
      {"-inf", 0xFF800000},
      {"nan", 0x7FC00000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    const Parsed parsed = parseX(c.literal);
    ASSERT_TRUE(parsed.ok) << "error " << static_cast<int>(parsed.error);
    EXPECT_EQ(parsed.bits, c.bits) << std::hex << parsed.bits;
  }
}

TEST(NumberF32, RejectedLiteralsFailTheText) {
  const char* fail_literals[] = {
      // Every reason a number token is refused.
      "0B1", "0O7", "0X1", "00", "01", "0_0", "0a", "0b", "0o", "0x", "0x_1", "0x.p1", "0x1e+5",
      "1e5.0", "1e55.5", "0x1p1.5", "0b1.0", "0o7.5", "1_.5", "1e5e5", "1_e5", "1._5", "1e_5",
      "1e+_5", "1__0", "0b102", "0o8", "0x1G", "12a", "1p5", "0x1pA", "1_", "1e", "1e+", "0x1p-",
      // A minus before a zero integer, or before what is no number.
      "-0", "-0x0", "-0b0", "-nan", "-'A'", "--5",
      // Words in other cases, and values that are no number.
      "Inf", "NaN", "INF", "true", "false", "null", ".north", "\"5\"", ".{}", ".{ 1, 2 }",
      ".{ .a = 1 }", "1.}", "1..2"};
  for (const char* literal : fail_literals) {
    SCOPED_TRACE(literal);
    const Parsed parsed = parseX(literal);
    EXPECT_FALSE(parsed.ok);
    EXPECT_EQ(parsed.error, Error::ParseZon);
  }
}

}  // namespace
}  // namespace tolvane
