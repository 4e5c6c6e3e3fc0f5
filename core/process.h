// What the process start-up hands the game: the general-purpose allocator and the file access.
#pragma once

#include "core/allocator.h"
#include "core/io.h"
#include "core/result.h"

namespace tolvane {

struct ProcessContext {
  Allocator allocator;
  IoInterface io;
};

// The C heap, honouring any power-of-two alignment; it never resizes in place and remaps through
// realloc only where realloc keeps the alignment.
Allocator processAllocator();

// POSIX file access relative to the working directory.
IoInterface processIo();

// The game's whole life (core/main.cpp).
Status main(const ProcessContext& context);

// Runs the game and turns its result into the exit status, writing the exit line on an error.
int processStart();

}  // namespace tolvane
