// Loads the sprite sheet. SDL_LoadPNG exists from SDL 3.4 on; before that the file is read whole
// through SDL's file loading, so its bytes live on SDL's heap (the game's allocator), and libpng
// decodes it from memory into an SDL surface. Same contract: a surface, or null with SDL's error
// text set.
#include "core/sdl_api.h"

#ifdef TOLVANE_OWN_PNG_LOADER
#include <png.h>
#endif

namespace tolvane {

#ifdef TOLVANE_OWN_PNG_LOADER

namespace {

SDL_Surface* decodePng(const char* path, const void* bytes, size_t length) {
  png_image image = {};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes, length) == 0) {
    SDL_SetError("Couldn't load PNG '%s': %s", path, image.message);
    png_image_free(&image);
    return nullptr;
  }
  // RGBA bytes in memory order, which SDL calls RGBA32 on every byte order.
  image.format = PNG_FORMAT_RGBA;
  SDL_Surface* surface = SDL_CreateSurface(static_cast<int>(image.width),
                                           static_cast<int>(image.height), SDL_PIXELFORMAT_RGBA32);
  if (surface == nullptr) {
    png_image_free(&image);
    return nullptr;
  }
  if (png_image_finish_read(&image, nullptr, surface->pixels, surface->pitch, nullptr) == 0) {
    SDL_SetError("Couldn't load PNG '%s': %s", path, image.message);
    png_image_free(&image);
    SDL_DestroySurface(surface);
    return nullptr;
  }
  return surface;
}

}  // namespace

SDL_Surface* loadPng(const char* path) {
  size_t length = 0;
  void* bytes = SDL_LoadFile(path, &length);
  if (bytes == nullptr) return nullptr;  // SDL has set its error text
  SDL_Surface* surface = decodePng(path, bytes, length);
  SDL_free(bytes);
  return surface;
}

#else

SDL_Surface* loadPng(const char* path) { return SDL_LoadPNG(path); }

#endif

}  // namespace tolvane
