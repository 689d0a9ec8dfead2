// morvaten-cli run as a user runs it: a polling session on the virtual pair
// for a few seconds, then the log it left behind, read back.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

#include "engine/clirun.h"

namespace mvtest {
namespace {

TEST(EngineRun, VirtualPairSessionIsLoggedAndReloads) {
    CliRun r;
    // The new data directory gets the shipped set-up, whose 100 ms send delay
    // slows each exchange: four seconds hold the same session.
    const int rc = r.Run("--data " + r.data +
                         " --ch1 port=63,function=primary,addresses=1,2 --ch2 port=64,function=secondary,addresses=1,2"
                         " --seconds 4 --format 3");
    ASSERT_EQ(rc, 0) << CliRun::Read(r.err);
    // The online display's lines went to stdout.
    const std::string shown = CliRun::Read(r.out);
    EXPECT_NE(shown.find("Morvaten"), std::string::npos);

    const SessionCounts n = ReadSession(r.data);
    ExpectFullSession(n);
    // The closing counters are those of the log it left.
    std::string counters = "counters:";
    const char* const source[] = {"E1", "S1", "E2", "S2"};
    for (int s = 0; s < 4; ++s)
        counters += std::string(" ") + source[s] + " " + std::to_string(n.frames[s]) + " (" +
                    std::to_string(n.faulty[s]) + " faulty)" + (s < 3 ? "," : "\n");
    EXPECT_NE(shown.find(counters), std::string::npos) << counters << "\n" << shown.substr(std::min(shown.rfind("counters:"), shown.size()));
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
        {"--ch1 port=tcp://relay-gw", 2, "tcp://relay-gw"},
        {"--ch1 port=rfc2217://relay-gw:99999", 2, "rfc2217://relay-gw:99999"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args);
        CliRun r;
        EXPECT_EQ(r.Run(std::string("--data ") + r.data + " " + k.args), k.status);
        EXPECT_NE(CliRun::Read(r.err).find(k.says), std::string::npos) << CliRun::Read(r.err);
    }
}

const char* const kPair = " --ch1 port=63,function=primary,addresses=1 --ch2 port=64,function=secondary,addresses=1";

TEST(EngineRun, RunWhoseLogCannotBeWrittenEndsWithStatus1) {
    struct Case { const char* what; bool dirInPlace; const char* before; };
    const Case cases[] = {
        {"a directory where the log goes", true, ""},
        {"a full disk (file size limit)", false, "ulimit -f 8; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CliRun r;
        // The user's own directory: nothing to copy into it before the log.
        r.MakeData();
        if (c.dirInPlace) mkdir((r.data + "/MorvatenLog.lg3").c_str(), 0700);
        EXPECT_EQ(r.Run("--data " + r.data + kPair + " --seconds 2 --quiet", c.before), 1) << CliRun::Read(r.err);
        EXPECT_NE(CliRun::Read(r.err).find("MorvatenLog.lg3"), std::string::npos) << CliRun::Read(r.err);
    }
}

// The only port of the run dies while online (the peer of a pseudo-terminal
// goes away, as a USB adapter that is pulled): the run ends with status 1.
TEST(EngineRun, RunEndsWithStatus1WhenEveryPortItAskedForDies) {
    CliRun r;
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(m, 0);
    ASSERT_EQ(::grantpt(m), 0);
    ASSERT_EQ(::unlockpt(m), 0);
    const std::string slave = ::ptsname(m);
    const std::string cmd =
        r.Command("--data " + r.data + " --ch1 port=" + slave + ",function=primary,addresses=1 --ch2 port=0 --seconds 20 --quiet");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(m);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The primary's first request shows the port is open; then its peer goes.
    pollfd pf{m, POLLIN, 0};
    EXPECT_EQ(::poll(&pf, 1, 8000), 1) << "nothing sent on the pseudo-terminal";
    ::close(m);
    const auto t0 = std::chrono::steady_clock::now();
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10))
        ::usleep(50000);
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "the run went on without its port";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1) << CliRun::Read(r.err);
    EXPECT_EQ(Count(CliRun::Read(r.err), "stopped working while online and was closed"), 1u) << CliRun::Read(r.err);
    EXPECT_EQ(Count(CliRun::Read(r.err), slave + ": Input/output error"), 1u) << CliRun::Read(r.err);
}

