// The process start-up: hands the game its allocator and file access, and turns the game's
// result into the exit line and status.
#include <csignal>

#include "core/log.h"
#include "core/process.h"

namespace tolvane {

int processStart() {
  // A log line that cannot be written is dropped. On a pipe whose reader has gone the write would
  // raise SIGPIPE and end the process, so the signal is ignored and the write just fails; this
  // covers SDL's own error lines too, which go to standard error past our log code.
  std::signal(SIGPIPE, SIG_IGN);
  ProcessContext context = {processAllocator(), processIo()};
  Status result = main(context);
  if (result) return 0;
  writeExitLine(errorName(result.error()));
  return 1;
}

}  // namespace tolvane
