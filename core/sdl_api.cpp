#include "core/sdl_api.h"

namespace tolvane {

SdlApi sdl;

}  // namespace tolvane
