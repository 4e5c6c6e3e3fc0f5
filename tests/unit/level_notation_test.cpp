// The level notation as tables of texts: the tokens a text is cut into, the value rows an
// accepted text gives (kind and payload per row, in row order), and the texts it rejects.
// Every run goes through the recording allocator and must leave no byte behind.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "levels/level.h"
#include "levels/number_literal.h"
#include "levels/tokenizer.h"
#include "levels/value_tree.h"
#include "support/recording_allocator.h"

namespace tolvane {
namespace {

using namespace std::string_literals;
using testing::RecordingAllocator;

// Expanded from the token kind list itself, so a new kind gets its name here without an edit.
// tokensOf indexes it by the numeric kind, which needs the enumerators to count from 0 in list
// order.
constexpr const char* kTokenNames[] = {
#define TOLVANE_TOKEN_NAME(name, text) #name,
    TOLVANE_TOKEN_KINDS(TOLVANE_TOKEN_NAME)
#undef TOLVANE_TOKEN_NAME
};

constexpr const char* kKindNames[] = {
#define TOLVANE_KIND_NAME(name) #name,
    TOLVANE_VALUE_KINDS(TOLVANE_KIND_NAME)
#undef TOLVANE_KIND_NAME
};

// `digits` is a least width, filled with zeros, and longer values are not cut: 0xab gives "ab" for
// 1 and "00ab" for 4. Sixteen digits and the terminator fit the buffer easily.
std::string hex(uint64_t value, int digits) {
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), "%0*llx", digits, static_cast<unsigned long long>(value));
  return buffer;
}

// One row as "Kind payload": lists and records name their first row, records their names.
std::string describeRow(const ValueTree& tree, uint32_t row) {
  Value value = nodeValue(tree, row);
  std::string text = kKindNames[static_cast<int>(value.kind)];
  switch (value.kind) {
    case ValueKind::Integer: {
      // Integers that fit 32 signed bits sit in the row and print in decimal; the rest print as
      // sign and hexadecimal magnitude.
      if (!value.integer.big) return text + " " + std::to_string(value.integer.small);
      text += value.integer.negative ? " -0x" : " +0x";
      // Limbs are stored lowest first, so the loop walks down from the top one. The top limb
      // prints without leading zeros and each lower one with all 16 digits: for 2^64 the limbs 0
      // and 1 give "1" followed by sixteen zeros. Testing before the decrement keeps the unsigned
      // index from wrapping.
      for (uint32_t i = value.integer.limb_count; i-- > 0;) {
        text += hex(value.integer.limbs[i], i + 1 == value.integer.limb_count ? 1 : 16);
      }
      return text;
    }
    case ValueKind::Float: {
      // A value that survives the trip to f32 and back prints as its 32 bits, others as all 128.
      // 0.5 gives 0x3f000000, while 0.1 has no exact f32 and takes the q form.
      float narrow = static_cast<float>(value.number);
      __float128 back = narrow;
      // Compared as bytes and not with ==, which would treat -0.0 and 0.0 as equal and never match
      // a NaN.
      if (std::memcmp(&back, &value.number, sizeof(back)) == 0) {
        uint32_t bits;
        std::memcpy(&bits, &narrow, sizeof(bits));
        return text + " 0x" + hex(bits, 8);
      }
      // The second word holds the upper half on a little-endian machine, so it is printed first.
      uint64_t words[2];
      std::memcpy(words, &value.number, sizeof(words));
      return text + " q" + hex(words[1], 16) + hex(words[0], 16);
    }
    case ValueKind::Char:
      return text + " " + std::to_string(value.code_point);
    case ValueKind::EnumLiteral:
      return text + " " + std::string(stringAt(tree, value.name));
    case ValueKind::String:
      // Prints the numbers of the span, not the characters; the accepted texts expect "String 0 0"
      // even for a string with contents.
      return text + " " + std::to_string(value.string.start) + " " +
             std::to_string(value.string.length);
    case ValueKind::List:
      return text + " @" + std::to_string(value.children.first) + " " +
             std::to_string(value.children.count);
    case ValueKind::Record:
      text += " @" + std::to_string(value.children.first);
      // No count is printed, since the number of names is also the number of child rows.
      for (uint32_t i = 0; i < value.children.count; ++i) {
        text += " " + std::string(stringAt(tree, value.children.names[i]));
      }
      return text;
    // Kinds that say everything by their name, such as Empty, True or NegInf, have no payload to
    // add.
    default:
      return text;
  }
}

