/*
 * Expands the error table into one case per enumerator; values outside it give "Unexpected".
 */
#include "core/error.h"

namespace tolvane {

const char* errorName(Error error) {
  switch (error) {
#define TOLVANE_ERROR_NAME(name) \
  case Error::name:              \
    return #name;
    TOLVANE_ERRORS(TOLVANE_ERROR_NAME)
#undef TOLVANE_ERROR_NAME
  }
  return "Unexpected";
}

}  // namespace tolvane
