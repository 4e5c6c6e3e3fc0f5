// The Playing phase's step: running, jumping, gravity, platform collisions, homing bombs, the
// kill and the goal. All f32, in the order written; the build forbids fused multiply-add so the
// results are bit-exact on every machine.
#pragma once

#include "core/game.h"
#include "core/geometry.h"

namespace tolvane {

// True when a and b share interior area; touching edges and NaN coordinates never overlap.
bool overlaps(const Rect& a, const Rect& b);

void updatePlaying(PlayState& play, float dt);

}  // namespace tolvane
