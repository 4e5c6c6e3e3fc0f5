// Reading a Level out of a level text: exact f32 bits, fields in any order, the texts whose
// records do not name exactly their fields, which list blocks are taken and given back when a
// read fails, and a clean OutOfMemory at every allocation of a valid level.
#include "levels/level_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "levels/level.h"
#include "levels/number_literal.h"
#include "levels/value_tree.h"
#include "support/recording_allocator.h"
#include "support/split_mix.h"

namespace tolvane {
namespace {

using testing::RecordingAllocator;

// The second platform names size before pos, so the example also covers field order inside a
// rectangle.
constexpr char kPlatforms[] =
    ".platforms = .{\n"
    "    .{ .pos = .{ .x = 0, .y = 16 }, .size = .{ .x = 96, .y = 16 } },\n"
    "    .{ .size = .{ .x = 48, .y = 8 }, .pos = .{ .x = 120, .y = 56 } },\n"
    "}";
constexpr char kBombs[] = ".bombs = .{ .{ .x = -72, .y = 32 } }";
constexpr char kPlayer[] = ".player = .{ .x = 24, .y = 40 }";
constexpr char kEnd[] = ".end = .{ .x = 150.5, .y = 72 }";

// Writes the fields in the order given, each followed by a comma. The last comma is allowed by the
// notation, so the callers can leave out, add or reorder fields freely.
std::string root(const std::vector<std::string>& fields) {
  std::string text = ".{\n";
  for (const std::string& field : fields) text += "    " + field + ",\n";
  return text + "}\n";
}

// Starts with the player, so even the plain example does not follow the order of the Level's own
// fields.
const std::string kExample = root({kPlayer, kPlatforms, kBombs, kEnd});

// Comparing bits instead of floats tells -0.0 from 0.0 and lets a NaN equal itself.
uint32_t bits(float value) {
  uint32_t result;
  std::memcpy(&result, &value, sizeof(result));
  return result;
}

// Every f32 of the level, bit for bit, in the Level's own order.
std::vector<uint32_t> levelBits(const Level& level) {
  std::vector<uint32_t> all;
  for (uint64_t i = 0; i < level.platform_count; ++i) {
    const Rect& rect = level.platforms[i];
    // The order is fixed here as pos, then size, whatever order the text named them in.
    for (float value : {rect.pos.x, rect.pos.y, rect.size.x, rect.size.y})
      all.push_back(bits(value));
  }
  all.push_back(0xB0B0B0B0u);  // keeps platforms and bombs apart
  for (uint64_t i = 0; i < level.bomb_count; ++i) {
    all.push_back(bits(level.bombs[i].x));
    all.push_back(bits(level.bombs[i].y));
  }
  for (float value : {level.player.x, level.player.y, level.end.x, level.end.y}) {
    all.push_back(bits(value));
  }
  return all;
}

// Builds by hand what levelBits gives for a level, so the two must keep the same order and the
// same separator. The example comes to 8 platform values, the separator, 2 bomb values and 4 for
// player and end: 15 words.
std::vector<uint32_t> bitsOf(std::initializer_list<float> platforms,
                             std::initializer_list<float> bombs,
                             std::initializer_list<float> points) {
  std::vector<uint32_t> all;
  for (float value : platforms) all.push_back(bits(value));
  all.push_back(0xB0B0B0B0u);
  for (float value : bombs) all.push_back(bits(value));
  for (float value : points) all.push_back(bits(value));
  return all;
}

// A successful parse hands both arrays to the caller, who gives them back to the same allocator
// with their exact counts.
void freeLevel(Allocator allocator, const Level& level) {
  allocator.freeArray(level.platforms, level.platform_count);
  allocator.freeArray(level.bombs, level.bomb_count);
}

// Parses, gives the level's bits (empty when rejected) and checks that nothing is left behind.
std::vector<uint32_t> parsedBits(const std::string& text, Error* error = nullptr) {
  RecordingAllocator heap;
  Result<Level> level = parseLevel(heap.allocator(), text.c_str(), text.size());
  // Staying empty can only mean rejection, since an accepted level gives at least five words: the
  // separator and the four player and end values.
  std::vector<uint32_t> result;
  if (level.ok()) {
    result = levelBits(*level);
    freeLevel(heap.allocator(), *level);
  } else if (error != nullptr) {
    *error = level.error();
  }
  EXPECT_EQ(heap.liveBytes(), 0u) << text;
  EXPECT_TRUE(heap.faults().empty()) << text;
  return result;
}

std::string readFixture(const char* name) {
  // Opened as binary so the parser sees the file's bytes unchanged. A file that cannot be opened
  // gives an empty text, which the parser rejects, so the calling test fails instead of passing
  // unnoticed.
  std::ifstream file(std::string(TOLVANE_TEST_DATA) + "/levels/" + name, std::ios::binary);
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// The last group is the player followed by the end. This is initialised at run time but uses only
// functions, so its place in the file does not matter.
const std::vector<uint32_t> kExampleBits =
    bitsOf({0, 16, 96, 16, 120, 56, 48, 8}, {-72, 32}, {24, 40, 150.5f, 72});

TEST(LevelRecords, ReadsALevelBitForBit) {
  EXPECT_EQ(parsedBits(kExample), kExampleBits);
  // The values include negative ones, a fraction and 1e-45, which rounds to the smallest positive
  // f32; the bomb list is empty.
  EXPECT_EQ(parsedBits(readFixture("commented.zon")),
            bitsOf({-0.5f, 0, 64, 16, -32, -10, 512, 16, 65, 1e-45f, 12.375f, 8}, {},
                   {8, 32, 1000.25f, 96}));
  // Makes sure the compiler keeps this literal as the smallest subnormal and not as zero, on which
  // the expectation above depends.
  EXPECT_EQ(bits(1e-45f), 1u);
}

TEST(LevelRecords, TakesFieldsInAnyOrder) {
  std::vector<std::string> fields = {kEnd, kBombs, kPlatforms, kPlayer};
  // next_permutation stops at the last order in sorting sequence, so it visits all of them only
  // when it starts from the sorted one.
  std::sort(fields.begin(), fields.end());
  int orders = 0;
  do {
    EXPECT_EQ(parsedBits(root(fields)), kExampleBits) << root(fields);
    ++orders;
  } while (std::next_permutation(fields.begin(), fields.end()));
  // Four different fields have 4 * 3 * 2 * 1 = 24 orders; fewer would mean some were skipped.
  EXPECT_EQ(orders, 24);
  // Quoted names are the same fields, and points may name y first.
  EXPECT_EQ(
      parsedBits(root({".@\"player\" = .{ .y = 40, .@\"x\" = 24 }", kPlatforms, kBombs, kEnd})),
      kExampleBits);
}

TEST(LevelRecords, PointsTakeEveryNumberKind) {
  std::string text = root({".platforms = .{}",
                           ".bombs = .{ .{ .x = 'A', .y = inf }, "
                           ".{ .x = -inf, .y = nan }, .{ .x = 0.1, .y = -18446744073709551616 } }",
                           kPlayer, kEnd});
  // The separator comes first because there are no platforms. 'A' is code point 65 and becomes
  // 65.0, which is 0x42820000; the two infinities and the NaN follow. 0.1 is rounded to the
  // nearest f32, and -2^64, too large for the row, still converts exactly to 0xDF800000.
  std::vector<uint32_t> expected = {0xB0B0B0B0u, 0x42820000u, 0x7F800000u, 0xFF800000u,
                                    0x7FC00000u, 0x3DCCCCCDu, 0xDF800000u};
  for (float value : {24.0f, 40.0f, 150.5f, 72.0f}) expected.push_back(bits(value));
  EXPECT_EQ(parsedBits(text), expected);
}

TEST(LevelRecords, RejectsRecordsThatDoNotNameExactlyTheirFields) {
  const std::string point = ".{ .x = 1, .y = 2 }";
  const std::string fail_texts[] = {
      // The root.
      ".{}",
      "1",
      ".{ 1 }",
      "\"level\"",
      root({kPlatforms}),
      root({kPlatforms, kBombs, kPlayer}),
      root({kPlatforms, kBombs, kPlayer, kEnd, ".extra = 1"}),
      root({kPlatforms, kBombs, kPlayer, ".End = .{ .x = 1, .y = 2 }"}),
      root({kPlatforms, kBombs, kPlayer, kEnd, ".ends = " + point}),
      root({kPlatforms, kBombs, ".play = " + point, kEnd}),
      // Lists.
      root(
          {".platforms = .{ .pos = " + point + ", .size = " + point + " }", kBombs, kPlayer, kEnd}),
      root({kPlatforms, ".bombs = " + point, kPlayer, kEnd}),
      root({".platforms = \"none\"", kBombs, kPlayer, kEnd}),
      root({".platforms = 0", kBombs, kPlayer, kEnd}),
      root({kPlatforms, ".bombs = true", kPlayer, kEnd}),
      root({kPlatforms, ".bombs = .none", kPlayer, kEnd}),
      root({".platforms = .{ 1 }", kBombs, kPlayer, kEnd}),
      // Records where a rectangle or a point is due.
      root({".platforms = .{ .{} }", kBombs, kPlayer, kEnd}),
      root({".platforms = .{ .{ .pos = " + point + " } }", kBombs, kPlayer, kEnd}),
      root({".platforms = .{ .{ .pos = " + point + ", .size = " + point + ", .tile = 1 } }", kBombs,
            kPlayer, kEnd}),
      root({".platforms = .{ .{ .Pos = " + point + ", .size = " + point + " } }", kBombs, kPlayer,
            kEnd}),
      root({kPlatforms, ".bombs = .{ .{} }", kPlayer, kEnd}),
      root({kPlatforms, kBombs, ".player = .{}", kEnd}),
      root({kPlatforms, kBombs, kPlayer, ".end = .{}"}),
      root({kPlatforms, kBombs, ".player = .{ 24, 40 }", kEnd}),
      root({kPlatforms, kBombs, ".player = null", kEnd}),
      root({kPlatforms, kBombs, ".player = .{ .x = 1, .y = 2, .z = 3 }", kEnd}),
      root({kPlatforms, kBombs, ".player = .{ .x = 1 }", kEnd}),
      root({kPlatforms, kBombs, ".player = .{ .X = 1, .y = 2 }", kEnd}),
      // A record that follows others of its type, whose names they have made known, still
      // names exactly its fields.
      root({kPlatforms, ".bombs = .{ " + point + ", .{ .x = 1 } }", kPlayer, kEnd}),
      root({kPlatforms, ".bombs = .{ " + point + ", .{ .y = 1, .y = 2 } }", kPlayer, kEnd}),
      root({".platforms = .{ .{ .pos = " + point + ", .size = " + point + " }, .{ .pos = " + point +
                " } }",
            kBombs, kPlayer, kEnd}),
      // Numbers.
      root({kPlatforms, kBombs, ".player = .{ .x = true, .y = 2 }", kEnd}),
      root({kPlatforms, kBombs, ".player = .{ .x = false, .y = 2 }", kEnd}),
      root({kPlatforms, kBombs, ".player = .{ .x = null, .y = 2 }", kEnd}),
      root({kPlatforms, kBombs, ".player = .{ .x = .left, .y = 2 }", kEnd}),
      root({kPlatforms, kBombs, ".player = .{ .x = \"1\", .y = 2 }", kEnd}),
      root({kPlatforms, kBombs, ".player = .{ .x = .{}, .y = 2 }", kEnd}),
      root({kPlatforms, kBombs, ".player = .{ .x = .{ 1 }, .y = 2 }", kEnd}),
      root({kPlatforms, kBombs, ".player = .{ .x = " + point + ", .y = 2 }", kEnd}),
  };
  for (const std::string& text : fail_texts) {
    Error error = Error::Unexpected;
    EXPECT_TRUE(parsedBits(text, &error).empty()) << text;
    EXPECT_EQ(error, Error::ParseZon) << text;
  }
}

// A number literal and the f32 bits a level must hold for it.
struct Number {
  std::string literal;
  uint32_t bits;
};

// The binary128 value 1.fraction x 2^exponent with the sign, written exactly as a hex literal,
// and the compiler's own conversion of it to f32.
Number hexNumber(bool negative, int exponent, unsigned __int128 fraction) {
  const unsigned __int128 value_bits = static_cast<unsigned __int128>(negative) << 127 |
                                       static_cast<unsigned __int128>(exponent + 16383) << 112 |
                                       fraction;
  __float128 value;
  std::memcpy(&value, &value_bits, sizeof value);
  std::string digits;
  for (int shift = 108; shift >= 0; shift -= 4) {
    digits += "0123456789abcdef"[static_cast<int>(fraction >> shift & 15)];
  }
  return {std::string(negative ? "-" : "") + "0x1." + digits + "p" + std::to_string(exponent),
          bits(static_cast<float>(value))};
}

// Binary128 values around f32's rounding positions and at the ends of its normal range, with the
// forms that stand beside them in a level: integers, and decimals exact and inexact in binary.
Number randomNumber(testing::SplitMix64& random) {
  const uint64_t pick = random.next() % 16;
  const bool negative = (random.next() & 1) != 0;
  if (pick == 0) {
    const auto value = static_cast<int32_t>(random.next() >> 32);
    return {std::to_string(value), bits(static_cast<float>(value))};
  }
  if (pick == 1) {
    static const char* const kDecimals[] = {"0.1",   "123.1",        "47.85",
                                            "0.5",   "12.375",       "1e39",
                                            "1e-45", "3.4028235e38", "1.17549435e-38"};
    const char* decimal = kDecimals[random.next() % std::size(kDecimals)];
    const float value = static_cast<float>(parseFloat128(decimal, std::strlen(decimal)));
    return {std::string(negative ? "-" : "") + decimal, bits(negative ? -value : value)};
  }
  static const int kEdges[] = {-150, -127, -126, -125, 126, 127, 128};
  const int exponent = pick == 2 ? kEdges[random.next() % std::size(kEdges)]
                                 : -160 + static_cast<int>(random.next() % 296);
  const unsigned __int128 mask = (static_cast<unsigned __int128>(1) << 112) - 1;
  // Bit 88 is the round bit of a normal f32; the 88 below it only break its ties.
  const unsigned __int128 round = static_cast<unsigned __int128>(1) << 88;
  unsigned __int128 fraction =
      (static_cast<unsigned __int128>(random.next()) << 64 | random.next()) & mask;
  switch (random.next() % 6) {
    case 0:
      fraction = (fraction & ~(2 * round - 1)) | round;  // a tie
      break;
    case 1:
      fraction = (fraction & ~(2 * round - 1)) | round | 1;  // above it by the last bit alone
      break;
    case 2:
      fraction = (fraction & ~(2 * round - 1)) | (round - 1);  // below it
      break;
    case 3:
      fraction = (random.next() & 1) != 0 ? mask : fraction & ~(round - 1);  // carries, or exact
      break;
    default:
      break;
  }
  return hexNumber(negative, exponent, fraction);
}

// Many records of each type, so that nearly all are read in the field order the first of them
// made known, each in a field order of its own now and then, and every number one of the forms
// above, against the compiler's conversion. Once the first records name x and pos first, once
// y and size.
TEST(LevelRecords, ReadsEveryNumberOfManyRecordsBitForBit) {
  testing::SplitMix64 random(0x5EED0103);
  for (bool declared_order_first : {true, false}) {
    std::vector<std::string> literals;  // in the Level's order, as levelBits gives the bits
    std::vector<uint32_t> expected;
    auto point = [&](bool declared_order) {
      const Number x = randomNumber(random), y = randomNumber(random);
      literals.push_back(x.literal);
      literals.push_back(y.literal);
      expected.push_back(x.bits);
      expected.push_back(y.bits);
      return declared_order ? ".{ .x = " + x.literal + ", .y = " + y.literal + " }"
                            : ".{ .y = " + y.literal + ", .x = " + x.literal + " }";
    };
    auto order = [&](int index) {
      return index == 0 ? declared_order_first : (random.next() % 8 != 0) == declared_order_first;
    };
    std::string text = ".{ .platforms = .{\n";
    for (int i = 0; i < 3000; ++i) {
      const bool pos_first = order(i);
      const std::string first = point(order(i)), second = point(order(i));
      if (!pos_first) {  // the Level holds pos first whatever the text's order
        std::rotate(expected.end() - 4, expected.end() - 2, expected.end());
        std::rotate(literals.end() - 4, literals.end() - 2, literals.end());
      }
      text += pos_first ? ".{ .pos = " + first + ", .size = " + second + " },\n"
                        : ".{ .size = " + first + ", .pos = " + second + " },\n";
    }
    expected.push_back(0xB0B0B0B0u);
    literals.push_back("between the lists");
    text += "}, .bombs = .{\n";
    for (int i = 0; i < 300; ++i) text += point(order(i)) + ",\n";
    text += "}, .player = " + point(true);
    text += ", .end = " + point(false) + " }";

    const std::vector<uint32_t> got = parsedBits(text);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], expected[i]) << "number " << i << ": " << literals[i];
    }
  }
}

