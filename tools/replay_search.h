// The replay search: best-first over short runs of held keys, with the game's own Playing step
// as the simulator, so a found replay is exact to the bit. Visited states are coarsened into a
// hash set; that keeps the search finite and stops it from retrying what it has already seen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/game.h"
#include "core/keyboard.h"
#include "core/physics.h"
#include "tests/support/replay.h"

namespace tolvane::tools {

struct SearchSettings {
  float dt;
  // Every choice holds its keys this long, Jump only in its first frame; at least 2, so that
  // Jump is up again before the next choice and each Jump choice is a fresh press.
  uint32_t macro_frames = 4;
  float weight = 2.0f;  // of the distance estimate against the frames already spent
  // Extra cost, in frames, of a jump and of a change of keys: among equal replays the search
  // prefers the one with fewer presses, which reads better and plays more like a person.
  float jump_cost = 6.0f;
  float change_cost = 2.0f;
  // Bomb positions are told apart to this many pixels (and speeds to eight times as many px/s):
  // finer finds timings that coarser merges away, coarser gets further on the same budget.
  float bomb_cell = 2.0f;
  // The distance estimate: through the open space, or in a straight line.
  bool straight = false;
  uint64_t max_nodes = 6'000'000;
  uint32_t max_frames = 60 * 180;
};

struct SearchResult {
  bool found = false;
  std::vector<testing::ReplayRun> runs;  // the Playing frames, the goal reached in the last one
  uint64_t nodes = 0;
  Vec2 closest = {0.0f, 0.0f};  // where the search came nearest to the goal: for level design
};

namespace detail {

struct Choice {
  bool left;
  bool right;
  bool jump;
};

// Running both ways at once adds nothing, so it is left out.
constexpr Choice kChoices[] = {
    {false, true, false}, {false, true, true},  {false, false, false},
    {false, false, true}, {true, false, false}, {true, false, true},
};
constexpr int kChoiceCount = sizeof kChoices / sizeof kChoices[0];

struct Node {
  Player player;
  uint32_t parent;
  uint32_t frames;
  float cost;  // frames plus the extra costs of the presses and changes on the way
  uint8_t choice;
};

struct Open {
  float priority;
  uint32_t node;
  bool operator<(const Open& other) const { return priority > other.priority; }
};

inline uint64_t mix(uint64_t hash, int64_t value) {
  hash ^= static_cast<uint64_t>(value) + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
  return hash * 0xff51afd7ed558ccdull;
}

inline int64_t cell(float value, float size) {
  return std::isfinite(value) ? static_cast<int64_t>(std::floor(value / size)) : INT64_MAX;
}

// Two states with the same key are taken to play the same from here on. The player is kept to
// the pixel; bombs coarser, since their exact spot matters only once they are near.
inline uint64_t stateKey(const Player& player, const Bomb* bombs, uint64_t bomb_count,
                         float bomb_cell) {
  uint64_t hash = 1469598103934665603ull;
  hash = mix(hash, cell(player.pos.x, 1.0f));
  hash = mix(hash, cell(player.pos.y, 1.0f));
  hash = mix(hash, cell(player.vel.x, 4.0f));
  hash = mix(hash, cell(player.vel.y, 8.0f));
  hash = mix(hash, player.on_ground ? 1 : 0);
  for (uint64_t i = 0; i < bomb_count; ++i) {
    const Bomb& bomb = bombs[i];
    hash = mix(hash, bomb.homing ? 1 : 0);
    hash = mix(hash, cell(bomb.pos.x, bomb_cell));
    hash = mix(hash, cell(bomb.pos.y, bomb_cell));
    hash = mix(hash, cell(bomb.vel.x, bomb_cell * 8.0f));
    hash = mix(hash, cell(bomb.vel.y, bomb_cell * 8.0f));
  }
  return hash;
}

enum class Outcome { Going, Goal, Lost };

// Distances to the goal through the open space where the player's box fits, on a grid of 4 px,
// ignoring gravity: a straight line would pull the search under a ledge whose way up lies
// elsewhere. Climbing costs twice as much as running or falling, since it needs jumps.
class DistanceField {
 public:
  static constexpr float kCell = 4.0f;

