// morvaten-cli run as a user runs it: a polling session on the virtual pair
// for a few seconds, then the log it left behind, read back.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/hex.h"
#include "common/logread.h"
#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "log/logstore.h"

namespace mvtest {
namespace {

struct CliRun {
    std::string dir = MakeTempDir("cli-run");
    std::string data = dir + "/data";
    std::string out = dir + "/out.txt", err = dir + "/err.txt";
    CliRun() {
        for (const char* d : {"/data", "/cfg", "/xdg", "/rt"}) mkdir((dir + d).c_str(), 0700);
    }
    // Runs the command with its own configuration, data and lock folders.
    int Run(const std::string& args) {
        const std::string cmd = "XDG_CONFIG_HOME=" + dir + "/cfg XDG_DATA_HOME=" + dir + "/xdg XDG_RUNTIME_DIR=" + dir +
                                "/rt " + RuntimeDir() + "/morvaten-cli run " + args + " >" + out + " 2>" + err;
        const int rc = std::system(cmd.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    static std::string Read(const std::string& f) {
        std::ifstream in(f);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST(EngineRun, VirtualPairSessionIsLoggedAndReloads) {
    CliRun r;
    const int rc = r.Run("--data " + r.data +
                         " --ch1 port=63,function=primary,addresses=1,2 --ch2 port=64,function=secondary,addresses=1,2"
                         " --seconds 2 --format 3");
    ASSERT_EQ(rc, 0) << CliRun::Read(r.err);
    // The online display's lines went to stdout.
    const std::string shown = CliRun::Read(r.out);
    EXPECT_NE(shown.find("Morvaten"), std::string::npos);

    std::string logFile;
    for (auto& e : std::filesystem::directory_iterator(r.data))
        if (e.path().extension() == ".lg3") logFile = e.path().string();
    ASSERT_FALSE(logFile.empty());

    int openResult = -1;
    const std::vector<mv::T_Telegramm> entries = ReadLogFile(logFile, openResult);
    EXPECT_EQ(openResult, 0) << "the log was finalised";
    ASSERT_GT(entries.size(), 10u);
    int resets = 0, idents = 0, polls = 0, opened = 0, closed = 0;
    for (const mv::T_Telegramm& t : entries) {
        const std::string b = ToHex(t.b, size_t(std::max<int>(t.lg, 0)));
        if (t.ek == mv::ek::kS1 && (b == "10 47 01 48 16" || b == "10 47 02 49 16")) ++resets;
        if (t.ek == mv::ek::kS2 && t.ta == mv::ta::kVariable && t.typ == 5) ++idents;
        if (t.ek == mv::ek::kS1 && t.lg == 5 && (t.b[1] & 0x0F) >= 10) ++polls;
        if (t.ta == mv::ta::kEvent && t.stat == mv::ev::kOpened) ++opened;
        if (t.ta == mv::ta::kEvent && t.stat == mv::ev::kClosed) ++closed;
    }
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(idents, 2);
    EXPECT_GE(polls, 4);
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(closed, 2);
}

TEST(EngineRun, BadOptionsAndPortsGiveTheirExitStatus) {
    struct Case { const char* args; int status; const char* says; };
    const Case cases[] = {
        {"--ch1 port=63,function=boss", 2, "function"},
        {"--ch1 port=99", 2, "port"},
        {"--ch1 'port=63,addresses=1 2 300'", 2, "300"},
        {"--ch2 speed=9600", 2, "speed"},
        {"--format 9", 2, "--format"},
        {"--seconds", 2, "--seconds"},
        {"--start X3", 2, "--start"},
        {"--what", 2, "--what"},
        {"--ch1 port=/dev/morvaten-no-such-device,function=primary --seconds 3 --quiet", 1, "morvaten-no-such-device"},
        // The failure says why in the program's words, not only the system's.
        {"--ch1 port=/dev/ttyUSB-morvaten-missing,function=monitor --seconds 3 --quiet", 1,
         "The port /dev/ttyUSB-morvaten-missing does not exist. Is the adapter plugged in?"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args);
        CliRun r;
        EXPECT_EQ(r.Run(std::string("--data ") + r.data + " " + k.args), k.status);
        EXPECT_NE(CliRun::Read(r.err).find(k.says), std::string::npos) << CliRun::Read(r.err);
    }
}

}  // namespace
}  // namespace mvtest
