// The window program itself: the instance slots across real processes on the
// offscreen platform. (Without texts the program shows the loader's error box
// before it ends with 99; the start-up tests check that outcome without a box.)
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "foundation/platformdirs.h"
#include "startup_env.h"

using namespace mvtest;

namespace {

// The program copied into its own directory, so that the program directory
// holds exactly the files a test puts there.
std::string InstallProgram(const World& w) {
    std::string src = RuntimeDir() + "morvaten";
    std::string dst = w.prog + "morvaten";
    std::string err;
    if (!mv::CopyFileSafely(src, dst, err)) return {};
    ::chmod(dst.c_str(), 0755);
    return dst;
}

pid_t Spawn(const std::string& exe, const std::string& outFile) {
    pid_t pid = ::fork();
    if (pid == 0) {
        int fd = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Exit status when the process ends within `ms`; -1 while it still runs.
int WaitFor(pid_t pid, int ms) {
    for (int t = 0; t <= ms; t += 20) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// Whether some process holds the lock file.
bool LockHeld(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    return held;
}

bool WaitForLock(const std::string& path, int ms) {
    for (int t = 0; t <= ms; t += 20) {
        if (LockHeld(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

TEST(WindowProgram, ThirdStartEndsWithoutAWindow) {
    World w;
    std::string exe = InstallProgram(w);
    ASSERT_FALSE(exe.empty()) << "the window program is not built: " << RuntimeDir() << "morvaten";
    WriteFile(w.prog + "KaluText.ger", LanguageFile());
    ::chmod(w.runtime.c_str(), 0700);
    w.env.Set("QT_QPA_PLATFORM", "offscreen");

    pid_t first = Spawn(exe, w.root + "out1");
    EXPECT_TRUE(WaitForLock(w.runtime + "KaluBrenz1", 20000));
    pid_t second = Spawn(exe, w.root + "out2");
    EXPECT_TRUE(WaitForLock(w.runtime + "KaluBrenz2", 20000));

    pid_t third = Spawn(exe, w.root + "out3");
    int rc3 = WaitFor(third, 20000);
    if (rc3 < 0) ::kill(third, SIGKILL), ::waitpid(third, nullptr, 0);
    EXPECT_EQ(rc3, 0);
    EXPECT_EQ(ReadFile(w.root + "out3"), "");   // not a word

    // The first two stay up with their windows.
    EXPECT_EQ(WaitFor(first, 500), -1);
    EXPECT_EQ(WaitFor(second, 0), -1);
    // Each copy chose the per-user folder and works with its own files there.
    EXPECT_TRUE(mv::DirectoryExists(w.UserData()));

    for (pid_t p : {first, second}) {
        ::kill(p, SIGTERM);
        if (WaitFor(p, 5000) < 0) ::kill(p, SIGKILL), ::waitpid(p, nullptr, 0);
    }
    // With both gone, the slots are free again.
    EXPECT_FALSE(LockHeld(w.runtime + "KaluBrenz1"));
    EXPECT_FALSE(LockHeld(w.runtime + "KaluBrenz2"));
}
