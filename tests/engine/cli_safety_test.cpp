// morvaten-cli as bad luck and an attacker meet it: a second writer on one
// data directory, hang-ups and closed pipes, directories it was not given,
// links out of its data directory, peers that never stop sending, inputs
// without end, broken set-ups, failed exports.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "engine/clirun.h"

namespace mvtest {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kPair =
    " --ch1 port=63,function=primary,addresses=1 --ch2 port=64,function=secondary,addresses=1";

// A run started in the background through the shell (which execs the program).
struct Background {
    pid_t pid = -1;
    explicit Background(const std::string& cmd) {
        pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    int Wait() {
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }
    ~Background() {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
};

std::string Log(const CliRun& r) { return r.data + "/MorvatenLog.lg3"; }

// Waits until the run has flushed its log once (it exists with a block).
void AwaitLog(const std::string& log) {
    const auto until = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < until) {
        std::error_code ec;
        if (std::filesystem::file_size(log, ec) > 2128 && !ec) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    FAIL() << "no log appeared";
}

// A peer that sends without pause: garbage bytes, or Telnet commands only.
struct FloodServer {
    int listener = -1;
    int port = 0;
    std::atomic<bool> stop{false};
    std::thread t;
    explicit FloodServer(uint8_t fill) {
        listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener, 4);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        t = std::thread([this, fill] {
            std::vector<uint8_t> buf(65536, fill);
            // Telnet: IAC NOP over and over, which carries no data byte at all.
            if (fill == 0xFF)
                for (size_t i = 1; i < buf.size(); i += 2) buf[i] = 241;
            pollfd l{listener, POLLIN, 0};
            while (!stop && ::poll(&l, 1, 100) <= 0) {
            }
            if (stop) return;
            const int c = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            while (!stop && ::send(c, buf.data(), buf.size(), MSG_NOSIGNAL) > 0) {
            }
            ::close(c);
        });
    }
    ~FloodServer() {
        stop = true;
        t.join();
        ::close(listener);
    }
};

}  // namespace

// Two writers on one data directory (a cron job beside the window, with
// another runtime folder): the second one stops at once and names the first;
// the first one's log stays whole.
TEST(CliSafety, SecondWriterOnADataDirectoryStopsAndNamesTheFirst) {
    CliRun r;
    std::string first = r.Command("--data " + r.data + kPair + " --seconds 6 --quiet");
    Background a(first);
    AwaitLog(Log(r));
    std::string second = r.Command("--data " + r.data + kPair + " --seconds 2 --quiet");
    second.replace(second.find("/rt exec"), 8, "/rt2 exec");
    ::mkdir((r.dir + "/rt2").c_str(), 0700);
    const auto t0 = Clock::now();
    const int rc = std::system(second.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(4));
    const std::string err = CliRun::Read(r.err);
    EXPECT_NE(err.find("in use by morvaten-cli (process " + std::to_string(a.pid) + ")"), std::string::npos) << err;
    EXPECT_EQ(a.Wait(), 0);
    ExpectFinalisedWithoutGaps(Log(r), 10);
}

// A hang-up and a reader that went away end the run as SIGTERM does: the log
// closed whole; a closed standard output makes it a failed run.
TEST(CliSafety, HangUpAndClosedPipeCloseTheLog) {
    {
        SCOPED_TRACE("SIGHUP");
        CliRun r;
        Background a(r.Command("--data " + r.data + kPair + " --seconds 30 --quiet"));
        AwaitLog(Log(r));
        ::kill(a.pid, SIGHUP);
        EXPECT_EQ(a.Wait(), 0) << CliRun::Read(r.err);
        ExpectFinalisedWithoutGaps(Log(r), 10);
    }
    {
        SCOPED_TRACE("SIGPIPE");
        CliRun r;
        std::string cmd = r.Command("--data " + r.data + kPair + " --seconds 30 --format 7");
        cmd.replace(cmd.find(" >" + r.out), r.out.size() + 2, "");
        const int rc = std::system(("bash -c '" + cmd + " | head -3 >/dev/null; exit ${PIPESTATUS[0]}'").c_str());
        EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 1) << CliRun::Read(r.err);
        ExpectFinalisedWithoutGaps(Log(r), 3);
    }
}

