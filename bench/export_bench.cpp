// Export of a full default-size log (50 × 1 024 000 bytes, 1 563 blocks of
// 32 KB) the way `morvaten-cli export` does it: the log opened only to read,
// then written as CSV (export format 7), as text (logical format 3) and as a
// pcapng capture. One iteration is one whole export.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "bench/benchlog.h"
#include "foundation/state.h"
#include "interpret/formatter.h"
#include "log/logstore.h"
#include "view/logsource.h"
#include "view/output.h"

namespace {

void ExportFullLog(benchmark::State& state) {
    const auto target = mv::OutTarget(state.range(0));
    const int format = int(state.range(1));
    mv::NullHost host;
    mv::SystemClock clock;
    mv::TimeBase tb(clock, &host);
    mv::AppState st(host, tb);
    if (!mv::LoadTextsFrom(st.av, std::string(MORVATEN_RUNTIME_DIR) + "/KaluText.usa", host)) {
        state.SkipWithError("language file missing");
        return;
    }
    const std::string logName = bench::FullLog(50);
    const std::string out = logName + ".out" + mv::TargetExtension(target, format);
    st.set.ausgFormat = format;
    st.set.zeit = st.set.link = 1;
    st.set.ausgOnl = 0;
    int64_t telegrams = 0;
    for (auto _ : state) {
        mv::LogStore log(st);
        if (mv::LogSource().Open(log, logName) != mv::LogSourceError::None) {
            state.SkipWithError("log not readable");
            break;
        }
        mv::FormatEnv env;
        mv::SetupFormatEnv(env, st, nullptr, log.ctl().oldestNr);
        mv::OutputOptions opt;
        opt.target = target;
        if (mv::Output(st, log, env, out, opt) != mv::OutputResult::Done) {
            state.SkipWithError("export failed");
            break;
        }
        log.CloseReader();
        telegrams += int64_t(log.ctl().newestNr) - log.ctl().oldestNr + 1;
    }
    struct stat sb {}, so {};
    ::stat(logName.c_str(), &sb);
    ::stat(out.c_str(), &so);
    state.counters["log_MB"] = double(sb.st_size) / 1e6;
    state.counters["out_MB"] = double(so.st_size) / 1e6;
    state.SetItemsProcessed(telegrams);
    std::remove(out.c_str());
}
BENCHMARK(ExportFullLog)
    ->Apply(bench::ExportTargets)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
