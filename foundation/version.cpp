/*
 * Returns the version the build defines; without it, compiling stops.
 */
#include "foundation/version.h"

#ifndef MORVATEN_VERSION
#error "the build names the version"
#endif

namespace mv {

const char* ProgramVersion() { return MORVATEN_VERSION; }

}  // namespace mv
