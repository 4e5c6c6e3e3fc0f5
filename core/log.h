// The game's own lines on standard error: "info: message" for log lines and "error: Name" for the
// exit line, with the leading word coloured and bold and the ": " dim and bold on a colour
// terminal. The colour mode is decided once, at the first write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolvane {

enum class LogLevel : uint8_t { Info, Error };

// One line assembled from pieces on the stack and written whole under stderr's lock. A line
// that cannot be written is dropped.
class LogLine {
 public:
  LogLine& add(std::string_view text);
  LogLine& add(uint64_t number);
  void write(LogLevel level);

 private:
  char text_[1024];
  size_t length_ = 0;
};

// "error: " and the name, for the process's exit.
void writeExitLine(const char* error_name);

// Whether escapes are used, decided from NO_COLOR, whether stderr is a terminal that takes
// escapes, and CLICOLOR_FORCE. Exposed for tests.
bool colourWanted(bool has_no_color, bool stderr_takes_escapes, bool has_clicolor_force);

}  // namespace tolvane
