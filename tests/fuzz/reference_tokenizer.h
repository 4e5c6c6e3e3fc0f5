// A second tokenizer for the fuzz harness, written straight from the notation's token rules and
// sharing no code with the reader's: plain byte-by-byte tests with explicit bounds, no class
// table, no sentinel, no blocks. The reader's tokens must be exactly these.
#pragma once

#include <cstdint>
#include <vector>

#include "levels/tokenizer.h"

namespace fuzz {

using tolvane::TokenKind;

struct ReferenceToken {
  TokenKind kind;
  uint32_t start;
  uint32_t end;
};

class ReferenceTokenizer {
 public:
  ReferenceTokenizer(const unsigned char* text, uint32_t length) : text_(text), length_(length) {}

  // Every token of the text, the end-of-text token last. A malformed token is Invalid and runs
  // to the end of its line; cutting goes on after it.
  std::vector<ReferenceToken> tokens() {
    std::vector<ReferenceToken> out;
    uint32_t at = 0;
    if (length_ >= 3 && text_[0] == 0xEF && text_[1] == 0xBB && text_[2] == 0xBF) at = 3;
    for (;;) {
      while (at < length_ && isSpace(text_[at])) ++at;
      if (at == length_) {
        out.push_back({TokenKind::EndOfText, at, at});
        return out;
      }
      uint32_t end = 0;
      TokenKind kind = cut(at, &end);
      if (kind == TokenKind::EndOfText) {  // a comment: only its bytes are taken
        at = end;
        continue;
      }
      if (kind == TokenKind::Invalid) {
        end = at;
        while (end < length_ && text_[end] != '\n') ++end;
      }
      out.push_back({kind, at, end});
      at = end;
    }
  }

 private:
  static bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool isLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
  static bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
  static bool isWordByte(unsigned char c) { return isLetter(c) || isDigit(c) || c == '_'; }
  static bool isBodyByte(unsigned char c) { return (c >= 0x20 && c <= 0x7E) || c >= 0x80; }

  bool byteIs(uint32_t at, char c) const {
    return at < length_ && text_[at] == static_cast<unsigned char>(c);
  }

  // The token at `at`; a well-formed comment gives EndOfText with its end (its LF is not in it).
  TokenKind cut(uint32_t at, uint32_t* end) {
    unsigned char c = text_[at];
    *end = at + 1;
    switch (c) {
      case '.':
        return TokenKind::Period;
      case '{':
        return TokenKind::LeftBrace;
      case '}':
        return TokenKind::RightBrace;
      case ',':
        return TokenKind::Comma;
      case '=':
        return TokenKind::Equal;
      case '-':
        return TokenKind::Minus;
      case '/':
        return comment(at, end);
      case '@':
        if (!byteIs(at + 1, '"')) return TokenKind::Invalid;
        return quoted(at + 2, '"', TokenKind::QuotedName, end);
      case '\'':
        return quoted(at + 1, '\'', TokenKind::CharLiteral, end);
      case '"':
        return quoted(at + 1, '"', TokenKind::String, end);
      default:
        break;
    }
    if (isDigit(c)) {
      *end = number(at);
      return TokenKind::Number;
    }
    if (isLetter(c) || c == '_') {
      uint32_t e = at + 1;
      while (e < length_ && isWordByte(text_[e])) ++e;
      *end = e;
      return TokenKind::Word;
    }
    return TokenKind::Invalid;
  }

  TokenKind comment(uint32_t at, uint32_t* end) {
    if (!byteIs(at + 1, '/')) return TokenKind::Invalid;
    uint32_t body = at + 2;
    if (byteIs(body, '!')) return TokenKind::Invalid;
    if (byteIs(body, '/') && !byteIs(body + 1, '/')) return TokenKind::Invalid;
    uint32_t e = body;
    while (e < length_ && text_[e] != '\n') {
      if (text_[e] == '\r') {
        if (!byteIs(e + 1, '\n')) return TokenKind::Invalid;
      } else if (!isBodyByte(text_[e])) {
        return TokenKind::Invalid;
      }
      ++e;
    }
    *end = e;
    return TokenKind::EndOfText;
  }

  TokenKind quoted(uint32_t from, char quote, TokenKind kind, uint32_t* end) {
    for (uint32_t e = from; e < length_;) {
      unsigned char c = text_[e];
      if (c == static_cast<unsigned char>(quote)) {
        *end = e + 1;
        return kind;
      }
      if (!isBodyByte(c)) return TokenKind::Invalid;
      if (c == '\\') {
        if (e + 1 >= length_ || !isBodyByte(text_[e + 1])) return TokenKind::Invalid;
        e += 2;
      } else {
        ++e;
      }
    }
    return TokenKind::Invalid;
  }

  uint32_t number(uint32_t at) {
    uint32_t e = at + 1;
    bool point_or_sign = false;
    while (e < length_) {
      unsigned char c = text_[e];
      unsigned char before = text_[e - 1];
      bool after_exponent_letter = before == 'e' || before == 'E' || before == 'p' || before == 'P';
      if (isWordByte(c)) {
        ++e;
      } else if ((c == '+' || c == '-') && after_exponent_letter) {
        point_or_sign = true;
        ++e;
      } else if (c == '.' && !point_or_sign && e + 1 < length_ && isWordByte(text_[e + 1])) {
        point_or_sign = true;
        ++e;
      } else {
        break;
      }
    }
    return e;
  }

  const unsigned char* text_;
  uint32_t length_;
};

}  // namespace fuzz