// --data names the one directory the run reads and writes: the window's
// remembered directory and the per-user folder stay untouched, and a directory
// the user names gets nothing copied into it. One the run creates gets the
// shipped parameter file, never the sample records.
TEST(CliSafety, DataDirectoryIsTheOnlyOneTouched) {
    CliRun r;
    const std::string remembered = r.dir + "/remembered";
    ::mkdir(remembered.c_str(), 0700);
    std::ofstream(remembered + "/Morvaten.cfg") << "damaged settings";
    ::mkdir((r.dir + "/cfg/Valdor").c_str(), 0700);
    std::ofstream(r.dir + "/cfg/Valdor/DemoMorvaten.conf") << "DataDirectory=" << remembered << "\n";
    const auto before = std::filesystem::last_write_time(remembered);
    r.MakeData();

    ASSERT_EQ(r.Run("--data " + r.data + kPair + " --seconds 0 --quiet --yes"), 0) << CliRun::Read(r.err);
    EXPECT_EQ(CliRun::Read(remembered + "/Morvaten.cfg"), "damaged settings");
    EXPECT_FALSE(std::filesystem::exists(remembered + "/Morvaten.cfg.bad"));
    EXPECT_EQ(std::filesystem::last_write_time(remembered), before);
    EXPECT_FALSE(std::filesystem::exists(r.dir + "/xdg/Valdor")) << "the per-user folder was made";
    // The named directory got its log, and nothing of the shipped set-up.
    EXPECT_TRUE(std::filesystem::exists(r.data + "/MorvatenLog.lg3"));
    for (const char* f : {"Morvaten.pa3", "10300081.dsd", "10300390.dsd"})
        EXPECT_FALSE(std::filesystem::exists(r.data + "/" + f)) << f;
    EXPECT_NE(CliRun::Read(r.err).find("built-in defaults"), std::string::npos) << CliRun::Read(r.err);

    const std::string made = r.dir + "/made/here";
    ASSERT_EQ(r.Run("--data " + made + kPair + " --seconds 0 --quiet"), 0) << CliRun::Read(r.err);
    EXPECT_EQ(CliRun::Read(made + "/Morvaten.pa3"), CliRun::Read(RuntimeDir() + "/Morvaten.pa3"));
    for (const char* f : {"10300081.dsd", "10300390.dsd"}) EXPECT_FALSE(std::filesystem::exists(made + "/" + f)) << f;
}