// Lowers the text and gives its rows joined by " | ", or "rejected" / "out of memory".
std::string rowsOf(const std::string& text) {
  RecordingAllocator heap;
  std::string described;
  {
    // Lives in a block of its own so that its memory is back before the heap is checked below.
    ValueTree tree(heap.allocator());
    Status status = buildValueTree(heap.allocator(), text.c_str(), text.size(), tree);
    if (status.ok()) {
      for (uint32_t row = 0; row < tree.nodes.count(); ++row) {
        if (row != 0) described += " | ";
        described += describeRow(tree, row);
      }
    } else {
      // Whatever error is not ParseZon is reported as out of memory, so a table that expects
      // "rejected" cannot pass on a failed allocation.
      described = status.error() == Error::ParseZon ? "rejected" : "out of memory";
    }
  }
  EXPECT_EQ(heap.liveBytes(), 0u) << text;
  EXPECT_TRUE(heap.faults().empty()) << text;
  return described;
}

// Cuts a text by calling nextToken repeatedly, each call starting where the previous token ended;
// blanks and comments between tokens leave no trace in the result. It gives the expected strings
// of CutsTokens.
std::string tokensOf(const std::string& text) {
  std::string described;
  uint32_t length = static_cast<uint32_t>(text.size());
  uint32_t position = 0;
  for (;;) {
    TokenSpan token = nextToken(text.c_str(), length, position);
    if (!described.empty()) described += " ";
    described += kTokenNames[static_cast<int>(token.kind)];
    // Kinds with one fixed spelling show just their name. The others add the piece of text they
    // cover, so the table checks both ends of each such token.
    if (tokenFixedText(token.kind) == nullptr) {
      described += ":" + text.substr(token.start, token.end - token.start);
    }
    if (token.kind == TokenKind::EndOfText) return described;
    position = token.end;
  }
}

TEST(LevelNotation, CutsTokens) {
  struct Case {
    std::string text;
    const char* tokens;
  };
  // Cutting and judging are separate: 1e5.0 is one Number token here, though RejectsTexts shows
  // that the number rules refuse it. An Invalid token runs to the end of its line and cutting goes
  // on after it, so an unclosed string on the first line still leaves Word:cd on the second.
  const Case cases[] = {
      {"1.}", "Number:1 Period RightBrace EndOfText"},
      {"1..2", "Number:1 Period Period Number:2 EndOfText"},
      {"1e-5 0x1p-3 1.e5", "Number:1e-5 Number:0x1p-3 Number:1.e5 EndOfText"},
      {"1e5.0 0x1e+5", "Number:1e5.0 Number:0x1e+5 EndOfText"},
      {"1e+5.0", "Number:1e+5 Period Number:0 EndOfText"},
      {"1-2", "Number:1 Minus Number:2 EndOfText"},
      {".x_1=-a", "Period Word:x_1 Equal Minus Word:a EndOfText"},
      {R"(@"a\"b" '\'' "c\\")", R"(QuotedName:@"a\"b" CharLiteral:'\'' String:"c\\" EndOfText)"},
      {"a\tb\r//// c\r\n", "Word:a Word:b EndOfText"},
      {"// c\n;1", "Invalid:;1 EndOfText"},
      {"\"ab\ncd\"", "Invalid:\"ab Word:cd Invalid:\" EndOfText"},
      {"x // a\tb\ny", "Word:x Invalid:// a\tb Word:y EndOfText"},
      {"1 ///", "Number:1 Invalid:/// EndOfText"},
  };
  for (const Case& c : cases) EXPECT_EQ(tokensOf(c.text), c.tokens) << c.text;
}

