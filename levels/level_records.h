// The typed read of a level's value tree: exactly the declared fields of each record, each once,
// in any order, and lists taken in one block of their final size. Field names are found through
// constant tables sorted by length, so bytes are compared only between names of equal length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/allocator.h"
#include "core/geometry.h"
#include "core/result.h"
#include "levels/level.h"
#include "levels/value_tree.h"

namespace tolvane {

struct FieldEntry {
  std::string_view name;
  uint8_t index;  // the field's place in its type
};

// Entries sorted by name length, equal lengths in field order; first_at_least[n] is the first
// entry whose name is at least n bytes long, for n from 0 to longest.
struct FieldTable {
  const FieldEntry* entries;
  uint8_t count;
  uint8_t shortest;
  uint8_t longest;
  const uint8_t* first_at_least;
};

extern const FieldTable kLevelFields;  // platforms 0, bombs 1, player 2, end 3
extern const FieldTable kRectFields;   // pos 0, size 1
extern const FieldTable kVec2Fields;   // x 0, y 1

std::optional<uint8_t> lookupFieldIndex(const FieldTable& table, std::string_view name);

template <typename T>
struct ListBlock {
  T* items;  // null when count is 0: an empty list owns no block
  uint64_t count;
};

// list <- List of records / Empty
Result<ListBlock<Rect>> parseRectList(Allocator allocator, const ValueTree& tree, uint32_t row);
Result<ListBlock<Vec2>> parseVec2List(Allocator allocator, const ValueTree& tree, uint32_t row);
// vec2 <- Record { x, y } (Empty and any other kind rejected)
Result<Vec2> parseVec2(const ValueTree& tree, uint32_t row);

// The Level of a finished tree's root; on failure the lists read so far have been freed.
Result<Level> readLevel(Allocator allocator, const ValueTree& tree);

}  // namespace tolvane
