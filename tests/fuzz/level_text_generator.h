// Well-formed level texts built from fuzz bytes, with what the reader must make of them: every
// token's kind and start, and every f32 (from the number oracle). The bytes choose the layout,
// spacing, comments, name spellings and literal shapes; a text may carry one fault of a kind
// that makes it rejected whatever else it holds, and then the reader must answer ParseZon.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "levels/tokenizer.h"
#include "number_oracle.h"
#include "support/split_mix.h"

namespace fuzz {

// The fuzz bytes, then a stream seeded from them, so that short inputs make whole levels too.
class Entropy {
 public:
  Entropy(const uint8_t* data, size_t size)
      : data_(data), size_(size), stream_(fingerprint(data, size)) {}
  uint8_t byte() {
    if (at_ < size_) return data_[at_++];
    return static_cast<uint8_t>(stream_.next());
  }
  uint32_t below(uint32_t bound) {  // in [0, bound), bound not 0
    uint32_t value = byte();
    for (uint64_t reach = 256; reach < bound; reach <<= 8) value = value << 8 | byte();
    return value % bound;
  }
  int64_t range(int64_t low, int64_t high) {
    return low + static_cast<int64_t>(below(static_cast<uint32_t>(high - low + 1)));
  }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
  tolvane::testing::SplitMix64 stream_;

  // FNV-1a of the bytes: the stream's seed, so that it differs with every input.
  static uint64_t fingerprint(const uint8_t* data, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
  }
};

struct ExpectedToken {
  tolvane::TokenKind kind;
  uint32_t start;
};

// The faults a generated text may carry; each one alone makes the text rejected.
enum class Fault : uint8_t {
  None,
  MissingField,    // a record lacks one of its fields
  DuplicateField,  // a record names a field twice, maybe once quoted
  UnknownField,    // a record names a field its type does not declare
  BadNumber,       // a number token that breaks the literal rules
  WrongValue,      // a value that no number field takes
  StrayByte,       // a byte that may stand nowhere between tokens
  BadComment,      // a documentation comment or a forbidden byte in a comment
  MissingComma,
  DoubledComma,
  LeadingComma,
  ListForRecord,  // a list where a point is due
  RecordForList,  // one record where a list is due
  Unclosed,       // the root's closing brace is missing
  TrailingText,   // a value or a comma after the root
  Count,
};

struct GeneratedLevel {
  std::string text;
  std::vector<ExpectedToken> tokens;  // the end-of-text token last
  bool faulty = false;                // the fault was written: the reader must reject the text
  std::vector<uint32_t> platforms;    // x, y, w, h bits of each platform
  std::vector<uint32_t> bombs;        // x, y bits of each bomb
  uint32_t player[2] = {0, 0};
  uint32_t end[2] = {0, 0};
};

class LevelTextGenerator {
 public:
  explicit LevelTextGenerator(Entropy& entropy) : in_(entropy) {}

  GeneratedLevel generate() {
    out_ = GeneratedLevel{};
    fault_ = in_.chance(35)
                 ? static_cast<Fault>(1 + in_.below(static_cast<uint32_t>(Fault::Count) - 1))
                 : Fault::None;
    fault_at_ = 1 + in_.below(4);
    if (in_.chance(5)) out_.text += "\xEF\xBB\xBF";
    writeLevel();
    if (faultHere(Fault::TrailingText)) {
      gap();
      if (in_.chance(50)) {
        put(tolvane::TokenKind::Comma, ",");
      } else {
        put(tolvane::TokenKind::Period, ".");
        put(tolvane::TokenKind::LeftBrace, "{");
        put(tolvane::TokenKind::RightBrace, "}");
      }
    }
    finalGap();
    out_.tokens.push_back({tolvane::TokenKind::EndOfText, static_cast<uint32_t>(out_.text.size())});
    return out_;
  }

 private:
  using Kind = tolvane::TokenKind;

  // True at the chosen occurrence of the chosen fault: the place where it is written.
  bool faultHere(Fault fault) {
    if (fault != fault_ || out_.faulty || ++seen_ != fault_at_) return false;
    out_.faulty = true;
    return true;
  }

  void put(Kind kind, const std::string& text) {
    out_.tokens.push_back({kind, static_cast<uint32_t>(out_.text.size())});
    out_.text += text;
  }