// The tokenizing loop cuts the common tokens itself; it must cut exactly what nextToken does,
// whichever instruction set sorts the bytes.
void expectTokenizesAsNextTokenDoes(BlockClassifier classifier) {
  const char* const pieces[] = {
      " ",  "\n",     "\t",     "\r",      ".",        "{",     "}",     ",",      "=",
      "-",  "+",      "x",      "pos",     "_a1",      "0",     "12",    "1.5",    "1.",
      "..", "1e-5",   "0x1p+3", "e",       "'a'",      "'\\''", "\"s\"", "\"\\\"", "@\"q\"",
      "@",  "// c\n", "//",     "/// d\n", "\xC3\xA9", "\x01",  "#",     "'",      "\"",
      ":",  "[",      "`",      "\x7F",
  };
  // Long texts of mostly plain pieces, so that whole 64-byte blocks of them are cut at once, with
  // now and then one that makes its block go the slow way.
  const char* const plain[] = {" ",     "  ",   "\n    ", ".",      "{",    "}",   ",",
                               "=",     "-",    "x",      "pos",    "_a1",  "0",   "12",
                               "150.5", "1.e5", "1e-5",   "0x1p-3", "1..2", "3.}", "e"};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    bool long_text = round % 2 == 0;
    int count = static_cast<int>(random() % (long_text ? 400 : 40));
    for (int i = 0; i < count; ++i) {
      text += long_text && random() % 16 != 0 ? plain[random() % std::size(plain)]
                                              : pieces[random() % std::size(pieces)];
    }
    RecordingAllocator heap;
    ArrayList<Token> tokens(heap.allocator());
    ASSERT_TRUE(
        tokenizeWith(classifier, text.c_str(), static_cast<uint32_t>(text.size()), tokens).ok());
    size_t index = 0;
    uint32_t position = 0;
    for (;; ++index) {
      TokenSpan token = nextToken(text.c_str(), static_cast<uint32_t>(text.size()), position);
      ASSERT_LT(index, tokens.count()) << text;
      ASSERT_EQ(tokens[index].kind, token.kind) << text << " token " << index;
      ASSERT_EQ(tokens[index].start, token.start) << text << " token " << index;
      if (token.kind == TokenKind::EndOfText) break;
      position = token.end;
    }
    EXPECT_EQ(index + 1, tokens.count()) << text;
  }
}

TEST(LevelNotation, TokenizesAsNextTokenDoes) {
  for (BlockClassifier classifier : {BlockClassifier::Sse2, BlockClassifier::Avx2}) {
    if (!hasBlockClassifier(classifier)) continue;
    SCOPED_TRACE(classifier == BlockClassifier::Sse2 ? "SSE2" : "AVX2");
    expectTokenizesAsNextTokenDoes(classifier);
  }
}

// The lowering reads the common literals itself; each must give the row the number rules give.
TEST(LevelNotation, ReadsCommonNumbersAsTheNumberRulesDo) {
  std::mt19937_64 random(11);
  // `count` random digits; the first is no zero unless `leading_zero`.
  auto digits = [&random](int count, bool leading_zero) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      bool nonzero = i == 0 && !leading_zero;
      text += static_cast<char>(nonzero ? '1' + random() % 9 : '0' + random() % 10);
    }
    return text;
  };
  for (int round = 0; round < 50000; ++round) {
    bool negative = random() % 2 == 0;
    // Integer parts of up to 22 digits, to cross 2^31 and 2^64 either side of a fraction.
    int whole = static_cast<int>(random() % 4 == 0 ? 13 + random() % 10 : 1 + random() % 12);
    std::string literal = digits(whole, random() % 8 == 0);
    if (random() % 2 == 0) literal += "." + digits(1 + static_cast<int>(random() % 8), true);
    if (random() % 4 == 0) {
      // Exponents of one to five digits, with either letter and any sign.
      static const char* const kSigns[] = {"", "+", "-"};
      literal += "eE"[random() % 2];
      literal += kSigns[random() % 3];
      literal += digits(1 + static_cast<int>(random() % 5), true);
    }
    // Alone, the literal ends the text, so fewer than sixteen bytes follow it. In a list, more
    // numbers may follow within sixteen bytes, and must not be taken for its digits.
    bool alone = round % 2 == 0;
    std::string sign = negative ? "-" : "";
    static const char* const kSeparators[] = {",", " ,", ",\n"};
    std::string rest = kSeparators[random() % 3];
    for (int more = static_cast<int>(random() % 5); more > 0; --more) rest += " 9.5,";
    std::string text = alone ? sign + literal : ".{ " + sign + literal + rest + " }";
    uint32_t row = alone ? 0 : 1;

    NumberClass number = classifyNumber(literal.data(), literal.size());
    RecordingAllocator heap;
    ValueTree tree(heap.allocator());
    Status status = buildValueTree(heap.allocator(), text.c_str(), text.size(), tree);
    bool valid = number.kind != NumberKind::Rejected &&
                 !(number.kind == NumberKind::Integer && negative && number.value == 0);
    ASSERT_EQ(status.ok(), valid) << text;
    if (!valid) continue;
    Value value = nodeValue(tree, row);
    if (number.kind == NumberKind::Float) {
      __float128 expected = parseFloat128(literal.data(), literal.size());
      if (negative) expected = -expected;
      ASSERT_EQ(value.kind, ValueKind::Float) << text;
      ASSERT_EQ(std::memcmp(&value.number, &expected, sizeof(expected)), 0) << text;
      // The small form exactly when an f32 holds the value.
      __float128 narrowed = static_cast<float>(expected);
      ASSERT_EQ(tree.nodes[row].form == ValueForm::SmallFloat,
                std::memcmp(&narrowed, &expected, sizeof(expected)) == 0)
          << text;
    } else if (number.kind == NumberKind::Integer) {
      ASSERT_EQ(value.kind, ValueKind::Integer) << text;
      if (number.value <= (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) {
        ASSERT_FALSE(value.integer.big) << text;
        ASSERT_EQ(value.integer.small, negative ? -static_cast<int64_t>(number.value)
                                                : static_cast<int64_t>(number.value))
            << text;
      } else {
        ASSERT_TRUE(value.integer.big) << text;
        ASSERT_EQ(value.integer.negative, negative) << text;
        ASSERT_EQ(value.integer.limb_count, 1u) << text;
        ASSERT_EQ(value.integer.limbs[0], number.value) << text;
      }
    }
  }
}

