#include "core/posix_api.h"

namespace tolvane {

PosixApi posix;

}  // namespace tolvane
