// The window program as the benchmarks run it: started as a child off screen
// in a private home (its own configuration, data and runtime folders), with a
// data directory prepared for the measurement, its resident set and CPU read
// from /proc while it runs, ended by SIGTERM as a logout ends it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/statefiles.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/host.h"
#include "foundation/state.h"
#include "foundation/timebase.h"

extern char** environ;

namespace bench {

inline const std::string kBin = MORVATEN_RUNTIME_DIR;

// args[0] is the program; env overrides the inherited environment. Standard
// output and error go to /dev/null; other open descriptors without
// close-on-exec are inherited.
inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // getenv takes the first match: put the overrides first.
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

inline long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// User and system CPU of all the threads of a process so far, in seconds.
inline double CpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = s.rfind(')');   // the command name may hold blanks
    if (close == std::string::npos) return -1;
    std::istringstream f(s.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields 3..13 (state .. cmajflt), then utime (14) and stime (15).
    for (int i = 3; i <= 13; ++i) f >> field;
    f >> utime >> stime;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

inline bool Running(pid_t pid) {
    siginfo_t info {};
    return waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

struct Ended {
    bool ok = false;
    int status = -1;
    long maxRssKb = 0;
};

inline Ended Reap(pid_t pid) {
    Ended e;
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid) return e;
    e.ok = true;
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    e.maxRssKb = ru.ru_maxrss;
    return e;
}

// SIGTERM, then the end of the child; true when it ended cleanly.
inline bool EndWindow(pid_t pid) {
    ::kill(pid, SIGTERM);
    const Ended e = Reap(pid);
    return e.ok && e.status == 0;
}

inline std::string TempDir(const char* what) {
    std::string t = "/tmp/bench-" + std::string(what) + "-XXXXXX";
    return std::string(mkdtemp(t.data()));
}

// The mark the window writes when the first telegram of a channel reaches the
// screen (MORVATEN_TELEGRAM_SHOWN_FD): a pipe whose write end the child inherits.
class ShownMark {
public:
    ShownMark() {
        if (::pipe2(fd_, O_CLOEXEC) != 0) fd_[0] = fd_[1] = -1;
        if (fd_[1] >= 0) ::fcntl(fd_[1], F_SETFD, 0);
    }
    ~ShownMark() {
        for (int f : fd_)
            if (f >= 0) ::close(f);
    }
    ShownMark(const ShownMark&) = delete;
    ShownMark& operator=(const ShownMark&) = delete;

    // The environment entry naming the write end: the child's copy, or for a
    // window in this process a duplicate that the window closes after the mark.
    std::string Env(bool inProcess = false) const {
        return "MORVATEN_TELEGRAM_SHOWN_FD=" + std::to_string(inProcess ? ::dup(fd_[1]) : fd_[1]);
    }
    // After the start: the write end is the window's alone, so that a window
    // that ends without the mark ends the wait.
    void Started() {
        if (fd_[1] >= 0) ::close(fd_[1]);
        fd_[1] = -1;
    }
    // The line the window wrote; empty when none came within ms.
    std::string Wait(int ms) {
        std::string line;
        struct pollfd p {fd_[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && ::poll(&p, 1, ms) == 1) {
            char buf[512];
            const ssize_t n = ::read(fd_[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, size_t(n));
        }
        return line.find('\n') == std::string::npos ? std::string() : line.substr(0, line.find('\n'));
    }

private:
    int fd_[2] = {-1, -1};
};

// A private home: configuration, data and runtime folders of its own, removed
// with it. data() is where the program makes its data directory when it has
// none (the first start), or the directory the benchmark prepares and names.
class WindowHome {
public:
    explicit WindowHome(const char* what) : dir_(TempDir(what)) {
        for (const char* d : {"/data", "/cfg", "/xdg", "/rt"}) ::mkdir((dir_ + d).c_str(), 0700);
    }
    ~WindowHome() { std::filesystem::remove_all(dir_); }
    WindowHome(const WindowHome&) = delete;
    WindowHome& operator=(const WindowHome&) = delete;

    std::string data() const { return dir_ + "/data"; }
    std::vector<std::string> Env() const {
        return {"QT_QPA_PLATFORM=offscreen", "HOME=" + dir_, "XDG_CONFIG_HOME=" + dir_ + "/cfg",
                "XDG_DATA_HOME=" + dir_ + "/xdg", "XDG_RUNTIME_DIR=" + dir_ + "/rt"};
    }

private:
    std::string dir_;
};

// State with the program's texts and defaults, for writing the files of a
// prepared data directory.
struct FileState {
    mv::NullHost host;
    mv::SystemClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    bool ok = false;
    explicit FileState(const std::string& data) {
        ok = mv::LoadTextsFrom(st.av, kBin + "/KaluText.ger", host);
        st.av.DataDir = data + "/";
        st.av.pnr = 1;
        mv::AllgParDefaults(st.ap);
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
    }
};

}  // namespace bench
