/*
 * Both operations refuse every request and leave the block untouched.
 */
#include "core/allocator.h"

namespace tolvane {

bool noResize(void*, void*, size_t, Alignment, size_t) { return false; }

void* noRemap(void*, void*, size_t, Alignment, size_t) { return nullptr; }

}  // namespace tolvane
