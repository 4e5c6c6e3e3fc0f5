// The lowering from syntax tree to value tree, and the readers of the finished tree. It applies
// the rules the grammar leaves open (the five words, what a minus may take, character literals,
// names, duplicates, numbers) and goes on after a broken rule, stopping only when memory runs out.
#include "levels/value_tree.h"

#include <array>
#include <bit>
#include <cstring>

#include "levels/number_literal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tolvane {

namespace {

Status recordError(Lowering& lowering, LoweringErrorKind kind, uint32_t source) {
  if (!lowering.tree.errors.append(LoweringError{kind, source})) return Error::OutOfMemory;
  return {};
}

// A row whose value broke a rule; the tree is never read once an error is recorded.
Status rejectRow(Lowering& lowering, uint32_t row, LoweringErrorKind kind, uint32_t source) {
  lowering.tree.nodes[row] = ValueNode{ValueForm::Empty, 0, source};
  return recordError(lowering, kind, source);
}

int hexValue(char byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

bool isSurrogate(uint32_t code_point) { return code_point >= 0xD800 && code_point <= 0xDFFF; }

size_t encodeUtf8(uint32_t code_point, char* out) {
  if (code_point < 0x80) {
    out[0] = static_cast<char>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<char>(0xC0 | (code_point >> 6));
    out[1] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (code_point >> 12));
    out[1] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (code_point >> 18));
  out[1] = static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (code_point & 0x3F));
  return 4;
}

// Names are keyed by their length and first eight bytes (zero past the end), which is the whole
// name for all but long ones, so most lookups compare two words and read no name bytes.
constexpr uint64_t kHashFactor = 0x9E3779B97F4A7C15ull;

uint64_t namePrefix(const char* bytes, size_t length) {
  uint64_t prefix = 0;
  std::memcpy(&prefix, bytes, length < 8 ? length : 8);
  return prefix;
}

uint32_t nameHash(const char* bytes, size_t length, uint64_t prefix) {
  uint64_t hash = (prefix ^ length) * kHashFactor;
  for (size_t at = 8; at < length; at += 8) {
    hash = (hash ^ namePrefix(bytes + at, length - at)) * kHashFactor;
  }
  return static_cast<uint32_t>(hash >> 32);
}

// The slot holding the name, or the free slot where it belongs.
size_t findNameSlot(const ValueTree& tree, const char* bytes, size_t length, uint64_t prefix,
                    uint32_t hash) {
  size_t mask = tree.name_slot_count - 1;
  size_t index = hash & mask;
  for (;;) {
    const ValueTree::NameSlot& slot = tree.name_slots[index];
    if (slot.offset == kNoName) return index;
    if (slot.prefix == prefix && slot.length == length &&
        (length <= 8 ||
         std::memcmp(tree.strings.items() + slot.offset + 8, bytes + 8, length - 8) == 0)) {
      return index;
    }
    index = (index + 1) & mask;
  }
}

// Keeps the intern index at most half full, so that one more name always finds a free slot.
bool reserveNameSlot(ValueTree& tree) {
  if ((tree.name_count + 1) * 2 <= tree.name_slot_count) return true;
  size_t count = tree.name_slot_count == 0 ? 16 : tree.name_slot_count * 2;
  auto* slots = tree.allocator.allocArray<ValueTree::NameSlot>(count);
  if (slots == nullptr) return false;
  for (size_t i = 0; i < count; ++i) slots[i] = ValueTree::NameSlot{kNoName, 0, 0};
  for (size_t i = 0; i < tree.name_slot_count; ++i) {
    ValueTree::NameSlot slot = tree.name_slots[i];
    if (slot.offset == kNoName) continue;
    size_t index =
        nameHash(tree.strings.items() + slot.offset, slot.length, slot.prefix) & (count - 1);
    while (slots[index].offset != kNoName) index = (index + 1) & (count - 1);
    slots[index] = slot;
  }
  tree.allocator.freeArray(tree.name_slots, tree.name_slot_count);
  tree.name_slots = slots;
  tree.name_slot_count = count;
  return true;
}

// The offset of a known name, or kNoName. A free slot has length 0 and no name is empty, so the
// match is tested first.
inline uint32_t findName(const ValueTree& tree, const char* bytes, size_t length, uint64_t prefix,
                         uint32_t hash) {
  if (tree.name_slot_count == 0) return kNoName;
  size_t mask = tree.name_slot_count - 1;
  for (size_t index = hash & mask;; index = (index + 1) & mask) {
    const ValueTree::NameSlot& slot = tree.name_slots[index];
    if (slot.prefix == prefix && slot.length == length &&
        (length <= 8 ||
         std::memcmp(tree.strings.items() + slot.offset + 8, bytes + 8, length - 8) == 0)) {
      return slot.offset;
    }
    if (slot.offset == kNoName) return kNoName;
  }
}

// Adds a name that findName did not find. With `in_tail` its bytes are already the last bytes of
// strings (a decoded quoted name); otherwise they are copied in.
[[gnu::noinline]] Result<uint32_t> addName(ValueTree& tree, const char* bytes, size_t length,
                                           uint64_t prefix, uint32_t hash, bool in_tail) {
  size_t tail = tree.strings.count() - (in_tail ? length : 0);
  if (!reserveNameSlot(tree)) return Error::OutOfMemory;
  if (!tree.strings.ensureUnusedCapacity(in_tail ? 1 : length + 1)) return Error::OutOfMemory;
  if (!in_tail) {
    std::memcpy(tree.strings.unusedCapacity(), bytes, length);
    tree.strings.commit(length);
  }
  tree.strings.appendAssumeCapacity('\0');
  // The slot is found again: growing the index may have moved every name.
  const char* stored = tree.strings.items() + tail;
  size_t index = findNameSlot(tree, stored, length, prefix, hash);
  uint32_t offset = static_cast<uint32_t>(tail);
  tree.name_slots[index] = ValueTree::NameSlot{offset, static_cast<uint32_t>(length), prefix};
  ++tree.name_count;
  return offset;
}

// The set that finds a name given twice in one record. Names are interned, so it holds offsets.
// Its first 256 bytes are on the stack: a record of up to kLinearLimit names is searched one by
// one there, a larger one hashed, in a table on the stack while it fits and from the allocator
// beyond that.
class NameSet {
 public:
  static constexpr size_t kStackBytes = 256;
  static constexpr size_t kLinearLimit = 8;

  explicit NameSet(Allocator allocator) : allocator_(allocator) {}
  NameSet(const NameSet&) = delete;
  NameSet& operator=(const NameSet&) = delete;
  ~NameSet() {
    if (slots_ != stack_) allocator_.freeArray(slots_, capacity_);
  }

