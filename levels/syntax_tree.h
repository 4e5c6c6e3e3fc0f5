// The level notation's syntax tree: one fixed-width row per value in a flat table, children of a
// braced literal as one run of node indices in `extra`. It lives only between the parser and the
// lowering; the parser stops at its first error, since any error rejects the whole text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/allocator.h"
#include "core/result.h"
#include "levels/array_list.h"
#include "levels/tokenizer.h"

namespace tolvane {

// Literals and prefix minuses nest at most this deep. Level files nest four deep; the bound keeps
// the parser's and the lowering's recursion well inside the stack, sanitizers included.
constexpr uint32_t kMaxNestingDepth = 256;

// Leaves keep the text offset of their token, so that the lowering reads the text and never the
// token table, which is given back once the tree stands.
enum class SyntaxTag : uint8_t {
  Root,           // data: the root value's node
  RecordLiteral,  // data: index in extra of the field count, then per field the text offset
                  // of its name token and its value's node
  ListLiteral,    // data: index in extra of the element count, then each element's node
  EmptyLiteral,   // .{}
  EnumLiteral,    // main token: the period; data: the text offset of the name token after it
  Number,         // data: the token's text offset
  Negation,       // main token: the minus; data: the operand's node
  Word,           // a word or quoted name standing alone; data: the token's text offset
  CharLiteral,    // data: the token's text offset
  StringLiteral,  // data: the token's text offset
};

// Every node's main token is its first token.
struct SyntaxNode {
  SyntaxTag tag;
  uint32_t main_token;
  uint32_t data;
};
static_assert(sizeof(SyntaxNode) == 12, "a syntax node is a tag and two 32-bit words");

enum class SyntaxErrorKind : uint8_t {
  ExpectedValue,
  ExpectedCommaOrBrace,
  ExpectedField,
  ExpectedEndOfText,
  TooDeep,
};

struct SyntaxError {
  SyntaxErrorKind kind;
  uint32_t token;
};

struct SyntaxTree {
  explicit SyntaxTree(Allocator allocator)
      : nodes(allocator), extra(allocator), errors(allocator) {}

  void release() {
    errors.release();
    extra.release();
    nodes.release();
  }

  ArrayList<SyntaxNode> nodes;  // node 0 is the root
  ArrayList<uint32_t> extra;
  ArrayList<SyntaxError> errors;
};

class Parser {
 public:
  Parser(const Token* tokens, SyntaxTree& tree, Allocator scratch_allocator)
      : tokens_(tokens), tree_(tree), scratch_(scratch_allocator) {}
  ~Parser() { scratch_.release(); }
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // root <- value end-of-text
  Status parseRoot(size_t token_count);

  // value <- record / list / empty / '.' name / number / '-' value / name / char / string
  // Gives the value's node; when no value starts at the current token, an error is recorded and
  // the result is kNoNode. Nested values are parsed in one loop over an explicit stack of the
  // literals and minuses still open, so the cursor stays in a register and no recursion is
  // needed; the stack is what the nesting bound limits.
  Result<uint32_t> expectExpression();

  static constexpr uint32_t kNoNode = UINT32_MAX;

 private:
  Result<uint32_t> fail(SyntaxErrorKind kind, uint32_t token);

  const Token* tokens_;
  SyntaxTree& tree_;
  ArrayList<uint32_t> scratch_;  // items of the open literals, innermost last
  uint32_t current_ = 0;
};

// Parses the whole token table (which ends with the end-of-text token) into `tree`. ParseZon
// when the tokens are not exactly one value; the error stays in tree.errors.
Status parseTokens(const ArrayList<Token>& tokens, SyntaxTree& tree, Allocator allocator);

}  // namespace tolvane
