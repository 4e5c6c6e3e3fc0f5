// The process entry point: command-line arguments are ignored by design.
#include "core/process.h"

int main() { return tolvane::processStart(); }