  bool init(size_t names) {
    if (names <= kLinearLimit) return true;  // capacity_ 0: linear
    size_t capacity = 4;
    while (capacity < names * 2) capacity *= 2;
    if (capacity * sizeof(uint32_t) > kStackBytes) {
      slots_ = allocator_.allocArray<uint32_t>(capacity);
      if (slots_ == nullptr) return false;
    }
    capacity_ = capacity;
    std::memset(slots_, 0xFF, capacity * sizeof(uint32_t));  // every slot kNoName
    return true;
  }

  // False if the name is in the set already.
  bool insert(uint32_t name) {
    if (capacity_ == 0) {
      for (size_t i = 0; i < count_; ++i) {
        if (stack_[i] == name) return false;
      }
      stack_[count_++] = name;
      return true;
    }
    size_t mask = capacity_ - 1;
    size_t index = static_cast<size_t>((name * 0x9E3779B97F4A7C15ull) >> 32) & mask;
    while (slots_[index] != kNoName) {
      if (slots_[index] == name) return false;
      index = (index + 1) & mask;
    }
    slots_[index] = name;
    return true;
  }

 private:
  Allocator allocator_;
  uint32_t stack_[kStackBytes / sizeof(uint32_t)];
  uint32_t* slots_ = stack_;
  size_t capacity_ = 0;  // hashed slots; 0 while the names are kept in a row
  size_t count_ = 0;
};

// The f32 bits of a binary128 value that an f32 holds exactly: such a value converts to f32 and
// back unchanged, so it takes the small float form without any floating-point arithmetic.
bool exactF32Bits(unsigned __int128 value, uint32_t* bits) {
  uint64_t top = static_cast<uint64_t>(value >> 64);
  uint32_t sign = static_cast<uint32_t>(top >> 63) << 31;
  uint32_t exponent = static_cast<uint32_t>(top >> 48) & 0x7FFF;
  uint64_t high = top & ((uint64_t{1} << 48) - 1);  // the top 48 of 112 fraction bits
  uint64_t low = static_cast<uint64_t>(value);      // the low 64 fraction bits
  if (exponent == 0x7FFF || exponent == 0) {
    // Infinities and zeros convert; NaN never comes from a literal, and binary128 subnormals lie
    // far below the smallest f32.
    if ((high | low) != 0) return false;
    *bits = sign | (exponent == 0 ? 0 : 0x7F800000u);
    return true;
  }
  int unbiased = static_cast<int>(exponent) - 16383;
  if (unbiased > 127 || unbiased < -149 || low != 0) return false;
  if (unbiased >= -126) {
    if ((high & ((uint64_t{1} << 25) - 1)) != 0) return false;
    *bits = sign | static_cast<uint32_t>(unbiased + 127) << 23 | static_cast<uint32_t>(high >> 25);
    return true;
  }
  // An f32 subnormal: the significand shifted right until its unit is 2^-149.
  int shift = -unbiased - 37 - 64;
  uint64_t significand = high | uint64_t{1} << 48;
  if ((significand & ((uint64_t{1} << shift) - 1)) != 0) return false;
  *bits = sign | static_cast<uint32_t>(significand >> shift);
  return true;
}

// Division by 5^n as multiplication by its inverse modulo 2^64: the product is the quotient
// exactly when 5^n divides, and then it is at most (2^64 - 1) / 5^n.
struct Fifth {
  uint64_t inverse;
  uint64_t limit;
};
constexpr auto kFifths = [] {
  std::array<Fifth, 28> fifths{};  // 5^27 is the largest power of five below 2^64
  uint64_t inverse = 1;
  uint64_t power = 1;
  for (Fifth& fifth : fifths) {
    fifth = Fifth{inverse, UINT64_MAX / power};
    inverse *= 0xCCCCCCCCCCCCCCCDull;  // 5 * this = 1 modulo 2^64
    power *= 5;
  }
  return fifths;
}();

// The f32 bits of mantissa / 10^n (n below 28) when an f32 holds that value exactly, like 150.5
// or 12.375: such a value is its own binary128 rounding, so it takes the small form without any
// binary128 arithmetic. In line: a call here costs about as much as the test itself.
[[gnu::always_inline]] inline bool exactFractionF32Bits(uint64_t mantissa, uint64_t n,
                                                        uint32_t* bits) {
  // mantissa / 5^n / 2^n: exact only if 5^n divides the mantissa.
  uint64_t dyadic = mantissa * kFifths[n].inverse;
  if (dyadic > kFifths[n].limit) return false;
  if (dyadic == 0) {
    *bits = 0;
    return true;
  }
  // dyadic = odd x 2^zeros, and an f32 holds it when the odd part has at most 24 bits. That part
  // converts exactly from 32 bits, and at most 2^-27 below the whole the quotient is still normal,
  // so both powers of two go into the exponent field.
  uint32_t zeros = static_cast<uint32_t>(__builtin_ctzll(dyadic));
  uint64_t odd = dyadic >> zeros;
  if (odd >= uint64_t{1} << 24) return false;
  *bits = std::bit_cast<uint32_t>(static_cast<float>(static_cast<int32_t>(odd))) +
          ((zeros - static_cast<uint32_t>(n)) << 23);
  return true;
}

// The same for mantissa * 10^scale; false sends the literal through parseFloat128.
bool exactDecimalF32Bits(uint64_t mantissa, int64_t scale, uint32_t* bits) {
  if (mantissa == 0) {
    *bits = 0;
    return true;
  }
  for (; scale > 0; --scale) {
    if (mantissa > UINT64_MAX / 10) return false;
    mantissa *= 10;
  }
  if (-scale >= static_cast<int64_t>(kFifths.size())) return false;
  return exactFractionF32Bits(mantissa, static_cast<uint64_t>(-scale), bits);
}

// A decimal float token (one that classifyNumber calls a float in base 10) as mantissa and
// power of ten; false when its significant digits do not fit 64 bits or its exponent is large.
bool readDecimal(const char* bytes, size_t length, uint64_t* mantissa_out, int64_t* scale_out) {
  uint64_t mantissa = 0;
  int digits = 0;
  int64_t scale = 0;
  bool point = false;
  size_t i = 0;
  for (; i < length; ++i) {
    char byte = bytes[i];
    if (byte == '_') continue;
    if (byte == '.') {
      point = true;
      continue;
    }
    if (byte < '0' || byte > '9') break;  // the exponent letter
    if (point) --scale;
    if (mantissa == 0 && byte == '0') continue;  // leading zeros carry no digit
    if (++digits > 19) return false;
    mantissa = mantissa * 10 + static_cast<uint64_t>(byte - '0');
  }
  if (i < length) {
    ++i;
    bool negative = bytes[i] == '-';
    if (bytes[i] == '+' || bytes[i] == '-') ++i;
    int64_t exponent = 0;
    for (; i < length; ++i) {
      if (bytes[i] == '_') continue;
      exponent = exponent * 10 + (bytes[i] - '0');
      if (exponent > 1000) return false;
    }
    scale += negative ? -exponent : exponent;
  }
  *mantissa_out = mantissa;
  *scale_out = scale;
  return true;
}

