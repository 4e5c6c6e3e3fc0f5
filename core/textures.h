// The five textures made once at start-up and drawn by the screens; null until start-up sets
// them. The renderer owns them, so they are gone with it.
#pragma once

#include <SDL3/SDL.h>

namespace tolvane {

extern SDL_Texture* sheetTexture;
extern SDL_Texture* playTexture;
extern SDL_Texture* quitTexture;
extern SDL_Texture* retryTexture;
extern SDL_Texture* winTexture;

void destroyTextures();

}  // namespace tolvane
