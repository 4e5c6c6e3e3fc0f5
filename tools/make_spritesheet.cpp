// Writes the sprite sheet PNG from its text art:  make_spritesheet assets/spritesheet.txt OUT.png
// The PNG is a pure function of the text: libpng's simplified writer at its fixed default level,
// with no time or text chunks, so the same source always gives the same bytes on one toolchain.
#include <png.h>

#include <cstdio>

#include "tools/spritesheet_text.h"

namespace {

// The text art of a 64 x 16 sheet is under 2 KiB; this leaves room for comments and growth.
constexpr size_t kMaxSourceBytes = 256 * 1024;

char source[kMaxSourceBytes];
tolvane::SheetText sheet;

// Reads the whole file into `source`; -1 when it cannot be read or does not fit.
long readSource(const char* path) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return -1;
  size_t length = std::fread(source, 1, kMaxSourceBytes, file);
  bool failed = std::ferror(file) != 0;
  bool too_long = length == kMaxSourceBytes && std::fgetc(file) != EOF;
  std::fclose(file);
  if (failed || too_long) return -1;
  return static_cast<long>(length);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SHEET.txt SHEET.png\n", argc > 0 ? argv[0] : "make_spritesheet");
    return 2;
  }
  long length = readSource(argv[1]);
  if (length < 0) {
    std::fprintf(stderr, "%s: cannot read it whole (at most %zu bytes)\n", argv[1], kMaxSourceBytes);
    return 1;
  }
  tolvane::SheetTextProblem problem =
      tolvane::parseSheetText(source, static_cast<size_t>(length), &sheet);
  if (problem.message != nullptr) {
    std::fprintf(stderr, "%s:%zu: %s\n", argv[1], problem.line, problem.message);
    return 1;
  }

  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  image.width = sheet.width;
  image.height = sheet.height;
  image.format = PNG_FORMAT_RGBA;
  int written = png_image_write_to_file(&image, argv[2], 0, sheet.rgba,
                                        static_cast<png_int_32>(sheet.width * 4), nullptr);
  if (written == 0) {
    std::fprintf(stderr, "%s: %s\n", argv[2], image.message);
    png_image_free(&image);
    return 1;
  }
  png_image_free(&image);
  return 0;
}
