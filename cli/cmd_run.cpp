#include <cstdio>

#include "cli/commands.h"

namespace mv::cli {

// Filled in by the subsystem that provides it.
int CmdRun(int, char**) {
    std::fprintf(stderr, "morvaten-cli: 'run' is not available in this build yet\n");
    return 2;
}

}  // namespace mv::cli
