// morvaten-cli run when the world fails under it: the disk fills while it
// logs, an adapter is pulled while it is online.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "engine/clirun.h"

namespace mvtest {
namespace {

// Runs the command line with the size of any file it writes limited to `bytes`.
int RunWithFileLimit(const std::string& cmd, rlim_t bytes) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        rlimit lim{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CliFaults, FullDiskEndsTheRunAndTheLogKeepsWhatWasWritten) {
    CliRun r;
    // Records fetched over the virtual pair fill the first block within seconds.
    const std::string param = FetchingParameterFile(r.dir);
    r.PutSamples();
    const auto t0 = std::chrono::steady_clock::now();
    // Room for the header and the first block.
    EXPECT_EQ(RunWithFileLimit(r.Command("--data " + r.data + " --param " + param +
                                         " --ch1 baud=115200 --ch2 baud=115200 --seconds 60 --quiet --yes"),
                               2128 + 32768 + 512),
              1)
        << CliRun::Read(r.err);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(50)) << "the run went on offline";
    const std::string err = CliRun::Read(r.err);
    // Reported once when it happened; the run's last word says why it failed.
    const std::string log = std::filesystem::canonical(r.data).string() + "/MorvatenLog.lg3";
    EXPECT_EQ(Count(err, "morvaten-cli: error: Error writing the log file " + log + "\n"), 1u) << err;
    EXPECT_EQ(Count(err, "morvaten-cli run: error: Error writing the log file"), 1u) << err;
    ExpectFinalisedWithoutGaps(log, 100);
}

struct Pty {
    int master = -1;
    std::string slave;
    Pty() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) slave = ::ptsname(master);
    }
    ~Pty() {
        if (master >= 0) ::close(master);
    }
    bool Send(const std::vector<uint8_t>& b) const { return ::write(master, b.data(), b.size()) == ssize_t(b.size()); }
};

// Channel 1 a primary on one pseudo-terminal, channel 2 a monitor on another;
// channel 1's device goes away while the run is online.
TEST(CliFaults, PulledAdapterClosesItsChannelAndTheOtherGoesOn) {
    CliRun r;
    Pty a, b;
    ASSERT_FALSE(a.slave.empty());
    ASSERT_FALSE(b.slave.empty());
    const std::string cmd = r.Command("--data " + r.data + " --ch1 port=" + a.slave +
                                      ",function=primary,addresses=1 --ch2 port=" + b.slave +
                                      ",function=monitor --seconds 60 --quiet");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(a.master);   // only the test holds the other ends
        ::close(b.master);
        ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // The primary's first request shows the ports are open; then its device goes.
    pollfd pf{a.master, POLLIN, 0};
    EXPECT_EQ(::poll(&pf, 1, 8000), 1) << "nothing sent on the pseudo-terminal";
    const std::vector<uint8_t> frame = Hex("10 49 01 4A 16");
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(b.Send(frame));
    ::close(a.master);
    a.master = -1;
    // The other channel's traffic goes on until the run has said that channel
    // 1's device is gone (a generous deadline: a sanitizer on a busy machine
    // is slow), then for 15 frames more.
    bool reported = false;
    for (int i = 0; i < 150 && !reported; ++i) {
        ASSERT_TRUE(b.Send(frame));
        ::usleep(200000);
        reported = CliRun::Read(r.err).find(a.slave) != std::string::npos;
    }
    EXPECT_TRUE(reported) << "the lost device was not reported within 30 s";
    for (int i = 0; i < 15; ++i) {
        ASSERT_TRUE(b.Send(frame));
        ::usleep(200000);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    rusage ru {};
    ASSERT_EQ(::wait4(pid, &status, 0, &ru), pid);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1) << "a port failed";
    const std::string err = CliRun::Read(r.err);
    EXPECT_EQ(Count(err, a.slave + ": Input/output error"), 1u) << err;
    EXPECT_EQ(Count(err, b.slave + ": "), 0u) << err;
    // The run waited for its devices rather than spinning on the lost one.
    const double cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    // Half a second for the start, then at most a quarter of the time it ran.
    EXPECT_LT(cpu, 0.5 + 0.25 * wall) << "CPU seconds of a run of " << wall << " s";

    // Channel 1 closed once, while channel 2 went on logging until the end.
    mv::LogOpen openResult{};
    const std::vector<mv::T_Telegramm> entries = ReadLogFile(r.data + "/MorvatenLog.lg3", openResult);
    EXPECT_EQ(openResult, mv::LogOpen::TakenOver);
    int closed1 = -1, afterClose = 0, closed2 = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const mv::T_Telegramm& t = entries[i];
        if (t.ta == mv::ta::kEvent && t.stat == mv::ev::kClosed) {
            if (t.ek == mv::ek::kE1 && closed1 < 0) closed1 = int(i);
            if (t.ek == mv::ek::kE2) ++closed2;
        }
        if (closed1 >= 0 && t.ta != mv::ta::kEvent && t.ek == mv::ek::kE2) ++afterClose;
    }
    ASSERT_GE(closed1, 0) << "channel 1 was not closed";
    EXPECT_EQ(closed2, 1);
    EXPECT_GE(afterClose, 14);
}

}  // namespace
}  // namespace mvtest
