/*
 * Builds lines in fixed stack buffers and writes them to stderr. LogLine gathers pieces up to 1024
 * bytes and the exit line passes a bare name; both end in writeLine, which adds the level word and
 * the newline. Text that does not fit is cut without notice.
 */
#include "core/log.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/decimal.h"

namespace tolvane {

namespace {

constexpr char kReset[] = "\x1b[0m";
constexpr char kBold[] = "\x1b[1m";
constexpr char kDim[] = "\x1b[2m";
constexpr char kRed[] = "\x1b[31m";
constexpr char kGreen[] = "\x1b[32m";

bool stderrTakesEscapes() {
  if (isatty(STDERR_FILENO) == 0) return false;
  const char* term = std::getenv("TERM");
  // A terminal with no TERM set still counts as taking escapes.
  return term == nullptr || std::strcmp(term, "dumb") != 0;
}

bool useColour() {
  // A static local is initialised once, so later changes to the environment or to stderr have no
  // effect.
  static const bool decided = colourWanted(std::getenv("NO_COLOR") != nullptr, stderrTakesEscapes(),
                                           std::getenv("CLICOLOR_FORCE") != nullptr);
  return decided;
}

void writeLine(LogLevel level, std::string_view message) {
  // Assembled first so that the line goes out in one write and never interleaves.
  char line[1200];
  size_t length = 0;
  auto put = [&](std::string_view piece) {
    size_t count = piece.size() < sizeof line - length ? piece.size() : sizeof line - length;
    std::memcpy(line + length, piece.data(), count);
    length += count;
  };
  const char* word = level == LogLevel::Info ? "info" : "error";
  if (useColour()) {
    put(level == LogLevel::Info ? kGreen : kRed);
    put(kBold);
    put(word);
    put(kReset);
    put(kDim);
    put(kBold);
    put(": ");
    put(kReset);
  } else {
    put(word);
    put(": ");
  }
  // One byte is held back so that a cut message still gets its newline. The longest prefix, a
  // coloured "error: ", takes 32 bytes and leaves 1167, enough for a full LogLine.
  put(message.substr(0, sizeof line - 1 - length));
  put("\n");
  flockfile(stderr);
  std::fwrite(line, 1, length, stderr);
  std::fflush(stderr);
  funlockfile(stderr);
}

}  // namespace

bool colourWanted(bool has_no_color, bool stderr_takes_escapes, bool has_clicolor_force) {
  // NO_COLOR wins even over CLICOLOR_FORCE.
  if (has_no_color) return false;
  return stderr_takes_escapes || has_clicolor_force;
}

LogLine& LogLine::add(std::string_view text) {
  size_t room = sizeof text_ - length_;
  size_t count = text.size() < room ? text.size() : room;
  std::memcpy(text_ + length_, text.data(), count);
  length_ += count;
  return *this;
}

LogLine& LogLine::add(uint64_t number) { return add(decimalDigits(number).text()); }

void LogLine::write(LogLevel level) { writeLine(level, std::string_view(text_, length_)); }

void writeExitLine(const char* error_name) { writeLine(LogLevel::Error, error_name); }

}  // namespace tolvane