// Points, `.{ .x = 1, .y = 2 }`, and rectangles of two points take a shorter way through the
// parser. Each must read as it does when a trailing comma, or a shape that only looks like
// theirs, sends it the long way.
TEST(LevelNotation, ReadsPointsAsTheGeneralParserDoes) {
  // Each record's first name is drawn from the first row, its second from the second, so that
  // most records are valid; x and @"x" sometimes make a duplicate.
  const char* const names[2][4] = {{"x", "@\"x\"", "pos", "a_1"}, {"y", "size", "x", "b"}};
  const char* const values[] = {"0", "12", "150.5", "1e5", "0x1p-3", "-3", ".{}", "'a'"};
  const char* const spaces[] = {" ", "", "\n  ", " // c\n"};
  std::mt19937 random(5);
  auto pick = [&random](const auto& options) { return options[random() % std::size(options)]; };
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string fast = ".{ .pos = .{ ", slow = fast;
    // A point, spelt to take the short way and the long one.
    auto point = [&] {
      std::string body = std::string(".{") + pick(spaces) + "." + pick(names[0]) + " = " +
                         pick(values) + "," + pick(spaces) + "." + pick(names[1]) + pick(spaces) +
                         "= " + pick(values) + (round % 3 == 0 ? ", .z = 0" : "");
      return std::pair{body + pick(spaces) + "}", body + ", }"};
    };
    int literals = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < literals; ++i) {
      if (round % 2 == 0) {
        auto [fast_point, slow_point] = point();
        fast += fast_point + ", ";
        slow += slow_point + ", ";
        continue;
      }
      // A rectangle of two points.
      std::string head = ".{ ." + std::string(pick(names[0])) + " = ";
      auto [fast_first, slow_first] = point();
      std::string middle = ", ." + std::string(pick(names[1])) + pick(spaces) + "= ";
      auto [fast_second, slow_second] = point();
      fast += head + fast_first + middle + fast_second + " }, ";
      slow += head + slow_first + middle + slow_second + ", }, ";
    }
    fast += "}, .end = 1 }";
    slow += "}, .end = 1 }";
    std::string rows = rowsOf(fast);
    EXPECT_EQ(rows, rowsOf(slow)) << fast;
    accepted += rows != "rejected";
  }
  EXPECT_GT(accepted, 1000) << "too few valid texts to compare";
}

