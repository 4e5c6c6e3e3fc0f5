/*
 * Holds the shared texture pointers and destroys the textures together, which must happen while
 * their renderer exists, since SDL destroys a renderer's textures with it.
 */
#include "core/textures.h"

#include "core/sdl_api.h"

namespace tolvane {

SDL_Texture* sheetTexture = nullptr;
SDL_Texture* playTexture = nullptr;
SDL_Texture* quitTexture = nullptr;
SDL_Texture* retryTexture = nullptr;
SDL_Texture* winTexture = nullptr;

void destroyTextures() {
  sdl.DestroyTexture(sheetTexture);
  sdl.DestroyTexture(playTexture);
  sdl.DestroyTexture(quitTexture);
  sdl.DestroyTexture(retryTexture);
  sdl.DestroyTexture(winTexture);
}

}  // namespace tolvane