uint64_t loadEight(const char* bytes) {
  uint64_t word;
  std::memcpy(&word, bytes, sizeof(word));
  return word;
}

// The value of the first `count` (1 to 8) bytes, all digits: shifted up so that zeros lead, then
// summed in pairs, fours and eights by three multiplications.
[[gnu::always_inline]] inline uint64_t readDigits(uint64_t bytes, uint32_t count) {
  // Borrows from the bytes after the digits run only upwards, into bytes the shift drops.
  uint64_t values = (bytes - 0x3030303030303030ull) << (8 * (8 - count));
  values = (values * 10 + (values >> 8)) & 0x00FF00FF00FF00FFull;
  values = (values * 100 + (values >> 16)) & 0x0000FFFF0000FFFFull;
  return (values * 10000 + (values >> 32)) & 0xFFFFFFFFull;
}

Status appendExtra(ValueTree& tree, const uint32_t* words, size_t count, size_t* index) {
  if (!tree.extra.addMany(count, index)) return Error::OutOfMemory;
  std::memcpy(tree.extra.items() + *index, words, count * sizeof(uint32_t));
  return {};
}

// Writes a big-form integer whose `count` limbs (or decimal chunks) have just been placed at
// `first` in limbs.
Status writeBigInteger(Lowering& lowering, uint32_t row, uint32_t source, bool negative,
                       bool decimal, size_t first, size_t count) {
  ValueTree& tree = lowering.tree;
  uint32_t words[3] = {static_cast<uint32_t>(count), static_cast<uint32_t>(first), decimal};
  size_t index;
  if (Status status = appendExtra(tree, words, 3, &index); !status) return status;
  tree.nodes[row] = ValueNode{negative ? ValueForm::BigNegative : ValueForm::BigPositive,
                              static_cast<uint32_t>(index), source};
  return {};
}

// Writes a binary128 value that no f32 holds in four words of extra, least significant first,
// negated for a negative literal. In line: it is where most decimals of a level end.
[[gnu::always_inline]] inline Status writeFullFloat(Lowering& lowering, uint32_t row,
                                                    uint32_t source, bool negative,
                                                    unsigned __int128 value) {
  ValueTree& tree = lowering.tree;
  if (negative) value ^= static_cast<unsigned __int128>(1) << 127;
  if (!tree.extra.ensureUnusedCapacity(4)) return Error::OutOfMemory;
  const size_t index = tree.extra.count();
  std::memcpy(tree.extra.unusedCapacity(), &value, sizeof(value));
  tree.extra.commit(4);
  tree.nodes[row] = ValueNode{ValueForm::FullFloat, static_cast<uint32_t>(index), source};
  return {};
}

// Writes a float literal's binary128 value, negated for a negative literal: in the node when an
// f32 holds it exactly, else in four words of extra.
Status writeFloat(Lowering& lowering, uint32_t row, uint32_t source, bool negative,
                  unsigned __int128 value) {
  uint32_t bits;
  if (exactF32Bits(value, &bits)) {
    if (negative) bits ^= 0x80000000u;
    lowering.tree.nodes[row] = ValueNode{ValueForm::SmallFloat, bits, source};
    return {};
  }
  return writeFullFloat(lowering, row, source, negative, value);
}

// The word-part bytes among eight (the first byte lowest), as the top bit of each byte; no carry
// crosses bytes since each is cut to seven bits before anything is added to it.
uint64_t wordPartBytes(uint64_t bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  uint64_t low7 = bytes & kLow7;
  uint64_t digit = (low7 + (0x80 - '0') * kOnes) & ~(low7 + (0x80 - '9' - 1) * kOnes);
  uint64_t folded = low7 | 0x20 * kOnes;  // A-Z onto a-z, and nothing else into that range
  uint64_t letter = (folded + (0x80 - 'a') * kOnes) & ~(folded + (0x80 - 'z' - 1) * kOnes);
  uint64_t underscore = ~((low7 ^ ('_' * kOnes)) + kLow7);
  return (digit | letter | underscore) & ~bytes & ~kLow7;
}

Result<uint32_t> internQuotedName(Lowering& lowering, uint32_t start, uint32_t source);

// internName with a word's end and key found from one load when eight bytes are left: level
// names are short, and a loop over their bytes would end at a different count each time.
[[gnu::always_inline]] inline Result<uint32_t> internNameInLine(Lowering& lowering, uint32_t start,
                                                                uint32_t source) {
  const char* word = lowering.text + start;
  if (word[0] == '@') return internQuotedName(lowering, start, source);
  ValueTree& tree = lowering.tree;
  uint64_t prefix = 0;
  size_t length = 0;
  uint64_t others = 0;
  if (lowering.length - start >= 8) {
    uint64_t bytes = loadEight(word);
    // A word token is the longest run of word bytes from its start, so it is the remembered name
    // exactly when it starts with the name's bytes and the byte after them ends the run.
    NameMemo& memo = lowering.memo[static_cast<unsigned char>(word[0]) % kNameMemoSize];
    if ((bytes & memo.mask) == memo.prefix &&
        !byte_class::has(word[memo.length], byte_class::kWordPart)) {
      return memo.offset;
    }
    others = ~wordPartBytes(bytes) & 0x8080808080808080ull;
    prefix = bytes;
  }
  if (others != 0) {
    length = static_cast<size_t>(__builtin_ctzll(others)) >> 3;  // a name token is never empty
    uint64_t mask = (uint64_t{1} << (8 * length)) - 1;
    prefix &= mask;
    uint32_t hash = nameHash(word, length, prefix);
    uint32_t offset = findName(tree, word, length, prefix, hash);
    if (offset == kNoName) {
      Result<uint32_t> added = addName(tree, word, length, prefix, hash, false);
      if (!added.ok()) return added;
      offset = *added;
    }
    lowering.memo[static_cast<unsigned char>(word[0]) % kNameMemoSize] =
        NameMemo{prefix, mask, static_cast<uint32_t>(length), offset};
    return offset;
  }
  do {
    if (length < 8) prefix |= uint64_t{static_cast<unsigned char>(word[length])} << (8 * length);
    ++length;
  } while (byte_class::has(word[length], byte_class::kWordPart));
  uint32_t hash = nameHash(word, length, prefix);
  uint32_t known = findName(tree, word, length, prefix, hash);
  if (known != kNoName) return known;
  return addName(tree, word, length, prefix, hash, false);
}

// A list or record whose children are being lowered.
struct OpenLiteral {
  const uint32_t* children;  // syntax nodes, every `stride` words
  uint32_t stride;
  uint32_t count;
  uint32_t next;
  uint32_t first_row;
};

