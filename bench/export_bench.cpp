// Export of a full default-size log (50 × 1 024 000 bytes, about 1 563 blocks
// of 32 KB) to CSV, the work of `morvaten-cli export LOG OUT.csv --format 7`.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/benchtelegram.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "log/logstore.h"
#include "view/output.h"

namespace {

mv::T_Telegramm Make(int i) {
    static const uint8_t asdu[] = {0x68, 0x0C, 0x0C, 0x68, 0x08, 0x01, 0x01, 0x81, 0x01, 0x01,
                                   0xA0, 0x10, 0x02, 0xE8, 0x03, 0x2A, 0x0C, 0x05, 0x9B, 0x16};
    static const uint8_t poll[] = {0x10, 0x5A, 0x01, 0x5B, 0x16};
    const bool big = i % 3 == 0;
    return bench::FrameRecord(big ? asdu : poll, big ? int(sizeof asdu) : int(sizeof poll), 1 + i % 2);
}

void ExportFullLogToCsv(benchmark::State& state) {
    mv::NullHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb(clock, &host);
    mv::AppState st(host, tb);
    if (!mv::LoadTextsFrom(st.av, std::string(MORVATEN_RUNTIME_DIR) + "/KaluText.usa", host)) {
        state.SkipWithError("language file missing");
        return;
    }
    char tmpl[] = "/tmp/bench-export-XXXXXX";
    std::string dir = std::string(mkdtemp(tmpl)) + "/";
    st.ap.maxLog = 50;
    mv::LogStore log(st);
    log.OpenLog(dir + "full.lg3", false);
    // Fill the ring until it wraps once.
    const int blocks = log.ctl().blockCount;
    for (int i = 0; log.ctl().oldestBlock == 0 && i < 3000000; ++i) {
        mv::T_Telegramm t = Make(i);
        log.AppendTelegram(t);
        clock.Advance(7);
    }
    log.FinaliseLog();
    log.OpenLog(dir + "full.lg3", false);
    struct stat sb {};
    ::stat((dir + "full.lg3").c_str(), &sb);
    st.set.ausgFormat = 7;
    int64_t telegrams = 0;
    for (auto _ : state) {
        mv::FormatEnv env;
        mv::SetupFormatEnv(env, st, nullptr, log.ctl().oldestNr);
        mv::OutputOptions opt;
        if (mv::Output(st, log, env, dir + "out.csv", opt) != mv::OutputResult::Done) state.SkipWithError("failed");
        log.CloseReader();
        telegrams += log.telegramCount;
    }
    struct stat so {};
    ::stat((dir + "out.csv").c_str(), &so);
    state.counters["log_MB"] = double(sb.st_size) / 1e6;
    state.counters["csv_MB"] = double(so.st_size) / 1e6;
    state.counters["blocks"] = blocks;
    state.SetItemsProcessed(telegrams);
    std::remove((dir + "out.csv").c_str());
    // MORVATEN_BENCH_KEEP=1 keeps the log for timing `morvaten-cli export` on it.
    if (const char* keep = std::getenv("MORVATEN_BENCH_KEEP"); keep && *keep == '1') {
        std::fprintf(stderr, "log kept: %sfull.lg3\n", dir.c_str());
        return;
    }
    std::remove((dir + "full.lg3").c_str());
    ::rmdir(dir.c_str());
}
BENCHMARK(ExportFullLogToCsv)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
