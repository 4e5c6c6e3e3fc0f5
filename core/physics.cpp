// The Playing phase's step. Every expression keeps the order of its operations as written (a
// position moves by `pos + dt * vel`, never `vel * dt + pos`) because golden runs pin the f32
// results bit for bit; the build forbids fused multiply-add for the same reason.
#include "core/physics.h"

#include <cmath>

#include "core/keyboard.h"

namespace tolvane {

namespace {

constexpr float kBoxSize = 16.0f;
constexpr float kRunAcceleration = 1600.0f;
constexpr float kGravity = -160.0f;
constexpr float kJumpSpeed = 110.0f;
constexpr float kRunDamping = 0.75f;
constexpr float kHomingAcceleration = 400.0f;
constexpr float kDriftDamping = 0.95f;
constexpr float kHomingStartDistanceSquared = 4096.0f;
constexpr float kHomingStopSpeedSquared = 40000.0f;
constexpr uint64_t kLastLevel = 4;

Rect box(float x, float y) { return Rect{{x, y}, {kBoxSize, kBoxSize}}; }

float heldAxis(Action action) {
  const Binding* binding = bindingOf(action);
  return binding != nullptr && binding->down ? 1.0f : 0.0f;
}

// Each platform overlapping the box flips the velocity once, so two flips leave its sign and
// the second platform's correction stands. Walks every platform: no early exit.
void bombPassX(Bomb& bomb, const Rect* platforms, uint64_t count, const Rect& moved) {
  for (uint64_t i = 0; i < count; ++i) {
    const Rect& p = platforms[i];
    if (!overlaps(p, moved)) continue;
    if (bomb.vel.x > 0.0f) {
      bomb.pos.x = p.pos.x - kBoxSize;
    } else if (bomb.vel.x < 0.0f) {
      bomb.pos.x = p.pos.x + p.size.x;
    }
    bomb.vel.x = -bomb.vel.x;
  }
}

void bombPassY(Bomb& bomb, const Rect* platforms, uint64_t count, const Rect& moved) {
  for (uint64_t i = 0; i < count; ++i) {
    const Rect& p = platforms[i];
    if (!overlaps(p, moved)) continue;
    if (bomb.vel.y < 0.0f) {
      bomb.pos.y = p.pos.y + kBoxSize;
    } else if (bomb.vel.y > 0.0f) {
      bomb.pos.y = p.pos.y - p.size.y;
    }
    bomb.vel.y = -bomb.vel.y;
  }
}

void steerBomb(Bomb& bomb, float k, Vec2 player_centre) {
  if (bomb.homing) {
    bomb.vel.x = bomb.vel.x + bomb.dir.x * k;
    bomb.vel.y = bomb.vel.y + bomb.dir.y * k;
    // The velocity just computed stays: it is only the acceleration that stops.
    if (bomb.vel.x * bomb.vel.x + bomb.vel.y * bomb.vel.y > kHomingStopSpeedSquared) {
      bomb.homing = false;
    }
    return;
  }
  bomb.vel.x = bomb.vel.x * kDriftDamping;
  bomb.vel.y = bomb.vel.y * kDriftDamping;
  Vec2 centre = {bomb.pos.x + 8.0f, bomb.pos.y - 8.0f};
  float dx = centre.x - player_centre.x;
  float dy = centre.y - player_centre.y;
  if (dx * dx + dy * dy < kHomingStartDistanceSquared) {
    Vec2 towards = {player_centre.x - centre.x, player_centre.y - centre.y};
    float length = std::sqrt(towards.x * towards.x + towards.y * towards.y);
    if (length > 0.0f) {
      bomb.dir = Vec2{towards.x / length, towards.y / length};
    } else {
      // Centres that coincide (or lie so close that the squares underflow) have no direction;
      // straight up keeps dir a unit vector and keeps NaN out of the velocity.
      bomb.dir = Vec2{0.0f, 1.0f};
    }
    bomb.homing = true;
  }
}

}  // namespace

bool overlaps(const Rect& a, const Rect& b) {
  return b.pos.x + b.size.x > a.pos.x && a.pos.x + a.size.x > b.pos.x &&
         a.pos.y > b.pos.y - b.size.y && b.pos.y > a.pos.y - a.size.y;
}

void updatePlaying(PlayState& play, float dt) {
  Player& player = play.player;
  const Rect* platforms = play.platforms;
  const uint64_t count = play.platform_count;

  // 1. Running: both keys, or neither, add nothing.
  float run = heldAxis(Action::Right) - heldAxis(Action::Left);
  player.vel.x = player.vel.x + dt * (run * kRunAcceleration);

  // 2. Facing, from the velocity before any collision; 0 and NaN keep the old facing.
  if (player.vel.x < 0.0f || player.vel.x > 0.0f) player.facing_left = player.vel.x < 0.0f;

  // 3-4. Horizontal move and pass. After the first overlapping platform vel.x is 0, so later
  // ones change nothing.
  const float start_y = player.pos.y;
  player.pos.x = player.pos.x + dt * player.vel.x;
  const Rect moved_x = box(player.pos.x, start_y);
  for (uint64_t i = 0; i < count; ++i) {
    const Rect& p = platforms[i];
    if (!overlaps(p, moved_x)) continue;
    if (player.vel.x > 0.0f) {
      player.pos.x = p.pos.x - kBoxSize;
    } else if (player.vel.x < 0.0f) {
      player.pos.x = p.pos.x + p.size.x;
    }
    player.vel.x = 0.0f;
  }

  // 5-6. Gravity, then a jump replaces it. on_ground stays set after walking off a ledge,
  // which is what allows one jump in mid-air.
  player.vel.y = player.vel.y + dt * kGravity;
  if (isPressed(Action::Jump) && player.on_ground) {
    player.vel.y = kJumpSpeed;
    player.on_ground = false;
  }

  // 7-8. Vertical move and pass.
  player.pos.y = player.pos.y + dt * player.vel.y;
  const float moved_y = player.pos.y;
  const Rect moved_box = box(player.pos.x, moved_y);
  for (uint64_t i = 0; i < count; ++i) {
    const Rect& p = platforms[i];
    if (!overlaps(p, moved_box)) continue;
    if (player.vel.y < 0.0f) {
      player.pos.y = p.pos.y + kBoxSize;
      player.on_ground = true;
    } else if (player.vel.y > 0.0f) {
      player.pos.y = p.pos.y - p.size.y;
    }
    player.vel.y = 0.0f;
  }

  // 9. Damping once per step, not scaled by dt.
  player.vel.x = player.vel.x * kRunDamping;

  // 10. Bombs. The kill, homing and goal tests use the player's box before the vertical
  // correction.
  const Rect target = moved_box;
  const Vec2 centre = {player.pos.x + 8.0f, moved_y - 8.0f};
  const float k = dt * kHomingAcceleration;
  for (uint64_t b = 0; b < play.bomb_count; ++b) {
    Bomb& bomb = play.bombs[b];
    steerBomb(bomb, k, centre);
    const float bomb_start_y = bomb.pos.y;
    bomb.pos.x = bomb.pos.x + dt * bomb.vel.x;
    bombPassX(bomb, platforms, count, box(bomb.pos.x, bomb_start_y));
    bomb.pos.y = bomb.pos.y + dt * bomb.vel.y;
    // Kept from before the vertical correction: the kill test uses it too.
    const Rect moved_bomb = box(bomb.pos.x, bomb.pos.y);
    bombPassY(bomb, platforms, count, moved_bomb);
    if (overlaps(moved_bomb, target)) play.phase = PlayPhase::Dead;
  }

  // 11. The goal, after every bomb: reaching it overrides a death in the same step.
  if (!overlaps(target, box(play.end.x, play.end.y))) return;
  if (play.index != kLastLevel) {
    play.phase = PlayPhase::Complete;
    return;
  }
  Game& game = *play.game;
  freeLevel(game.state, game.allocator);
  // `play` lives inside the state just replaced: nothing may touch it from here on.
  game.state.tag = GameState::Win;
  game.state.win = WinState{0.0f};
}

}  // namespace tolvane
