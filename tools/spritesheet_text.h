// The text-art form of the sprite sheet, read by the tool that writes the PNG and by the test that
// checks the committed PNG against it. Header-only and free of heap use, so that both can take it
// without linking anything; the sheet is small, so fixed limits cover it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

struct SheetText {
  static constexpr uint32_t kMaxWidth = 256;
  static constexpr uint32_t kMaxHeight = 64;

  uint32_t width = 0;
  uint32_t height = 0;
  // Row-major RGBA bytes; only the first width * height pixels mean anything.
  uint8_t rgba[kMaxWidth * kMaxHeight * 4] = {};
};

// Where the text went wrong: a message (null when it did not) and its 1-based line.
struct SheetTextProblem {
  const char* message = nullptr;
  size_t line = 0;
};

namespace sheet_text_detail {

inline int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pixel characters are printable, not a space, and not '#', which starts a comment.
inline bool isPixelChar(char c) { return c > ' ' && c <= '~' && c != '#'; }

}  // namespace sheet_text_detail

// sheet <- (comment | blank | colour)* 'pixels' NL row+ ; colour <- char ' ' hex{8} ; row <- char{width}
// Comments ('#' first) and blank lines may stand only before "pixels": every line after it is a
// row, all rows as wide as the first, every character in the palette. A CR before a line feed
// is ignored so that a file edited on another system still reads the same.
inline SheetTextProblem parseSheetText(const char* text, size_t length, SheetText* sheet) {
  using namespace sheet_text_detail;
  bool defined[128] = {};
  uint8_t palette[128][4] = {};
  bool in_pixels = false;
  sheet->width = 0;
  sheet->height = 0;

  size_t line_number = 0;
  size_t start = 0;
  while (start < length) {
    size_t end = start;
    while (end < length && text[end] != '\n') ++end;
    size_t next = end < length ? end + 1 : end;
    if (end > start && text[end - 1] == '\r') --end;
    const char* line = text + start;
    size_t n = end - start;
    ++line_number;
    start = next;
    SheetTextProblem problem{nullptr, line_number};

    if (!in_pixels) {
      if (n == 0 || line[0] == '#') continue;
      if (n == 6 && line[0] == 'p' && line[1] == 'i' && line[2] == 'x' && line[3] == 'e' &&
          line[4] == 'l' && line[5] == 's') {
        in_pixels = true;
        continue;
      }
      if (n != 10 || line[1] != ' ' || !isPixelChar(line[0])) {
        problem.message = "expected a colour line: a character, a space, RRGGBBAA";
        return problem;
      }
      unsigned char key = static_cast<unsigned char>(line[0]);
      if (defined[key]) {
        problem.message = "colour character defined twice";
        return problem;
      }
      for (int i = 0; i < 4; ++i) {
        int high = hexDigit(line[2 + 2 * i]);
        int low = hexDigit(line[3 + 2 * i]);
        if (high < 0 || low < 0) {
          problem.message = "colour is not eight hex digits";
          return problem;
        }
        palette[key][i] = static_cast<uint8_t>(high * 16 + low);
      }
      defined[key] = true;
      continue;
    }

    if (sheet->height == 0) {
      if (n == 0 || n > SheetText::kMaxWidth) {
        problem.message = "first row is empty or too wide";
        return problem;
      }
      sheet->width = static_cast<uint32_t>(n);
    } else if (n != sheet->width) {
      problem.message = "row is not as wide as the first row";
      return problem;
    }
    if (sheet->height == SheetText::kMaxHeight) {
      problem.message = "too many rows";
      return problem;
    }
    uint8_t* out = sheet->rgba + size_t{sheet->height} * sheet->width * 4;
    for (size_t x = 0; x < n; ++x) {
      unsigned char key = static_cast<unsigned char>(line[x]);
      if (key >= 128 || !defined[key]) {
        problem.message = "row holds a character that has no colour";
        return problem;
      }
      for (int i = 0; i < 4; ++i) out[x * 4 + i] = palette[key][i];
    }
    ++sheet->height;
  }
  if (sheet->height == 0) return {"no pixel rows (a line \"pixels\" must precede them)", line_number};
  return {};
}

}  // namespace tolvane
