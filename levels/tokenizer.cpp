// The tokenizer's byte rules: one class table decides every byte, and the NUL after the text is
// the sentinel that stops each inner loop. A NUL is the end only where its offset is the length;
// anywhere else it is a forbidden byte. Whole tokenizing cuts plain 64-byte blocks from SIMD
// masks and everything else one token at a time, and must cut exactly what nextToken cuts.
// The masks come from SSE2, which every x86-64 has, or from AVX2 where the processor has it.
#include "levels/tokenizer.h"

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace tolvane {

namespace {

using byte_class::has;
using byte_class::kDigit;
using byte_class::kPrintable;
using byte_class::kWhitespace;
using byte_class::kWordPart;
using byte_class::kWordStart;

constexpr const char* kFixedTexts[] = {
#define TOLVANE_TOKEN_TEXT(name, text) text,
    TOLVANE_TOKEN_KINDS(TOLVANE_TOKEN_TEXT)
#undef TOLVANE_TOKEN_TEXT
};

// A malformed token swallows the rest of its line; the parser rejects it whatever it holds.
[[gnu::noinline]] TokenSpan invalidToken(const char* text, uint32_t length, uint32_t start) {
  uint32_t end = start;
  while (end < length && text[end] != '\n') ++end;
  return {start, end, TokenKind::Invalid};
}

// body <- (printable / '\' printable)* quote, from `position` just after the opening quote.
TokenSpan quotedToken(const char* text, uint32_t length, uint32_t start, uint32_t position,
                      char quote, TokenKind kind) {
  for (;;) {
    char byte = text[position];
    if (byte == quote) return {start, position + 1, kind};
    if (byte == '\\') {
      // The byte after a backslash exists: at worst it is the NUL after the text.
      if (!has(text[position + 1], kPrintable)) return invalidToken(text, length, start);
      position += 2;
    } else if (has(byte, kPrintable)) {
      ++position;
    } else {
      return invalidToken(text, length, start);
    }
  }
}

// comment <- '//' (printable / CR LF)* (LF / end), not `//!` nor `///` unless `////`
// Gives the position of the comment's LF (or the end), or 0 for a comment that is rejected:
// no comment can end at offset 0.
uint32_t commentEnd(const char* text, uint32_t length, uint32_t position) {
  // The byte after any byte before the end exists, so these reads stay inside the text.
  position += 2;
  if (text[position] == '!') return 0;
  if (text[position] == '/' && text[position + 1] != '/') return 0;
  for (;;) {
    char c = text[position];
    if (c == '\n' || (c == '\0' && position == length)) return position;
    if (c == '\r') return text[position + 1] == '\n' ? position + 1 : 0;
    if (!has(c, kPrintable)) return 0;
    ++position;
  }
}

[[gnu::always_inline]] inline TokenSpan scanToken(const char* text, uint32_t length,
                                                  uint32_t position) {
  for (;;) {
    char byte = text[position];
    if (has(byte, kWhitespace)) {
      ++position;
      continue;
    }
    uint32_t start = position;
    switch (byte) {
      case '/': {
        if (text[position + 1] != '/') return invalidToken(text, length, start);
        position = commentEnd(text, length, position);
        if (position == 0) return invalidToken(text, length, start);
        continue;
      }
      case '.':
        return {start, start + 1, TokenKind::Period};
      case '{':
        return {start, start + 1, TokenKind::LeftBrace};
      case '}':
        return {start, start + 1, TokenKind::RightBrace};
      case ',':
        return {start, start + 1, TokenKind::Comma};
      case '=':
        return {start, start + 1, TokenKind::Equal};
      case '-':
        return {start, start + 1, TokenKind::Minus};
      case '@':
        if (text[position + 1] != '"') return invalidToken(text, length, start);
        return quotedToken(text, length, start, position + 2, '"', TokenKind::QuotedName);
      case '\'':
        return quotedToken(text, length, start, position + 1, '\'', TokenKind::CharLiteral);
      case '"':
        return quotedToken(text, length, start, position + 1, '"', TokenKind::String);
      case '\0':
        if (position == length) return {start, start, TokenKind::EndOfText};
        return invalidToken(text, length, start);
      default:
        break;
    }
    if (has(byte, kDigit)) return {start, numberEnd(text, start), TokenKind::Number};
    if (has(byte, kWordStart)) return {start, wordEnd(text, start), TokenKind::Word};
    return invalidToken(text, length, start);
  }
}

// What the tokenizing loop does at a byte: skip it, cut a one-byte token of that kind, cut a word
// or a number, or hand the rest of the work to scanToken.
enum class Step : uint8_t { Skip, Single, Word, Number, Scan };

struct StepTable {
  Step steps[256];
  TokenKind kinds[256];   // of the one-byte tokens
  TokenKind starts[256];  // of the tokens a block cuts, by their first byte
};

constexpr StepTable makeSteps() {
  StepTable table{};
  for (int byte = 0; byte < 256; ++byte) {
    table.steps[byte] = Step::Scan;
    table.kinds[byte] = TokenKind::Invalid;
    if (byte_class::kTable[byte] & kWordStart) table.steps[byte] = Step::Word;
    if (byte_class::kTable[byte] & kDigit) table.steps[byte] = Step::Number;
    if (byte_class::kTable[byte] & kWhitespace) table.steps[byte] = Step::Skip;
    table.starts[byte] = byte_class::kTable[byte] & kDigit       ? TokenKind::Number
                         : byte_class::kTable[byte] & kWordStart ? TokenKind::Word
                                                                 : TokenKind::Invalid;
  }
  constexpr struct {
    char byte;
    TokenKind kind;
  } kSingles[] = {{'.', TokenKind::Period},     {'{', TokenKind::LeftBrace},
                  {'}', TokenKind::RightBrace}, {',', TokenKind::Comma},
                  {'=', TokenKind::Equal},      {'-', TokenKind::Minus}};
  for (const auto& single : kSingles) {
    table.steps[static_cast<unsigned char>(single.byte)] = Step::Single;
    table.kinds[static_cast<unsigned char>(single.byte)] = single.kind;
    table.starts[static_cast<unsigned char>(single.byte)] = single.kind;
  }
  return table;
}

constexpr StepTable kSteps = makeSteps();

// When the first guess of length / 8 tokens runs out, the tokens cut so far tell how dense the
// text is: the table grows once to that density over the whole text, with an eighth to spare,
// instead of doubling its way there with a copy at every step.
size_t projectedTokens(size_t count, uint32_t position, uint32_t length) {
  if (position == 0) return count + 1;
  uint64_t projected = static_cast<uint64_t>(count) * length / position;
  return static_cast<size_t>(projected + projected / 8 + 16);
}

// The end of the token table, its count in a local: the table is written for nearly every byte.
// Growing goes through the table itself and hands back the new block, so the writer's own
// address never escapes and the count stays in a register.
class TokenWriter {
 public:
  TokenWriter(ArrayList<Token>& tokens, uint32_t length)
      : tokens_(tokens),
        out_(tokens.items()),
        count_(tokens.count()),
        capacity_(tokens.capacity()),
        length_(length) {}
  ~TokenWriter() { tokens_.shrinkCount(count_); }
  TokenWriter(const TokenWriter&) = delete;
  TokenWriter& operator=(const TokenWriter&) = delete;

  // Room for `more` tokens, `position` being how far the text has been cut.
  bool reserve(size_t more, uint32_t position) {
    if (capacity_ - count_ >= more) return true;
    Grown grown = grow(tokens_, count_, more, position, length_);
    if (grown.out == nullptr) return false;
    out_ = grown.out;
    capacity_ = grown.capacity;
    return true;
  }

  // Once the first few kilobytes are cut, their density foretells the table's size well enough
  // to grow it then, while there is little to copy; never past one token per two bytes here,
  // so an odd start cannot reserve far more than the text needs.
  bool project(uint32_t position) {
    size_t projected = projectedTokens(count_, position, length_);
    size_t bound = length_ / 2 + 64;
    if (projected > bound) projected = bound;
    if (projected <= capacity_) return true;
    Grown grown = growTo(tokens_, count_, projected);
    if (grown.out == nullptr) return false;
    out_ = grown.out;
    capacity_ = grown.capacity;
    return true;
  }

  // The rows from the end on, for a writer that then tells how many it wrote.
  Token* end() { return out_ + count_; }
  void wrote(size_t count) { count_ += count; }

  void put(TokenKind kind, uint32_t start) { out_[count_++] = Token{kind, start}; }

 private:
  struct Grown {
    Token* out;  // null when the allocator refused
    size_t capacity;
  };
  [[gnu::noinline]] static Grown growTo(ArrayList<Token>& tokens, size_t count, size_t capacity) {
    tokens.shrinkCount(count);
    if (!tokens.ensureTotalCapacityPrecise(capacity)) return Grown{nullptr, 0};
    return Grown{tokens.items(), tokens.capacity()};
  }
  [[gnu::noinline]] static Grown grow(ArrayList<Token>& tokens, size_t count, size_t more,
                                      uint32_t position, uint32_t length) {
    tokens.shrinkCount(count);
    if (!tokens.ensureTotalCapacityPrecise(projectedTokens(count, position, length)) ||
        !tokens.ensureUnusedCapacity(more)) {
      return Grown{nullptr, 0};
    }
    return Grown{tokens.items(), tokens.capacity()};
  }

  ArrayList<Token>& tokens_;
  Token* out_;
  size_t count_;
  size_t capacity_;
  uint32_t length_;
};

#if defined(__SSE2__)
// Level texts are mostly whitespace, punctuation and words or numbers, so sixteen bytes at a
// time are sorted into those classes and 64 bytes become a few masks, bit i for byte i. A block
// that holds only these bytes is cut from the masks; any other byte (a comment, a quoted token,
// a rejected byte) sends its whole block through scanToken.
struct BlockMasks {
  uint64_t punctuation;  // . { } , = -
  uint64_t word_parts;   // A-Z a-z 0-9 _
  uint64_t digits;       // 0-9
  uint64_t dots;         // .
  uint64_t continuers;   // . and -, which a number may run on over
  bool plain;            // no byte but these and whitespace: one test, not a mask, is needed
};

BlockMasks classifyBlock(const char* bytes) {
  BlockMasks masks{0, 0, 0, 0, 0, false};
  __m128i all_known = _mm_set1_epi8(-1);
  for (int chunk = 0; chunk < 4; ++chunk) {
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * chunk));
    auto is = [b](char c) { return _mm_cmpeq_epi8(b, _mm_set1_epi8(c)); };
    // The bytes from `low` to `low + count - 1`: moved so that `low` becomes -128, they are the
    // bytes below -128 + count in one signed comparison.
    auto within = [](__m128i v, char low, int count) {
      __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - low)));
      return _mm_cmplt_epi8(moved, _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    __m128i space = _mm_or_si128(_mm_or_si128(is(' '), is('\n')), _mm_or_si128(is('\r'), is('\t')));
    __m128i punctuation =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(is('.'), is('{')), _mm_or_si128(is('}'), is(','))),
                     _mm_or_si128(is('='), is('-')));
    // Setting bit 5 folds A-Z onto a-z and moves no digit, '_' or punctuation into that range.
    __m128i letter = within(_mm_or_si128(b, _mm_set1_epi8(0x20)), 'a', 26);
    __m128i digit = within(b, '0', 10);
    __m128i word = _mm_or_si128(_mm_or_si128(digit, letter), is('_'));
    __m128i known = _mm_or_si128(space, _mm_or_si128(punctuation, word));
    int shift = 16 * chunk;
    masks.punctuation |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(punctuation))} << shift;
    masks.word_parts |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(word))} << shift;
    masks.digits |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(digit))} << shift;
    __m128i dot = is('.');
    masks.dots |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(dot))} << shift;
    masks.continuers |=
        uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_or_si128(dot, is('-'))))} << shift;
    all_known = _mm_and_si128(all_known, known);
  }
  masks.plain = _mm_movemask_epi8(all_known) == 0xFFFF;
  return masks;
}