// A parameter file that cannot be used is no reason to run on a set-up nobody
// chose, unless the user says so.
TEST(CliSafety, BrokenParameterFileNeedsYesToRunOnDefaults) {
    struct Case {
        const char* extra;
        int status;
        const char* says;
    };
    const Case cases[] = {{"", 2, "running on built-in defaults needs --yes"}, {" --yes", 0, "running on built-in defaults"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        CliRun r;
        std::ofstream(r.MakeData() + "/Morvaten.pa3") << "not a parameter file";
        EXPECT_EQ(r.Run("--data " + r.data + kPair + " --seconds 0 --quiet" + c.extra), c.status);
        const std::string err = CliRun::Read(r.err);
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
        EXPECT_EQ(CliRun::Read(r.data + "/Morvaten.pa3"), "not a parameter file");
    }
}

// A link at the log's name that leads out of the data directory is never
// followed: its target is not created.
TEST(CliSafety, LinkedLogLeadingOutsideIsNotFollowed) {
    CliRun r;
    const std::string outside = r.dir + "/outside.lg3";
    ASSERT_EQ(::symlink(outside.c_str(), (r.MakeData() + "/MorvatenLog.lg3").c_str()), 0);
    r.Run("--data " + r.data + kPair + " --seconds 0 --quiet --yes");
    EXPECT_FALSE(std::filesystem::exists(outside));
    EXPECT_TRUE(std::filesystem::is_symlink(r.data + "/MorvatenLog.lg3"));
    EXPECT_NE(CliRun::Read(r.err).find("MorvatenLog.lg3 is a link that leads outside the data directory"),
              std::string::npos)
        << CliRun::Read(r.err);
}

// A peer that never stops sending is a line full of faulty frames: the run
// ends on time and on SIGTERM.
TEST(CliSafety, FloodingPeerNeverHoldsTheRun) {
    struct Case {
        const char* what;
        const char* scheme;
        uint8_t fill;
    };
    const Case cases[] = {{"garbage on tcp://", "tcp", 0x55}, {"Telnet commands only on rfc2217://", "rfc2217", 0xFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FloodServer server(c.fill);
        CliRun r;
        const std::string ch1 = std::string(" --ch1 port=") + c.scheme + "://127.0.0.1:" + std::to_string(server.port) +
                                ",function=monitor --ch2 port=0";
        const auto t0 = Clock::now();
        EXPECT_EQ(r.Run("--data " + r.data + ch1 + " --seconds 2 --quiet --yes"), 0) << CliRun::Read(r.err);
        EXPECT_LT(Clock::now() - t0, std::chrono::seconds(15)) << "the run was held past its end";

        Background b(r.Command("--data " + r.data + ch1 + " --seconds 60 --quiet --yes"));
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto t1 = Clock::now();
        ::kill(b.pid, SIGTERM);
        EXPECT_EQ(b.Wait(), 0);
        EXPECT_LT(Clock::now() - t1, std::chrono::seconds(5)) << "SIGTERM was not heard";
    }
}

// A network port that never got its connection did not "stop working".
TEST(CliSafety, PortThatNeverConnectedSaysSo) {
    CliRun r;
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);   // nobody listens there
    EXPECT_EQ(r.Run("--data " + r.data + " --ch1 port=tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) +
                    ",function=monitor --ch2 port=0 --seconds 3 --quiet --yes"),
              1);
    const std::string err = CliRun::Read(r.err);
    EXPECT_NE(err.find("could not be connected"), std::string::npos) << err;
    EXPECT_EQ(err.find("stopped working"), std::string::npos) << err;
}

// show on a log that a run is writing says so, and reads what is on disk.
TEST(CliSafety, ShowNamesTheWriterOfALogBeingWritten) {
    CliRun r;
    Background a(r.Command("--data " + r.data + kPair + " --seconds 30 --quiet"));
    AwaitLog(Log(r));
    const std::string out = r.dir + "/show.txt", err = r.dir + "/show.err";
    const int rc = std::system((RuntimeDir() + "/morvaten-cli show " + Log(r) + " >" + out + " 2>" + err).c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0) << CliRun::Read(err);
    EXPECT_NE(CliRun::Read(err).find("is being written by morvaten-cli (process " + std::to_string(a.pid) + ")"),
              std::string::npos)
        << CliRun::Read(err);
    EXPECT_EQ(CliRun::Read(err).find("not closed properly"), std::string::npos);
    ::kill(a.pid, SIGTERM);
    EXPECT_EQ(a.Wait(), 0);
}

// Outputs are put in place only when whole: a failed export keeps the file it
// would have replaced, and a log decoded into a file takes no other name.
TEST(CliSafety, FailedExportKeepsTheEarlierFileAndDecodeTakesNoOtherName) {
    CliRun r;
    ASSERT_EQ(r.Run("--data " + r.data + kPair + " --seconds 2 --quiet"), 0) << CliRun::Read(r.err);
    const std::string out = r.dir + "/export.txt";
    std::ofstream(out) << "an earlier export";
    const std::string cli = RuntimeDir() + "/morvaten-cli";
    const pid_t pid = ::fork();
    if (pid == 0) {
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::signal(SIGXFSZ, SIG_IGN);
        ::execl(cli.c_str(), cli.c_str(), "export", Log(r).c_str(), out.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    EXPECT_EQ(CliRun::Read(out), "an earlier export");
    for (const auto& e : std::filesystem::directory_iterator(r.dir))
        EXPECT_EQ(e.path().filename().string().rfind("export.txt.", 0), std::string::npos) << e.path() << " was left";

    const std::string capture = r.dir + "/capture.txt", target = r.dir + "/decoded.lg3";
    std::ofstream(capture) << "10 5B 01 5C 16\n";
    std::ofstream(target + ".part") << "the user's own file";
    const int rc = std::system((cli + " decode --log " + target + " " + capture + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 0);
    EXPECT_EQ(CliRun::Read(target + ".part"), "the user's own file");
    mv::LogOpen openResult{};
    EXPECT_EQ(ReadLogFile(target, openResult).size(), 1u);
}

// A capture without line ends ends with the limit it broke, not with all memory.
TEST(CliSafety, DecodeOfInputWithoutLineEndsStopsAtTheLineLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than the limit this test sets";
#endif
    const std::string dir = MakeTempDir("decode-zero");
    const std::string err = dir + "err.txt";
    const int rc = std::system(("ulimit -v 1000000; " + RuntimeDir() + "/morvaten-cli decode /dev/zero >/dev/null 2>" + err).c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, 2);
    EXPECT_NE(CliRun::Read(err).find("longer than 65536 characters"), std::string::npos) << CliRun::Read(err);
    std::filesystem::remove_all(dir);
}

}  // namespace mvtest
