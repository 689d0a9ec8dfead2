// Outside programs the tests run (Wireshark's tshark, socat), installed by the
// project's scripts when they are missing.
#pragma once

#include <string>

#include "common/hex.h"

namespace mvtest {

// The program's path; empty with the reason in `why` when it is not there
// and `install` (a command line) could not bring it.
inline std::string ToolPath(const std::string& name, const std::string& install, std::string& why) {
    auto found = RunProgram("command -v " + name);
    if (found.status != 0) {
        const auto inst = RunProgram(install + " 2>&1");
        found = RunProgram("command -v " + name);
        if (found.status != 0) {
            why = name + " is not installed and could not be installed (" + install + "): " + inst.out;
            return {};
        }
    }
    return found.out.substr(0, found.out.find('\n'));
}

inline std::string Tshark(std::string& why) {
    return ToolPath("tshark", std::string(MORVATEN_SOURCE_DIR) + "/scripts/install-tshark", why);
}

inline std::string Socat(std::string& why) {
    return ToolPath("socat", std::string(MORVATEN_SOURCE_DIR) + "/scripts/deps.sh", why);
}

}  // namespace mvtest
