// World geometry: points, sizes and rectangles in f32 world pixels, y pointing up. A Rect's
// (x, y) is its top-left corner; it covers x to x + w and y - h to y.
#pragma once

namespace tolvane {

struct Vec2 {
  float x;
  float y;
};

struct Rect {
  Vec2 pos;
  Vec2 size;
};

static_assert(sizeof(Rect) == 16, "a Rect is the four f32 x, y, w, h");

}  // namespace tolvane
