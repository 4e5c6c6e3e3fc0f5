// The lowered form of one level text: a flat table of value rows (an 8-bit form and two 32-bit
// words each), side tables for payloads that need more room, and every name interned once.
// Children of a list or record are one run of consecutive rows, reserved before they are lowered.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "core/allocator.h"
#include "core/result.h"
#include "levels/array_list.h"
#include "levels/syntax_tree.h"
#include "levels/tokenizer.h"

namespace tolvane {

#define TOLVANE_VALUE_KINDS(X) \
  X(True)                      \
  X(False)                     \
  X(Null)                      \
  X(PosInf)                    \
  X(NegInf)                    \
  X(Nan)                       \
  X(Integer)                   \
  X(Float)                     \
  X(Char)                      \
  X(EnumLiteral)               \
  X(String)                    \
  X(Empty)                     \
  X(List)                      \
  X(Record)

enum class ValueKind : uint8_t {
#define TOLVANE_VALUE_KIND_ENUMERATOR(name) name,
  TOLVANE_VALUE_KINDS(TOLVANE_VALUE_KIND_ENUMERATOR)
#undef TOLVANE_VALUE_KIND_ENUMERATOR
};

// The stored forms in their fixed order, each with the kind it reads as.
#define TOLVANE_VALUE_FORMS(X) \
  X(True, True)                \
  X(False, False)              \
  X(Null, Null)                \
  X(PosInf, PosInf)            \
  X(NegInf, NegInf)            \
  X(Nan, Nan)                  \
  X(SmallInteger, Integer)     \
  X(BigPositive, Integer)      \
  X(BigNegative, Integer)      \
  X(SmallFloat, Float)         \
  X(FullFloat, Float)          \
  X(Char, Char)                \
  X(EnumLiteral, EnumLiteral)  \
  X(StringSlice, String)       \
  X(StringInterned, String)    \
  X(Empty, Empty)              \
  X(List, List)                \
  X(Record, Record)

enum class ValueForm : uint8_t {
#define TOLVANE_VALUE_FORM_ENUMERATOR(name, kind) name,
  TOLVANE_VALUE_FORMS(TOLVANE_VALUE_FORM_ENUMERATOR)
#undef TOLVANE_VALUE_FORM_ENUMERATOR
};

inline ValueKind kindOfForm(ValueForm form) {
  static constexpr ValueKind kKinds[] = {
#define TOLVANE_VALUE_FORM_KIND(name, kind) ValueKind::kind,
      TOLVANE_VALUE_FORMS(TOLVANE_VALUE_FORM_KIND)
#undef TOLVANE_VALUE_FORM_KIND
  };
  return kKinds[static_cast<uint8_t>(form)];
}

// data by form: SmallInteger the i32; BigPositive/BigNegative extra index of (limb count, first
// limb, 1 if the limbs are decimal chunks of 19 digits); SmallFloat the f32 bits; FullFloat extra
// index of four words, least significant first; Char the code point; EnumLiteral and StringInterned
// a strings offset; StringSlice extra index of (start, length); List extra index of (count, first
// row); Record extra index of (count, first row, then each name's offset). `source` is the syntax
// node the value came from.
struct ValueNode {
  ValueForm form;
  uint32_t data;
  uint32_t source;
};
static_assert(sizeof(ValueNode) == 12, "a value row is an 8-bit form and two 32-bit words");

#define TOLVANE_LOWERING_ERRORS(X) \
  X(UnknownWord)                   \
  X(BadNegation)                   \
  X(BadCharLiteral)                \
  X(BadName)                       \
  X(DuplicateName)                 \
  X(BadNumber)                     \
  X(NegativeZeroInteger)

enum class LoweringErrorKind : uint8_t {
#define TOLVANE_LOWERING_ERROR_ENUMERATOR(name) name,
  TOLVANE_LOWERING_ERRORS(TOLVANE_LOWERING_ERROR_ENUMERATOR)
#undef TOLVANE_LOWERING_ERROR_ENUMERATOR
};

struct LoweringError {
  LoweringErrorKind kind;
  uint32_t source;  // syntax node
};

struct ValueTree {
  explicit ValueTree(Allocator allocator_in)
      : nodes(allocator_in),
        extra(allocator_in),
        limbs(allocator_in),
        strings(allocator_in),
        errors(allocator_in),
        allocator(allocator_in) {}
  ValueTree(const ValueTree&) = delete;
  ValueTree& operator=(const ValueTree&) = delete;
  ~ValueTree() { release(); }