// The list blocks a read takes and gives back, seen through an allocator of their own.
struct ListEvents {
  // Each entry is the kind, the length in bytes and the alignment as a power of two: "a32/2" is an
  // allocation of 32 bytes aligned to 4.
  std::vector<std::string> events;
  bool ok = false;
  std::vector<uint32_t> bits;
};

ListEvents readWithOwnListAllocator(const std::string& text) {
  RecordingAllocator tree_heap;
  // Separate from the tree's heap, so the events hold list blocks only and none of the parser's
  // own.
  RecordingAllocator list_heap;
  ListEvents result;
  {
    ValueTree tree(tree_heap.allocator());
    EXPECT_TRUE(buildValueTree(tree_heap.allocator(), text.c_str(), text.size(), tree).ok());
    Result<Level> level = readLevel(list_heap.allocator(), tree);
    // Copied before freeLevel runs, so the events are those of readLevel itself.
    for (const auto& event : list_heap.events()) {
      result.events.push_back(std::string(1, event.kind) + std::to_string(event.len) + "/" +
                              std::to_string(event.alignment));
    }
    result.ok = level.ok();
    if (level.ok()) {
      result.bits = levelBits(*level);
      freeLevel(list_heap.allocator(), *level);
    } else {
      EXPECT_EQ(level.error(), Error::ParseZon);
    }
  }
  EXPECT_EQ(list_heap.liveBytes(), 0u) << text;
  EXPECT_TRUE(list_heap.faults().empty()) << text;
  return result;
}

