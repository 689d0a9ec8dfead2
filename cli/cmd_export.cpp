#include <cstdio>

#include "cli/commands.h"

namespace mv::cli {

// Filled in by the subsystem that provides it.
int CmdExport(int, char**) {
    std::fprintf(stderr, "morvaten-cli: 'export' is not available in this build yet\n");
    return 2;
}

}  // namespace mv::cli