// Every table the lowering fills, word by word, and its errors, whether or not it accepted. The
// text is read from a block of its own size, so that the sanitizers may see a read past its end.
std::string tablesOf(const std::string& text) {
  RecordingAllocator heap;
  std::string tables;
  {
    auto exact = std::make_unique<char[]>(text.size() + 1);
    std::memcpy(exact.get(), text.c_str(), text.size() + 1);
    ValueTree tree(heap.allocator());
    Status status = buildValueTree(heap.allocator(), exact.get(), text.size(), tree);
    tables = status.ok() ? "ok" : std::to_string(static_cast<int>(status.error()));
    tables += "\nrows:";
    for (const ValueNode& node : std::span(tree.nodes.items(), tree.nodes.count())) {
      tables += " " + std::to_string(static_cast<int>(node.form)) + "/" +
                std::to_string(node.data) + "/" + std::to_string(node.source);
    }
    tables += "\nextra:";
    for (uint32_t word : std::span(tree.extra.items(), tree.extra.count())) {
      tables += " " + std::to_string(word);
    }
    tables += "\nlimbs:";
    for (uint64_t limb : std::span(tree.limbs.items(), tree.limbs.count())) {
      tables += " " + std::to_string(limb);
    }
    tables += "\nstrings: " + std::string(tree.strings.items(), tree.strings.count());
    tables += "\nerrors:";
    for (const LoweringError& error : std::span(tree.errors.items(), tree.errors.count())) {
      tables +=
          " " + std::to_string(static_cast<int>(error.kind)) + "@" + std::to_string(error.source);
    }
  }
  EXPECT_EQ(heap.liveBytes(), 0u) << text;
  EXPECT_TRUE(heap.faults().empty()) << text;
  return tables;
}

// A rectangle whose six names were all seen before is lowered in one step. Quoting every plain
// name gives the same syntax tree and value tree but is never remembered, so the same text with
// its names quoted goes the general way throughout.
TEST(LevelNotation, LowersRectanglesAsTheGeneralLoopDoes) {
  // Most names are the usual ones, so that most rectangles are remembered whole. The others share
  // a first byte with them and push them out of memory, begin with one of them, are long, or
  // repeat the record's other name; now and then one is quoted or broken.
  const char* const usual[2][2] = {{"pos", "size"}, {"x", "y"}};  // a rectangle's, a point's
  const char* const other_names[] = {"pax",         "y2",  "s", "seven_7", "eight_88",
                                     "a_long_name", "pos", "x", "y"};
  const char* const odd_names[] = {"@\"x\"", "@\"pos\"", "@\"\"", "@\"a\\x00\""};
  // Numbers of every form, and now and then one of the rarer forms or a rejected one.
  const char* const numbers[] = {"0", "12", "150.5", "0.3", "47.85", "1e5", "0x1p-3", "1_0"};
  const char* const odd_numbers[] = {
      "-3", "0.1e-3", "4294967296", "18446744073709551616", "1e40", "08", "1__2", "7.", "0x", "-0"};
  const char* const spaces[] = {" ", "", "\n  ", " // c\n"};
  std::mt19937 random(9);
  auto pick = [&random](const auto& options) { return options[random() % std::size(options)]; };
  // A plain name, written as the general way must take it.
  auto quoted = [](const std::string& name) { return name[0] == '@' ? name : "@\"" + name + "\""; };
  int accepted = 0;
  for (int round = 0; round < 1000; ++round) {
    std::string fast = ".{", slow = fast;
    auto field = [&](int record, int place, const std::string& value) {
      uint32_t roll = random() % 64;
      std::string name = roll == 0  ? pick(odd_names)
                         : roll < 4 ? pick(other_names)
                                    : usual[record][place];
      std::string before = pick(spaces) + "."s, after = pick(spaces) + "="s + pick(spaces) + value;
      fast += before + name + after;
      slow += before + quoted(name) + after;
    };
    int rectangles = 1 + static_cast<int>(random() % 24);
    for (int i = 0; i < rectangles; ++i) {
      fast += " .{", slow += " .{";
      for (int point = 0; point < 2; ++point) {
        field(0, point, "");
        fast += ".{", slow += ".{";
        for (int place = 0; place < 2; ++place) {
          field(1, place, random() % 24 == 0 ? pick(odd_numbers) : pick(numbers));
          if (place == 0) fast += ",", slow += ",";
        }
        fast += pick(spaces) + "}"s, slow += " }";
        if (point == 0) fast += ",", slow += ",";
      }
      fast += "}", slow += "}";
      if (i + 1 < rectangles) fast += ",", slow += ",";
    }
    // Now and then the text ends right after a rectangle written tight, its last names near the
    // end.
    if (round % 4 == 0) {
      fast += ", .{.pos=.{.x=1,.y=2},.size=.{.x=3,.y=4}}";
      slow += ", .{.@\"pos\"=.{.@\"x\"=1,.@\"y\"=2},.@\"size\"=.{.@\"x\"=3,.@\"y\"=4}}";
    }
    fast += round % 4 == 0 ? "}" : " } // end\n", slow += " }";
    std::string tables = tablesOf(fast);
    EXPECT_EQ(tables, tablesOf(slow)) << fast;
    accepted += tables.substr(0, 2) == "ok";
  }
  EXPECT_GT(accepted, 150) << "too few valid texts to compare";
}

