// The committed sprite sheet against its text art: the PNG the game loads must be exactly what
// assets/spritesheet.txt says, so an edit to one without re-running the tool fails here. Also
// the text reader's rejections, and the few properties of the cells that the drawing relies on.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "core/sdl_api.h"
#include "tools/spritesheet_text.h"

namespace tolvane {
namespace {

constexpr size_t kCell = 16;

// Large enough for the committed text; static because the parsed sheet is 64 KiB.
char source_text[64 * 1024];
SheetText committed;

size_t readWhole(const char* path, char* buffer, size_t capacity) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  size_t length = std::fread(buffer, 1, capacity, file);
  std::fclose(file);
  return length;
}

const uint8_t* pixelOf(const SheetText& sheet, size_t x, size_t y) {
  return sheet.rgba + (y * sheet.width + x) * 4;
}

class CommittedSheet : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    size_t length =
        readWhole(TOLVANE_SOURCE_DIR "/assets/spritesheet.txt", source_text, sizeof source_text);
    ASSERT_GT(length, 0u);
    ASSERT_LT(length, sizeof source_text);
    SheetTextProblem problem = parseSheetText(source_text, length, &committed);
    ASSERT_EQ(problem.message, nullptr) << "line " << problem.line << ": " << problem.message;
  }
};

TEST_F(CommittedSheet, PngHoldsExactlyThePixelsOfTheText) {
  SDL_Surface* png = loadPng(TOLVANE_SOURCE_DIR "/assets/spritesheet.png");
  ASSERT_NE(png, nullptr) << SDL_GetError();
  ASSERT_EQ(static_cast<uint32_t>(png->w), committed.width);
  ASSERT_EQ(static_cast<uint32_t>(png->h), committed.height);
  size_t mismatches = 0;
  for (size_t y = 0; y < committed.height; ++y) {
    for (size_t x = 0; x < committed.width; ++x) {
      uint8_t got[4] = {};
      ASSERT_TRUE(SDL_ReadSurfacePixel(png, static_cast<int>(x), static_cast<int>(y), &got[0],
                                       &got[1], &got[2], &got[3]));
      const uint8_t* want = pixelOf(committed, x, y);
      if (std::memcmp(got, want, 4) != 0 && mismatches++ < 8) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << "): png " << int{got[0]} << ","
                      << int{got[1]} << "," << int{got[2]} << "," << int{got[3]} << ", text "
                      << int{want[0]} << "," << int{want[1]} << "," << int{want[2]} << ","
                      << int{want[3]};
      }
    }
  }
  EXPECT_EQ(mismatches, 0u) << "re-run make_spritesheet on assets/spritesheet.txt";
  SDL_DestroySurface(png);
}

// SDL's heap is the game's allocator, so before SDL 3.4 the loader reads the file through SDL:
// the file's bytes must pass through a block of SDL's heap, not libpng's own file access.
struct HeapWatch {
  static inline SDL_malloc_func malloc_ = nullptr;
  static inline SDL_calloc_func calloc_ = nullptr;
  static inline SDL_realloc_func realloc_ = nullptr;
  static inline SDL_free_func free_ = nullptr;
  static inline std::unordered_map<void*, size_t> sizes;
  static inline bool freed_png_bytes = false;

  static void* watchMalloc(size_t size) { return noted(malloc_(size), size); }
  static void* watchCalloc(size_t count, size_t size) {
    return noted(calloc_(count, size), count * size);
  }
  static void* watchRealloc(void* block, size_t size) {
    sizes.erase(block);
    return noted(realloc_(block, size), size);
  }
  static void watchFree(void* block) {
    auto known = sizes.find(block);
    if (known != sizes.end()) {
      if (known->second >= 8 && std::memcmp(block, "\x89PNG\r\n\x1a\n", 8) == 0) {
        freed_png_bytes = true;
      }
      sizes.erase(known);
    }
    free_(block);
  }
  static void* noted(void* block, size_t size) {
    if (block != nullptr) sizes[block] = size;
    return block;
  }

  HeapWatch() {
    SDL_GetMemoryFunctions(&malloc_, &calloc_, &realloc_, &free_);
    sizes.clear();
    freed_png_bytes = false;
    SDL_SetMemoryFunctions(watchMalloc, watchCalloc, watchRealloc, watchFree);
  }
  ~HeapWatch() { SDL_SetMemoryFunctions(malloc_, calloc_, realloc_, free_); }
};

