// The parser: one loop over the token table with a lookahead of three tokens and an explicit
// stack of the literals and minuses still open. Items of a literal gather on a scratch stack
// while inner literals are parsed and are then copied to `extra` as one run.
#include "levels/syntax_tree.h"

namespace tolvane {

namespace {

bool isName(TokenKind kind) { return kind == TokenKind::Word || kind == TokenKind::QuotedName; }

}  // namespace

Result<uint32_t> Parser::fail(SyntaxErrorKind kind, uint32_t token) {
  current_ = token;
  if (!tree_.errors.append(SyntaxError{kind, token})) return Error::OutOfMemory;
  return kNoNode;
}

// record <- '.' '{' field (',' field)* ','? '}'   field <- '.' name '=' value
// list <- '.' '{' value (',' value)* ','? '}'      empty <- '.' '{' '}'
// negation <- '-' value; the lowering decides which operands are numbers.
Result<uint32_t> Parser::expectExpression() {
  enum class Open : uint8_t { Record, List, Negation };
  struct Frame {
    uint32_t token;  // the literal's period or the minus
    uint32_t scratch_top;
    Open open;
  };
  Frame frames[kMaxNestingDepth];
  uint32_t depth = 0;
  const Token* tokens = tokens_;
  // The node table and the scratch stack are appended to for nearly every token: their counts
  // stay in registers and are written back when the tails go out of scope.
  ListTail<SyntaxNode> nodes(tree_.nodes);
  ListTail<uint32_t> extra(tree_.extra);
  ListTail<uint32_t> scratch(scratch_);
  // Each test is reached only if the token before it is not the end-of-text token, so the
  // lookahead never runs off the table.
  auto fieldStartsAt = [tokens](uint32_t at) {
    return tokens[at].kind == TokenKind::Period && isName(tokens[at + 1].kind) &&
           tokens[at + 2].kind == TokenKind::Equal;
  };
  // `.name = number, .name = number }` from `at`, the fields of a point.
  auto numberPairAt = [tokens, fieldStartsAt](uint32_t at) {
    return fieldStartsAt(at) && tokens[at + 3].kind == TokenKind::Number &&
           tokens[at + 4].kind == TokenKind::Comma && fieldStartsAt(at + 5) &&
           tokens[at + 8].kind == TokenKind::Number && tokens[at + 9].kind == TokenKind::RightBrace;
  };
  // `.name = point, .name = point }` from `at`, the fields of a rectangle.
  auto pointPairAt = [tokens, fieldStartsAt, numberPairAt](uint32_t at) {
    auto pointAt = [tokens, numberPairAt](uint32_t period) {
      return tokens[period].kind == TokenKind::Period &&
             tokens[period + 1].kind == TokenKind::LeftBrace && numberPairAt(period + 2);
    };
    return fieldStartsAt(at) && pointAt(at + 3) && tokens[at + 15].kind == TokenKind::Comma &&
           fieldStartsAt(at + 16) && pointAt(at + 19) &&
           tokens[at + 31].kind == TokenKind::RightBrace;
  };
  // The two number nodes of the point whose period is at `period`, at `rows` (the first being
  // node `first`), and its entry at `entry`, as the loop below would write them one token at a
  // time. The room was reserved; the point's own node is left to the caller.
  auto writePointFields = [tokens](uint32_t period, SyntaxNode* rows, uint32_t first,
                                   uint32_t* entry) {
    rows[0] = SyntaxNode{SyntaxTag::Number, period + 5, tokens[period + 5].start};
    rows[1] = SyntaxNode{SyntaxTag::Number, period + 10, tokens[period + 10].start};
    entry[0] = 2;
    entry[1] = tokens[period + 3].start;
    entry[2] = first;
    entry[3] = tokens[period + 8].start;
    entry[4] = first + 1;
  };
  uint32_t at = current_;
  for (;;) {
    // One value starts at `at`. Tested in order of frequency: a chain of branches predicts far
    // better here than the jump table a switch becomes.
    uint32_t token = at;
    TokenKind kind = tokens[at].kind;
    uint32_t offset = tokens[at].start;
    SyntaxTag tag;
    if (kind == TokenKind::Number) {
      tag = SyntaxTag::Number;
      ++at;
    } else if (kind == TokenKind::Period) {
      TokenKind next = tokens[at + 1].kind;
      if (next == TokenKind::LeftBrace) {
        if (tokens[at + 2].kind == TokenKind::RightBrace) {
          tag = SyntaxTag::EmptyLiteral;
          at += 3;
        } else if (depth == kMaxNestingDepth) {
          return fail(SyntaxErrorKind::TooDeep, at);
        } else if (depth + 1 < kMaxNestingDepth && pointPairAt(at + 2)) {
          // A rectangle of two points, and below a point, `.{ .x = 1, .y = 2 }`, the literals a
          // level holds most, are written whole, without the stack of open literals and the
          // scratch copy. The rectangle is tested first: the points inside one are read with it,
          // so a literal that starts here is more often a rectangle.
          // Room for all of it is made at once: six nodes, then three entries of five words.
          if (!nodes.reserve(6) || !extra.reserve(15)) return Error::OutOfMemory;
          SyntaxNode* rows = nodes.unusedCapacity();
          uint32_t* words = extra.unusedCapacity();
          uint32_t first_row = static_cast<uint32_t>(nodes.count());
          uint32_t first_word = static_cast<uint32_t>(extra.count());
          for (uint32_t i = 0; i < 2; ++i) {
            uint32_t period = at + 5 + 16 * i;
            writePointFields(period, rows + 3 * i, first_row + 3 * i, words + 5 * i);
            rows[3 * i + 2] = SyntaxNode{SyntaxTag::RecordLiteral, period, first_word + 5 * i};
          }
          uint32_t* entry = words + 10;
          entry[0] = 2;
          entry[1] = tokens[at + 3].start;
          entry[2] = first_row + 2;
          entry[3] = tokens[at + 19].start;
          entry[4] = first_row + 5;
          nodes.commit(6);
          extra.commit(15);
          offset = first_word + 10;
          tag = SyntaxTag::RecordLiteral;
          at += 34;
        } else if (numberPairAt(at + 2)) {
          if (!nodes.reserve(2) || !extra.reserve(5)) return Error::OutOfMemory;
          writePointFields(at, nodes.unusedCapacity(), static_cast<uint32_t>(nodes.count()),
                           extra.unusedCapacity());
          offset = static_cast<uint32_t>(extra.count());
          nodes.commit(2);
          extra.commit(5);
          tag = SyntaxTag::RecordLiteral;
          at += 12;
        } else {
          bool record = fieldStartsAt(at + 2);
          frames[depth++] = Frame{token, static_cast<uint32_t>(scratch.count()),
                                  record ? Open::Record : Open::List};
          if (record && !scratch.append(tokens[at + 3].start)) return Error::OutOfMemory;
          at += record ? 5 : 2;
          continue;
        }
      } else if (isName(next)) {
        tag = SyntaxTag::EnumLiteral;
        offset = tokens[at + 1].start;
        at += 2;
      } else {
        return fail(SyntaxErrorKind::ExpectedValue, at);
      }
    } else if (kind == TokenKind::Minus) {
      if (depth == kMaxNestingDepth) return fail(SyntaxErrorKind::TooDeep, at);
      frames[depth++] = Frame{token, 0, Open::Negation};
      ++at;
      continue;
    } else if (isName(kind)) {
      tag = SyntaxTag::Word;
      ++at;
    } else if (kind == TokenKind::CharLiteral) {
      tag = SyntaxTag::CharLiteral;
      ++at;
    } else if (kind == TokenKind::String) {
      tag = SyntaxTag::StringLiteral;
      ++at;
    } else {
      return fail(SyntaxErrorKind::ExpectedValue, at);
    }
    uint32_t node = static_cast<uint32_t>(nodes.count());
    if (!nodes.append(SyntaxNode{tag, token, offset})) return Error::OutOfMemory;

    // The value is complete: it finishes the minuses before it and is an item of the literal
    // around it, which it may close, and so on outwards.
    for (;;) {
      if (depth == 0) {
        current_ = at;
        return node;
      }
      Frame& frame = frames[depth - 1];
      if (frame.open == Open::Negation) {
        --depth;
        uint32_t negation = static_cast<uint32_t>(nodes.count());
        if (!nodes.append(SyntaxNode{SyntaxTag::Negation, frame.token, node})) {
          return Error::OutOfMemory;
        }
        node = negation;
        continue;
      }
      if (!scratch.append(node)) return Error::OutOfMemory;
      TokenKind after = tokens[at].kind;
      if (after == TokenKind::Comma) {
        ++at;
        if (tokens[at].kind != TokenKind::RightBrace) {
          if (frame.open == Open::Record) {
            if (!fieldStartsAt(at)) return fail(SyntaxErrorKind::ExpectedField, at);
            // A field's name goes on the stack before its value, which may stack more above it.
            if (!scratch.append(tokens[at + 1].start)) return Error::OutOfMemory;
            at += 3;
          }
          break;  // on to the next item's value
        }
        after = TokenKind::RightBrace;
      }
      if (after != TokenKind::RightBrace) return fail(SyntaxErrorKind::ExpectedCommaOrBrace, at);
      ++at;
      // The literal closes: its items move from the scratch stack to one run in extra.
      size_t top = frame.scratch_top;
      size_t words = scratch.count() - top;
      uint32_t index = static_cast<uint32_t>(extra.count());
      if (!extra.reserve(words + 1)) return Error::OutOfMemory;
      size_t items = frame.open == Open::Record ? words / 2 : words;
      uint32_t* into = extra.unusedCapacity();
      into[0] = static_cast<uint32_t>(items);
      // A plain loop: most literals hold a few words, too few to pay for a call to memcpy.
      const uint32_t* from = scratch.items() + top;
      for (size_t i = 0; i < words; ++i) into[1 + i] = from[i];
      extra.commit(words + 1);
      scratch.shrinkCount(top);
      --depth;
      node = static_cast<uint32_t>(nodes.count());
      SyntaxTag literal =
          frame.open == Open::Record ? SyntaxTag::RecordLiteral : SyntaxTag::ListLiteral;
      if (!nodes.append(SyntaxNode{literal, frame.token, index})) return Error::OutOfMemory;
    }
  }
}

Status Parser::parseRoot(size_t token_count) {
  // Items take about one word of extra per two tokens (a field's name and value, five tokens
  // with its comma, take two): reserved alike, it grows only for texts of unusual shape.
  if (!tree_.nodes.ensureTotalCapacityPrecise((token_count + 2) / 2) ||
      !tree_.extra.ensureTotalCapacityPrecise((token_count + 2) / 2)) {
    return Error::OutOfMemory;
  }
  tree_.nodes.appendAssumeCapacity(SyntaxNode{SyntaxTag::Root, 0, 0});
  Result<uint32_t> root = expectExpression();
  if (!root.ok()) return root.error();
  if (*root == kNoNode) return Error::ParseZon;
  if (tokens_[current_].kind != TokenKind::EndOfText) {
    Result<uint32_t> failed = fail(SyntaxErrorKind::ExpectedEndOfText, current_);
    return failed.ok() ? Error::ParseZon : Error::OutOfMemory;
  }
  tree_.nodes[0].data = *root;
  return {};
}

Status parseTokens(const ArrayList<Token>& tokens, SyntaxTree& tree, Allocator allocator) {
  Parser parser(tokens.items(), tree, allocator);
  return parser.parseRoot(tokens.count());
}

}  // namespace tolvane