TEST(LevelNotation, AcceptedTextsGiveTheirRows) {
  struct Case {
    std::string text;
    const char* rows;
  };
  const Case cases[] = {
      // Braced literals, and the order of rows: children follow all rows reserved before them.
      {".{}", "Empty"},
      {".{ 1 }", "List @1 1 | Integer 1"},
      {".{ .x = 1 }", "Record @1 x | Integer 1"},
      {".{ .x = 1, .y = 2, }", "Record @1 x y | Integer 1 | Integer 2"},
      {".{ .{ 1, 2 }, .{ .a = 3 }, 4 }",
       "List @1 3 | List @4 2 | Record @6 a | Integer 4 | Integer 1 | Integer 2 | Integer 3"},
      {".{ .x = 1, .X = 2 }", "Record @1 x X | Integer 1 | Integer 2"},
      // Bytes between tokens.
      {"\xEF\xBB\xBF.{}", "Empty"},
      {".{\t1,\r2\r}", "List @1 2 | Integer 1 | Integer 2"},
      {"//// four slashes\n1 // last line, no LF", "Integer 1"},
      {"1\r\n// CR LF\r\n// caf\xC3\xA9 \xEF\xBB\xBF\n", "Integer 1"},
      {". {}", "Empty"},
      {". // between\n{ . x = 1 }", "Record @1 x | Integer 1"},
      // Names.
      {".{ .@\"x\" = 1 }", "Record @1 x | Integer 1"},
      {".{ .@\"a b\\x41\\u{e9}\\n\" = 1 }", "Record @1 a bA\xC3\xA9\n | Integer 1"},
      {".{ .@\"true\" = .@\"inf\" }", "Record @1 true | EnumLiteral inf"},
      {". solid", "EnumLiteral solid"},
      // Names lowered before are remembered by their first byte: those that share it, or that
      // begin with a remembered name, must still be told apart, and a quoted spelling is the
      // same name.
      {".{ .{ .pos = 1, .pax = 2 }, .{ .pax = 3, .@\"pos\" = .pox }, .{ .pos = 4, .pos_ = 5 } }",
       "List @1 3 | Record @4 pos pax | Record @6 pax pos | Record @8 pos pos_ | Integer 1 | "
       "Integer 2 | Integer 3 | EnumLiteral pox | Integer 4 | Integer 5"},
      // Words and negation.
      {".{ true, false, null, inf, nan }", "List @1 5 | True | False | Null | PosInf | Nan"},
      {".{ -inf, - inf, -1, - 5, -// c\n7, -0.0 }",
       "List @1 6 | NegInf | NegInf | Integer -1 | Integer -5 | Integer -7 | Float 0x80000000"},
      // Character literals and strings.
      {".{ 'a', '\\x41', '\\u{1F600}', '\xC3\xA9', '\\u{D800}', '\\'', '\"', '\\u{00010FFFF}' }",
       "List @1 8 | Char 97 | Char 65 | Char 128512 | Char 233 | Char 55296 | Char 39 | "
       "Char 34 | Char 1114111"},
      {"\"a\\tb\\u{1F600}'\"", "String 0 0"},
      // Number forms: 32-bit integers in the row, others in the side tables.
      {".{ 2147483647, 2147483648, -2147483648, -2147483649, 18446744073709551616 }",
       "List @1 5 | Integer 2147483647 | Integer +0x80000000 | Integer -2147483648 | "
       "Integer -0x80000001 | Integer +0x10000000000000000"},
      {".{ 0.5, 0.1, 1e5000 }",
       "List @1 3 | Float 0x3f000000 | Float q3ffb999999999999999999999999999a | "
       "Float 0x7f800000"},
  };
  for (const Case& c : cases) EXPECT_EQ(rowsOf(c.text), c.rows) << c.text;
}

