// The window program ended by a signal, as a kill, Ctrl+C or a hang-up end it:
// it closes as the close command does without asking, so the log is finalised
// and the settings and names files are written; the parameter file stays as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "common/hex.h"
#include "foundation/le.h"
#include "log/logfile.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// The first file below dir whose name ends in `tail`.
fs::path Find(const std::string& dir, const std::string& tail) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string n = it->path().filename().string();
        if (n.size() >= tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0) return it->path();
    }
    return {};
}

pid_t Spawn(const std::string& home, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (const char* d : {"/cfg", "/xdg", "/rt"}) fs::create_directories(home + d);
        ::chmod((home + "/rt").c_str(), 0700);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/cfg").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/xdg").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (home + "/rt").c_str(), 1);
        ::setenv("LC_ALL", "C", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        const std::string exe = RuntimeDir() + "morvaten";
        std::vector<char*> argv{const_cast<char*>(exe.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::freopen((home + "/out.txt").c_str(), "w", stdout);
        std::freopen((home + "/out.txt").c_str(), "a", stderr);
        ::execv(exe.c_str(), argv.data());
        ::_exit(127);
    }
    return pid;
}

// Polls `done` every 20 ms until it holds or ms have passed.
bool WaitUntil(int ms, const std::function<bool()>& done) {
    for (int t = 0; t <= ms; t += 20) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// How the process ended within ms: its exit code, 128 + signal, or -1 while it runs.
int WaitFor(pid_t pid, int ms) {
    for (int t = 0; t <= ms; t += 20) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

TEST(EndSignals, EndTheProgramAsClosingItDoes) {
    struct Case {
        int sig;
        const char* name;
    };
    const Case cases[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = MakeTempDir("endsig");
        // Online on the built-in pair: the log grows and is open on disk.
        const pid_t pid = Spawn(home, {"online"});
        ASSERT_GT(pid, 0);
        // Generous deadlines: under a sanitizer on a busy machine the start takes long.
        fs::path params;
        ASSERT_TRUE(WaitUntil(30000, [&] { return !(params = Find(home, "Morvaten.pa3")).empty(); }))
            << "the program did not set up its data directory";
        // Online and logging: the log has its first block on disk (written once a second).
        ASSERT_TRUE(WaitUntil(30000, [&] {
            const fs::path log = Find(home, ".lg3");
            std::error_code ec;
            return !log.empty() && fs::file_size(log, ec) > uintmax_t(mv::kLogOpenSize) && !ec;
        })) << "the program did not go online and log";
        ASSERT_EQ(WaitFor(pid, 0), -1) << "still running before the signal";
        const std::vector<uint8_t> paramBytes = Bytes(params);
        EXPECT_TRUE(Find(home, "Morvaten.cfg").empty()) << "settings are written at the end, not before";

        ::kill(pid, c.sig);
        const int rc = WaitFor(pid, 15000);
        if (rc < 0) ::kill(pid, SIGKILL);
        EXPECT_EQ(rc, 0);

        const fs::path settings = Find(home, "Morvaten.cfg");
        EXPECT_FALSE(settings.empty());
        EXPECT_FALSE(Find(home, "Dateinamen.txt").empty()) << "names file";
        const fs::path log = Find(home, ".lg3");
        ASSERT_FALSE(log.empty());
        const std::vector<uint8_t> head = Bytes(log);
        ASSERT_GE(head.size(), 12u);
        EXPECT_EQ(mv::le::i32(head.data() + 8), 2000) << "the log was finalised";
        EXPECT_EQ(Bytes(params), paramBytes) << "the parameter file stays as it was";
        std::system(("rm -rf '" + home + "'").c_str());
    }
}

}  // namespace
}  // namespace mvtest
