// The level notation's tokenizer: cuts a text into tokens of an 8-bit kind and a 32-bit start.
// Token ends are not stored; the few readers that need a token's text run the tokenizer again
// from its start. It leans on the NUL that follows every text, so the hot loops test no bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/result.h"
#include "levels/array_list.h"

namespace tolvane {

// Kinds with their fixed text; tokens of other kinds are found again by rescanning.
#define TOLVANE_TOKEN_KINDS(X) \
  X(Invalid, nullptr)          \
  X(EndOfText, "")             \
  X(Period, ".")               \
  X(LeftBrace, "{")            \
  X(RightBrace, "}")           \
  X(Comma, ",")                \
  X(Equal, "=")                \
  X(Minus, "-")                \
  X(Word, nullptr)             \
  X(QuotedName, nullptr)       \
  X(Number, nullptr)           \
  X(CharLiteral, nullptr)      \
  X(String, nullptr)

enum class TokenKind : uint8_t {
#define TOLVANE_TOKEN_ENUMERATOR(name, text) name,
  TOLVANE_TOKEN_KINDS(TOLVANE_TOKEN_ENUMERATOR)
#undef TOLVANE_TOKEN_ENUMERATOR
};

// The text of a punctuation kind, or null for kinds whose text varies.
const char* tokenFixedText(TokenKind kind);

struct Token {
  TokenKind kind;
  uint32_t start;
};
static_assert(sizeof(Token) == 8, "a token is an 8-bit kind and a 32-bit start");

// Start and end first: the pair then travels in one register when a span is returned.
struct TokenSpan {
  uint32_t start;
  uint32_t end;
  TokenKind kind;
};

// Every position is a 32-bit offset and the end-of-text token starts at the length, so a text
// must be shorter than 4 GiB.
constexpr bool textFitsOffsets(size_t length) { return length <= UINT32_MAX; }

// Skips whitespace and comments from `position` and gives the next token. `text[length]` must be
// NUL. Never fails: a malformed token, comment included, is an Invalid token running to the end
// of its line.
TokenSpan nextToken(const char* text, uint32_t length, uint32_t position);

// Where the token that starts at `start` ends.
uint32_t tokenEnd(const char* text, uint32_t length, uint32_t start);

// Skips a leading byte-order mark and appends every token, the end-of-text token last. Gives the
// same tokens as calling nextToken again and again, only faster.
Status tokenize(const char* text, uint32_t length, ArrayList<Token>& tokens);

// The instruction sets that whole tokenizing can sort bytes with, 64 at a time. tokenize takes the
// best one the processor has; the tests name each in turn, so that all are checked on any
// machine that has them.
enum class BlockClassifier : uint8_t { Sse2, Avx2 };
bool hasBlockClassifier(BlockClassifier classifier);

// tokenize with the named classifier; one that the processor lacks gives way to SSE2.
Status tokenizeWith(BlockClassifier classifier, const char* text, uint32_t length,
                    ArrayList<Token>& tokens);

// The byte classes every stage of the reader agrees on.
namespace byte_class {

enum : uint8_t {
  kWordStart = 1,    // A-Z a-z _
  kWordPart = 2,     // A-Z a-z 0-9 _
  kDigit = 4,        // 0-9
  kPrintable = 8,    // 0x20-0x7E and 0x80-0xFF: allowed in comments and quoted bodies
  kWhitespace = 16,  // SP TAB LF CR
};

constexpr std::array<uint8_t, 256> makeTable() {
  std::array<uint8_t, 256> classes{};
  for (int byte = 0; byte < 256; ++byte) {
    uint8_t c = 0;
    bool letter = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    bool digit = byte >= '0' && byte <= '9';
    if (letter || byte == '_') c |= kWordStart | kWordPart;
    if (digit) c |= kDigit | kWordPart;
    if ((byte >= 0x20 && byte <= 0x7E) || byte >= 0x80) c |= kPrintable;
    if (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r') c |= kWhitespace;
    classes[byte] = c;
  }
  return classes;
}

inline constexpr std::array<uint8_t, 256> kTable = makeTable();

inline bool has(char byte, uint8_t classes) {
  return (kTable[static_cast<unsigned char>(byte)] & classes) != 0;
}

}  // namespace byte_class

// The end of the word token that starts at `start`.
inline uint32_t wordEnd(const char* text, uint32_t start) {
  uint32_t end = start + 1;
  while (byte_class::has(text[end], byte_class::kWordPart)) ++end;
  return end;
}

// number <- digit (wordpart / [eEpP] [+-] / '.' wordpart)*, with no '.' once a '.' or sign is in
// The end of the number token that starts at `start`.
inline uint32_t numberEnd(const char* text, uint32_t start) {
  uint32_t end = start + 1;
  bool point_or_sign_taken = false;
  for (;;) {
    char byte = text[end];
    if (byte_class::has(byte, byte_class::kWordPart)) {
      ++end;
    } else if (byte == '+' || byte == '-') {
      char before = text[end - 1];
      if (before != 'e' && before != 'E' && before != 'p' && before != 'P') return end;
      point_or_sign_taken = true;
      ++end;
    } else if (byte == '.' && !point_or_sign_taken &&
               byte_class::has(text[end + 1], byte_class::kWordPart)) {
      // The byte after a '.' exists: at worst it is the NUL after the text.
      point_or_sign_taken = true;
      ++end;
    } else {
      return end;
    }
  }
}

}  // namespace tolvane