// Writes a braced literal's row and reserves its children's rows; a record's names are interned
// and checked for duplicates here, in source order, before any of its values is lowered.
Status openBraced(Lowering& lowering, const SyntaxNode& syntax_node, uint32_t node, uint32_t row,
                  OpenLiteral* open) {
  const SyntaxTree& syntax = lowering.syntax;
  ValueTree& tree = lowering.tree;
  uint32_t count = syntax.extra[syntax_node.data];
  bool record = syntax_node.tag == SyntaxTag::RecordLiteral;
  // A record's entry holds (name, value) pairs, a list's only values.
  const uint32_t* items = syntax.extra.items() + syntax_node.data + 1;
  // Every child row is reserved before any child is lowered, so a parent precedes its children.
  size_t first;
  if (!tree.nodes.addMany(count, &first)) return Error::OutOfMemory;
  size_t entry;
  if (!tree.extra.addMany(record ? 2 + size_t{count} : 2, &entry)) return Error::OutOfMemory;
  tree.extra[entry] = count;
  tree.extra[entry + 1] = static_cast<uint32_t>(first);
  tree.nodes[row] =
      ValueNode{record ? ValueForm::Record : ValueForm::List, static_cast<uint32_t>(entry), node};
  *open = OpenLiteral{record ? items + 1 : items, record ? 2u : 1u, count, 0,
                      static_cast<uint32_t>(first)};
  if (!record) return {};

  uint32_t* names = tree.extra.items() + entry + 2;
  if (count == 2) {
    // Points and rectangles, nearly every record of a level: one comparison finds a duplicate.
    Result<uint32_t> first_name = internNameInLine(lowering, items[0], node);
    if (!first_name.ok()) return first_name.error();
    Result<uint32_t> second_name = internNameInLine(lowering, items[2], node);
    if (!second_name.ok()) return second_name.error();
    names[0] = *first_name;
    names[1] = *second_name;
    if (*second_name != kNoName && *first_name == *second_name) {
      return recordError(lowering, LoweringErrorKind::DuplicateName, node);
    }
    return {};
  }
  if (count <= NameSet::kLinearLimit) {
    // Few names: each is compared with the ones already written to the entry.
    for (uint32_t i = 0; i < count; ++i) {
      Result<uint32_t> name = internNameInLine(lowering, items[2 * i], node);
      if (!name.ok()) return name.error();
      names[i] = *name;
      if (*name == kNoName) continue;
      bool duplicate = false;
      for (uint32_t j = 0; j < i; ++j) duplicate |= names[j] == *name;
      if (duplicate) {
        Status status = recordError(lowering, LoweringErrorKind::DuplicateName, node);
        if (!status) return status;
      }
    }
    return {};
  }
  NameSet seen(lowering.allocator);
  if (!seen.init(count)) return Error::OutOfMemory;
  for (uint32_t i = 0; i < count; ++i) {
    Result<uint32_t> name = internNameInLine(lowering, items[2 * i], node);
    if (!name.ok()) return name.error();
    names[i] = *name;
    if (*name != kNoName && !seen.insert(*name)) {
      if (Status status = recordError(lowering, LoweringErrorKind::DuplicateName, node); !status) {
        return status;
      }
    }
  }
  return {};
}

// The text of the token of the given kind that starts at `start`, found again by the scanner of
// its kind.
inline std::string_view tokenText(const Lowering& lowering, uint32_t start, TokenKind kind) {
  uint32_t end;
  if (kind == TokenKind::Word) {
    end = wordEnd(lowering.text, start);
  } else if (kind == TokenKind::Number) {
    end = numberEnd(lowering.text, start);
  } else {
    end = tokenEnd(lowering.text, lowering.length, start);
  }
  return std::string_view(lowering.text + start, end - start);
}

// A name token is a quoted name exactly when it starts with '@'.
inline bool isQuotedName(const Lowering& lowering, uint32_t start) {
  return lowering.text[start] == '@';
}

// word <- "true" / "false" / "null" / "inf" / "nan", exactly as written
Status lowerWord(Lowering& lowering, const SyntaxNode& syntax_node, uint32_t node, uint32_t row) {
  static constexpr struct {
    std::string_view text;
    ValueForm form;
  } kWords[] = {{"true", ValueForm::True},
                {"false", ValueForm::False},
                {"null", ValueForm::Null},
                {"inf", ValueForm::PosInf},
                {"nan", ValueForm::Nan}};
  // A quoted name is compared as written, so @"inf" is no word.
  if (!isQuotedName(lowering, syntax_node.data)) {
    std::string_view text = tokenText(lowering, syntax_node.data, TokenKind::Word);
    for (const auto& word : kWords) {
      if (text == word.text) {
        lowering.tree.nodes[row] = ValueNode{word.form, 0, node};
        return {};
      }
    }
  }
  return rejectRow(lowering, row, LoweringErrorKind::UnknownWord, node);
}

// negation <- '-' number / '-' "inf"
Status lowerNegation(Lowering& lowering, const SyntaxNode& syntax_node, uint32_t node,
                     uint32_t row) {
  const SyntaxNode& operand = lowering.syntax.nodes[syntax_node.data];
  if (operand.tag == SyntaxTag::Number) return lowerNumber(lowering, operand.data, true, node, row);
  if (operand.tag == SyntaxTag::Word && !isQuotedName(lowering, operand.data) &&
      tokenText(lowering, operand.data, TokenKind::Word) == "inf") {
    lowering.tree.nodes[row] = ValueNode{ValueForm::NegInf, 0, node};
    return {};
  }
  return rejectRow(lowering, row, LoweringErrorKind::BadNegation, node);
}

}  // namespace

Escape decodeEscape(const char* literal, size_t length, size_t position) {
  constexpr Escape kFailed = {false, 0, 0};
  size_t at = position + 1;
  if (at >= length) return kFailed;
  switch (literal[at]) {
    case 'n':
      return {true, 10, at + 1};
    case 'r':
      return {true, 13, at + 1};
    case 't':
      return {true, 9, at + 1};
    case '\\':
      return {true, 92, at + 1};
    case '\'':
      return {true, 39, at + 1};
    case '"':
      return {true, 34, at + 1};
    case 'x': {
      if (at + 2 >= length) return kFailed;
      int high = hexValue(literal[at + 1]);
      int low = hexValue(literal[at + 2]);
      if (high < 0 || low < 0) return kFailed;
      return {true, static_cast<uint32_t>(high * 16 + low), at + 3};
    }
    case 'u': {
      ++at;
      if (at >= length || literal[at] != '{') return kFailed;
      ++at;
      uint32_t value = 0;
      bool any_digit = false;
      for (; at < length; ++at) {
        if (literal[at] == '}') {
          if (!any_digit) return kFailed;
          return {true, value, at + 1};
        }
        int digit = hexValue(literal[at]);
        if (digit < 0) return kFailed;
        // Checked at every digit, so leading zeros may run on and the value never overflows.
        value = value * 16 + static_cast<uint32_t>(digit);
        if (value > 0x10FFFF) return kFailed;
        any_digit = true;
      }
      return kFailed;
    }
    default:
      return kFailed;
  }
}

