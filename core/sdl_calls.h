// The thin typed layer over the SDL3 and SDL3_ttf calls that can fail. Each wrapper makes its
// call, and on failure logs SDL's error text at once (before any other SDL call can replace it)
// and gives SdlError. Wrappers only pass handles on; they never own what they are handed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

#include "core/allocator.h"
#include "core/result.h"

namespace tolvane {

// The allocator over SDL's heap: the fallback of every stack-buffer allocator in the game.
extern const Allocator sdlAllocator;

// Logs SDL's current error text ("Unknown" when there is none) with SDL's error log. When even
// the copy of the text cannot be allocated nothing is logged.
void logSdlError();

template <typename T>
Result<T*> checkPointer(T* pointer) {
  if (pointer == nullptr) {
    logSdlError();
    return Error::SdlError;
  }
  return pointer;
}

struct TextureSize {
  float w;
  float h;
};

struct OutputSize {
  uint64_t w;
  uint64_t h;
};

Result<SDL_Texture*> createTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface);
Result<SDL_Surface*> renderTextSolid(TTF_Font* font, const char* text, size_t length);
Status setRenderDrawColor(SDL_Renderer* renderer, SDL_Color colour);
Status setRenderTarget(SDL_Renderer* renderer, std::optional<SDL_Texture*> texture);
Result<OutputSize> getCurrentRenderOutputSize(SDL_Renderer* renderer);
Status renderDebugText(SDL_Renderer* renderer, const char* text);
Result<TextureSize> getTextureSize(SDL_Texture* texture);
Status renderFillRect(SDL_Renderer* renderer, std::optional<SDL_FRect> rect);
Status renderTexture(SDL_Renderer* renderer, SDL_Texture* texture, std::optional<SDL_FRect> source,
                     std::optional<SDL_FRect> destination);
Status setRenderDrawColorFloat(SDL_Renderer* renderer, SDL_FColor colour);

}  // namespace tolvane
