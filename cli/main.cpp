// morvaten-cli: the core of Morvaten without windows.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/commands.h"
#include "foundation/version.h"

namespace mv::cli {

// The directory is computed once, on first call, from the /proc/self/exe link and kept in a
// static. If readlink fails, "./" is used.
const char* ProgramDir() {
    static std::string dir = [] {
        char buf[4096];
        // readlink does not add a terminator, so one byte is held back for the 0 written below.
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string("./");
        buf[n] = 0;
        std::string p(buf);
        // Cutting after the last '/' keeps the trailing slash; for example /opt/m/bin/morvaten-cli
        // gives /opt/m/bin/.
        return p.substr(0, p.rfind('/') + 1);
    }();
    return dir.c_str();
}

}  // namespace mv::cli

namespace {
void Usage(FILE* to) {
    std::fputs(
        "usage: morvaten-cli COMMAND [options]\n"
        "  decode [options] [FILE|-]   decode a text capture of a serial line\n"
        "  show LOG [options]          print a telegram log as text\n"
        "  export LOG OUT [options]    write a log as text, CSV, a new log or a pcapng\n"
        "                              capture for Wireshark (--target pcapng)\n"
        "  run [options]               run both channels online without windows\n"
        "  extcap [options]            capture a line for Wireshark (its extcap interface)\n"
        "  comtrade FILE.dsd [options] write a disturbance record as COMTRADE (.cfg and .dat)\n"
        "  test PLAN [options]         run a test plan against a relay (JUnit XML, HTML report)\n"
        "'morvaten-cli COMMAND --help' describes the options of a command;\n"
        "'morvaten-cli --version' names the version.\n",
        to);
}
}  // namespace

// Dispatch happens in this order: extcap detection, usage on no command, help, version, then the
// command table. Unknown input gives status 2.
int main(int argc, char** argv) {
    // A file that reaches its size limit is a failed write to report, not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    // Wireshark runs the entry point morvaten-extcap (a link to this program)
    // with the extcap options alone.
    const std::string self = argc > 0 ? argv[0] : "";
    // When npos comes back, rfind plus one is 0, so a bare name without a '/' is compared whole.
    // The extcap path receives the unshifted argv.
    if (self.substr(self.rfind('/') + 1) == "morvaten-extcap" ||
        (argc >= 2 && (std::strncmp(argv[1], "--extcap-", 9) == 0 || std::strcmp(argv[1], "--capture") == 0)))
        return mv::cli::CmdExtcap(argc, argv);
    // Running with no command prints usage to stderr and exits 2.
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        Usage(stdout);
        return 0;
    }
    if (cmd == "--version") {
        std::printf("morvaten-cli %s\n", mv::ProgramVersion());
        return 0;
    }
    struct { const char* name; int (*fn)(int, char**); } table[] = {
        {"decode", mv::cli::CmdDecode},
        {"show", mv::cli::CmdShow},
        {"export", mv::cli::CmdExport},
        {"run", mv::cli::CmdRun},
        {"extcap", mv::cli::CmdExtcap},
        {"comtrade", mv::cli::CmdComtrade},
        {"test", mv::cli::CmdTest},
    };
    for (auto& e : table)
        if (cmd == e.name) return e.fn(argc - 1, argv + 1);
    std::fprintf(stderr, "morvaten-cli: unknown command '%s'\n", cmd.c_str());
    // An unknown command is reported, followed by usage on stderr, with status 2.
    Usage(stderr);
    return 2;
}