TEST(LevelNotation, RejectsTexts) {
  const std::string fail_texts[] = {
      // Bytes between tokens.
      "",
      " \n\t\r",
      "// only a comment\n",
      "1 \xEF\xBB\xBF",
      "\xEF\xBB\xBF\xEF\xBB\xBF.{}",
      "// tab\tin comment\n1",
      "// lone\rCR\n1",
      "1 // ends in CR\r",
      "/// doc\n1",
      "//! doc\n1",
      "1 ///",
      "1 ///x",
      "\x0B"
      "1",
      "1\x0C",
      "\xC3\xA9",
      "1\x7F",
      "1\0"s,
      ".{\0}"s,
      "1 #",
      "$",
      "`",
      "\\",
      // Tokens and grammar.
      "@x",
      "@",
      "(1)",
      "1 + 2",
      "+1",
      "a.b",
      "x{}",
      "{}",
      "@f(1)",
      ".{ .x = 1 }.y",
      "1;",
      ".1",
      ".\"s\"",
      ".'a'",
      ". .",
      "..",
      ".{ .x == 1 }",
      ".{ .x = }",
      ".{",
      ".{ 1",
      "1.}",
      "1..2",
      "1.",
      ".{} .{}",
      ".{} ,",
      "1 2",
      // Commas, and record against list.
      ".{,}",
      ".{ 1,, 2 }",
      ".{ .x = 1 .y = 2 }",
      ".{ 1 2 }",
      ".{ .x = 1,, }",
      ".{ 1, .x = 2 }",
      ".{ .x = 1, 2 }",
      // Duplicate names, in any record at any depth.
      ".{ .x = 1, .x = 2 }",
      ".{ .x = 1, .@\"x\" = 2 }",
      ".{ .a = .{ .{ .q = 1, .q = 2 } } }",
      ".{ .z = .{}, .y = 0, .z = 1 }",
      ".{ .pos = .{ .pax = 1, .pos = 2 }, .pax = 3, .pos = 4 }",
      // Quoted names.
      ".{ .@\"\" = 1 }",
      ".{ .@\"\\x00\" = 1 }",
      ".@\"\\u{D800}\"",
      ".@\"\\q\"",
      ".@\"a",
      // Words.
      "TRUE",
      "INF",
      "Nan",
      "none",
      "@\"inf\"",
      "@\"x\"",
      // What a minus may take.
      "-nan",
      "-'a'",
      "--1",
      "- -1",
      "-(1)",
      "-.{}",
      "-.x",
      "-@\"inf\"",
      "-true",
      "-\"s\"",
      "-",
      "-0",
      "-INF",
      // Character literals and strings.
      "''",
      "'ab'",
      "'\\q'",
      "'\\x4'",
      "'\\u{}'",
      "'\\u{110000}'",
      "'\t'",
      "'\xED\xA0\x80'",
      "'\xC0\x80'",
      "'\xE0\x80\x80'",
      "'\xF4\x90\x80\x80'",
      "'\x80'",
      "'\xC3'",
      "'\\u41'",
      "'\\u{41'",
      "'\\u{4g}'",
      "'a",
      "'\\'",
      "\"abc",
      "\"a\nb\"",
      "\"a\x7F\"",
      "\"\\\x01\"",
      "\"\\\x7F\"",
      // Number tokens the number rules reject.
      "1e5.0",
      "0x",
      "00",
  };
  for (const std::string& text : fail_texts) EXPECT_EQ(rowsOf(text), "rejected") << text;
}

// One list inside the other around a single 1: a depth of 2 gives ".{ .{ 1}}".
std::string nested(size_t depth) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += ".{ ";
  return text + "1" + std::string(depth, '}');
}

// A point or a rectangle, the literals that levels hold most, inside `depth` lists.
const std::string kPoint = ".{ .x = 1, .y = 2 }";
const std::string kRect = ".{ .pos = " + kPoint + ", .size = " + kPoint + " }";
std::string nestedIn(size_t depth, const std::string& literal) {
  std::string text;
  for (size_t i = 0; i < depth; ++i) text += ".{ ";
  return text + literal + std::string(depth, '}');
}

TEST(LevelNotation, BoundsTheNestingDepth) {
  EXPECT_EQ(rowsOf(nested(kMaxNestingDepth)).substr(0, 9), "List @1 1");
  EXPECT_EQ(rowsOf(nested(kMaxNestingDepth + 1)), "rejected");
  EXPECT_EQ(rowsOf(nestedIn(kMaxNestingDepth - 1, kPoint)).substr(0, 9), "List @1 1");
  EXPECT_EQ(rowsOf(nestedIn(kMaxNestingDepth, kPoint)), "rejected");
  EXPECT_EQ(rowsOf(nestedIn(kMaxNestingDepth - 2, kRect)).substr(0, 9), "List @1 1");
  EXPECT_EQ(rowsOf(nestedIn(kMaxNestingDepth - 1, kRect)), "rejected");
  EXPECT_EQ(rowsOf(nested(100000)), "rejected");
  EXPECT_EQ(rowsOf(std::string(100000, '-') + "1"), "rejected");
}