  // Whitespace and comments between two tokens; no two tokens written here can merge, so the
  // gap may be empty.
  void gap() {
    if (faultHere(Fault::StrayByte)) {
      static const char* const kStray[] = {
          "#",       "$", "`", "(",    ")",    "[",    "]",    ";",    ":",    "?",
          "!",       "~", "^", "%",    "&",    "|",    "*",    "+",    "<",    ">",
          "\\",      "@", "/", "\x0B", "\x0C", "\x01", "\x7F", "\x80", "\xFF", "\xEF\xBB\xBF",
          "\xC3\xA9"};
      constexpr uint32_t kCount = sizeof kStray / sizeof kStray[0];
      uint32_t pick = in_.below(kCount + 1);
      out_.text += ' ';
      if (pick == kCount) {
        out_.text += '\0';  // a NUL before the end of the text
      } else {
        out_.text += kStray[pick];
      }
      out_.text += ' ';
    }
    if (faultHere(Fault::BadComment)) {
      static const char* const kBad[] = {"///x\n",    "//!\n",     "//\t\n", "//a\rb\n",
                                         "// \x01\n", "// \x7F\n", "///\n"};
      out_.text += kBad[in_.below(sizeof kBad / sizeof kBad[0])];
    }
    uint32_t pick = in_.below(16);
    if (pick < 7) return;
    static const char* const kSpaces[] = {" ", "\n", "  ", "\t", "\r", "\r\n", "\n    "};
    if (pick < 14) {
      out_.text += kSpaces[pick - 7];
      return;
    }
    comment();
    out_.text += in_.chance(20) ? "\r\n" : "\n";
  }

  // A comment without its line end: printable bytes and bytes above 0x7F, maybe after `////`.
  void comment() {
    out_.text += in_.chance(15) ? "////" : "//";
    uint32_t length = in_.below(24);
    for (uint32_t i = 0; i < length; ++i) {
      uint8_t byte = in_.byte();
      if (byte < 0x20 || byte == 0x7F) byte = ' ';
      if (i == 0 && out_.text.size() >= 2 && (byte == '!' || byte == '/')) byte = ' ';
      out_.text += static_cast<char>(byte);
    }
  }

  void finalGap() {
    if (in_.chance(20)) {
      comment();  // the last line may end without an LF
      if (in_.chance(50)) out_.text += in_.chance(20) ? "\r\n" : "\n";
    } else if (in_.chance(50)) {
      out_.text += '\n';
    }
  }

  // The spelling of a field name: plain, quoted, or quoted with its bytes escaped.
  std::string nameToken(const std::string& name, Kind* kind) {
    if (!in_.chance(20)) {
      *kind = Kind::Word;
      return name;
    }
    *kind = Kind::QuotedName;
    std::string text = "@\"";
    for (char c : name) {
      uint32_t how = in_.below(6);
      if (how == 0) {
        static const char* const kHex = "0123456789abcdef";
        text += "\\x";
        text += kHex[static_cast<unsigned char>(c) >> 4];
        text += kHex[c & 15];
      } else if (how == 1) {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "\\u{%0*x}", static_cast<int>(in_.range(1, 6)), c);
        text += buffer;
      } else {
        text += c;
      }
    }
    return text + "\"";
  }

  struct Field {
    const char* name;
    int which;  // the writer's own index of the field
  };