TEST(LoadPng, ReadsTheFileThroughSdlsHeapAndReportsThroughSdlsError) {
#if SDL_VERSION_ATLEAST(3, 4, 0)
  GTEST_SKIP() << "SDL_LoadPNG loads the sheet";
#endif
  {
    HeapWatch watch;
    SDL_Surface* png = loadPng(TOLVANE_SOURCE_DIR "/assets/spritesheet.png");
    ASSERT_NE(png, nullptr) << SDL_GetError();
    SDL_DestroySurface(png);
    EXPECT_TRUE(HeapWatch::freed_png_bytes) << "the file's bytes never lay on SDL's heap";
  }
  const char* const fail_paths[] = {
      TOLVANE_SOURCE_DIR "/assets/no-such-sheet.png",
      TOLVANE_SOURCE_DIR "/assets/spritesheet.txt",  // a text, not a PNG
  };
  for (const char* path : fail_paths) {
    SDL_ClearError();
    EXPECT_EQ(loadPng(path), nullptr) << path;
    EXPECT_NE(std::string(SDL_GetError()).find(path), std::string::npos)
        << path << ": " << SDL_GetError();
  }
}

TEST_F(CommittedSheet, TopRowCellsAreWhatTheDrawingNeeds) {
  ASSERT_GE(committed.width, 4 * kCell);
  ASSERT_GE(committed.height, kCell);
  // The platform tile is repeated edge to edge, so a see-through pixel would show as a hole.
  for (size_t y = 0; y < kCell; ++y)
    for (size_t x = 0; x < kCell; ++x) EXPECT_EQ(pixelOf(committed, x, y)[3], 255) << x << "," << y;
  // Player, bomb and goal stand on the clear colour: some art, and a see-through surround.
  for (size_t cell = 1; cell < 4; ++cell) {
    size_t opaque = 0;
    for (size_t y = 0; y < kCell; ++y)
      for (size_t x = 0; x < kCell; ++x) opaque += pixelOf(committed, cell * kCell + x, y)[3] != 0;
    EXPECT_GT(opaque, kCell * kCell / 4) << "cell " << cell;
    EXPECT_LT(opaque, kCell * kCell * 3 / 4) << "cell " << cell;
  }
  // Facing left is the player cell mirrored; a symmetric player would not show which way it runs.
  bool symmetric = true;
  for (size_t y = 0; y < kCell; ++y)
    for (size_t x = 0; x < kCell; ++x)
      if (std::memcmp(pixelOf(committed, kCell + x, y), pixelOf(committed, 2 * kCell - 1 - x, y),
                      4) != 0)
        symmetric = false;
  EXPECT_FALSE(symmetric);
}

TEST(SheetText, ReadsPaletteAndRows) {
  const char text[] =
      "# two colours\n"
      "a 01020304\r\n"
      "B ffFF0080\n"
      "\n"
      "pixels\n"
      "aBa\n"
      "BBa";
  static SheetText sheet;
  SheetTextProblem problem = parseSheetText(text, sizeof text - 1, &sheet);
  ASSERT_EQ(problem.message, nullptr) << problem.message;
  ASSERT_EQ(sheet.width, 3u);
  ASSERT_EQ(sheet.height, 2u);
  const uint8_t a[4] = {1, 2, 3, 4};
  const uint8_t b[4] = {255, 255, 0, 128};
  const char* layout = "aBaBBa";
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(std::memcmp(sheet.rgba + i * 4, layout[i] == 'a' ? a : b, 4), 0) << i;
}

TEST(SheetText, RejectsMalformedTextAtItsLine) {
  struct Case {
    const char* name;
    const char* text;
    size_t line;
  };
  const Case fail_cases[] = {
      {"no pixels line", "a 000000ff\n", 1},
      {"no rows after pixels", "a 000000ff\npixels\n", 2},
      {"short colour", "a 000000f\npixels\na\n", 1},
      {"colour not hex", "a 0000g0ff\npixels\na\n", 1},
      {"no space after character", "a_000000ff\npixels\na\n", 1},
      {"hash as colour character", "# 000000ff\nb 00000000\npixels\n#\n", 4},
      {"colour defined twice", "a 000000ff\na 000000ff\npixels\na\n", 2},
      {"character without colour", "a 000000ff\npixels\naa\nab\n", 4},
      {"ragged row", "a 000000ff\npixels\naa\na\n", 4},
      {"blank line among rows", "a 000000ff\npixels\naa\n\naa\n", 4},
      {"comment among rows", "a 000000ff\npixels\naa\n# x\n", 4},
      {"text before pixels", "pixel\n", 1},
  };
  static SheetText sheet;
  for (const Case& c : fail_cases) {
    SheetTextProblem problem = parseSheetText(c.text, std::strlen(c.text), &sheet);
    EXPECT_NE(problem.message, nullptr) << c.name;
    EXPECT_EQ(problem.line, c.line) << c.name;
  }
}

}  // namespace
}  // namespace tolvane