Decoded decodeQuoted(const char* body, size_t length, ArrayList<char>& out) {
  // No escape decodes to more bytes than it is written with.
  if (!out.ensureUnusedCapacity(length)) return Decoded::OutOfMemory;
  char* written = out.unusedCapacity();
  size_t count = 0;
  for (size_t i = 0; i < length;) {
    if (body[i] != '\\') {
      written[count++] = body[i++];
      continue;
    }
    Escape escape = decodeEscape(body, length, i);
    if (!escape.ok) return Decoded::Invalid;
    if (body[i + 1] == 'u') {
      if (isSurrogate(escape.code_point)) return Decoded::Invalid;
      count += encodeUtf8(escape.code_point, written + count);
    } else {
      written[count++] = static_cast<char>(escape.code_point);  // \xHH may write any byte
    }
    i = escape.next;
  }
  out.commit(count);
  return Decoded::Ok;
}

// char <- "'" (escape / one UTF-8 sequence) "'"
bool decodeCharLiteral(const char* literal, size_t length, uint32_t* code_point) {
  if (length <= 2) return false;
  size_t close = length - 1;
  if (literal[1] == '\\') {
    Escape escape = decodeEscape(literal, length, 1);
    if (!escape.ok || escape.next != close) return false;
    *code_point = escape.code_point;
    return true;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(literal + 1);
  size_t count = close - 1;
  size_t needed;
  uint32_t value;
  uint32_t smallest;  // below it the sequence is overlong
  if (bytes[0] < 0x80) {
    needed = 1, value = bytes[0], smallest = 0;
  } else if ((bytes[0] & 0xE0) == 0xC0) {
    needed = 2, value = bytes[0] & 0x1F, smallest = 0x80;
  } else if ((bytes[0] & 0xF0) == 0xE0) {
    needed = 3, value = bytes[0] & 0x0F, smallest = 0x800;
  } else if ((bytes[0] & 0xF8) == 0xF0) {
    needed = 4, value = bytes[0] & 0x07, smallest = 0x10000;
  } else {
    return false;
  }
  if (count != needed) return false;
  for (size_t i = 1; i < needed; ++i) {
    if ((bytes[i] & 0xC0) != 0x80) return false;
    value = value << 6 | (bytes[i] & 0x3F);
  }
  if (value < smallest || isSurrogate(value) || value > 0x10FFFF) return false;
  *code_point = value;
  return true;
}

// name <- word / '@"' quoted body '"'
Result<uint32_t> internName(Lowering& lowering, uint32_t start, uint32_t source) {
  return internNameInLine(lowering, start, source);
}

namespace {

// quoted name <- '@"' body '"', decoded into the tail of strings and kept only if new
[[gnu::noinline]] Result<uint32_t> internQuotedName(Lowering& lowering, uint32_t start,
                                                    uint32_t source) {
  ValueTree& tree = lowering.tree;
  std::string_view text = tokenText(lowering, start, TokenKind::QuotedName);
  size_t tail = tree.strings.count();
  Decoded decoded = decodeQuoted(text.data() + 2, text.size() - 3, tree.strings);
  if (decoded == Decoded::OutOfMemory) return Error::OutOfMemory;
  size_t length = tree.strings.count() - tail;
  if (decoded == Decoded::Invalid || length == 0 ||
      std::memchr(tree.strings.items() + tail, 0, length) != nullptr) {
    tree.strings.shrinkCount(tail);
    if (Status status = recordError(lowering, LoweringErrorKind::BadName, source); !status) {
      return status.error();
    }
    return kNoName;
  }
  const char* bytes = tree.strings.items() + tail;
  uint64_t prefix = namePrefix(bytes, length);
  uint32_t hash = nameHash(bytes, length, prefix);
  uint32_t known = findName(tree, bytes, length, prefix, hash);
  if (known != kNoName) {
    tree.strings.shrinkCount(tail);  // the decoded copy is not needed
    return known;
  }
  return addName(tree, bytes, length, prefix, hash, true);
}

Status lowerOtherNumber(Lowering& lowering, uint32_t start, bool negative, uint32_t source,
                        uint32_t row);

// Bit i set when byte i of the sixteen is a decimal digit.
[[gnu::always_inline]] inline uint32_t digitMaskOfSixteen(const char* bytes) {
#if defined(__SSE2__)
  const __m128i moved =
      _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), _mm_set1_epi8('0'));
  // Less '0', digits become 0 to 9 and every other byte more: the bytes that an unsigned
  // minimum with 9 leaves as they are.
  const __m128i digit = _mm_cmpeq_epi8(_mm_min_epu8(moved, _mm_set1_epi8(9)), moved);
  return static_cast<uint32_t>(_mm_movemask_epi8(digit));
#else
  uint32_t mask = 0;
  for (int i = 0; i < 16; ++i) {
    mask |= static_cast<uint32_t>(byte_class::has(bytes[i], byte_class::kDigit)) << i;
  }
  return mask;
#endif
}

// In line where numbers are lowered one after another; the rare shapes go through a call.
[[gnu::always_inline]] inline Status lowerNumberInLine(Lowering& lowering, uint32_t start,
                                                       bool negative, uint32_t source,
                                                       uint32_t row) {
  ValueTree& tree = lowering.tree;
  // The shapes level files are made of, a few digits with or without a fraction, are read here
  // from the positions of the first two bytes that are no digits; every other token, and every
  // one of these that needs more, goes through the full classification below.
  const char* digits = lowering.text + start;
  if (lowering.length - start >= 16) {
    // The bits above sixteen stand for bytes that are no digits, so both ends are always found.
    const uint32_t others = ~digitMaskOfSixteen(digits);
    const uint32_t count = static_cast<uint32_t>(__builtin_ctz(others));
    const char after = digits[count];
    const bool plain = count < 8 && (count == 1 || digits[0] != '0');
    const uint64_t bytes = loadEight(digits);
    if (plain && !byte_class::has(after, byte_class::kWordPart) && after != '.') {
      uint64_t value = readDigits(bytes, count);
      if (value != 0 || !negative) {
        int64_t signed_value =
            negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
        tree.nodes[row] =
            ValueNode{ValueForm::SmallInteger,
                      static_cast<uint32_t>(static_cast<int32_t>(signed_value)), source};
        return {};
      }
    }
    // A fraction that ends the token, of up to eight digits in all: read as one run with the
    // '.' cut out.
    const uint32_t end = static_cast<uint32_t>(__builtin_ctz(others & (others - 1)));
    const uint32_t places = end - count - 1;
    if (plain && after == '.' && places != 0 && end <= 9 &&
        !byte_class::has(digits[end], byte_class::kWordPart)) {
      const uint64_t before_point = (uint64_t{1} << (8 * count)) - 1;
      const uint64_t after_point =
          bytes >> 8 | static_cast<uint64_t>(static_cast<unsigned char>(digits[8])) << 56;
      const uint64_t mantissa =
          readDigits((bytes & before_point) | (after_point & ~before_point), end - 1);
      uint32_t bits;
      if (exactFractionF32Bits(mantissa, places, &bits)) {
        tree.nodes[row] =
            ValueNode{ValueForm::SmallFloat, negative ? bits ^ 0x80000000u : bits, source};
        return {};
      }
      // Not exact in binary, like 0.3: one correctly rounded division is its binary128 value,
      // and no f32 (see lowerOtherNumber), so it takes the full form without a test.
      return writeFullFloat(lowering, row, source, negative,
                            fractionToBinary128Bits(mantissa, static_cast<int>(places)));
    }
  }
  return lowerOtherNumber(lowering, start, negative, source, row);
}