  // `.{ .name = value, ... }` over the fields in an order of the bytes' choosing; `value`
  // writes the value of one field, given its index.
  template <typename ValueWriter>
  void record(const Field* fields, int count, ValueWriter&& value) {
    int order[4];
    for (int i = 0; i < count; ++i) order[i] = i;
    for (int i = count - 1; i > 0; --i) {
      int j = static_cast<int>(in_.below(static_cast<uint32_t>(i + 1)));
      int swap = order[i];
      order[i] = order[j];
      order[j] = swap;
    }
    int dropped = faultHere(Fault::MissingField) ? static_cast<int>(in_.below(count)) : -1;
    int doubled = faultHere(Fault::DuplicateField) ? static_cast<int>(in_.below(count)) : -1;
    bool unknown = faultHere(Fault::UnknownField);
    std::vector<int> items;
    for (int i = 0; i < count; ++i) {
      if (order[i] != dropped) items.push_back(order[i]);
    }
    if (doubled >= 0) items.insert(items.begin() + in_.below(items.size() + 1), doubled);
    if (unknown) items.insert(items.begin() + in_.below(items.size() + 1), -1);
    open();
    for (size_t i = 0; i < items.size(); ++i) {
      if (i > 0) comma();
      gap();
      put(Kind::Period, ".");
      gap();
      Kind kind = Kind::Word;
      if (items[i] < 0) {
        static const char* const kUnknown[] = {"z",     "End",     "X",  "Pos",
                                               "sizes", "_x",      "xy", "platform",
                                               "bomb",  "player_", "x ", "y\xC3\xA9"};
        std::string name = kUnknown[in_.below(sizeof kUnknown / sizeof kUnknown[0])];
        bool needs_quotes = name.find_first_of(" \xC3") != std::string::npos;
        std::string token = needs_quotes ? "@\"" + name + "\"" : nameToken(name, &kind);
        put(needs_quotes ? Kind::QuotedName : kind, token);
      } else {
        std::string token = nameToken(fields[items[i]].name, &kind);
        put(kind, token);
      }
      gap();
      put(Kind::Equal, "=");
      gap();
      if (items[i] < 0) {
        put(Kind::Number, "1");
      } else {
        value(fields[items[i]].which);
      }
    }
    if (in_.chance(30)) {
      gap();
      put(Kind::Comma, ",");
    }
    close();
  }

  // `.{` of a record or list, with the leading-comma fault.
  void open() {
    gap();
    put(Kind::Period, ".");
    gap();
    put(Kind::LeftBrace, "{");
    if (faultHere(Fault::LeadingComma)) {
      gap();
      put(Kind::Comma, ",");
    }
  }
  void close() {
    gap();
    put(Kind::RightBrace, "}");
  }
  // The comma between two items, with the missing and doubled faults.
  void comma() {
    if (faultHere(Fault::MissingComma)) return;
    gap();
    put(Kind::Comma, ",");
    if (faultHere(Fault::DoubledComma)) {
      gap();
      put(Kind::Comma, ",");
    }
  }

  void writeLevel() {
    static const Field kFields[] = {{"platforms", 0}, {"bombs", 1}, {"player", 2}, {"end", 3}};
    record(kFields, 4, [this](int which) {
      if (which == 0) {
        list(platformCount(), 4, out_.platforms, [this](uint32_t* slot) { rect(slot); });
      } else if (which == 1) {
        list(platformCount(), 2, out_.bombs, [this](uint32_t* slot) { point(slot); });
      } else {
        point(which == 2 ? out_.player : out_.end);
      }
    });
    if (faultHere(Fault::Unclosed)) {
      // Drop the root's closing brace and what the generator recorded for it.
      size_t brace = out_.text.rfind('}');
      out_.text.erase(brace, 1);
      out_.tokens.pop_back();
    }
  }

  // Mostly a few elements; now and then hundreds, which take the text past the sizes where the
  // tokenizer changes its ways.
  uint32_t platformCount() {
    uint32_t pick = in_.below(32);
    if (pick < 24) return pick % 5;
    if (pick < 31) return 5 + in_.below(60);
    return 60 + in_.below(240);
  }

  template <typename ElementWriter>
  void list(uint32_t count, size_t width, std::vector<uint32_t>& values, ElementWriter&& element) {
    if (count == 1 && faultHere(Fault::RecordForList)) {
      std::vector<uint32_t> ignored(width);
      element(ignored.data());
      return;
    }
    if (count == 0) {
      gap();
      put(Kind::Period, ".");
      gap();
      put(Kind::LeftBrace, "{");
      close();
      return;
    }
    open();
    values.resize(count * width);
    for (uint32_t i = 0; i < count; ++i) {
      if (i > 0) comma();
      element(values.data() + i * width);
    }
    if (in_.chance(40)) {
      gap();
      put(Kind::Comma, ",");
    }
    close();
  }

  void rect(uint32_t* slot) {
    static const Field kFields[] = {{"pos", 0}, {"size", 1}};
    record(kFields, 2, [this, slot](int which) { point(slot + 2 * which); });
  }

