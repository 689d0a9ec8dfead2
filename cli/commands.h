// Sub-commands of morvaten-cli. Each returns the process exit status:
// 0 success, 1 a resource (port, file) failed, 2 bad input or options.
#pragma once

namespace mv::cli {

int CmdDecode(int argc, char** argv);
int CmdShow(int argc, char** argv);
int CmdExport(int argc, char** argv);
int CmdRun(int argc, char** argv);

// Directory of the running executable, with a trailing '/'.
const char* ProgramDir();

}  // namespace mv::cli
