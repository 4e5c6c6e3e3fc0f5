// Loading a level into play: read one of the five level files whole, parse it, copy its platforms
// and bombs into arrays the game owns, and enter the Play state. A failure writes one "info" line
// and leaves the game as it was; loading never stops the game.
#pragma once

#include <cstdint>

#include "core/game.h"

namespace tolvane {

constexpr uint64_t kLevelCount = 5;

extern const char* const levelFiles[kLevelCount];

void startLevel(Game& game, uint64_t index);

}  // namespace tolvane
