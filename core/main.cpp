// The game's whole life: start-up in a fixed order, the frame loop, and the release of
// everything in the reverse order, on the failure paths as after a normal end.
#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

#include "core/frame_loop.h"
#include "core/game.h"
#include "core/process.h"
#include "core/sdl_api.h"
#include "core/sdl_calls.h"
#include "core/sdl_memory.h"
#include "core/textures.h"

namespace tolvane {

namespace {

constexpr const char* kSheetPath = "assets/spritesheet.png";
constexpr const char* kFontPath = "assets/Pellorn-Regular.ttf";
constexpr float kFontPoints = 32.0f;

struct Text {
  const char* text;
  size_t length;
  SDL_Texture** texture;
};

constexpr int kTextCount = 4;
const Text kTexts[kTextCount] = {
    {"Play", 4, &playTexture},
    {"quit", 4, &quitTexture},
    {"Press Jump to retry", 19, &retryTexture},
    {"You win!!", 9, &winTexture},
};

// What start-up has made so far; released newest first.
struct Resources {
  bool sdl_called = false;  // SDL_Quit is due once SDL_Init was called, even when it failed
  bool video = false;
  bool ttf = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* frame_texture = nullptr;
  SDL_Surface* sheet_surface = nullptr;
  TTF_Font* font = nullptr;
  SDL_Surface* text_surfaces[kTextCount] = {};
  int text_surface_count = 0;
};

void quitVideo() { sdl.QuitSubSystem(initFlags({.video = true})); }

// What only the start-up needed: text surfaces newest first, the font, the sheet surface.
void releaseStartupOnly(Resources& r) {
  while (r.text_surface_count > 0) sdl.DestroySurface(r.text_surfaces[--r.text_surface_count]);
  if (r.font != nullptr) sdl.CloseFont(r.font);
  r.font = nullptr;
  if (r.sheet_surface != nullptr) sdl.DestroySurface(r.sheet_surface);
  r.sheet_surface = nullptr;
}

// The renderer destroys every texture of its own, so textures made from surfaces need no
// destroy of their own on the failure paths.
void releaseCore(Resources& r) {
  if (r.frame_texture != nullptr) sdl.DestroyTexture(r.frame_texture);
  if (r.renderer != nullptr) sdl.DestroyRenderer(r.renderer);
  if (r.window != nullptr) sdl.DestroyWindow(r.window);
  if (r.ttf) sdl.TtfQuit();
  if (r.video) quitVideo();
  if (r.sdl_called) sdl.Quit();
}

Error startupFailed(Resources& r, bool log) {
  if (log) logSdlError();
  releaseStartupOnly(r);
  releaseCore(r);
  return Error::SdlError;
}

// Steps 2 to 15 of start-up; on failure everything made is released again.
Status startUp(Resources& r) {
  if (!sdl.SetMemoryFunctions(sdlMalloc, sdlCalloc, sdlRealloc, sdlFree)) {
    return startupFailed(r, true);
  }
  r.sdl_called = true;
  if (!sdl.Init(initFlags({.video = true}))) return startupFailed(r, true);
  r.video = true;
  if (!sdl.TtfInit()) return startupFailed(r, true);
  r.ttf = true;
  r.window = sdl.CreateWindow("Tolvane", 1280, 720, SDL_WINDOW_FULLSCREEN | SDL_WINDOW_RESIZABLE);
  if (r.window == nullptr) return startupFailed(r, true);
  r.renderer = sdl.CreateRenderer(r.window, nullptr);
  if (r.renderer == nullptr) return startupFailed(r, true);
  if (!sdl.SetRenderDrawBlendMode(r.renderer, SDL_BLENDMODE_BLEND)) return startupFailed(r, true);
  if (!sdl.SetRenderLogicalPresentation(r.renderer, 640, 360,
                                        SDL_LOGICAL_PRESENTATION_LETTERBOX)) {
    return startupFailed(r, true);
  }
  Result<SDL_Texture*> frame = checkPointer(
      sdl.CreateTexture(r.renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, 640, 360));
  if (!frame) return startupFailed(r, false);
  r.frame_texture = *frame;
  if (!sdl.SetTextureScaleMode(r.frame_texture, SDL_SCALEMODE_NEAREST)) {
    return startupFailed(r, true);
  }
  Result<SDL_Surface*> sheet = checkPointer(sdl.LoadPNG(kSheetPath));
  if (!sheet) return startupFailed(r, false);
  r.sheet_surface = *sheet;
  Result<SDL_Texture*> sheet_texture = createTextureFromSurface(r.renderer, r.sheet_surface);
  if (!sheet_texture) return startupFailed(r, false);
  sheetTexture = *sheet_texture;
  r.font = sdl.OpenFont(kFontPath, kFontPoints);
  if (r.font == nullptr) return startupFailed(r, true);
  for (const Text& text : kTexts) {
    Result<SDL_Surface*> surface = renderTextSolid(r.font, text.text, text.length);
    if (!surface) return startupFailed(r, false);
    r.text_surfaces[r.text_surface_count++] = *surface;
    Result<SDL_Texture*> texture = createTextureFromSurface(r.renderer, *surface);
    if (!texture) return startupFailed(r, false);
    *text.texture = *texture;
  }
  releaseStartupOnly(r);
  return {};
}

}  // namespace

uint32_t initFlags(SubsystemSet subsystems) {
  uint32_t flags = 0;
  if (subsystems.audio) flags |= SDL_INIT_AUDIO;
  if (subsystems.video) flags |= SDL_INIT_VIDEO;
  if (subsystems.joystick) flags |= SDL_INIT_JOYSTICK;
  if (subsystems.haptic) flags |= SDL_INIT_HAPTIC;
  if (subsystems.gamepad) flags |= SDL_INIT_GAMEPAD;
  if (subsystems.events) flags |= SDL_INIT_EVENTS;
  if (subsystems.sensor) flags |= SDL_INIT_SENSOR;
  if (subsystems.camera) flags |= SDL_INIT_CAMERA;
  return flags;
}

Status main(const ProcessContext& context) {
  Game game = makeGame(context.io, context.allocator);
  globalAllocator = context.allocator;

  Resources resources;
  Status result = startUp(resources);
  if (result) {
    result = runFrameLoop(game, resources.renderer, resources.frame_texture);
    destroyTextures();
    releaseCore(resources);
  }
  // The level's arrays go back to the process allocator after SDL is gone.
  deinitGame(game);
  return result;
}

}  // namespace tolvane