  void point(uint32_t* slot) {
    if (faultHere(Fault::ListForRecord)) {
      open();
      number(slot);
      comma();
      number(slot + 1);
      close();
      return;
    }
    static const Field kFields[] = {{"x", 0}, {"y", 1}};
    record(kFields, 2, [this, slot](int which) { number(slot + which); });
  }

  // One number value: its tokens and, in `slot`, the bits it must give.
  void number(uint32_t* slot) {
    if (faultHere(Fault::WrongValue)) {
      static const char* const kWrong[] = {"true", "false", "null", "none", "TRUE",
                                           "INF",  "NaN",   "Inf",  "x"};
      uint32_t pick = in_.below(12);
      if (pick < 9) {
        put(Kind::Word, kWrong[pick]);
      } else if (pick == 9) {
        put(Kind::String, "\"5\"");
      } else if (pick == 10) {
        put(Kind::Period, ".");
        put(Kind::Word, "x");
      } else {
        put(Kind::Period, ".");
        put(Kind::LeftBrace, "{");
        put(Kind::RightBrace, "}");
      }
      return;
    }
    if (faultHere(Fault::BadNumber)) {
      static const char* const kBad[] = {
          "00",    "01",    "0_0",     "0a",    "0B1",    "0O7",  "0X1",  "0b",    "0x",
          "0x_1",  "1__0",  "1_",      "1_.5",  "1._5",   "1_e5", "1e_5", "1e+_5", "1e",
          "1e+",   "0b1.0", "0o7.5",   "0b102", "0o8",    "0x1G", "12a",  "1p5",   "0x1pA",
          "1e5e5", "1e5.0", "0x1p1.5", "0x.p1", "0x1e+5", "1.5.", "9__",  "0x1p",  "00.5"};
      put(Kind::Number, kBad[in_.below(sizeof kBad / sizeof kBad[0])]);
      return;
    }
    uint32_t pick = in_.below(100);
    if (pick < 6) {
      wordValue(slot, pick);
      return;
    }
    std::string token;
    uint32_t bits;
    bool may_negate = true;
    if (pick < 14) {
      bits = charLiteral(&token);
      put(Kind::CharLiteral, token);
      *slot = bits;
      return;
    }
    if (pick < 32) {
      token = decimalInteger();
      bits = integerLiteralBits(token);
      may_negate = token != "0";
    } else if (pick < 40) {
      token = integerNearTie();
      bits = integerLiteralBits(token);
      may_negate = token != "0";
    } else if (pick < 48) {
      token = prefixedInteger();
      bits = integerLiteralBits(token);
      may_negate = bits != 0;
    } else if (pick < 80) {
      token = decimalFloat();
      bits = floatLiteralBits(token);
    } else if (pick < 88) {
      token = nearTie();
      bits = floatLiteralBits(token);
    } else {
      token = hexFloat();
      bits = floatLiteralBits(token);
    }
    if (may_negate && in_.chance(30)) {
      put(Kind::Minus, "-");
      gap();
      bits ^= 0x80000000u;
    }
    put(Kind::Number, token);
    *slot = bits;
  }

  void wordValue(uint32_t* slot, uint32_t pick) {
    if (pick < 2) {
      put(Kind::Word, "inf");
      *slot = 0x7F800000u;
    } else if (pick < 4) {
      put(Kind::Minus, "-");
      gap();
      put(Kind::Word, "inf");
      *slot = 0xFF800000u;
    } else {
      put(Kind::Word, "nan");
      *slot = 0x7FC00000u;
    }
  }

