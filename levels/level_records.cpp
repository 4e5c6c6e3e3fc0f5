// The record rule, the list rule and the release rule over a finished value tree, and parseLevel,
// which runs the notation's stages and then this read. The first mismatch ends the whole read;
// only the lists of a successful read outlive it.
#include "levels/level_records.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "levels/number_literal.h"

namespace tolvane {

namespace {

constexpr FieldEntry kLevelEntries[] = {{"end", 3}, {"bombs", 1}, {"player", 2}, {"platforms", 0}};
constexpr uint8_t kLevelFirstAtLeast[] = {0, 0, 0, 0, 1, 1, 2, 3, 3, 3};
constexpr FieldEntry kRectEntries[] = {{"pos", 0}, {"size", 1}};
constexpr uint8_t kRectFirstAtLeast[] = {0, 0, 0, 0, 1};
constexpr FieldEntry kVec2Entries[] = {{"x", 0}, {"y", 1}};
constexpr uint8_t kVec2FirstAtLeast[] = {0, 0};

// The hand-written tables must keep the shape that lookupFieldIndex relies on.
template <size_t N, size_t L>
constexpr bool tableIsSound(const FieldEntry (&entries)[N], const uint8_t (&first_at_least)[L]) {
  if (N > 8 || entries[0].name.size() == 0 || entries[N - 1].name.size() + 1 != L) return false;
  bool indexed[8] = {};
  for (size_t i = 0; i < N; ++i) {
    if (entries[i].index >= N || indexed[entries[i].index]) return false;
    indexed[entries[i].index] = true;
    if (i > 0 && entries[i - 1].name.size() > entries[i].name.size()) return false;
    if (i > 0 && entries[i - 1].name.size() == entries[i].name.size() &&
        entries[i - 1].index > entries[i].index) {
      return false;
    }
  }
  for (size_t length = 0; length < L; ++length) {
    size_t first = 0;
    while (first < N && entries[first].name.size() < length) ++first;
    if (first_at_least[length] != first) return false;
  }
  return true;
}
static_assert(tableIsSound(kLevelEntries, kLevelFirstAtLeast));
static_assert(tableIsSound(kRectEntries, kRectFirstAtLeast));
static_assert(tableIsSound(kVec2Entries, kVec2FirstAtLeast));

// The field lookups of one read for one record type of `kFields` fields. Names are interned, so
// each distinct name goes through the field table once and every later record compares its
// offset only. The count is the type's, so the loops over a record's names unroll.
template <size_t kFields>
class FieldLookup {
  static_assert(kFields >= 2, "an order of equal names matches no record only with two or more");

 public:
  explicit FieldLookup(const FieldTable& table) : table_(table) {}

  std::optional<uint8_t> find(const ValueTree& tree, uint32_t name) {
    for (size_t i = 0; i < found_; ++i) {
      if (names_[i] == name) return fields_[i];
    }
    std::optional<uint8_t> field = lookupFieldIndex(table_, stringAt(tree, name));
    // A type's fields each have one name, so at most kFields names are ever found.
    if (field && found_ < kFields) {
      names_[found_] = name;
      fields_[found_++] = *field;
      if (found_ == kFields) std::memcpy(order_, names_, sizeof order_);
    }
    return field;
  }

  // Whether the record's names are every field of the type in the order they were first found.
  // Records of one type nearly always name their fields in one order, so most are known to be
  // complete, and their fields known, from comparing offsets alone. Until every field is found
  // the order holds equal names, which no record has.
  bool inFoundOrder(const uint32_t* names, uint32_t count) const {
    return count == kFields && std::memcmp(names, order_, sizeof order_) == 0;
  }
  uint8_t foundField(uint32_t i) const { return fields_[i]; }

