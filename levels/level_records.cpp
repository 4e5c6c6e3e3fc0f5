// Placeholder until the level reader lands: every text is rejected.
#include "levels/level.h"

namespace tolvane {

Result<Level> parseLevel(Allocator, const char*, size_t) { return Error::ParseZon; }

}  // namespace tolvane