// The same classes 32 bytes at a time, for processors that have AVX2. The helpers are functions,
// not lambdas, since a lambda does not take on its function's instruction set.
#define TOLVANE_AVX2 gnu::target("avx2"), gnu::always_inline
[[TOLVANE_AVX2]] inline __m256i is(__m256i b, char c) {
  return _mm256_cmpeq_epi8(b, _mm256_set1_epi8(c));
}
[[TOLVANE_AVX2]] inline __m256i within(__m256i v, char low, int count) {
  __m256i moved = _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(0x80 - low)));
  return _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(-128 + count)), moved);
}
[[TOLVANE_AVX2]] inline uint64_t bits(__m256i v) {
  return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(v))};
}
[[TOLVANE_AVX2]] inline __m256i either(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }
#undef TOLVANE_AVX2

[[gnu::target("avx2")]] BlockMasks classifyBlockAvx2(const char* bytes) {
  BlockMasks masks{0, 0, 0, 0, 0, false};
  __m256i all_known = _mm256_set1_epi8(-1);
  for (int chunk = 0; chunk < 2; ++chunk) {
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + 32 * chunk));
    __m256i space = either(either(is(b, ' '), is(b, '\n')), either(is(b, '\r'), is(b, '\t')));
    __m256i dot = is(b, '.');
    __m256i continuer = either(dot, is(b, '-'));
    __m256i punctuation =
        either(either(continuer, is(b, '{')), either(either(is(b, '}'), is(b, ',')), is(b, '=')));
    __m256i letter = within(either(b, _mm256_set1_epi8(0x20)), 'a', 26);
    __m256i digit = within(b, '0', 10);
    __m256i word = either(either(digit, letter), is(b, '_'));
    __m256i known = either(space, either(punctuation, word));
    int shift = 32 * chunk;
    masks.punctuation |= bits(punctuation) << shift;
    masks.word_parts |= bits(word) << shift;
    masks.digits |= bits(digit) << shift;
    masks.dots |= bits(dot) << shift;
    masks.continuers |= bits(continuer) << shift;
    all_known = _mm256_and_si256(all_known, known);
  }
  masks.plain = static_cast<uint32_t>(_mm256_movemask_epi8(all_known)) == 0xFFFFFFFFu;
  return masks;
}

