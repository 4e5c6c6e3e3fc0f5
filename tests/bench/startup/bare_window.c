/* The reference for the start-up figure: a bare SDL3 program that opens the same window and
   renderer as the game and presents once. */
#include <SDL3/SDL.h>

int main(void) {
  if (!SDL_Init(SDL_INIT_VIDEO)) return 1;
  SDL_Window* window = SDL_CreateWindow("Tolvane", 1280, 720, SDL_WINDOW_FULLSCREEN | SDL_WINDOW_RESIZABLE);
  if (window == NULL) return 1;
  SDL_Renderer* renderer = SDL_CreateRenderer(window, NULL);
  if (renderer == NULL) return 1;
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