  // A character literal and the bits of its code point.
  uint32_t charLiteral(std::string* token) {
    uint32_t code;
    uint32_t pick = in_.below(5);
    char buffer[24];
    if (pick == 0) {
      code = 0x20 + in_.below(0x5F);
      if (code == '\'' || code == '\\') code = 'a';
      *token = std::string("'") + static_cast<char>(code) + "'";
    } else if (pick == 1) {
      static const char kEscapes[] = {'n', 'r', 't', '\\', '\'', '"'};
      static const uint32_t kCodes[] = {10, 13, 9, 92, 39, 34};
      uint32_t which = in_.below(6);
      code = kCodes[which];
      *token = std::string("'\\") + kEscapes[which] + "'";
    } else if (pick == 2) {
      code = in_.below(256);
      std::snprintf(buffer, sizeof buffer, in_.chance(50) ? "'\\x%02x'" : "'\\x%02X'", code);
      *token = buffer;
    } else if (pick == 3) {
      code = in_.below(0x110000);  // surrogates included: an escape may give any of them
      std::snprintf(buffer, sizeof buffer, "'\\u{%0*x}'", static_cast<int>(in_.range(1, 8)), code);
      *token = buffer;
    } else {
      // Raw UTF-8 of a scalar value of two to four bytes.
      do {
        code = 0x80 + in_.below(0x110000 - 0x80);
      } while (code >= 0xD800 && code <= 0xDFFF);
      std::string bytes;
      if (code < 0x800) {
        bytes += static_cast<char>(0xC0 | code >> 6);
      } else if (code < 0x10000) {
        bytes += static_cast<char>(0xE0 | code >> 12);
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      } else {
        bytes += static_cast<char>(0xF0 | code >> 18);
        bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      }
      bytes += static_cast<char>(0x80 | (code & 0x3F));
      *token = "'" + bytes + "'";
    }
    return f32Bits(static_cast<float>(code));
  }

  // `count` digits, the first not zero.
  std::string digits(size_t count) {
    std::string text(count, '0');
    text[0] = static_cast<char>('1' + in_.below(9));
    for (size_t i = 1; i < count; ++i) text[i] = static_cast<char>('0' + in_.below(10));
    if (count > 1 && in_.chance(20)) {  // runs of zeros or nines stress the carries
      char fill = in_.chance(50) ? '0' : '9';
      for (size_t i = 1 + in_.below(static_cast<uint32_t>(count - 1)); i < count; ++i)
        text[i] = fill;
    }
    return text;
  }