// A plain decimal token: digits, perhaps a fraction and an exponent of up to four digits, no
// separators and no lone leading zero, as value = mantissa x 10^power.
struct PlainDecimal {
  uint64_t mantissa;  // the significant digits, at most 19
  int64_t power;
  bool is_float;  // a fraction or an exponent
};

// Reads a plain decimal in one pass over its bytes; false leaves every other token, and one with
// more significant digits, to the full classification, which gives the same value.
bool readPlainDecimal(const char* digits, PlainDecimal* out) {
  auto isDigit = [](char byte) { return byte_class::has(byte, byte_class::kDigit); };
  auto value = [digits](size_t at) { return static_cast<uint64_t>(digits[at] - '0'); };
  if (digits[0] == '0' && isDigit(digits[1])) return false;  // the classification rejects it
  // The digits are summed without a test each; the count of significant ones, leading zeros
  // left out (a lone 0, and the zeros after "0."), says afterwards whether the sum wrapped.
  uint64_t mantissa = 0;
  size_t i = 0;
  for (; isDigit(digits[i]); ++i) mantissa = mantissa * 10 + value(i);
  size_t significant = digits[0] == '0' ? 0 : i;
  int64_t power = 0;
  bool is_float = false;
  if (digits[i] == '.' && isDigit(digits[i + 1])) {
    is_float = true;
    size_t fraction = ++i;
    if (mantissa == 0) {
      while (digits[i] == '0') ++i;
    }
    size_t first = i;
    for (; isDigit(digits[i]); ++i) mantissa = mantissa * 10 + value(i);
    significant += i - first;
    power = -static_cast<int64_t>(i - fraction);
  }
  if (significant > 19) return false;  // 10^19 - 1 is the most that 64 bits hold
  if (digits[i] == 'e' || digits[i] == 'E') {
    is_float = true;
    bool negative_exponent = digits[++i] == '-';
    if (digits[i] == '+' || digits[i] == '-') ++i;
    if (!isDigit(digits[i])) return false;
    int64_t exponent = 0;
    for (int exponent_digits = 0; isDigit(digits[i]); ++i) {
      if (++exponent_digits > 4) return false;
      exponent = exponent * 10 + (digits[i] - '0');
    }
    power += negative_exponent ? -exponent : exponent;
  }
  // The token goes on: a separator, a letter, or a point that the classification judges.
  if (byte_class::has(digits[i], byte_class::kWordPart) || digits[i] == '.') return false;
  *out = PlainDecimal{mantissa, power, is_float};
  return true;
}

// Writes an integer literal's value below 2^64: the small form where it fits, else one limb.
Status writeInteger(Lowering& lowering, uint32_t row, uint32_t source, bool negative,
                    uint64_t magnitude) {
  ValueTree& tree = lowering.tree;
  if (negative && magnitude == 0) {
    return rejectRow(lowering, row, LoweringErrorKind::NegativeZeroInteger, source);
  }
  if (magnitude <= (negative ? uint64_t{1} << 31 : (uint64_t{1} << 31) - 1)) {
    int64_t value = static_cast<int64_t>(magnitude);
    if (negative) value = -value;
    tree.nodes[row] = ValueNode{ValueForm::SmallInteger,
                                static_cast<uint32_t>(static_cast<int32_t>(value)), source};
    return {};
  }
  size_t first = tree.limbs.count();
  if (!tree.limbs.append(magnitude)) return Error::OutOfMemory;
  return writeBigInteger(lowering, row, source, negative, false, first, 1);
}

[[gnu::noinline]] Status lowerOtherNumber(Lowering& lowering, uint32_t start, bool negative,
                                          uint32_t source, uint32_t row) {
  ValueTree& tree = lowering.tree;
  // Plain decimals, with an exponent or many digits or near the end of the text, in one pass.
  PlainDecimal plain;
  if (readPlainDecimal(lowering.text + start, &plain)) {
    if (!plain.is_float) return writeInteger(lowering, row, source, negative, plain.mantissa);
    uint32_t bits;
    if (plain.mantissa == 0) return writeFloat(lowering, row, source, negative, 0);
    if (plain.power < 0 && exactDecimalF32Bits(plain.mantissa, plain.power, &bits)) {
      tree.nodes[row] =
          ValueNode{ValueForm::SmallFloat, negative ? bits ^ 0x80000000u : bits, source};
      return {};
    }
    unsigned __int128 value;
    if (decimalToBinary128Bits(plain.mantissa, static_cast<int>(plain.power), &value)) {
      // A quotient by 10^k, k up to 26, that no f32 holds is no f32 after binary128's rounding
      // either: it lies at least 2^-23 x 10^-k of itself away from every f32.
      if (plain.power < 0 && plain.power >= -26) {
        return writeFullFloat(lowering, row, source, negative, value);
      }
      return writeFloat(lowering, row, source, negative, value);
    }
  }

  std::string_view text = tokenText(lowering, start, TokenKind::Number);
  NumberClass number = classifyNumber(text.data(), text.size());
  switch (number.kind) {
    case NumberKind::Integer:
      return writeInteger(lowering, row, source, negative, number.value);
    case NumberKind::BigInteger: {
      size_t first;
      if (!tree.limbs.addMany(bigIntegerLimbBound(text.size(), number.base), &first)) {
        return Error::OutOfMemory;
      }
      bool decimal = holdsDecimalChunks(text.size(), number.base);
      uint64_t* limbs = tree.limbs.items() + first;
      size_t count = decimal ? readDecimalChunks(text.data(), text.size(), limbs)
                             : readBigInteger(text.data(), text.size(), number.base, limbs);
      tree.limbs.shrinkCount(first + count);
      return writeBigInteger(lowering, row, source, negative, decimal, first, count);
    }
    case NumberKind::Float: {
      uint32_t bits;
      uint64_t significand;
      int64_t power;
      if (number.base == 10 && readDecimal(text.data(), text.size(), &significand, &power) &&
          exactDecimalF32Bits(significand, power, &bits)) {
        if (negative) bits ^= 0x80000000u;
        tree.nodes[row] = ValueNode{ValueForm::SmallFloat, bits, source};
        return {};
      }
      return writeFloat(lowering, row, source, negative,
                        std::bit_cast<unsigned __int128>(parseFloat128(text.data(), text.size())));
    }
    case NumberKind::Rejected:
      break;
  }
  return rejectRow(lowering, row, LoweringErrorKind::BadNumber, source);
}

}  // namespace