  explicit DistanceField(const PlayState& play) {
    float min_x = play.end.x, max_x = play.end.x, min_y = play.end.y, max_y = play.end.y;
    for (uint64_t i = 0; i < play.platform_count; ++i) {
      const Rect& p = play.platforms[i];
      min_x = std::fmin(min_x, p.pos.x);
      max_x = std::fmax(max_x, p.pos.x + p.size.x);
      min_y = std::fmin(min_y, p.pos.y - p.size.y);
      max_y = std::fmax(max_y, p.pos.y);
    }
    origin_ = {min_x - 64.0f, min_y - 64.0f};
    width_ = static_cast<int>((max_x - origin_.x + 64.0f) / kCell) + 1;
    height_ = static_cast<int>((max_y - origin_.y + 128.0f) / kCell) + 1;
    distance_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), kFar);
    std::vector<bool> open(distance_.size());
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        Rect box = {
            {origin_.x + static_cast<float>(x) * kCell, origin_.y + static_cast<float>(y) * kCell},
            {16.0f, 16.0f}};
        bool fits = true;
        for (uint64_t i = 0; i < play.platform_count && fits; ++i) {
          fits = !overlaps(play.platforms[i], box);
        }
        open[index(x, y)] = fits;
      }
    }
    using Entry = std::pair<float, size_t>;
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    int gx = 0, gy = 0;
    cellOf(play.end, gx, gy);
    distance_[index(gx, gy)] = 0.0f;
    queue.push({0.0f, index(gx, gy)});
    while (!queue.empty()) {
      auto [d, at] = queue.top();
      queue.pop();
      if (d > distance_[at]) continue;
      const int x = static_cast<int>(at % static_cast<size_t>(width_));
      const int y = static_cast<int>(at / static_cast<size_t>(width_));
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width_ || ny >= height_) continue;
          if (!open[index(nx, ny)]) continue;
          // Searching from the goal back, a step down here is a climb for the player.
          float step = (dx != 0 && dy != 0) ? 1.41421356f : 1.0f;
          if (dy < 0) step *= 2.0f;
          const float next = d + step * kCell;
          if (next < distance_[index(nx, ny)]) {
            distance_[index(nx, ny)] = next;
            queue.push({next, index(nx, ny)});
          }
        }
      }
    }
  }

  // In pixels; far for a spot outside the grid or cut off from the goal.
  float at(Vec2 pos) const {
    int x = 0, y = 0;
    if (!cellOf(pos, x, y)) return kFar;
    return distance_[index(x, y)];
  }

 private:
  static constexpr float kFar = 1e9f;

  size_t index(int x, int y) const {
    return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
  }
  bool cellOf(Vec2 pos, int& x, int& y) const {
    const float fx = std::floor((pos.x - origin_.x) / kCell);
    const float fy = std::floor((pos.y - origin_.y) / kCell);
    if (!(fx >= 0.0f && fy >= 0.0f && fx < static_cast<float>(width_) &&
          fy < static_cast<float>(height_))) {
      return false;
    }
    x = static_cast<int>(fx);
    y = static_cast<int>(fy);
    return true;
  }

  Vec2 origin_;
  int width_;
  int height_;
  std::vector<float> distance_;
};

}  // namespace detail

