// A parsed level file: the platforms, the bombs' start points, the player's start and the goal.
// The lists live in the allocator handed to parseLevel; an empty list owns no block.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/allocator.h"
#include "core/geometry.h"
#include "core/result.h"

namespace tolvane {

struct Level {
  Rect* platforms;
  uint64_t platform_count;
  Vec2* bombs;
  uint64_t bomb_count;
  Vec2 player;
  Vec2 end;
};

// `text` points at `length` bytes followed by one NUL. Fails with ParseZon or OutOfMemory; on
// every path everything but the lists of a successful read has been given back.
Result<Level> parseLevel(Allocator allocator, const char* text, size_t length);

}  // namespace tolvane