Status lowerNumber(Lowering& lowering, uint32_t start, bool negative, uint32_t source,
                   uint32_t row) {
  return lowerNumberInLine(lowering, start, negative, source, row);
}

namespace {

// Every value but a braced literal, which needs no rows of its own.
Status lowerLeaf(Lowering& lowering, const SyntaxNode& syntax_node, uint32_t node, uint32_t row) {
  ValueTree& tree = lowering.tree;
  SyntaxTag tag = syntax_node.tag;
  if (tag == SyntaxTag::Number) {
    return lowerNumberInLine(lowering, syntax_node.data, false, node, row);
  }
  if (tag == SyntaxTag::Negation) return lowerNegation(lowering, syntax_node, node, row);
  if (tag == SyntaxTag::EmptyLiteral) {
    tree.nodes[row] = ValueNode{ValueForm::Empty, 0, node};
    return {};
  }
  if (tag == SyntaxTag::EnumLiteral) {
    Result<uint32_t> name = internNameInLine(lowering, syntax_node.data, node);
    if (!name.ok()) return name.error();
    tree.nodes[row] = ValueNode{ValueForm::EnumLiteral, *name, node};
    return {};
  }
  if (tag == SyntaxTag::Word) return lowerWord(lowering, syntax_node, node, row);
  if (tag == SyntaxTag::CharLiteral) {
    std::string_view text = tokenText(lowering, syntax_node.data, TokenKind::CharLiteral);
    uint32_t code_point;
    if (!decodeCharLiteral(text.data(), text.size(), &code_point)) {
      return rejectRow(lowering, row, LoweringErrorKind::BadCharLiteral, node);
    }
    tree.nodes[row] = ValueNode{ValueForm::Char, code_point, node};
    return {};
  }
  if (tag == SyntaxTag::StringLiteral) {
    // No level field takes a string, so its content is never decoded.
    static constexpr uint32_t kEmptySlice[2] = {0, 0};
    size_t index;
    if (Status status = appendExtra(tree, kEmptySlice, 2, &index); !status) return status;
    tree.nodes[row] = ValueNode{ValueForm::StringSlice, static_cast<uint32_t>(index), node};
    return {};
  }
  return Error::Unexpected;  // the root node is never a value
}

// The offset of a name lowered before and still remembered by its first byte, or false. The
// caller has made sure that eight bytes are left from `start`. A quoted name never matches: no
// remembered name starts with '@'.
[[gnu::always_inline]] inline bool rememberedName(const Lowering& lowering, uint32_t start,
                                                  uint32_t* offset) {
  const char* word = lowering.text + start;
  const NameMemo& memo = lowering.memo[static_cast<unsigned char>(word[0]) % kNameMemoSize];
  *offset = memo.offset;
  return (loadEight(word) & memo.mask) == memo.prefix &&
         !byte_class::has(word[memo.length], byte_class::kWordPart);
}

// A point of two numbers: its node, its syntax fields (name, value, name, value) and its names.
struct WholePoint {
  uint32_t node;
  const uint32_t* fields;
  uint32_t names[2];
};

// The syntax fields of node `node` if it is a record of two numbers, else null.
[[gnu::always_inline]] inline const uint32_t* pointFields(const SyntaxTree& syntax, uint32_t node) {
  const SyntaxNode& syntax_node = syntax.nodes[node];
  if (syntax_node.tag != SyntaxTag::RecordLiteral || syntax.extra[syntax_node.data] != 2) {
    return nullptr;
  }
  const uint32_t* fields = syntax.extra.items() + syntax_node.data + 1;
  if (syntax.nodes[fields[1]].tag != SyntaxTag::Number ||
      syntax.nodes[fields[3]].tag != SyntaxTag::Number) {
    return nullptr;
  }
  return fields;
}

// Writes a point's row, its entry at the end of extra (room made by the caller) and its numbers'
// rows from `first`, in the order openBraced and the loop would. Out of line: one copy of the
// number code then serves a rectangle's four numbers, and timed faster than copies in line.
[[gnu::noinline]] Status writeWholePoint(Lowering& lowering, const WholePoint& point, uint32_t row,
                                         uint32_t first) {
  ValueTree& tree = lowering.tree;
  uint32_t* entry = tree.extra.unusedCapacity();
  tree.nodes[row] =
      ValueNode{ValueForm::Record, static_cast<uint32_t>(tree.extra.count()), point.node};
  entry[0] = 2;
  entry[1] = first;
  entry[2] = point.names[0];
  entry[3] = point.names[1];
  tree.extra.commit(4);
  if (point.names[0] == point.names[1]) {
    if (Status status = recordError(lowering, LoweringErrorKind::DuplicateName, point.node);
        !status) {
      return status;
    }
  }
  const SyntaxNode* nodes = lowering.syntax.nodes.items();
  for (uint32_t i = 0; i < 2; ++i) {
    uint32_t number = point.fields[1 + 2 * i];
    if (Status status = lowerNumberInLine(lowering, nodes[number].data, false, number, first + i);
        !status) {
      return status;
    }
  }
  return {};
}

// The words of extra a rectangle may take: three entries of four, and four numbers of up to four.
constexpr size_t kRectangleExtraWords = 3 * 4 + 4 * 4;

// A rectangle, a record of two points of two numbers (nearly every literal of a level), lowered
// in one step when all six of its names are remembered, with the rows, entries, names and errors
// that the general loop gives, in its order. False, with nothing written, for any other literal,
// a name not remembered, or too little room left in the text or in extra; then the general loop
// takes it.
[[gnu::always_inline]] inline bool lowerWholeRectangle(Lowering& lowering,
                                                       const SyntaxNode& syntax_node, uint32_t node,
                                                       uint32_t row, Status* status) {
  const SyntaxTree& syntax = lowering.syntax;
  ValueTree& tree = lowering.tree;
  if (syntax.extra[syntax_node.data] != 2) return false;
  const uint32_t* fields = syntax.extra.items() + syntax_node.data + 1;
  WholePoint points[2] = {{fields[1], pointFields(syntax, fields[1]), {}},
                          {fields[3], pointFields(syntax, fields[3]), {}}};
  if (points[0].fields == nullptr || points[1].fields == nullptr) return false;
  // The second point's second name is the rectangle's last in the text: if eight bytes are left
  // from it, they are left from every name before it.
  if (lowering.length - points[1].fields[2] < 8 ||
      tree.extra.capacity() - tree.extra.count() < kRectangleExtraWords) {
    return false;
  }
  uint32_t names[2];
  if (!rememberedName(lowering, fields[0], &names[0]) ||
      !rememberedName(lowering, fields[2], &names[1])) {
    return false;
  }
  for (WholePoint& point : points) {
    if (!rememberedName(lowering, point.fields[0], &point.names[0]) ||
        !rememberedName(lowering, point.fields[2], &point.names[1])) {
      return false;
    }
  }
  // Six rows: the two points', then each point's two numbers'.
  const uint32_t first = static_cast<uint32_t>(tree.nodes.count());
  if (tree.nodes.capacity() - first < 6) return false;
  tree.nodes.commit(6);
  uint32_t* entry = tree.extra.unusedCapacity();
  tree.nodes[row] = ValueNode{ValueForm::Record, static_cast<uint32_t>(tree.extra.count()), node};
  entry[0] = 2;
  entry[1] = first;
  entry[2] = names[0];
  entry[3] = names[1];
  tree.extra.commit(4);
  *status = {};
  if (names[0] == names[1]) {
    *status = recordError(lowering, LoweringErrorKind::DuplicateName, node);
    if (!*status) return true;
  }
  for (uint32_t i = 0; i < 2 && *status; ++i) {
    *status = writeWholePoint(lowering, points[i], first + i, first + 2 + 2 * i);
  }
  return true;
}

}  // namespace