TEST(EngineRun, ConsoleRunLeavesTheWindowsDataDirectoryAlone) {
    CliRun r;
    ASSERT_EQ(r.Run("--data " + r.data + kPair + " --seconds 0 --quiet"), 0) << CliRun::Read(r.err);
    EXPECT_FALSE(std::filesystem::exists(r.dir + "/cfg/Valdor/DemoMorvaten.conf"));
}

TEST(EngineRun, NewDataDirectoryGetsTheShippedParameterFile) {
    CliRun r;
    ASSERT_EQ(r.Run("--data " + r.data + " --seconds 0 --quiet"), 0) << CliRun::Read(r.err);
    EXPECT_EQ(CliRun::Read(r.data + "/Morvaten.pa3"), CliRun::Read(RuntimeDir() + "/Morvaten.pa3"));
}

TEST(EngineRun, BrokenParameterFileIsReportedOnce) {
    CliRun r;
    std::ofstream(r.MakeData() + "/Morvaten.pa3") << "not a parameter file";
    r.Run("--data " + r.data + kPair + " --seconds 0 --quiet");
    EXPECT_EQ(Count(CliRun::Read(r.err), "Morvaten.pa3"), 1u) << CliRun::Read(r.err);
}

}  // namespace
}  // namespace mvtest

namespace mvtest {
namespace {

// The shipped demo's primary moved to a pseudo-terminal whose far end answers
// every request with E5, as a relay that has nothing to say: what went out.
struct DemoOnAPty {
    std::string err;
    int commands = 0, syncs = 0, resets = 0;
};

DemoOnAPty RunDemoOnAPty(const std::string& extra) {
    DemoOnAPty out;
    CliRun r;
    const int m = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(m, 0);
    ::grantpt(m);
    ::unlockpt(m);
    termios t{};
    ::tcgetattr(m, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(m, TCSANOW, &t);
    const std::string slave = ::ptsname(m);
    const std::string cmd = r.Command("--data " + r.data + " --ch1 port=" + slave +
                                      ",function=primary,addresses=1 --ch2 port=0 --seconds 5 --quiet " + extra);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(m);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::vector<uint8_t> in;
    const auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < std::chrono::seconds(8)) {
        pollfd pf{m, POLLIN, 0};
        if (::poll(&pf, 1, 50) <= 0) {
            if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
            continue;
        }
        uint8_t buf[512];
        const ssize_t n = ::read(m, buf, sizeof buf);
        if (n <= 0) break;
        in.insert(in.end(), buf, buf + n);
        // Whole frames: fixed (10 C A CS 16) and variable (68 L L 68 ... CS 16).
        size_t used = 0;
        while (used < in.size()) {
            size_t len = 0;
            if (in[used] == 0x10) len = 5;
            else if (in[used] == 0x68 && used + 1 < in.size()) len = size_t(in[used + 1]) + 6;
            else if (in[used] != 0x68) { ++used; continue; }
            if (len == 0 || used + len > in.size()) break;
            const uint8_t* f = in.data() + used;
            if (f[0] == 0x10 && (f[1] & 0x0F) <= 7 && (f[1] & 0x0F) != 3 && (f[1] & 0x0F) != 4) ++out.resets;
            if (f[0] == 0x68 && len > 7) {
                if (f[6] == 20) ++out.commands;
                if (f[6] == 6) ++out.syncs;
            }
            const uint8_t e5 = 0xE5;
            EXPECT_EQ(::write(m, &e5, 1), 1);
            used += len;
        }
        in.erase(in.begin(), in.begin() + std::ptrdiff_t(used));
    }
    int status = 0;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, &status, 0);
    ::close(m);
    out.err = CliRun::Read(r.err);
    return out;
}

TEST(EngineRun, TheDemosTriggeredCommandsStayOffARealLineUnlessYes) {
    const DemoOnAPty held = RunDemoOnAPty("");
    EXPECT_GT(held.resets, 0) << held.err;
    EXPECT_GT(held.syncs, 0) << "what is no command still goes: " << held.err;
    EXPECT_EQ(held.commands, 0) << held.err;
    EXPECT_EQ(Count(held.err, "its triggered commands stay off"), 1u) << held.err;
    EXPECT_NE(held.err.find("general command, FUN 128, INF 16"), std::string::npos) << held.err;

    const DemoOnAPty yes = RunDemoOnAPty("--yes");
    EXPECT_GT(yes.commands, 0) << yes.err;
    EXPECT_EQ(Count(yes.err, "its triggered commands stay off"), 0u) << yes.err;
}

}  // namespace
}  // namespace mvtest
