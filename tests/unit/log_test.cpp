// The game's own stderr lines, byte for byte. The colour mode is decided once per process, so
// each case runs this test program again as a child whose stderr is a pipe, a pseudo-terminal
// or closed, with a chosen environment; the child writes two sample lines before any test runs
// and leaves.
#include "core/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace tolvane {
namespace {

constexpr const char* kChildVariable = "TOLVANE_LOG_LINE_CHILD";

// In the child: the two sample lines, then out, before the test runner starts.
[[maybe_unused]] const bool kIsChild = [] {
  if (std::getenv(kChildVariable) == nullptr) return false;
  LogLine().add("level ").add(uint64_t{3}).add(" could not be loaded").write(LogLevel::Info);
  writeExitLine("SdlError");
  std::fflush(stderr);
  _exit(0);
}();

enum class Sink { Pipe, Terminal, Closed };

struct Child {
  std::string output;
  int status = -1;
};

// Runs this program as the child with stderr on `sink` and the given variables added to the
// environment (NO_COLOR, CLICOLOR_FORCE and TERM are otherwise removed).
Child runChild(Sink sink, const std::vector<std::string>& variables) {
  std::vector<std::string> env_text;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string e = *entry;
    bool ours = false;
    for (const char* name : {"NO_COLOR=", "CLICOLOR_FORCE=", "TERM=", "TOLVANE_LOG_LINE_CHILD="}) {
      ours = ours || e.rfind(name, 0) == 0;
    }
    if (!ours) env_text.push_back(e);
  }
  for (const std::string& v : variables) env_text.push_back(v);
  env_text.push_back(std::string(kChildVariable) + "=1");
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  char self[] = "/proc/self/exe";
  char no_tests[] = "--gtest_filter=-*";  // should the child ever reach the runner
  char* argv[] = {self, no_tests, nullptr};

  int read_fd = -1;
  int write_fd = -1;
  if (sink == Sink::Pipe) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    read_fd = fds[0];
    write_fd = fds[1];
  } else if (sink == Sink::Terminal) {
    read_fd = posix_openpt(O_RDWR | O_NOCTTY);
    if (read_fd < 0 || grantpt(read_fd) != 0 || unlockpt(read_fd) != 0) return {};
    write_fd = open(ptsname(read_fd), O_RDWR | O_NOCTTY);
    if (write_fd < 0) return {};
    // Raw, so that the terminal hands the bytes over unchanged (no "\n" to "\r\n").
    termios mode;
    tcgetattr(write_fd, &mode);
    cfmakeraw(&mode);
    tcsetattr(write_fd, TCSANOW, &mode);
  }
  int null_fd = open("/dev/null", O_WRONLY);

  pid_t pid = fork();
  if (pid == 0) {
    dup2(null_fd, STDOUT_FILENO);
    if (sink == Sink::Closed) {
      close(STDERR_FILENO);
    } else {
      dup2(write_fd, STDERR_FILENO);
    }
    execve(self, argv, envp.data());
    _exit(127);
  }
  close(null_fd);
  if (write_fd >= 0) close(write_fd);
  Child child;
  if (read_fd >= 0) {
    char chunk[512];
    for (;;) {
      ssize_t count = read(read_fd, chunk, sizeof chunk);
      if (count > 0) {
        child.output.append(chunk, static_cast<size_t>(count));
      } else if (count < 0 && errno == EINTR) {
        continue;
      } else {
        break;  // end of the pipe, or EIO once the terminal's last writer is gone
      }
    }
    close(read_fd);
  }
  waitpid(pid, &child.status, 0);
  return child;
}

const std::string kPlain = "info: level 3 could not be loaded\nerror: SdlError\n";
const std::string kColour =
    "\x1b[32m\x1b[1minfo\x1b[0m\x1b[2m\x1b[1m: \x1b[0mlevel 3 could not be loaded\n"
    "\x1b[31m\x1b[1merror\x1b[0m\x1b[2m\x1b[1m: \x1b[0mSdlError\n";

TEST(LogLines, ColouringByteForByte) {
  struct Case {
    const char* name;
    Sink sink;
    std::vector<std::string> variables;
    const std::string* expected;
  };
  const Case kCases[] = {
      {"pipe", Sink::Pipe, {}, &kPlain},
      {"pipe with CLICOLOR_FORCE", Sink::Pipe, {"CLICOLOR_FORCE=1"}, &kColour},
      {"pipe with an empty CLICOLOR_FORCE", Sink::Pipe, {"CLICOLOR_FORCE="}, &kColour},
      {"NO_COLOR beats CLICOLOR_FORCE", Sink::Pipe, {"NO_COLOR=1", "CLICOLOR_FORCE=1"}, &kPlain},
      {"terminal", Sink::Terminal, {"TERM=xterm-256color"}, &kColour},
      {"terminal with NO_COLOR", Sink::Terminal, {"TERM=xterm-256color", "NO_COLOR=1"}, &kPlain},
      {"terminal with an empty NO_COLOR", Sink::Terminal, {"TERM=xterm", "NO_COLOR="}, &kPlain},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Child child = runChild(c.sink, c.variables);
    ASSERT_TRUE(WIFEXITED(child.status));
    EXPECT_EQ(WEXITSTATUS(child.status), 0);
    EXPECT_EQ(child.output, *c.expected);
  }
}

// A line that cannot be written is dropped and has no other effect.
TEST(LogLines, ClosedStderrIsHarmless) {
  Child child = runChild(Sink::Closed, {"CLICOLOR_FORCE=1"});
  ASSERT_TRUE(WIFEXITED(child.status));
  EXPECT_EQ(WEXITSTATUS(child.status), 0);
}

TEST(LogLines, ColourWanted) {
  struct Case {
    bool no_color;
    bool terminal;
    bool clicolor_force;
    bool colour;
  };
  const Case kCases[] = {
      {false, false, false, false}, {false, false, true, true},  {false, true, false, true},
      {false, true, true, true},    {true, false, false, false}, {true, false, true, false},
      {true, true, false, false},   {true, true, true, false},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(colourWanted(c.no_color, c.terminal, c.clicolor_force), c.colour)
        << c.no_color << c.terminal << c.clicolor_force;
  }
}

}  // namespace
}  // namespace tolvane