Status lowerExpression(Lowering& lowering, uint32_t node, uint32_t row) {
  // Depth first in one loop over the literals still open: each literal's children are lowered
  // in source order, each completely before the next. The parser bounded the depth.
  OpenLiteral open[kMaxNestingDepth];
  uint32_t depth = 0;
  for (;;) {
    const SyntaxNode& syntax_node = lowering.syntax.nodes[node];
    Status whole;
    if (syntax_node.tag == SyntaxTag::RecordLiteral &&
        lowerWholeRectangle(lowering, syntax_node, node, row, &whole)) {
      if (!whole) return whole;
    } else if (syntax_node.tag == SyntaxTag::RecordLiteral ||
               syntax_node.tag == SyntaxTag::ListLiteral) {
      if (depth == kMaxNestingDepth) return Error::Unexpected;  // the parser let no such text by
      OpenLiteral& literal = open[depth];
      if (Status status = openBraced(lowering, syntax_node, node, row, &literal); !status) {
        return status;
      }
      // A point of two numbers, the literal a level holds most, is lowered whole here rather
      // than child by child through the stack of open literals; the rows are the same.
      const SyntaxNode* nodes = lowering.syntax.nodes.items();
      uint32_t first = literal.children[0];
      uint32_t second = literal.count == 2 ? literal.children[literal.stride] : 0;
      if (literal.count == 2 && nodes[first].tag == SyntaxTag::Number &&
          nodes[second].tag == SyntaxTag::Number) {
        if (Status status =
                lowerNumberInLine(lowering, nodes[first].data, false, first, literal.first_row);
            !status) {
          return status;
        }
        if (Status status = lowerNumberInLine(lowering, nodes[second].data, false, second,
                                              literal.first_row + 1);
            !status) {
          return status;
        }
      } else {
        ++depth;
      }
    } else if (Status status = lowerLeaf(lowering, syntax_node, node, row); !status) {
      return status;
    }
    while (depth != 0 && open[depth - 1].next == open[depth - 1].count) --depth;
    if (depth == 0) return {};
    OpenLiteral& literal = open[depth - 1];
    node = literal.children[literal.next * literal.stride];
    row = literal.first_row + literal.next;
    ++literal.next;
  }
}

Status buildValueTree(Allocator allocator, const char* text, size_t length, ValueTree& tree) {
  if (!textFitsOffsets(length)) return Error::ParseZon;
  uint32_t length32 = static_cast<uint32_t>(length);
  ArrayList<Token> tokens(allocator);
  if (Status status = tokenize(text, length32, tokens); !status) return status;
  SyntaxTree syntax(allocator);
  if (Status status = parseTokens(tokens, syntax, allocator); !status) return status;

  // The lowering reads the text through the syntax tree alone.
  tokens.release();

  // Each syntax node but the root gives at most one row, so the rows never need to grow; the
  // entries of lists and records take fewer words than the syntax tree's, so only numbers and
  // strings that need room of their own can make extra grow.
  if (!tree.nodes.ensureTotalCapacityPrecise(syntax.nodes.count() - 1) ||
      !tree.extra.ensureTotalCapacityPrecise(syntax.extra.count())) {
    return Error::OutOfMemory;
  }
  tree.nodes.appendAssumeCapacity(ValueNode{ValueForm::Empty, 0, 0});
  Lowering lowering{text, length32, syntax, tree, allocator};
  Status status = lowerExpression(lowering, syntax.nodes[0].data, 0);
  syntax.release();
  if (!status) return status;
  if (tree.errors.count() != 0) return Error::ParseZon;
  return {};
}

Result<float> parseF32Rest(const ValueTree& tree, const ValueNode& node) {
  ValueForm form = node.form;
  if (form == ValueForm::FullFloat) {
    unsigned __int128 value;
    std::memcpy(&value, tree.extra.items() + node.data, sizeof(value));
    return binary128ToF32(value);
  }
  if (form == ValueForm::BigPositive || form == ValueForm::BigNegative) {
    const uint32_t* extra = tree.extra.items() + node.data;
    const uint64_t* limbs = tree.limbs.items() + extra[1];
    bool negative = form == ValueForm::BigNegative;
    return extra[2] != 0 ? decimalChunksToF32(negative, limbs, extra[0])
                         : bigIntToF32(negative, limbs, extra[0]);
  }
  if (form == ValueForm::PosInf) return std::bit_cast<float>(0x7F800000u);
  if (form == ValueForm::NegInf) return std::bit_cast<float>(0xFF800000u);
  if (form == ValueForm::Nan) return std::bit_cast<float>(0x7FC00000u);
  if (form == ValueForm::Char) return static_cast<float>(node.data);  // every code point < 2^24
  if (form == ValueForm::SmallInteger) return static_cast<float>(static_cast<int32_t>(node.data));
  if (form == ValueForm::SmallFloat) return std::bit_cast<float>(node.data);
  return Error::ParseZon;
}

}  // namespace tolvane