// Gives `count` rectangles; the one at bad_index has true for its x, which is sound notation but
// no number, so only reading the level fails. With -1 no index matches and all are valid.
std::string platforms(int count, int bad_index) {
  std::string text = ".platforms = .{";
  for (int i = 0; i < count; ++i) {
    text += " .{ .pos = .{ .x = " + std::string(i == bad_index ? "true" : "1") +
            ", .y = 2 }, .size = .{ .x = 3, .y = 4 } },";
  }
  return text + " }";
}

TEST(LevelRecords, TakesOneBlockPerListAndGivesItBackOnFailure) {
  struct Case {
    std::string text;
    bool ok;
    std::vector<std::string> events;  // kind, length / alignment exponent
  };
  // A rectangle is four f32, 16 bytes, and a bomb two, 8 bytes: the example's two platforms take
  // 32, its one bomb 8, and five platforms 80. When bombs come first and a platform fails, the
  // platform block goes back at once and the bomb block after it, hence f80 before f8.
  const Case cases[] = {
      // Success: one block per list in text order, none for an empty list.
      {kExample, true, {"a32/2", "a8/2"}},
      {root({".bombs = .{}", ".platforms = .{}", kPlayer, kEnd}), true, {}},
      // A failing element gives its list's block back at once.
      {root({platforms(5, 2), kBombs, kPlayer, kEnd}), false, {"a80/2", "f80/2"}},
      // A later field fails: every list read so far is given back, in text order.
      {root({platforms(5, -1), ".color = 1", kBombs, kPlayer, kEnd}), false, {"a80/2", "f80/2"}},
      {root({platforms(5, -1), kBombs, kPlayer, ".end = .{}"}),
       false,
       {"a80/2", "a8/2", "f80/2", "f8/2"}},
      {root({kBombs, platforms(5, 4), kPlayer, kEnd}), false, {"a8/2", "a80/2", "f80/2", "f8/2"}},
      // Failing before any list is read takes nothing.
      {root({".color = 1", platforms(5, -1), kBombs, kPlayer, kEnd}), false, {}},
  };
  for (const Case& c : cases) {
    // Blocks must match in order as well as in size, since the events are compared as a sequence.
    ListEvents seen = readWithOwnListAllocator(c.text);
    EXPECT_EQ(seen.ok, c.ok) << c.text;
    // A successful read's blocks are freed by the test itself after the read.
    std::vector<std::string> during = seen.events;
    if (c.ok) during.resize(c.events.size());
    EXPECT_EQ(during, c.events) << c.text;
  }
}