bool isExponentLetter(char byte) {
  return byte == 'e' || byte == 'E' || byte == 'p' || byte == 'P';
}

// The bits of a block's mask from bit `from` on; none when `from` is past the block.
uint64_t bitsFrom(uint32_t from) { return from >= 64 ? 0 : ~uint64_t{0} << from; }

constexpr uint32_t kEndCut = UINT32_MAX;

// How far the blocks go before the token table is grown to the size they foretell.
constexpr uint32_t kProjectAfter = 64 * 64;

// Cuts every whole 64-byte block from `*position` up to `limit`, leaving the rest of the text to
// the byte loop; `*position` becomes where that loop goes on, or kEndCut if the end of the text
// was cut.
template <BlockMasks (*classify)(const char*)>
[[gnu::always_inline]] inline bool cutBlocks(const char* text, uint32_t length, uint32_t limit,
                                             TokenWriter& writer, uint32_t* position) {
  uint32_t cursor = *position;  // the end of the last token cut
  for (uint32_t base = cursor; base <= limit && limit - base >= 64; base += 64) {
    // A block starts at most 64 tokens.
    if (!writer.reserve(64, base)) return false;
    BlockMasks masks = classify(text + base);
    uint32_t block_end = base + 64;
    if (!masks.plain) {
      while (cursor < block_end) {
        TokenSpan token = scanToken(text, length, cursor);
        writer.put(token.kind, token.start);
        if (token.kind == TokenKind::EndOfText) {
          *position = kEndCut;
          return true;
        }
        cursor = token.end;
      }
      continue;
    }
    // A word or number starts at a word byte whose byte before is none; a token that runs on
    // from the block before has ended at or after the cursor, so starts before it are dropped.
    uint64_t carried = base > 0 && has(text[base - 1], kWordPart) ? 1 : 0;
    uint64_t word_starts = masks.word_parts & ~(masks.word_parts << 1 | carried);
    uint64_t from_cursor = bitsFrom(cursor - base);
    uint64_t starts = (masks.punctuation | word_starts) & from_cursor;
    // Most runs of word bytes are whole tokens. The others end on a '.' or '-' that a number
    // may take, or at the block's end: each is settled here, and the starts inside it dropped,
    // so that every start left is cut below without a branch.
    uint64_t run_lasts = masks.word_parts & ~(masks.word_parts >> 1);
    uint64_t open_runs = run_lasts & (masks.continuers >> 1 | uint64_t{1} << 63);
    if (masks.dots != 0 && masks.dots == masks.continuers) {
      // Decimals like 150.5 are settled from the masks alone when the block holds no '-' (no
      // sign can join) and every fraction ends inside the block on a byte that is no '.'. Adding
      // a bit at a run's start carries through the run to the byte after it.
      uint64_t number_starts = word_starts & masks.digits & from_cursor;
      uint64_t after_numbers = (masks.word_parts + number_starts) & ~masks.word_parts;
      uint64_t joins = after_numbers & masks.dots & (masks.word_parts >> 1);
      uint64_t fractions = joins << 1;
      uint64_t sum;
      bool fraction_at_end = __builtin_add_overflow(masks.word_parts, fractions, &sum);
      if (joins != 0 && !fraction_at_end && (sum & ~masks.word_parts & masks.dots) == 0) {
        open_runs &= ~(joins >> 1);
        starts &= ~(joins | fractions);
      }
    }
    while (open_runs != 0) {
      uint32_t last = static_cast<uint32_t>(__builtin_ctzll(open_runs));
      open_runs &= open_runs - 1;
      uint64_t up_to_last = last == 63 ? ~uint64_t{0} : (uint64_t{2} << last) - 1;
      uint64_t run_starts = word_starts & up_to_last;
      if (run_starts == 0) continue;  // a run carried in from the block before, already cut
      uint32_t first = 63 - static_cast<uint32_t>(__builtin_clzll(run_starts));
      uint32_t start = base + first;
      if (start < cursor) continue;  // inside a number settled before
      bool number = (masks.digits >> first) & 1;
      if (!number && last != 63) continue;  // a word ends where its run does
      uint32_t end = base + last + 1;
      bool scan = last == 63;  // the run may go on in the next block
      if (number && !scan) {
        // Over a '.' with a word byte after it, once; over a sign after an exponent letter.
        if (text[end] == '-') {
          scan = isExponentLetter(text[end - 1]);
        } else if (last + 1 == 63) {
          scan = true;  // what follows the '.' is in the next block
        } else if ((masks.word_parts >> (last + 2)) & 1) {
          uint64_t fraction_ends = ~masks.word_parts & bitsFrom(last + 2);
          end = fraction_ends == 0 ? block_end : base + __builtin_ctzll(fraction_ends);
          scan = end == block_end || (text[end] == '-' && isExponentLetter(text[end - 1]));
        }
      }
      if (scan) end = number ? numberEnd(text, start) : wordEnd(text, start);
      starts &= ~(bitsFrom(first + 1) & ~bitsFrom(end - base));
      cursor = end;
    }
    // Two rows a turn, which halves the loop's own work. When the count is odd the last turn's
    // second row is a spare past the end, left uncounted: the block has room for 64 rows, and
    // bit 63, whose byte is inside the text, stands in for its missing start.
    Token* begin = writer.end();
    Token* out = begin;
    // The starts left after a turn's first: none when that turn's second row is the spare.
    uint64_t after_first = 1;
    while (starts != 0) {
      uint32_t first = base + static_cast<uint32_t>(__builtin_ctzll(starts));
      starts &= starts - 1;
      after_first = starts;
      uint32_t second = base + static_cast<uint32_t>(__builtin_ctzll(starts | uint64_t{1} << 63));
      starts &= starts - 1;
      out[0] = Token{kSteps.starts[static_cast<unsigned char>(text[first])], first};
      out[1] = Token{kSteps.starts[static_cast<unsigned char>(text[second])], second};
      out += 2;
    }
    writer.wrote(static_cast<size_t>(out - begin) - (after_first == 0 ? 1 : 0));
    // Only whitespace follows the last token of a block that it does not run out of.
    if (cursor < block_end) cursor = block_end;
  }
  *position = cursor;
  return true;
}

