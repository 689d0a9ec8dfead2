// Peak memory (the child's maximum resident set) of the two programs on a full
// default-size log: `morvaten-cli export` of it to CSV, text and pcapng, and
// the window program (off screen) with it loaded in the log display. The log
// store keeps only the block being written and the block under the read
// cursor, so neither figure may grow with the log.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/statefiles.h"
#include "bench/benchlog.h"
#include "foundation/state.h"
#include "view/output.h"

extern char** environ;

namespace {

const std::string kBin = MORVATEN_RUNTIME_DIR;

struct Spawned {
    pid_t pid = -1;
};

Spawned Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env) {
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
    Spawned s;
    if (posix_spawn(&s.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) s.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return s;
}

long RssKb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

struct Ended {
    bool ok = false;
    int status = -1;
    long maxRssKb = 0;
};

Ended Reap(pid_t pid) {
    Ended e;
    int status = 0;
    struct rusage ru {};
    if (wait4(pid, &status, 0, &ru) != pid) return e;
    e.ok = true;
    e.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    e.maxRssKb = ru.ru_maxrss;
    return e;
}

std::string TempDir(const char* what) {
    std::string t = "/tmp/bench-" + std::string(what) + "-XXXXXX";
    return std::string(mkdtemp(t.data()));
}

void CliExportPeakMemory(benchmark::State& state) {
    const auto target = mv::OutTarget(state.range(0));
    const int format = int(state.range(1));
    const std::string cli = kBin + "/morvaten-cli";
    if (::access(cli.c_str(), X_OK) != 0) return state.SkipWithError("morvaten-cli not built");
    const std::string log = bench::FullLog(50);
    const std::string dir = TempDir("cli-export");
    const std::string out = dir + "/out" + mv::TargetExtension(target, format);
    long peak = 0;
    for (auto _ : state) {
        std::vector<std::string> args = {cli, "export", log, out, "--format", std::to_string(format)};
        if (target == mv::OutTarget::Pcapng) args.insert(args.end(), {"--target", "pcapng"});
        const Spawned s = Spawn(args, {});
        if (s.pid < 0) return state.SkipWithError("cannot start morvaten-cli");
        const Ended e = Reap(s.pid);
        if (!e.ok || e.status != 0) {
            state.SkipWithError("morvaten-cli export failed");
            break;
        }
        peak = std::max(peak, e.maxRssKb);
    }
    state.counters["peak_MB"] = double(peak) / 1024.0;
    std::filesystem::remove_all(dir);
}
BENCHMARK(CliExportPeakMemory)
    ->Apply(bench::ExportTargets)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// A data directory whose settings show the log display, the full log in it.
bool PrepareWindowData(const std::string& data, const std::string& log, std::string& logInData) {
    mv::NullHost host;
    mv::SystemClock clock;
    mv::TimeBase tb(clock, &host);
    mv::AppState st(host, tb);
    if (!mv::LoadTextsFrom(st.av, kBin + "/KaluText.ger", host)) return false;
    logInData = data + "/full.lg3";
    std::error_code ec;
    std::filesystem::copy_file(log, logInData, ec);
    if (ec) return false;
    st.av.DataDir = data + "/";
    st.av.pnr = 1;
    st.av.dtlog = logInData;
    st.set.ausgOnl = 0;
    st.set.online = 0;
    mv::WriteSettings(st);
    return true;
}

// The window program started off screen on the log (the argument: its size, 50
// the shipped one, 2000 the largest ring of about 2 GB), ended by SIGTERM (as a
// logout ends it) once its memory has stopped moving.
void MainWindowPeakMemory(benchmark::State& state) {
    const std::string gui = kBin + "/morvaten";
    if (::access(gui.c_str(), X_OK) != 0) return state.SkipWithError("window program not built");
    const std::string log = bench::FullLog(int(state.range(0)));
    long peak = 0, settled = 0;
    double settleSeconds = 0;
    for (auto _ : state) {
        const std::string dir = TempDir("window");
        for (const char* d : {"/data", "/cfg", "/xdg", "/rt"}) ::mkdir((dir + d).c_str(), 0700);
        std::string logInData;
        if (!PrepareWindowData(dir + "/data", log, logInData)) {
            state.SkipWithError("cannot prepare the data directory");
            break;
        }
        const auto t0 = std::chrono::steady_clock::now();
        const Spawned s = Spawn({gui, dir + "/data", logInData, "offline"},
                                {"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir + "/cfg",
                                 "XDG_DATA_HOME=" + dir + "/xdg", "XDG_RUNTIME_DIR=" + dir + "/rt"});
        if (s.pid < 0) {
            state.SkipWithError("cannot start the window program");
            break;
        }
        // Settled: at least 4 s up and the resident set within 256 kB over 2 s.
        long last = -1, sampled = 0;
        int still = 0;
        bool gone = false;
        for (int i = 0; i < 60 && !gone; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const long now = RssKb(s.pid);
            siginfo_t info {};
            gone = now < 0 || (waitid(P_PID, id_t(s.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0);
            still = (last >= 0 && std::labs(now - last) <= 256) ? still + 1 : 0;
            last = now;
            sampled = std::max(sampled, now);
            if (i >= 7 && still >= 4) break;
        }
        settled = last;
        settleSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ::kill(s.pid, SIGTERM);
        const Ended e = Reap(s.pid);
        std::filesystem::remove_all(dir);
        if (gone || !e.ok || e.status != 0) {
            state.SkipWithError("the window program ended by itself or failed to end");
            break;
        }
        peak = std::max({peak, e.maxRssKb, sampled});
    }
    state.counters["peak_MB"] = double(peak) / 1024.0;
    state.counters["settled_MB"] = double(settled) / 1024.0;
    state.counters["settle_s"] = settleSeconds;
}
BENCHMARK(MainWindowPeakMemory)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