  // Separators between some neighbouring digits of `text` (digit meaning a digit of `digits`).
  std::string separated(const std::string& text, const char* digit_set) {
    if (!in_.chance(20)) return text;
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
      out += text[i];
      bool here = std::strchr(digit_set, text[i]) != nullptr;
      bool next = i + 1 < text.size() && std::strchr(digit_set, text[i + 1]) != nullptr;
      if (here && next && in_.chance(25)) out += '_';
    }
    return out;
  }

  std::string decimalInteger() {
    uint32_t pick = in_.below(10);
    if (pick == 0) return "0";
    size_t count = pick < 6 ? 1 + in_.below(10) : 10 + in_.below(32);
    if (in_.chance(3)) count = 40 + in_.below(1000);
    return separated(digits(count), "0123456789");
  }

  // An integer at or next to the midpoint between two neighbouring f32 values, in decimal or
  // hexadecimal: the one rounding of an integer must break the tie to even.
  std::string integerNearTie() {
    u128 significand = (u128{1} << 23) | in_.below(1u << 23);
    u128 value = (2 * significand + 1) << in_.below(104);
    uint32_t nudge = in_.below(4);
    if (nudge == 1) value += 1;
    if (nudge == 2) value -= 1;
    static const char* kDigits = "0123456789abcdef";
    bool hex = in_.chance(30);
    std::string text;
    for (u128 rest = value; rest != 0; rest /= hex ? 16 : 10) {
      text.insert(text.begin(), kDigits[static_cast<unsigned>(rest % (hex ? 16 : 10))]);
    }
    return hex ? "0x" + text : text;
  }

  std::string prefixedInteger() {
    static const char* const kPrefixes[] = {"0x", "0b", "0o"};
    static const char* const kDigits[] = {"0123456789abcdefABCDEF", "01", "01234567"};
    static const uint32_t kCounts[] = {22, 2, 8};
    uint32_t which = in_.below(3);
    size_t count = 1 + in_.below(in_.chance(80) ? 24 : 140);
    std::string body;
    for (size_t i = 0; i < count; ++i) body += kDigits[which][in_.below(kCounts[which])];
    // Separators never directly after the prefix: only between two digits of the body.
    return kPrefixes[which] + separated(body, kDigits[which]);
  }

  std::string exponent(char letter, int64_t low, int64_t high) {
    int64_t value = in_.range(low, high);
    std::string text(1, in_.chance(80) ? letter : static_cast<char>(letter - 'a' + 'A'));
    if (value < 0) {
      text += '-';
    } else if (in_.chance(20)) {
      text += '+';
    }
    if (in_.chance(5)) text += "00";
    return text + std::to_string(value < 0 ? -value : value);
  }

  // A decimal float: an integer part (0 or digits without a leading zero), maybe a fraction,
  // maybe an exponent; a point or an exponent at least.
  std::string decimalFloat() {
    bool long_digits = in_.chance(3);
    size_t integer_digits = long_digits ? in_.below(400) : in_.below(12);
    size_t fraction_digits = long_digits ? in_.below(1500) : in_.below(14);
    std::string integer = integer_digits == 0 ? "0" : digits(integer_digits);
    std::string text = integer;
    bool point = fraction_digits > 0 || in_.chance(10);
    // "1." is no number token: a point needs a digit or an exponent letter after it.
    bool has_exponent = !point || fraction_digits == 0 || in_.chance(40);
    if (point) {
      text += '.';
      if (fraction_digits > 0) {
        std::string fraction = digits(fraction_digits);
        if (in_.chance(30)) fraction[0] = '0';
        text += fraction;
      }
    }
    text = separated(text, "0123456789");
    if (has_exponent) {
      int64_t reach = in_.chance(90) ? 60 : in_.chance(90) ? 5000 : 99999;
      if (reach == 99999 && text.size() > 45) reach = 5000;  // keeps the referee quick
      text += separated(exponent('e', -reach, reach), "0123456789");
    }
    return text;
  }

  // The midpoint between two neighbouring f32 values, written exactly, often nudged a hair
  // above or below it: where the two roundings meet.
  std::string nearTie() {
    uint32_t bits = in_.below(0x7F800000);  // up to the tie between the largest and 2^128
    uint32_t biased = bits >> 23;
    u128 significand = bits & 0x7FFFFF;
    if (biased != 0) significand |= 0x800000;
    int64_t exp2 = (biased == 0 ? 1 : static_cast<int64_t>(biased)) - 127 - 23;
    DecimalValue tie = exactDecimal(2 * significand + 1, exp2 - 1);
    std::string mantissa = tie.digits;
    int64_t power = tie.power;
    uint32_t nudge = in_.below(4);
    if (nudge == 1) {  // just above, maybe by far less than binary128 can hold
      size_t zeros = in_.below(40);
      mantissa.append(zeros, '0');
      mantissa += '1';
      power -= static_cast<int64_t>(zeros) + 1;
    } else if (nudge == 2 && mantissa.back() != '0') {  // just below
      mantissa.back() = static_cast<char>(mantissa.back() - 1);
      size_t nines = in_.below(40);
      mantissa.append(nines, '9');
      power -= static_cast<int64_t>(nines);
    }
    // mantissa x 10^power as d.ddd e(power + digits - 1).
    std::string text = mantissa.substr(0, 1);
    if (mantissa.size() > 1) text += "." + mantissa.substr(1);
    text += "e" + std::to_string(power + static_cast<int64_t>(mantissa.size()) - 1);
    return text;
  }

  std::string hexFloat() {
    static const char* kHex = "0123456789abcdefABCDEF";
    size_t before = in_.below(in_.chance(85) ? 10 : 45);
    size_t after = in_.below(in_.chance(85) ? 10 : 45);
    if (before == 0 && after == 0) before = 1;
    std::string text = "0x";
    std::string body;
    for (size_t i = 0; i < before; ++i) body += kHex[in_.below(22)];
    bool point = after > 0 || (before > 0 && in_.chance(20));
    if (point) body += '.';
    for (size_t i = 0; i < after; ++i) body += kHex[in_.below(22)];
    text += separated(body, kHex);
    bool has_exponent = !point || after == 0 || in_.chance(70);
    if (has_exponent) {
      int64_t reach = in_.chance(85) ? 200 : 16600;
      text += separated(exponent('p', -reach, reach), "0123456789");
    }
    return text;
  }

  Entropy& in_;
  GeneratedLevel out_;
  Fault fault_ = Fault::None;
  uint32_t fault_at_ = 1;
  uint32_t seen_ = 0;
};

}  // namespace fuzz
