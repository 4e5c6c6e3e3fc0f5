// Every SDL3 and SDL3_ttf function the game calls, reached through one table. In the game the
// table holds SDL's own functions; tests swap single entries to make a chosen call fail, to
// record the release order, or to drive the clock and the event queue.
#pragma once

#include <SDL3/SDL.h>
#include <SDL3_ttf/SDL_ttf.h>

namespace tolvane {

// SDL_LoadPNG from SDL 3.4 on; our own reader over libpng with the same contract before that.
SDL_Surface* loadPng(const char* path);

struct SdlApi {
  decltype(&SDL_SetMemoryFunctions) SetMemoryFunctions = SDL_SetMemoryFunctions;
  decltype(&SDL_Init) Init = SDL_Init;
  decltype(&SDL_Quit) Quit = SDL_Quit;
  decltype(&SDL_QuitSubSystem) QuitSubSystem = SDL_QuitSubSystem;
  decltype(&TTF_Init) TtfInit = TTF_Init;
  decltype(&TTF_Quit) TtfQuit = TTF_Quit;
  decltype(&SDL_CreateWindow) CreateWindow = SDL_CreateWindow;
  decltype(&SDL_DestroyWindow) DestroyWindow = SDL_DestroyWindow;
  decltype(&SDL_CreateRenderer) CreateRenderer = SDL_CreateRenderer;
  decltype(&SDL_DestroyRenderer) DestroyRenderer = SDL_DestroyRenderer;
  decltype(&SDL_SetRenderDrawBlendMode) SetRenderDrawBlendMode = SDL_SetRenderDrawBlendMode;
  decltype(&SDL_SetRenderLogicalPresentation) SetRenderLogicalPresentation =
      SDL_SetRenderLogicalPresentation;
  decltype(&SDL_CreateTexture) CreateTexture = SDL_CreateTexture;
  decltype(&SDL_DestroyTexture) DestroyTexture = SDL_DestroyTexture;
  decltype(&SDL_SetTextureScaleMode) SetTextureScaleMode = SDL_SetTextureScaleMode;
  decltype(&loadPng) LoadPNG = loadPng;
  decltype(&SDL_CreateTextureFromSurface) CreateTextureFromSurface = SDL_CreateTextureFromSurface;
  decltype(&SDL_DestroySurface) DestroySurface = SDL_DestroySurface;
  decltype(&TTF_OpenFont) OpenFont = TTF_OpenFont;
  decltype(&TTF_CloseFont) CloseFont = TTF_CloseFont;
  decltype(&TTF_RenderText_Solid) RenderTextSolid = TTF_RenderText_Solid;
  decltype(&SDL_PollEvent) PollEvent = SDL_PollEvent;
  decltype(&SDL_GetTicksNS) GetTicksNS = SDL_GetTicksNS;
  decltype(&SDL_DelayNS) DelayNS = SDL_DelayNS;
  decltype(&SDL_GetKeyboardState) GetKeyboardState = SDL_GetKeyboardState;
  decltype(&SDL_SetRenderDrawColor) SetRenderDrawColor = SDL_SetRenderDrawColor;
  decltype(&SDL_SetRenderDrawColorFloat) SetRenderDrawColorFloat = SDL_SetRenderDrawColorFloat;
  decltype(&SDL_SetRenderTarget) SetRenderTarget = SDL_SetRenderTarget;
  decltype(&SDL_RenderClear) RenderClear = SDL_RenderClear;
  decltype(&SDL_GetCurrentRenderOutputSize) GetCurrentRenderOutputSize =
      SDL_GetCurrentRenderOutputSize;
  decltype(&SDL_RenderDebugText) RenderDebugText = SDL_RenderDebugText;
  decltype(&SDL_GetTextureSize) GetTextureSize = SDL_GetTextureSize;
  decltype(&SDL_RenderFillRect) RenderFillRect = SDL_RenderFillRect;
  decltype(&SDL_RenderTexture) RenderTexture = SDL_RenderTexture;
  decltype(&SDL_RenderTextureTiled) RenderTextureTiled = SDL_RenderTextureTiled;
  decltype(&SDL_RenderTextureRotated) RenderTextureRotated = SDL_RenderTextureRotated;
  decltype(&SDL_RenderPresent) RenderPresent = SDL_RenderPresent;
  decltype(&SDL_GetError) GetError = SDL_GetError;
  decltype(&SDL_LogError) LogError = SDL_LogError;
};

extern SdlApi sdl;

}  // namespace tolvane
