// The Playing phase's step, run frame by frame at the loop's own 1/60 s step with fake keyboard
// samples. Golden values are compared bit for bit: the step must give the same f32 results on
// every machine.
#include "core/physics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "core/frame_loop.h"
#include "tests/unit/play_fixtures.h"

namespace tolvane {
namespace {

using testing::releaseAllKeys;

const float kDt = stepSeconds(16666667);
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t bits(float value) { return std::bit_cast<uint32_t>(value); }

#define EXPECT_BITS(expected, actual) EXPECT_EQ(bits(expected), bits(actual)) << (actual)

Rect rect(float x, float y, float w, float h) { return Rect{{x, y}, {w, h}}; }

// A level held by the test itself: the arrays are vectors, the goal far away unless set.
struct World {
  std::vector<Rect> platforms;
  std::vector<Bomb> bombs;
  PlayState play{};
  std::vector<Action> held;

  explicit World(Vec2 player, std::vector<Rect> p = {}, std::vector<Bomb> b = {})
      : platforms(std::move(p)), bombs(std::move(b)) {
    play.platforms = platforms.data();
    play.platform_count = platforms.size();
    play.bombs = bombs.data();
    play.bomb_count = bombs.size();
    play.zoom = 1.0f;
    play.player.pos = player;
    play.end = {10000.0f, 10000.0f};
    play.phase = PlayPhase::Playing;
  }
  // Moving the vectors keeps their blocks, so a moved World still points at its own arrays.
  World(World&&) = default;
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  World& operator=(World&&) = delete;
  // One frame: the keyboard sample sees `held` down, then the step runs.
  void step() {
    testing::sampleKeys(held.data(), held.size());
    updatePlaying(play, kDt);
  }
  void hold(std::initializer_list<Action> keys) { held = keys; }
  Player& player() { return play.player; }
};

Bomb restingBomb(float x, float y) { return Bomb{{x, y}, {0, 0}, {0, 0}, false}; }

class PhysicsTest : public ::testing::Test {
 protected:
  void SetUp() override { releaseAllKeys(); }
  void TearDown() override { releaseAllKeys(); }
};

TEST(Overlaps, StrictOnEveryEdgeAndFalseForNan) {
  const Rect a = rect(0, 16, 16, 16);  // covers x 0..16, y 0..16
  struct Case {
    const char* name;
    Rect b;
    bool expected;
  };
  const Case cases[] = {
      {"same box", a, true},
      {"inside", rect(4, 12, 8, 8), true},
      {"overlap by a sliver", rect(15.999f, 16, 16, 16), true},
      {"touching right edge", rect(16, 16, 16, 16), false},
      {"touching left edge", rect(-16, 16, 16, 16), false},
      {"touching top edge", rect(0, 32, 16, 16), false},
      {"touching bottom edge", rect(0, 0, 16, 16), false},
      {"touching corner", rect(16, 32, 16, 16), false},
      {"apart", rect(100, 16, 16, 16), false},
      {"nan x", rect(kNan, 16, 16, 16), false},
      {"nan y", rect(0, kNan, 16, 16), false},
      {"nan w", rect(0, 16, kNan, 16), false},
      {"nan h", rect(0, 16, 16, kNan), false},
      {"infinite platform", rect(-kInf, kInf, kInf, kInf), false},  // -inf + inf is NaN
      {"huge platform", rect(-1e30f, 1e30f, 2e30f, 2e30f), true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(overlaps(a, c.b), c.expected) << c.name;
    EXPECT_EQ(overlaps(c.b, a), c.expected) << c.name << " (swapped)";
  }
}

// Stands the player on a platform: one step lands it exactly on the top.
World standingOnFloor() {
  World world({0, 16}, {rect(-1000, 0, 2000, 16)});
  world.step();
  EXPECT_TRUE(world.player().on_ground);
  EXPECT_BITS(16.0f, world.player().pos.y);
  return world;
}

TEST_F(PhysicsTest, JumpRisesAbout38PixelsAndLandsInThe84thStep) {
  World w = standingOnFloor();
  w.hold({Action::Jump});
  w.step();
  // The jump replaces gravity: exactly 110, and the box rises 110 * dt in the same step.
  EXPECT_BITS(110.0f, w.player().vel.y);
  EXPECT_BITS(16.0f + kDt * 110.0f, w.player().pos.y);
  float highest = w.player().pos.y;
  int steps = 1;
  while (!w.player().on_ground && steps < 200) {
    w.step();  // Jump stays held: no second jump on landing
    ++steps;
    highest = std::max(highest, w.player().pos.y);
  }
  EXPECT_EQ(steps, 84);
  EXPECT_NEAR(highest - 16.0f, 38.7f, 0.05f);
  EXPECT_BITS(0x1.b5ddeap+5f, highest);
  EXPECT_BITS(16.0f, w.player().pos.y);
  EXPECT_BITS(0.0f, w.player().vel.y);
  w.step();
  EXPECT_BITS(16.0f, w.player().pos.y) << "held Jump does not jump again";
}

TEST_F(PhysicsTest, RunningRightFromRestSettlesAt80PixelsPerSecond) {
  World w = standingOnFloor();
  w.hold({Action::Right});
  w.step();
  EXPECT_BITS(0.0f + kDt * (kDt * 1600.0f), w.player().pos.x);  // moved with 26.67 px/s
  EXPECT_BITS(20.0f, w.player().vel.x);
  EXPECT_FALSE(w.player().facing_left);
  float before = w.player().pos.x;
  w.step();
  EXPECT_BITS(before + kDt * (20.0f + kDt * 1600.0f), w.player().pos.x);
  EXPECT_BITS(35.0f, w.player().vel.x);
  for (int i = 0; i < 100; ++i) w.step();
  EXPECT_BITS(0x1.3ffffep+6f, w.player().vel.x);  // 79.99999
  before = w.player().pos.x;
  w.step();
  EXPECT_NEAR(w.player().pos.x - before, 1.78f, 0.005f);
  EXPECT_BITS(16.0f, w.player().pos.y) << "running along a top is not stopped by it";

  // Left first only slows the run: facing follows the sign of the velocity, not the key.
  w.hold({Action::Left});
  w.step();
  EXPECT_FALSE(w.player().facing_left);
  for (int i = 0; i < 3; ++i) w.step();
  EXPECT_TRUE(w.player().facing_left);
  w.hold({Action::Left, Action::Right});
  float vel = w.player().vel.x;
  w.step();
  EXPECT_BITS(vel * 0.75f, w.player().vel.x) << "both keys add nothing";
}

TEST_F(PhysicsTest, WallStopsThePlayerAndTheFirstPlatformInOrderDecides) {
  // Both walls overlap the box after the move; the first one in the array sets the position.
  World w({-20, 16}, {rect(-1000, 0, 2000, 16), rect(10, 100, 50, 100), rect(12, 100, 50, 100)});
  w.step();
  w.player().vel.x = 1200.0f;
  w.step();
  EXPECT_BITS(10.0f - 16.0f, w.player().pos.x);
  EXPECT_BITS(0.0f, w.player().vel.x);
  // Its right edge now equals the wall's left edge: no overlap, not moved again.
  w.step();
  EXPECT_BITS(-6.0f, w.player().pos.x);
}

TEST_F(PhysicsTest, WalkingOffALedgeAllowsOneJumpInMidAir) {
  World w({0, 16}, {rect(-100, 0, 110, 16)});  // ledge ends at x 10
  w.step();
  w.hold({Action::Right});
  int guard = 0;
  while (w.player().pos.y >= 16.0f && guard++ < 100) w.step();
  ASSERT_LT(w.player().pos.y, 16.0f) << "walked off and falling";
  EXPECT_TRUE(w.player().on_ground) << "walking off does not clear on_ground";
  for (int i = 0; i < 5; ++i) w.step();
  w.hold({Action::Jump});
  w.step();
  EXPECT_BITS(110.0f, w.player().vel.y);
  EXPECT_FALSE(w.player().on_ground);
  w.hold({});
  w.step();
  w.hold({Action::Jump});
  w.step();
  EXPECT_LT(w.player().vel.y, 110.0f) << "no second jump before landing";
}

TEST_F(PhysicsTest, JumpBeforeTheFirstLandingDoesNothing) {
  World w({0, 100}, {rect(-100, 0, 200, 16)});
  w.hold({Action::Jump});
  w.step();
  EXPECT_BITS(kDt * -160.0f, w.player().vel.y);
}

TEST_F(PhysicsTest, HeadBumpStopsTheRiseAndKeepsOnGroundAsItWas) {
  World w({0, 16}, {rect(-100, 0, 200, 16), rect(-100, 50, 200, 16)});  // ceiling underside 34
  w.step();
  w.hold({Action::Jump});
  w.step();
  int steps = 1;
  while (w.player().vel.y > 0.0f && steps++ < 100) w.step();
  EXPECT_BITS(34.0f, w.player().pos.y);
  EXPECT_BITS(0.0f, w.player().vel.y);
  EXPECT_FALSE(w.player().on_ground);
}

// The player hangs still for a step: vel.y + dt * -160 is exactly 0, so its box stays put and
// its centre is (x + 8, y - 8) exactly.
World hoveringPlayer(std::vector<Bomb> bombs, std::vector<Rect> platforms = {}) {
  World w({0, 0}, std::move(platforms), std::move(bombs));
  w.player().vel.y = kDt * 160.0f;
  return w;
}

TEST_F(PhysicsTest, HomingStartsOnlyCloserThan64Pixels) {
  struct Case {
    Vec2 bomb;
    bool homes;
  };
  const Case cases[] = {
      {{64, 0}, false},  // squared distance exactly 4096
      {{63, 0}, true},    {{0, -64}, false},  {{0, 63.5f}, true},
      {{kNan, 0}, false}, {{kInf, 0}, false},
  };
  for (const Case& c : cases) {
    World w = hoveringPlayer({restingBomb(c.bomb.x, c.bomb.y)});
    w.step();
    const Bomb& b = w.bombs[0];
    EXPECT_EQ(b.homing, c.homes) << c.bomb.x << "," << c.bomb.y;
    if (c.homes) {
      // Towards the player, unit length, and the bomb does not move in that step.
      EXPECT_NEAR(std::hypot(b.dir.x, b.dir.y), 1.0f, 1e-6f);
      EXPECT_LT(b.dir.x * c.bomb.x + b.dir.y * c.bomb.y, 0.0f);
      EXPECT_BITS(c.bomb.x, b.pos.x);
      EXPECT_BITS(c.bomb.y, b.pos.y);
    }
  }
}

TEST_F(PhysicsTest, HomingAcceleratesAlongTheFixedDirectionUntilFasterThan200) {
  World w = hoveringPlayer({restingBomb(40, 0)});
  w.step();
  ASSERT_TRUE(w.bombs[0].homing);
  EXPECT_BITS(-1.0f, w.bombs[0].dir.x);
  EXPECT_BITS(0.0f, w.bombs[0].dir.y);
  // The player leaves; the direction is not aimed again.
  w.player().pos = {0, 5000};
  w.player().vel = {0, 0};
  w.step();
  EXPECT_BITS(-(kDt * 400.0f), w.bombs[0].vel.x);
  EXPECT_BITS(40.0f + kDt * -(kDt * 400.0f), w.bombs[0].pos.x);

  // Exactly 200 px/s keeps homing; a hair faster stops it, keeping that velocity.
  struct Case {
    float speed_after;
    bool still_homing;
  };
  const float k = kDt * 400.0f;
  const Case cases[] = {{200.0f, true}, {std::nextafter(200.0f, 300.0f), false}};
  for (const Case& c : cases) {
    const float before = c.speed_after - k;
    ASSERT_EQ(before + 1.0f * k, c.speed_after) << "case set-up: the speed lands exactly";
    World h = hoveringPlayer({Bomb{{500, 500}, {before, 0}, {1, 0}, true}});
    h.step();
    EXPECT_EQ(h.bombs[0].homing, c.still_homing) << c.speed_after;
    EXPECT_BITS(c.speed_after, h.bombs[0].vel.x);
  }
  // A bomb that stopped homing drifts, slowed by 0.95 per step.
  World d = hoveringPlayer({Bomb{{500, 500}, {300, -100}, {1, 0}, false}});
  d.step();
  EXPECT_BITS(300.0f * 0.95f, d.bombs[0].vel.x);
  EXPECT_BITS(-100.0f * 0.95f, d.bombs[0].vel.y);
}

TEST_F(PhysicsTest, BombOnThePlayersCentreHomesStraightUp) {
  World w = hoveringPlayer({restingBomb(0, 0)});
  w.step();
  EXPECT_TRUE(w.bombs[0].homing);
  EXPECT_BITS(0.0f, w.bombs[0].dir.x);
  EXPECT_BITS(1.0f, w.bombs[0].dir.y);
  EXPECT_EQ(w.play.phase, PlayPhase::Dead);
}

TEST_F(PhysicsTest, BombOverlappingTwoPlatformsFlipsTwice) {
  // Moving right into two overlapping walls: the second sets the position and the sign is back.
  World w = hoveringPlayer({Bomb{{200, 100}, {100, 0}, {0, 0}, false}},
                           {rect(210, 200, 20, 200), rect(205, 200, 30, 200)});
  w.step();
  const float vel = 100.0f * 0.95f;
  EXPECT_BITS(205.0f + 30.0f, w.bombs[0].pos.x);
  EXPECT_BITS(vel, w.bombs[0].vel.x);
  // One platform flips once.
  World one =
      hoveringPlayer({Bomb{{200, 100}, {100, 0}, {0, 0}, false}}, {rect(210, 200, 20, 200)});
  one.step();
  EXPECT_BITS(210.0f - 16.0f, one.bombs[0].pos.x);
  EXPECT_BITS(-vel, one.bombs[0].vel.x);
  // Falling onto two floors at once: the same per-platform flip vertically.
  World down = hoveringPlayer({Bomb{{300, 20}, {0, -200}, {0, 0}, false}},
                              {rect(290, 18, 40, 10), rect(290, 16, 40, 10)});
  down.step();
  EXPECT_BITS(16.0f - 10.0f, down.bombs[0].pos.y);
  EXPECT_BITS(-200.0f * 0.95f, down.bombs[0].vel.y);
}

TEST_F(PhysicsTest, BombHitGivesDeadAndEveryBombStillMoves) {
  World w =
      hoveringPlayer({Bomb{{4, 4}, {60, 0}, {0, 0}, false}, Bomb{{-4, 0}, {0, 0}, {0, 0}, false},
                      Bomb{{500, 500}, {60, 0}, {0, 0}, false}});
  w.step();
  EXPECT_EQ(w.play.phase, PlayPhase::Dead);
  EXPECT_BITS(500.0f + kDt * (60.0f * 0.95f), w.bombs[2].pos.x);
}

TEST_F(PhysicsTest, GoalAfterTheBombsReplacesDeath) {
  testing::RecordingAllocator memory;
  for (uint64_t index : {0u, 3u, 4u}) {
    Game game = makeGame(IoInterface{}, memory.allocator());
    testing::LevelSpec spec;
    spec.platforms = {rect(-100, -100, 200, 16)};
    spec.bombs = {{0, 0}};
    spec.player = {0, 0};
    spec.end = {8, -8};
    spec.index = index;
    testing::enterLevel(game, spec);
    game.state.play.player.vel.y = kDt * 160.0f;
    updatePlaying(game.state.play, kDt);
    if (index == 4) {
      EXPECT_EQ(game.state.tag, GameState::Win);
      EXPECT_BITS(0.0f, game.state.win.timer);
      EXPECT_EQ(memory.liveBytes(), 0u) << "the last level's arrays are released";
    } else {
      EXPECT_EQ(game.state.tag, GameState::Play);
      EXPECT_EQ(game.state.play.phase, PlayPhase::Complete) << index;
    }
    deinitGame(game);
  }
  EXPECT_EQ(memory.liveBytes(), 0u);
  EXPECT_TRUE(memory.faults().empty());
}

TEST_F(PhysicsTest, TestsUseThePlayersBoxBeforeTheLandingCorrection) {
  // The bomb's top is 0.2 px under the floor's top. A player landing fast dips 0.7 px into the
  // floor before the correction and is killed; a player merely standing dips 0.04 px and is not.
  World landing({0, 17}, {rect(-100, 0, 200, 16)}, {restingBomb(0, -0.2f)});
  landing.player().vel.y = -100.0f;
  landing.step();
  EXPECT_BITS(16.0f, landing.player().pos.y);
  EXPECT_EQ(landing.play.phase, PlayPhase::Dead);

  World standing = standingOnFloor();
  standing.bombs = {restingBomb(0, -0.2f)};
  standing.play.bombs = standing.bombs.data();
  standing.play.bomb_count = 1;
  standing.play.end = {16, 16};  // shares only an edge with the player's box
  standing.step();
  EXPECT_EQ(standing.play.phase, PlayPhase::Playing);
}

TEST_F(PhysicsTest, NanAndInfiniteCoordinatesNeitherCrashNorHang) {
  World w({kNan, 16},
          {rect(kNan, 0, 100, 16), rect(-kInf, kInf, kInf, kInf), rect(0, 0, kInf, 16),
           rect(0, kNan, 10, 10), rect(-100, 0, 200, 16)},
          {restingBomb(kInf, 0), restingBomb(kNan, kNan), restingBomb(-kInf, -kInf),
           restingBomb(10, 10)});
  w.play.end = {kNan, kInf};
  for (int i = 0; i < 600; ++i) {
    if (i % 2 == 0) {
      w.hold({Action::Right, Action::Jump});
    } else {
      w.hold({Action::Left});
    }
    w.step();
  }
  EXPECT_TRUE(std::isnan(w.player().pos.x));
  EXPECT_EQ(w.play.phase, PlayPhase::Playing) << "a NaN player touches nothing";

  // A finite player among the same platforms and an infinitely fast bomb.
  World f({0, 16}, w.platforms, {Bomb{{-50, 0}, {kInf, 0}, {0, 0}, false}});
  for (int i = 0; i < 600; ++i) f.step();
  EXPECT_FALSE(std::isnan(f.player().pos.y));
}

}  // namespace
}  // namespace tolvane
