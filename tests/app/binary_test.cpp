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

// `cmake --install` into a fresh prefix: the program, its texts, help, sample
// files, desktop entry and icon are laid out, and the installed program started
// through bin/ finds its texts beside itself (it takes its instance slot only
// after they loaded; without them it ends with 99).
TEST(WindowProgram, InstalledTreeStartsAndFindsItsFiles) {
    World w;
    const std::string build = std::filesystem::path(RuntimeDir()).parent_path().parent_path().string();
    const std::string prefix = w.root + "prefix";
    const auto inst = RunProgram("cmake --install '" + build + "' --prefix '" + prefix + "' 2>&1");
    ASSERT_EQ(inst.status, 0) << inst.out;
    const std::string lib = prefix + "/lib/morvaten/";
    for (const std::string& f : {lib + "morvaten", lib + "morvaten-cli", lib + "KaluText.ger", lib + "KaluText.usa",
                                lib + "help/de/index.html", lib + "help/en/index.html", lib + "Morvaten.pa3",
                                prefix + "/bin/morvaten", prefix + "/bin/morvaten-cli",
                                prefix + "/share/icons/hicolor/scalable/apps/morvaten.svg"}) {
        SCOPED_TRACE(f);
        EXPECT_TRUE(std::filesystem::exists(f));
    }
    const std::string entry = ReadFile(prefix + "/share/applications/morvaten.desktop");
    EXPECT_NE(entry.find("Exec=" + prefix + "/bin/morvaten %f"), std::string::npos) << entry;
    EXPECT_NE(entry.find("Icon=morvaten"), std::string::npos);
    EXPECT_EQ(entry.find('@'), std::string::npos) << "every placeholder filled";

    // The console program reads through the same rule.
    const auto cli = RunProgram("echo '10 5B 01 5C 16' | '" + prefix + "/bin/morvaten-cli' decode - 2>&1");
    EXPECT_EQ(cli.status, 0) << cli.out;

    ::chmod(w.runtime.c_str(), 0700);
    w.env.Set("QT_QPA_PLATFORM", "offscreen");
    pid_t pid = Spawn(prefix + "/bin/morvaten", w.root + "out");
    const bool started = WaitForLock(w.runtime + "KaluBrenz1", 20000);
    const int early = WaitFor(pid, 0);
    ::kill(pid, SIGTERM);
    if (WaitFor(pid, 5000) < 0) ::kill(pid, SIGKILL), ::waitpid(pid, nullptr, 0);
    EXPECT_TRUE(started) << "exit " << early << ": " << ReadFile(w.root + "out");
}
