// The named errors that fail calls travel as. One table, so that adding an error is one line and
// its printed name can never drift from its enumerator.
#pragma once

#include <cstdint>

namespace tolvane {

#define TOLVANE_ERRORS(X)   \
  X(SdlError)               \
  X(OutOfMemory)            \
  X(FileNotFound)           \
  X(AccessDenied)           \
  X(NotDir)                 \
  X(BadPathName)            \
  X(NoDevice)               \
  X(FileBusy)               \
  X(NetworkNotFound)        \
  X(AntivirusInterference)  \
  X(Unexpected)             \
  X(ReadFailed)             \
  X(ParseZon)

enum class Error : uint8_t {
#define TOLVANE_ERROR_ENUMERATOR(name) name,
  TOLVANE_ERRORS(TOLVANE_ERROR_ENUMERATOR)
#undef TOLVANE_ERROR_ENUMERATOR
};

// The bare name, as in "error." + name in log lines and "error: " + name at exit.
const char* errorName(Error error);

}  // namespace tolvane