// Searches from `start` (a Playing phase as the Starting phase leaves it) for key runs that
// reach the goal. The previous frame's Jump is taken to be up.
inline SearchResult searchReplay(const PlayState& start, const SearchSettings& settings) {
  using namespace detail;
  const uint64_t bomb_count = start.bomb_count;

  // Below every platform nothing can stop a fall any more.
  float floor_y = start.player.pos.y;
  for (uint64_t i = 0; i < start.platform_count; ++i) {
    const Rect& p = start.platforms[i];
    floor_y = std::fmin(floor_y, p.pos.y - p.size.y);
  }
  floor_y -= 32.0f;
  const DistanceField field(start);
  // Frames per pixel at full running speed.
  const float frames_per_px = 1.0f / (80.0f / 0.75f * settings.dt);

  std::vector<Node> nodes;
  std::vector<Bomb> bombs;  // node i's bombs are bombs[i * bomb_count ...]
  std::priority_queue<Open> open;
  std::unordered_set<uint64_t> seen;

  const float goal_x = start.end.x + 8.0f;
  const float goal_y = start.end.y - 8.0f;
  auto estimate = [&](const Player& player) {
    if (!settings.straight) return field.at(player.pos) * frames_per_px;
    const float dx = player.pos.x + 8.0f - goal_x;
    const float dy = player.pos.y - 8.0f - goal_y;
    return std::sqrt(dx * dx + dy * dy) * frames_per_px;
  };

  nodes.push_back(Node{start.player, UINT32_MAX, 0, 0.0f, 2});  // no keys down before the start
  bombs.insert(bombs.end(), start.bombs, start.bombs + bomb_count);
  seen.insert(stateKey(start.player, start.bombs, bomb_count, settings.bomb_cell));
  open.push(Open{settings.weight * estimate(start.player), 0});

  // The step writes into this copy; only the player and the bombs differ from node to node.
  // The index is never the last level's, so reaching the goal only sets the phase.
  PlayState play = start;
  play.index = 0;
  std::vector<Bomb> scratch(bomb_count);
  play.bombs = scratch.data();

  SearchResult result;
  float closest = estimate(start.player);
  result.closest = start.player.pos;
  while (!open.empty() && nodes.size() < settings.max_nodes) {
    const uint32_t from = open.top().node;
    open.pop();
    if (nodes[from].frames + settings.macro_frames > settings.max_frames) continue;
    for (int c = 0; c < kChoiceCount; ++c) {
      const Choice choice = kChoices[c];
      play.player = nodes[from].player;
      play.phase = PlayPhase::Playing;
      std::copy_n(bombs.begin() + static_cast<ptrdiff_t>(from * bomb_count), bomb_count,
                  scratch.begin());
      Outcome outcome = Outcome::Going;
      uint32_t played = 0;
      for (uint32_t f = 0; f < settings.macro_frames && outcome == Outcome::Going; ++f) {
        testing::ReplayRun keys = {1, choice.left, choice.right, choice.jump && f == 0};
        if (f == 0) testing::sampleReplayKeys({1, false, false, false});
        testing::sampleReplayKeys(keys);
        updatePlaying(play, settings.dt);
        ++played;
        if (play.phase == PlayPhase::Complete) {
          outcome = Outcome::Goal;
        } else if (play.phase == PlayPhase::Dead || !(play.player.pos.y > floor_y)) {
          outcome = Outcome::Lost;
        }
      }
      if (outcome == Outcome::Lost) continue;
      const uint64_t key = stateKey(play.player, scratch.data(), bomb_count, settings.bomb_cell);
      if (outcome == Outcome::Going && !seen.insert(key).second) continue;
      const auto index = static_cast<uint32_t>(nodes.size());
      const Choice before = kChoices[nodes[from].choice];
      float cost = nodes[from].cost + static_cast<float>(played);
      if (choice.jump) cost += settings.jump_cost;
      if (choice.left != before.left || choice.right != before.right) cost += settings.change_cost;
      nodes.push_back(
          Node{play.player, from, nodes[from].frames + played, cost, static_cast<uint8_t>(c)});
      bombs.insert(bombs.end(), scratch.begin(), scratch.end());
      if (outcome == Outcome::Goal) {
        std::vector<uint32_t> path;
        for (uint32_t n = index; n != 0; n = nodes[n].parent) path.push_back(n);
        testing::Replay replay;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
          const Node& node = nodes[*it];
          const Choice taken = kChoices[node.choice];
          uint32_t length = node.frames - nodes[node.parent].frames;
          testing::appendRun(replay, {1, taken.left, taken.right, taken.jump});
          if (length > 1) testing::appendRun(replay, {length - 1, taken.left, taken.right, false});
        }
        result.found = true;
        result.runs = std::move(replay.runs);
        result.nodes = nodes.size();
        return result;
      }
      const float remaining = estimate(play.player);
      if (remaining < closest) {
        closest = remaining;
        result.closest = play.player.pos;
      }
      const float priority = nodes.back().cost + settings.weight * remaining;
      open.push(Open{priority, index});
    }
  }
  result.nodes = nodes.size();
  return result;
}

}  // namespace tolvane::tools
