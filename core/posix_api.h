// The system calls under the process's file access that can fail for a while and then succeed,
// reached through one table. In the game the table holds the C library's own functions; tests
// swap single entries to make an open busy or a call interrupted.
#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace tolvane {

struct PosixApi {
  decltype(&::open) open = ::open;
  decltype(&::read) read = ::read;
};

extern PosixApi posix;

}  // namespace tolvane
