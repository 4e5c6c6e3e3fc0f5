/*
 * Turns SDL's false and null returns into Result values. Boolean calls fail through failed and
 * pointer calls through checkPointer, and both end in logSdlError, which copies the error text and
 * logs the copy. That copy starts in a stack buffer and can spill into SDL's heap through
 * sdlAllocator.
 */
#include "core/sdl_calls.h"

#include <cstring>

#include "core/sdl_api.h"
#include "core/stack_buffer_allocator.h"
#include "core/text_buffer.h"

namespace tolvane {

namespace {

// The alignment is dropped, so a block is only as aligned as SDL_malloc makes it.
void* sdlAlloc(void*, size_t len, Alignment) { return SDL_malloc(len); }

void* sdlRemap(void*, void* block, size_t, Alignment, size_t new_len) {
  return SDL_realloc(block, new_len);
}

void sdlFreeBlock(void*, void* block, size_t, Alignment) { SDL_free(block); }

const Allocator::VTable kSdlVTable = {sdlAlloc, noResize, sdlRemap, sdlFreeBlock};

// A wrapper's failure path: log while SDL's error text is still the failing call's.
Error failed() {
  logSdlError();
  return Error::SdlError;
}

// The pointer looks into the caller's optional and holds only while that optional lives; the
// wrappers' by-value parameters outlast the SDL call.
const SDL_FRect* optionalRect(const std::optional<SDL_FRect>& rect) {
  return rect ? &*rect : nullptr;
}

}  // namespace

const Allocator sdlAllocator = {nullptr, &kSdlVTable};

void logSdlError() {
  const char* text = sdl.GetError();
  bool unknown = text == nullptr || text[0] == '\0';
  if (unknown) text = "Unknown";
  StackBufferAllocator stack(sdlAllocator);
  TextBuffer copy(stack.allocator());
  // 7 is the length of "Unknown"; any other text starts at 3 and relies on write to grow the
  // buffer.
  if (!copy.ensureTotalCapacityPrecise(unknown ? 7 : 3) || !copy.write(text, std::strlen(text))) {
    return;
  }
  Result<OwnedText> owned = copy.toOwnedText();
  if (!owned) return;
  // The text is the argument, never the format: percent signs in it stand as they are.
  sdl.LogError(SDL_LOG_CATEGORY_ERROR, "%s", owned->bytes);
  // Goes back through the same stack allocator, which tells a buffer block from one that spilled
  // into SDL's heap.
  owned->free(stack.allocator());
}

Result<SDL_Texture*> createTextureFromSurface(SDL_Renderer* renderer, SDL_Surface* surface) {
  return checkPointer(sdl.CreateTextureFromSurface(renderer, surface));
}

Result<SDL_Surface*> renderTextSolid(TTF_Font* font, const char* text, size_t length) {
  const SDL_Color white = {255, 255, 255, 255};
  return checkPointer(sdl.RenderTextSolid(font, text, length, white));
}

Status setRenderDrawColor(SDL_Renderer* renderer, SDL_Color colour) {
  if (!sdl.SetRenderDrawColor(renderer, colour.r, colour.g, colour.b, colour.a)) return failed();
  return {};
}

// Both nullopt and a held null reach SDL as null, which selects the default target again.
Status setRenderTarget(SDL_Renderer* renderer, std::optional<SDL_Texture*> texture) {
  if (!sdl.SetRenderTarget(renderer, texture.value_or(nullptr))) return failed();
  return {};
}

Result<OutputSize> getCurrentRenderOutputSize(SDL_Renderer* renderer) {
  int w = 0;
  int h = 0;
  if (!sdl.GetCurrentRenderOutputSize(renderer, &w, &h)) return failed();
  return OutputSize{static_cast<uint64_t>(w), static_cast<uint64_t>(h)};
}

Status renderDebugText(SDL_Renderer* renderer, const char* text) {
  if (!sdl.RenderDebugText(renderer, 0.0f, 0.0f, text)) return failed();
  return {};
}

Result<TextureSize> getTextureSize(SDL_Texture* texture) {
  float w = 0.0f;
  float h = 0.0f;
  if (!sdl.GetTextureSize(texture, &w, &h)) return failed();
  return TextureSize{w, h};
}

Status renderFillRect(SDL_Renderer* renderer, std::optional<SDL_FRect> rect) {
  if (!sdl.RenderFillRect(renderer, optionalRect(rect))) return failed();
  return {};
}

// A nullopt source means the whole texture, a nullopt destination the whole target.
Status renderTexture(SDL_Renderer* renderer, SDL_Texture* texture, std::optional<SDL_FRect> source,
                     std::optional<SDL_FRect> destination) {
  if (!sdl.RenderTexture(renderer, texture, optionalRect(source), optionalRect(destination))) {
    return failed();
  }
  return {};
}

// The level fade passes timer / 1.5 as alpha, so a timer of 0.75 gives 0.5.
Status setRenderDrawColorFloat(SDL_Renderer* renderer, SDL_FColor colour) {
  if (!sdl.SetRenderDrawColorFloat(renderer, colour.r, colour.g, colour.b, colour.a)) {
    return failed();
  }
  return {};
}

}  // namespace tolvane
