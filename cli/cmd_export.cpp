/*
 * Runs the log output shared with 'show' in export mode.
 */
#include "cli/commands.h"

namespace mv::cli {

int RunLogOutput(int argc, char** argv, bool exportMode);   // cmd_show.cpp

int CmdExport(int argc, char** argv) { return RunLogOutput(argc, argv, true); }

}  // namespace mv::cli