// One whole copy of the block loop for each instruction set, so that the classifier is taken in
// line in both.
bool cutBlocksSse2(const char* text, uint32_t length, uint32_t limit, TokenWriter& writer,
                   uint32_t* position) {
  return cutBlocks<classifyBlock>(text, length, limit, writer, position);
}

[[gnu::target("avx2")]] bool cutBlocksAvx2(const char* text, uint32_t length, uint32_t limit,
                                           TokenWriter& writer, uint32_t* position) {
  return cutBlocks<classifyBlockAvx2>(text, length, limit, writer, position);
}
#endif

}  // namespace

const char* tokenFixedText(TokenKind kind) { return kFixedTexts[static_cast<uint8_t>(kind)]; }

TokenSpan nextToken(const char* text, uint32_t length, uint32_t position) {
  return scanToken(text, length, position);
}

uint32_t tokenEnd(const char* text, uint32_t length, uint32_t start) {
  return scanToken(text, length, start).end;
}

bool hasBlockClassifier(BlockClassifier classifier) {
#if defined(__SSE2__)
  // Read once: the answer cannot change while the game runs.
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return classifier == BlockClassifier::Sse2 || avx2;
#else
  (void)classifier;
  return false;
#endif
}

Status tokenize(const char* text, uint32_t length, ArrayList<Token>& tokens) {
  BlockClassifier best =
      hasBlockClassifier(BlockClassifier::Avx2) ? BlockClassifier::Avx2 : BlockClassifier::Sse2;
  return tokenizeWith(best, text, length, tokens);
}

