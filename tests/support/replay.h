// Recorded key samples that play a level without a person: runs of frames in which the same
// Left, Right and Jump keys are down, one run per line ("12 RJ"). Header-only, so that the
// replay search tool and the playthrough tests read and write exactly one format.
#pragma once

#include <charconv>
#include <cstdint>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/keyboard.h"

namespace tolvane::testing {

struct ReplayRun {
  uint32_t frames;
  bool left;
  bool right;
  bool jump;
};

struct Replay {
  std::vector<ReplayRun> runs;

  uint64_t frameCount() const {
    uint64_t total = 0;
    for (const ReplayRun& run : runs) total += run.frames;
    return total;
  }
};

// keys <- '-' | [LRJ]+, each letter at most once
inline bool parseReplayKeys(std::string_view text, ReplayRun& run) {
  if (text == "-") return true;
  if (text.empty()) return false;
  for (char c : text) {
    bool* key = c == 'L' ? &run.left : c == 'R' ? &run.right : c == 'J' ? &run.jump : nullptr;
    if (key == nullptr || *key) return false;
    *key = true;
  }
  return true;
}

// replay <- line*; line <- (frames ' '+ keys)? ('#' comment)?; frames a decimal number above 0.
// Gives no replay for a malformed line and names that line (from 1) in `bad_line`.
inline std::optional<Replay> parseReplay(std::string_view text, size_t* bad_line = nullptr) {
  Replay replay;
  size_t line_number = 0;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++line_number;
    line = line.substr(0, line.find('#'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    if (line.empty()) continue;

    ReplayRun run = {0, false, false, false};
    auto [rest, status] = std::from_chars(line.data(), line.data() + line.size(), run.frames);
    size_t digits = static_cast<size_t>(rest - line.data());
    std::string_view keys = line.substr(digits);
    size_t spaces = keys.find_first_not_of(' ');
    bool ok = status == std::errc() && run.frames > 0 && spaces != 0 &&
              spaces != std::string_view::npos && parseReplayKeys(keys.substr(spaces), run);
    if (!ok) {
      if (bad_line != nullptr) *bad_line = line_number;
      return std::nullopt;
    }
    replay.runs.push_back(run);
  }
  return replay;
}

inline std::string replayKeysText(const ReplayRun& run) {
  std::string keys;
  if (run.left) keys += 'L';
  if (run.right) keys += 'R';
  if (run.jump) keys += 'J';
  return keys.empty() ? "-" : keys;
}

// `header` is written first, each of its lines as a comment.
inline std::string formatReplay(const Replay& replay, std::string_view header) {
  std::string out;
  while (!header.empty()) {
    size_t end = header.find('\n');
    out += "# ";
    out += header.substr(0, end);
    out += '\n';
    header = end == std::string_view::npos ? std::string_view() : header.substr(end + 1);
  }
  for (const ReplayRun& run : replay.runs) {
    out += std::to_string(run.frames);
    out += ' ';
    out += replayKeysText(run);
    out += '\n';
  }
  return out;
}

// Appends a run, merging it into the last one when the keys are the same.
inline void appendRun(Replay& replay, ReplayRun run) {
  if (!replay.runs.empty()) {
    ReplayRun& last = replay.runs.back();
    // Same keys, same samples: a Jump held across the seam is one press either way.
    if (last.left == run.left && last.right == run.right && last.jump == run.jump) {
      last.frames += run.frames;
      return;
    }
  }
  replay.runs.push_back(run);
}

inline std::optional<Replay> readReplayFile(const std::string& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error != nullptr) *error = "cannot open " + path;
    return std::nullopt;
  }
  std::stringstream content;
  content << in.rdbuf();
  size_t bad_line = 0;
  std::optional<Replay> replay = parseReplay(content.str(), &bad_line);
  if (!replay && error != nullptr) *error = path + ":" + std::to_string(bad_line) + ": bad run";
  return replay;
}

// Feeds the keyboard sample one frame of a run: exactly its keys are down.
inline void sampleReplayKeys(const ReplayRun& run) {
  bool keys[512] = {};
  auto press = [&keys](Action action) {
    keys[inputMap.bindings[static_cast<int>(action)].scancode] = true;
  };
  if (run.left) press(Action::Left);
  if (run.right) press(Action::Right);
  if (run.jump) press(Action::Jump);
  sampleKeyStates(keys);
}

// Calls `step` once per frame after that frame's keys have been sampled; stops early when
// `step` gives false. Gives the number of frames played.
template <typename Step>
uint64_t playReplay(const Replay& replay, Step step) {
  uint64_t played = 0;
  for (const ReplayRun& run : replay.runs) {
    for (uint32_t i = 0; i < run.frames; ++i) {
      sampleReplayKeys(run);
      ++played;
      if (!step()) return played;
    }
  }
  return played;
}

}  // namespace tolvane::testing