 private:
  const FieldTable& table_;
  uint32_t names_[kFields] = {};
  uint8_t fields_[kFields] = {};
  size_t found_ = 0;
  uint32_t order_[kFields] = {};
};

struct Lookups {
  FieldLookup<std::size(kLevelEntries)> level{kLevelFields};
  FieldLookup<std::size(kRectEntries)> rect{kRectFields};
  FieldLookup<std::size(kVec2Entries)> vec2{kVec2Fields};
};

// Whether `row` is a record that names every field of the type in the order first found, and
// then the row of its first field's value. The row's stored form is read directly: a whole Value
// is built on the stack and read back, and the read asks for one record after another.
template <size_t kFields>
[[gnu::always_inline]] inline bool inFoundOrder(const ValueTree& tree, uint32_t row,
                                                const FieldLookup<kFields>& lookup,
                                                uint32_t* first) {
  const ValueNode& node = tree.nodes[row];
  if (node.form != ValueForm::Record) return false;
  const uint32_t* entry = tree.extra.items() + node.data;  // count, first row, then the names
  *first = entry[1];
  return lookup.inFoundOrder(entry + 2, entry[0]);
}

// record <- Record whose every name is a declared field, each declared field present / Empty
// readField(index, row) reads one field's value; the first failure ends the record.
template <size_t kFields, typename ReadField>
Status readRecord(const ValueTree& tree, uint32_t row, FieldLookup<kFields>& lookup,
                  ReadField&& readField) {
  uint32_t first = 0;
  if (inFoundOrder(tree, row, lookup, &first)) {
    for (uint32_t i = 0; i < kFields; ++i) {
      if (Status status = readField(lookup.foundField(i), first + i); !status) return status;
    }
    return {};
  }
  const ValueNode& node = tree.nodes[row];
  uint32_t count = 0;  // .{} has no fields, so it lacks every declared one
  const uint32_t* names = nullptr;
  if (node.form == ValueForm::Record) {
    const uint32_t* entry = tree.extra.items() + node.data;
    count = entry[0];
    names = entry + 2;
  } else if (node.form != ValueForm::Empty) {
    return Error::ParseZon;
  }
  uint32_t seen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    std::optional<uint8_t> field = lookup.find(tree, names[i]);
    if (!field) return Error::ParseZon;  // undeclared names are never skipped
    seen |= uint32_t{1} << *field;
    if (Status status = readField(*field, first + i); !status) return status;
  }
  // Names within a record are distinct, so all flags set means every field was read once.
  if (seen != (uint32_t{1} << kFields) - 1) return Error::ParseZon;
  return {};
}

// One number of a point into `out`. The forms a level is made of are read in line: the two
// small forms, and a full-form float whose f32 is normal (or infinite), which is every decimal
// an f32 does not hold exactly. The rest take parseF32's way out of line.
[[gnu::always_inline]] inline Status readNumber(const ValueTree& tree, uint32_t row, float* out) {
  const ValueNode& node = tree.nodes[row];
  if (node.form == ValueForm::FullFloat) {
    const uint32_t* words = tree.extra.items() + node.data;  // least significant first
    uint64_t low, high;
    std::memcpy(&low, words, sizeof low);
    std::memcpy(&high, words + 2, sizeof high);
    if (uint32_t bits; binary128ToNormalF32Bits(high, low, &bits)) {
      *out = std::bit_cast<float>(bits);
      return {};
    }
  } else if (node.form == ValueForm::SmallFloat) {
    *out = std::bit_cast<float>(node.data);
    return {};
  } else if (node.form == ValueForm::SmallInteger) {
    *out = static_cast<float>(static_cast<int32_t>(node.data));
    return {};
  }
  Result<float> number = parseF32Rest(tree, node);
  if (!number.ok()) return number.error();
  *out = *number;
  return {};
}

// The readers below write their value through a pointer and return only a Status: a small
// record returned inside a Result is put together in memory and read back whole, which stalls.
[[gnu::noinline]] Status readVec2Fields(const ValueTree& tree, uint32_t row, Lookups& lookups,
                                        Vec2* point) {
  return readRecord(tree, row, lookups.vec2, [&](uint8_t field, uint32_t value) {
    Result<float> number = parseF32(tree, value);
    if (!number.ok()) return Status(number.error());
    (field == 0 ? point->x : point->y) = *number;
    return Status();
  });
}

// Nearly every point names its two fields in the order of the first one, so the record rule
// comes down to comparing two name offsets, and the two numbers are read in line.
[[gnu::always_inline]] inline Status readVec2(const ValueTree& tree, uint32_t row, Lookups& lookups,
                                              Vec2* point) {
  uint32_t first;
  if (!inFoundOrder(tree, row, lookups.vec2, &first)) {
    return readVec2Fields(tree, row, lookups, point);
  }
  float first_number, second_number;
  if (Status status = readNumber(tree, first, &first_number); !status) return status;
  if (Status status = readNumber(tree, first + 1, &second_number); !status) return status;
  bool x_first = lookups.vec2.foundField(0) == 0;
  point->x = x_first ? first_number : second_number;
  point->y = x_first ? second_number : first_number;
  return {};
}

[[gnu::noinline]] Status readRectFields(const ValueTree& tree, uint32_t row, Lookups& lookups,
                                        Rect* rect) {
  return readRecord(tree, row, lookups.rect, [&](uint8_t field, uint32_t value) {
    return readVec2(tree, value, lookups, field == 0 ? &rect->pos : &rect->size);
  });
}

// As with points, and with both points read in line.
[[gnu::always_inline]] inline Status readRect(const ValueTree& tree, uint32_t row, Lookups& lookups,
                                              Rect* rect) {
  uint32_t first;
  if (!inFoundOrder(tree, row, lookups.rect, &first)) {
    return readRectFields(tree, row, lookups, rect);
  }
  bool pos_first = lookups.rect.foundField(0) == 0;
  if (Status status = readVec2(tree, first, lookups, pos_first ? &rect->pos : &rect->size);
      !status) {
    return status;
  }
  return readVec2(tree, first + 1, lookups, pos_first ? &rect->size : &rect->pos);
}

// The list rule: one block of the final size before the first element is read, given back
// whole if any element fails.
template <typename T, Status (*readElement)(const ValueTree&, uint32_t, Lookups&, T*)>
Result<ListBlock<T>> readList(Allocator allocator, const ValueTree& tree, uint32_t row,
                              Lookups& lookups) {
  Value value = nodeValue(tree, row);
  if (value.kind == ValueKind::Empty) return ListBlock<T>{nullptr, 0};
  if (value.kind != ValueKind::List) return Error::ParseZon;  // one record is not a list of one
  uint32_t count = value.children.count;
  T* items = allocator.allocArray<T>(count);
  if (items == nullptr) return Error::OutOfMemory;
  for (uint32_t i = 0; i < count; ++i) {
    if (Status status = readElement(tree, value.children.first + i, lookups, &items[i]); !status) {
      allocator.freeArray(items, count);
      return status.error();
    }
  }
  return ListBlock<T>{items, count};
}

// level <- Record { platforms, bombs, player, end }
Result<Level> readLevelWith(Allocator allocator, const ValueTree& tree, Lookups& lookups) {
  Level level{};
  uint8_t lists_read[2];  // the list fields read so far, in text order: what a failure frees
  size_t list_count = 0;
  Status status = readRecord(tree, 0, lookups.level, [&](uint8_t field, uint32_t value) {
    switch (field) {
      case 0: {
        Result<ListBlock<Rect>> platforms =
            readList<Rect, readRect>(allocator, tree, value, lookups);
        if (!platforms.ok()) return Status(platforms.error());
        level.platforms = platforms->items;
        level.platform_count = platforms->count;
        lists_read[list_count++] = field;
        return Status();
      }
      case 1: {
        Result<ListBlock<Vec2>> bombs = readList<Vec2, readVec2>(allocator, tree, value, lookups);
        if (!bombs.ok()) return Status(bombs.error());
        level.bombs = bombs->items;
        level.bomb_count = bombs->count;
        lists_read[list_count++] = field;
        return Status();
      }
      default:
        return readVec2(tree, value, lookups, field == 2 ? &level.player : &level.end);
    }
  });
  if (status) return level;
  for (size_t i = 0; i < list_count; ++i) {
    if (lists_read[i] == 0) allocator.freeArray(level.platforms, level.platform_count);
    if (lists_read[i] == 1) allocator.freeArray(level.bombs, level.bomb_count);
  }
  return status.error();
}

}  // namespace