TEST(LevelNotation, InternsEachNameOnce) {
  RecordingAllocator heap;
  {
    ValueTree tree(heap.allocator());
    std::string text = ".{ .ab = .ab, .c = .{ .@\"ab\" = .c } }";
    ASSERT_TRUE(buildValueTree(heap.allocator(), text.c_str(), text.size(), tree).ok());
    // Each name stands once, in order of first appearance, with a zero byte after it. Field names
    // and enum literals share the table, and the quoted "ab" finds the plain one because names are
    // compared after decoding. The s suffix keeps the zero bytes in the expected string.
    EXPECT_EQ(std::string(tree.strings.items(), tree.strings.count()), "ab\0c\0"s);
  }
  EXPECT_EQ(heap.liveBytes(), 0u);
}

// Record names beyond the duplicate set's stack buffer, and enough names to grow the intern index.
std::string wideRecord(int fields, bool repeat_first) {
  std::string text = ".{";
  for (int i = 0; i < fields; ++i)
    text += " .f" + std::to_string(i) + " = " + std::to_string(i) + ",";
  // Repeats the first name at the very end, so it is found only if the first is still known after
  // all the others. With two fields the text is ".{ .f0 = 0, .f1 = 1, .f0 = 0 }".
  if (repeat_first) text += " .f0 = 0";
  return text + " }";
}

TEST(LevelNotation, FindsDuplicatesInWideRecords) {
  // The same hundred names without the repeat must pass, so the rejection below is due to the
  // duplicate and not to the width.
  EXPECT_NE(rowsOf(wideRecord(100, false)), "rejected");
  EXPECT_EQ(rowsOf(wideRecord(100, true)), "rejected");
}

TEST(LevelNotation, FailsCleanlyAtEveryAllocation) {
  // The first text makes the tables grow through many names. The second brings in a decoded name,
  // a string, an enum literal, a 128-bit float and an integer of two limbs.
  const std::string texts[] = {
      wideRecord(100, false),
      ".{ .@\"q\\u{e9}\" = .{ 'a', \"s\", .e, -inf }, .n = .{ 0.1, 18446744073709551616 } }",
  };
  for (const std::string& text : texts) {
    // A refused remap may be recovered by allocating afresh, so the walk ends at the first run
    // that had nothing refused.
    for (int64_t refused = 0;; ++refused) {
      // A new heap for each run, so its requests count from 0 and `refused` names the same step of
      // the parse each time.
      RecordingAllocator heap;
      heap.refuseRequest(refused);
      bool ok;
      {
        ValueTree tree(heap.allocator());
        Status status = buildValueTree(heap.allocator(), text.c_str(), text.size(), tree);
        // Carried out of the block because the heap is checked only after the tree is gone.
        ok = status.ok();
        if (!ok) {
          EXPECT_EQ(status.error(), Error::OutOfMemory) << refused;
        }
      }
      EXPECT_EQ(heap.liveBytes(), 0u) << refused;
      EXPECT_TRUE(heap.faults().empty()) << refused;
      // Nothing refused means the number lay past the last request: every allocation has had its
      // turn, and this undisturbed run has to succeed.
      if (!heap.refusedAny()) {
        EXPECT_TRUE(ok);
        break;
      }
    }
  }
}

TEST(LevelNotation, RejectsTextsOf4GiBBeforeReadingThem) {
  // Offsets into the text are 32 bits wide, so 4294967295 is the longest length accepted. In the
  // next line the sum is made in size_t, as in 32 bits it would wrap to 0 and pass.
  EXPECT_TRUE(textFitsOffsets(UINT32_MAX));
  EXPECT_FALSE(textFitsOffsets(size_t{UINT32_MAX} + 1));
  // Only the check stands between this length and a first allocation of 4 GiB of tokens, which
  // the allocator would refuse; the bytes read before it stay inside the buffer.
  RecordingAllocator heap;
  heap.refuseAll();
  const char text[] = "\xEF\xBB\xBF.";
  Result<Level> level = parseLevel(heap.allocator(), text, size_t{UINT32_MAX} + 1);
  ASSERT_FALSE(level.ok());
  EXPECT_EQ(level.error(), Error::ParseZon);
  // No request at all shows that the length was turned down before any memory was asked for, not
  // because the heap refused.
  EXPECT_EQ(heap.requests(), 0);
}

}  // namespace
}  // namespace tolvane
