// The process start-up: hands the game its allocator and file access, and turns the game's
// result into the exit line and status.
#include "core/log.h"
#include "core/process.h"

namespace tolvane {

int processStart() {
  ProcessContext context = {processAllocator(), processIo()};
  Status result = main(context);
  if (result) return 0;
  writeExitLine(errorName(result.error()));
  return 1;
}

}  // namespace tolvane
