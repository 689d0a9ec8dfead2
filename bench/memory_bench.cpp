// Peak memory (the child's maximum resident set) of the two programs on a full
// default-size log: `morvaten-cli export` of it to CSV, text and pcapng, and
// the window program (off screen) with it loaded in the log display. The log
// store keeps only the block being written and the block under the read
// cursor, so neither figure may grow with the log.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchlog.h"
#include "bench/benchwindow.h"
#include "view/output.h"

namespace {

using bench::kBin;

void CliExportPeakMemory(benchmark::State& state) {
    const auto target = mv::OutTarget(state.range(0));
    const int format = int(state.range(1));
    const std::string cli = kBin + "/morvaten-cli";
    if (::access(cli.c_str(), X_OK) != 0) return state.SkipWithError("morvaten-cli not built");
    const std::string log = bench::FullLog(50);
    const std::string dir = bench::TempDir("cli-export");
    const std::string out = dir + "/out" + mv::TargetExtension(target, format);
    long peak = 0;
    for (auto _ : state) {
        std::vector<std::string> args = {cli, "export", log, out, "--format", std::to_string(format)};
        if (target == mv::OutTarget::Pcapng) args.insert(args.end(), {"--target", "pcapng"});
        const pid_t pid = bench::Spawn(args, {});
        if (pid < 0) return state.SkipWithError("cannot start morvaten-cli");
        const bench::Ended e = bench::Reap(pid);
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
    bench::FileState f(data);
    if (!f.ok) return false;
    logInData = data + "/full.lg3";
    std::error_code ec;
    std::filesystem::copy_file(log, logInData, ec);
    if (ec) return false;
    f.st.av.dtlog = logInData;
    f.st.set.ausgOnl = 0;
    f.st.set.online = 0;
    mv::WriteSettings(f.st);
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
    double settleSeconds = 0, shownSeconds = 0;
    for (auto _ : state) {
        const bench::WindowHome home("window");
        std::string logInData;
        if (!PrepareWindowData(home.data(), log, logInData)) {
            state.SkipWithError("cannot prepare the data directory");
            break;
        }
        bench::ShownMark mark;
        std::vector<std::string> env = home.Env();
        env.push_back(mark.Env());
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = bench::Spawn({gui, home.data(), logInData, "offline"}, env);
        if (pid < 0) {
            state.SkipWithError("cannot start the window program");
            break;
        }
        mark.Started();
        // The figure counts only with the log on the screen.
        if (mark.Wait(60000).empty()) {
            bench::EndWindow(pid);
            state.SkipWithError("the window did not show the log");
            break;
        }
        shownSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Settled: at least 4 s up and the resident set within 256 kB over 2 s.
        long last = -1, sampled = 0;
        int still = 0;
        bool gone = false;
        for (int i = 0; i < 60 && !gone; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const long now = bench::RssKb(pid);
            gone = now < 0 || !bench::Running(pid);
            still = (last >= 0 && std::labs(now - last) <= 256) ? still + 1 : 0;
            last = now;
            sampled = std::max(sampled, now);
            if (i >= 7 && still >= 4) break;
        }
        settled = last;
        settleSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        ::kill(pid, SIGTERM);
        const bench::Ended e = bench::Reap(pid);
        if (gone || !e.ok || e.status != 0) {
            state.SkipWithError("the window program ended by itself or failed to end");
            break;
        }
        peak = std::max({peak, e.maxRssKb, sampled});
    }
    state.counters["peak_MB"] = double(peak) / 1024.0;
    state.counters["settled_MB"] = double(settled) / 1024.0;
    state.counters["settle_s"] = settleSeconds;
    state.counters["shown_s"] = shownSeconds;
}
BENCHMARK(MainWindowPeakMemory)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
