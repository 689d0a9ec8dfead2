#include <cstdio>

#include "cli/commands.h"

namespace mv::cli {

// Filled in by the subsystem that provides it.
int CmdDecode(int, char**) {
    std::fprintf(stderr, "morvaten-cli: 'decode' is not available in this build yet\n");
    return 2;
}

}  // namespace mv::cli