Status tokenizeWith(BlockClassifier classifier, const char* text, uint32_t length,
                    ArrayList<Token>& tokens) {
  // The byte-order mark counts only at the very start; anywhere else its bytes are forbidden.
  uint32_t position = 0;
  if (length >= 3 && static_cast<unsigned char>(text[0]) == 0xEF &&
      static_cast<unsigned char>(text[1]) == 0xBB && static_cast<unsigned char>(text[2]) == 0xBF) {
    position = 3;
  }
  if (!tokens.ensureTotalCapacityPrecise(length / 8)) return Error::OutOfMemory;
  TokenWriter writer(tokens, length);
#if defined(__SSE2__)
  // The first kilobytes, then the table grown to what they foretell, then the rest.
  uint32_t limits[2] = {length - position > kProjectAfter ? position + kProjectAfter : length,
                        length};
  bool avx2 = classifier == BlockClassifier::Avx2 && hasBlockClassifier(BlockClassifier::Avx2);
  for (uint32_t limit : limits) {
    bool cut = avx2 ? cutBlocksAvx2(text, length, limit, writer, &position)
                    : cutBlocksSse2(text, length, limit, writer, &position);
    if (!cut) return Error::OutOfMemory;
    if (position == kEndCut) return {};
    if (limit != length && !writer.project(position)) return Error::OutOfMemory;
  }
#else
  (void)classifier;
#endif
  // What the blocks left, cut one byte decision at a time; scanToken cuts the rare tokens.
  for (;;) {
    if (!writer.reserve(1, position)) return Error::OutOfMemory;
    unsigned char byte = static_cast<unsigned char>(text[position]);
    uint32_t start = position;
    // Tested in order of frequency: a chain of branches predicts far better here than one
    // indirect jump.
    Step step = kSteps.steps[byte];
    if (step == Step::Skip) {
      ++position;
    } else if (step == Step::Single) {
      writer.put(kSteps.kinds[byte], start);
      ++position;
    } else if (step == Step::Word) {
      writer.put(TokenKind::Word, start);
      position = wordEnd(text, start);
    } else if (step == Step::Number) {
      writer.put(TokenKind::Number, start);
      position = numberEnd(text, start);
    } else {
      TokenSpan token = scanToken(text, length, start);
      writer.put(token.kind, token.start);
      if (token.kind == TokenKind::EndOfText) return {};
      position = token.end;
    }
  }
}

}  // namespace tolvane
