// morvaten-cli: the core of Morvaten without windows.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/commands.h"

namespace mv::cli {

const char* ProgramDir() {
    static std::string dir = [] {
        char buf[4096];
        ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
        if (n <= 0) return std::string("./");
        buf[n] = 0;
        std::string p(buf);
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
        "'morvaten-cli COMMAND --help' describes the options of a command.\n",
        to);
}
}  // namespace

int main(int argc, char** argv) {
    // A file that reaches its size limit is a failed write to report, not the end of the program.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc < 2) {
        Usage(stderr);
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        Usage(stdout);
        return 0;
    }
    struct { const char* name; int (*fn)(int, char**); } table[] = {
        {"decode", mv::cli::CmdDecode},
        {"show", mv::cli::CmdShow},
        {"export", mv::cli::CmdExport},
        {"run", mv::cli::CmdRun},
    };
    for (auto& e : table)
        if (cmd == e.name) return e.fn(argc - 1, argv + 1);
    std::fprintf(stderr, "morvaten-cli: unknown command '%s'\n", cmd.c_str());
    Usage(stderr);
    return 2;
}
