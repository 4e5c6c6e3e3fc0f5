// The memory functions handed to SDL, so that all of SDL's and SDL3_ttf's heap is drawn from the
// process allocator. SDL's free and realloc pass only the pointer while our allocator wants the
// length back, so each block carries a 16-byte header holding its total size.
#pragma once

#include <cstddef>

#include "core/allocator.h"

namespace tolvane {

// Written once by main before SDL receives the functions below; only they read it.
extern Allocator globalAllocator;

void* sdlMalloc(size_t size);
void* sdlCalloc(size_t count, size_t size);
void* sdlRealloc(void* pointer, size_t size);
void sdlFree(void* pointer);

}  // namespace tolvane