TEST(LevelRecords, FailsCleanlyAtEveryAllocation) {
  for (const std::string& text :
       {kExample, readFixture("commented.zon"), readFixture("wide.zon")}) {
    // Shows first that the text is valid with no allocation refused. It also catches a fixture
    // that could not be read, whose empty text would be rejected.
    ASSERT_FALSE(parsedBits(text).empty());
    for (int64_t refused = 0;; ++refused) {
      RecordingAllocator heap;
      heap.refuseRequest(refused);
      Result<Level> level = parseLevel(heap.allocator(), text.c_str(), text.size());
      // Success is possible even after a refusal, so it does not end the loop; only a run with
      // nothing refused does.
      if (level.ok()) {
        freeLevel(heap.allocator(), *level);
      } else {
        EXPECT_EQ(level.error(), Error::OutOfMemory) << refused;
      }
      // Holds for both outcomes: a failed parse has given back its lists by itself, a successful
      // one through freeLevel above.
      EXPECT_EQ(heap.liveBytes(), 0u) << refused;
      EXPECT_TRUE(heap.faults().empty()) << refused;
      if (!heap.refusedAny()) {
        EXPECT_TRUE(level.ok());
        break;
      }
    }
  }
}

TEST(LevelRecords, LooksFieldsUpByExactName) {
  struct Case {
    const FieldTable* table;
    const char* name;
    int index;  // -1: no match
  };
  // The names that must not match are near misses: a prefix, one letter too many, another case,
  // the same length with a different last letter, and the empty name. A lookup that checked only
  // the length or the beginning would accept some of them.
  const Case cases[] = {
      {&kLevelFields, "platforms", 0},
      {&kLevelFields, "bombs", 1},
      {&kLevelFields, "player", 2},
      {&kLevelFields, "end", 3},
      {&kLevelFields, "en", -1},
      {&kLevelFields, "ends", -1},
      {&kLevelFields, "Player", -1},
      {&kLevelFields, "", -1},
      {&kLevelFields, "platformss", -1},
      {&kLevelFields, "bombz", -1},
      {&kRectFields, "pos", 0},
      {&kRectFields, "size", 1},
      {&kRectFields, "siz", -1},
      {&kVec2Fields, "x", 0},
      {&kVec2Fields, "y", 1},
      {&kVec2Fields, "z", -1},
      {&kVec2Fields, "xy", -1},
  };
  for (const Case& c : cases) {
    std::optional<uint8_t> index = lookupFieldIndex(*c.table, c.name);
    // Widened to int so that -1 can stand for no match, which a uint8_t could not hold.
    EXPECT_EQ(index ? int{*index} : -1, c.index) << c.name;
  }
}

}  // namespace
}  // namespace tolvane