  void release() {
    allocator.freeArray(name_slots, name_slot_count);
    name_slots = nullptr;
    name_slot_count = 0;
    name_count = 0;
    errors.release();
    strings.release();
    limbs.release();
    extra.release();
    nodes.release();
  }

  ArrayList<ValueNode> nodes;  // row 0 is the root
  ArrayList<uint32_t> extra;
  ArrayList<uint64_t> limbs;  // big integer magnitudes, least significant limb first
  ArrayList<char> strings;    // each distinct name once, followed by a NUL
  ArrayList<LoweringError> errors;

  // The intern index over `strings`: open addressing over a power-of-two number of slots,
  // rebuilt into a table twice the size when half full.
  struct NameSlot {
    uint32_t offset;  // kNoName when the slot is free
    uint32_t length;
    uint64_t prefix;  // the first eight bytes, zero past the end
  };
  Allocator allocator;
  NameSlot* name_slots = nullptr;
  size_t name_slot_count = 0;
  size_t name_count = 0;
};

constexpr uint32_t kNoName = UINT32_MAX;

// One row read as its kind and payload; only the member of `kind` is meaningful.
struct Value {
  ValueKind kind;
  union {
    struct {
      bool big;
      bool negative;  // big form only; the small form carries its own sign
      int32_t small;
      bool decimal;  // big form: each limb holds 19 decimal digits, below 10^19
      uint32_t limb_count;
      const uint64_t* limbs;  // least significant first
    } integer;
    __float128 number;  // Float
    uint32_t code_point;
    uint32_t name;  // EnumLiteral: offset in strings
    struct {
      uint32_t start;
      uint32_t length;
    } string;
    struct {
      uint32_t first;  // the first element's or field value's row
      uint32_t count;
      const uint32_t* names;  // Record: each field's name offset, in source order
    } children;
  };
};

// The name at `offset`: the bytes of strings up to the next NUL.
inline std::string_view stringAt(const ValueTree& tree, uint32_t offset) {
  const char* name = tree.strings.items() + offset;
  return std::string_view(name, std::strlen(name));
}

// In line: the typed read asks for it row after row, and a call returns the 16-byte aligned
// Value through memory.
[[gnu::always_inline]] inline Value nodeValue(const ValueTree& tree, uint32_t row) {
  const ValueNode& node = tree.nodes[row];
  ValueForm form = node.form;
  // Only the extra-backed forms may form this pointer: for them node.data indexes extra.
  auto entry = [&tree, &node] { return tree.extra.items() + node.data; };
  Value value;
  value.kind = kindOfForm(form);
  // Records and lists first: they are what the typed read asks for, row after row. Branches
  // predict better here than the jump table a switch becomes.
  if (form == ValueForm::Record) {
    value.children = {entry()[1], entry()[0], entry() + 2};
  } else if (form == ValueForm::List) {
    value.children = {entry()[1], entry()[0], nullptr};
  } else if (form == ValueForm::SmallInteger) {
    value.integer = {false, false, static_cast<int32_t>(node.data), false, 0, nullptr};
  } else if (form == ValueForm::BigPositive || form == ValueForm::BigNegative) {
    const uint32_t* big = entry();  // limb count, first limb, decimal chunks or not
    value.integer = {true, form == ValueForm::BigNegative, 0, big[2] != 0, big[0], nullptr};
    value.integer.limbs = tree.limbs.items() + big[1];
  } else if (form == ValueForm::SmallFloat) {
    value.number = std::bit_cast<float>(node.data);  // exact widening
  } else if (form == ValueForm::FullFloat) {
    std::memcpy(&value.number, entry(), sizeof(value.number));
  } else if (form == ValueForm::Char) {
    value.code_point = node.data;
  } else if (form == ValueForm::EnumLiteral) {
    value.name = node.data;
  } else if (form == ValueForm::StringSlice) {
    value.string = {entry()[0], entry()[1]};
  } else if (form == ValueForm::StringInterned) {
    value.string = {node.data, static_cast<uint32_t>(stringAt(tree, node.data).size())};
  } else {
    value.code_point = 0;  // the kinds without a payload
  }
  return value;
}

// A name of up to seven bytes lowered before, by its first byte. Level files repeat a few short
// names thousands of times: a hit is told from the text's next eight bytes and the byte after
// the name, with no hashing, no probing and no scan for the name's end. An unused entry's
// prefix has bits outside its mask, so it matches nothing.
struct NameMemo {
  uint64_t prefix = ~uint64_t{0};  // the name's bytes
  uint64_t mask = 0;               // over the name's bytes
  uint32_t length = 0;
  uint32_t offset = 0;
};
constexpr size_t kNameMemoSize = 64;

// What lowering one text needs besides the tree it fills.
struct Lowering {
  const char* text;
  uint32_t length;
  const SyntaxTree& syntax;
  ValueTree& tree;
  Allocator allocator;  // for duplicate-name sets too large for the stack
  NameMemo memo[kNameMemoSize] = {};
};

// Writes the value of syntax node `node` into the reserved row `row`, its children into rows it
// reserves. Broken rules are recorded in tree.errors; only OutOfMemory is returned.
Status lowerExpression(Lowering& lowering, uint32_t node, uint32_t row);

// The offset in strings of the decoded name of the name token at text offset `start`, added if
// new; kNoName (with the error recorded against `source`) for a quoted name that does not
// decode, is empty or holds a 0 byte.
Result<uint32_t> internName(Lowering& lowering, uint32_t start, uint32_t source);

// Fills `row` from the number token at text offset `start`; `source` is the negation's node for
// a negative literal.
Status lowerNumber(Lowering& lowering, uint32_t start, bool negative, uint32_t source,
                   uint32_t row);

struct Escape {
  bool ok;
  uint32_t code_point;
  size_t next;  // the position after the escape
};
// The backslash escape at `position` of the `length` bytes at `literal`.
Escape decodeEscape(const char* literal, size_t length, size_t position);

enum class Decoded : uint8_t { Ok, Invalid, OutOfMemory };
// Appends the decoded bytes of a double-quoted body (quotes not included) to `out`.
Decoded decodeQuoted(const char* body, size_t length, ArrayList<char>& out);

// The code point of a character literal token's text, quotes included; false if it has none.
bool decodeCharLiteral(const char* literal, size_t length, uint32_t* code_point);

// Tokenizes, parses and lowers `text` (NUL at text[length]) into `tree`, giving back the tokens
// and the syntax tree before it returns. ParseZon for any rejected text.
Status buildValueTree(Allocator allocator, const char* text, size_t length, ValueTree& tree);

// Every form parseF32 does not read in line.
Result<float> parseF32Rest(const ValueTree& tree, const ValueNode& node);

// A number row as an f32; ParseZon for every kind that is not a number. It reads the stored form
// rather than the decoded value, so that a small float never makes the trip through binary128
// and back; the two small forms are read in line.
inline Result<float> parseF32(const ValueTree& tree, uint32_t row) {
  const ValueNode& node = tree.nodes[row];
  if (node.form == ValueForm::SmallInteger) {
    return static_cast<float>(static_cast<int32_t>(node.data));
  }
  if (node.form == ValueForm::SmallFloat) return std::bit_cast<float>(node.data);
  return parseF32Rest(tree, node);
}

}  // namespace tolvane