const FieldTable kLevelFields = {kLevelEntries, 4, 3, 9, kLevelFirstAtLeast};
const FieldTable kRectFields = {kRectEntries, 2, 3, 4, kRectFirstAtLeast};
const FieldTable kVec2Fields = {kVec2Entries, 2, 1, 1, kVec2FirstAtLeast};

std::optional<uint8_t> lookupFieldIndex(const FieldTable& table, std::string_view name) {
  size_t length = name.size();
  if (length < table.shortest || length > table.longest) return std::nullopt;
  for (size_t i = table.first_at_least[length];
       i < table.count && table.entries[i].name.size() == length; ++i) {
    if (std::memcmp(table.entries[i].name.data(), name.data(), length) == 0) {
      return table.entries[i].index;
    }
  }
  return std::nullopt;
}

Result<Vec2> parseVec2(const ValueTree& tree, uint32_t row) {
  Lookups lookups;
  Vec2 point{};
  if (Status status = readVec2(tree, row, lookups, &point); !status) return status.error();
  return point;
}

Result<ListBlock<Rect>> parseRectList(Allocator allocator, const ValueTree& tree, uint32_t row) {
  Lookups lookups;
  return readList<Rect, readRect>(allocator, tree, row, lookups);
}

Result<ListBlock<Vec2>> parseVec2List(Allocator allocator, const ValueTree& tree, uint32_t row) {
  Lookups lookups;
  return readList<Vec2, readVec2>(allocator, tree, row, lookups);
}

Result<Level> readLevel(Allocator allocator, const ValueTree& tree) {
  Lookups lookups;
  return readLevelWith(allocator, tree, lookups);
}

Result<Level> parseLevel(Allocator allocator, const char* text, size_t length) {
  ValueTree tree(allocator);
  if (Status status = buildValueTree(allocator, text, length, tree); !status) {
    return status.error();
  }
  Result<Level> level = readLevel(allocator, tree);
  tree.release();
  return level;
}

}  // namespace tolvane
