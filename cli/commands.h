// Sub-commands of morvaten-cli. Each returns the process exit status:
// 0 success, 1 a resource (port, file, the log of a run) failed, 2 bad input or
// options (also a damaged log that show/export could read only in part: what
// could be read is written, and what was skipped is said).
#pragma once

namespace mv::cli {

int CmdDecode(int argc, char** argv);
int CmdShow(int argc, char** argv);
int CmdExport(int argc, char** argv);
int CmdRun(int argc, char** argv);
// Wireshark's capture interface (extcap); also reached through the entry point morvaten-extcap.
int CmdExtcap(int argc, char** argv);
int CmdComtrade(int argc, char** argv);
int CmdTest(int argc, char** argv);

// Directory of the running executable, with a trailing '/'.
const char* ProgramDir();

}  // namespace mv::cli
