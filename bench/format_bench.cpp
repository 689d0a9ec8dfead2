// Formatting speed: telegrams per second for a realistic mix of polls, single
// characters, events and ASDUs, in the logical and in the export format.
// FormatLog does the same for every telegram of the log named by
// MORVATEN_FORMAT_LOG (scripts/formatter-vs-tshark), line by line into one
// buffer as the console program's show and export pull them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchstate.h"
#include "foundation/allgvar.h"
#include "foundation/codes.h"
#include "interpret/formatter.h"
#include "log/logstore.h"

namespace {

std::vector<uint8_t> Bytes(const char* hex) {
    std::vector<uint8_t> v;
    for (const char* p = hex; *p;) {
        if (*p == ' ') { ++p; continue; }
        v.push_back(uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
    return v;
}

// A mix as a polled line carries it: mostly polls and short answers, some ASDUs.
std::vector<mv::T_Telegramm> Mix() {
    const char* frames[] = {
        "10 5A 01 5B 16", "10 5A 01 5B 16", "E5", "10 7B 01 7C 16", "10 09 01 0A 16",
        "68 0C 0C 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 9B 16",
        "68 13 13 68 08 01 09 84 02 01 A0 94 08 00 10 00 18 00 20 00 00 00 00 16",
        "68 12 12 68 28 01 17 82 1F 01 80 00 05 00 01 E8 03 2A 0C 0F 03 1A 00 16",
        "68 14 14 68 08 01 05 81 04 01 A0 03 02 53 49 45 4D 45 4E 53 20 01 02 03 04 00 16",
        "68 09 09 68 73 01 07 81 09 01 FF 00 05 1E 16",
    };
    std::vector<mv::T_Telegramm> v;
    double dt = 46000.5;
    for (int i = 0; i < 1000; ++i) {
        auto b = Bytes(frames[i % 10]);
        mv::T_Telegramm t{};
        std::copy(b.begin(), b.end(), t.b);
        t.lg = int16_t(b.size());
        t.stat = mv::st::kCorrect;
        t.ek = uint8_t(1 + i % 2);
        t.ta = b[0] == 0x68 ? mv::ta::kVariable : mv::ta::kFixed;
        t.lc = b[0] == 0x68 ? b[4] : b[0] == 0x10 ? b[1] : 0xE5;
        t.la = b[0] == 0x68 ? b[5] : b[0] == 0x10 ? b[2] : 0;
        t.nr = i + 1;
        dt += 0.123 / 86400;
        t.dt = dt;
        v.push_back(t);
    }
    return v;
}

void Format(benchmark::State& state) {
    mv::NullHost host;
    mv::T_AllgVar av;
    if (!mv::LoadTextsFrom(av, std::string(MORVATEN_RUNTIME_DIR) + "/KaluText.usa", host)) {
        state.SkipWithError("language file missing");
        return;
    }
    auto mix = Mix();
    mv::EntryFormatter fmt(av, {int(state.range(0)), true, true});
    size_t bytes = 0;
    for (auto _ : state)
        for (const auto& t : mix)
            for (const auto& l : fmt.Lines(t)) bytes += l.size();
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mix.size()));
}
// Every output format, logical (3) to export (7).
BENCHMARK(Format)->DenseRange(mv::ofmt::kLogical, mv::ofmt::kExport)->Unit(benchmark::kMillisecond);

void FormatLog(benchmark::State& state) {
    const char* name = std::getenv("MORVATEN_FORMAT_LOG");
    bench::ProgramState ps;
    if (!ps.textsLoaded) {
        state.SkipWithError("language file missing");
        return;
    }
    mv::AppState& st = ps.st;
    st.av.numfmt = mv::SystemNumberFormat();
    mv::LogStore log(st);
    if (log.OpenReadOnly(name) != mv::LogRead::Finalised) {
        state.SkipWithError("log unreadable");
        return;
    }
    // The records in memory: the formatter alone is measured, not the log reader.
    std::vector<mv::T_Telegramm> tels;
    tels.reserve(size_t(log.telegramCount > 0 ? log.telegramCount : 0));
    log.OpenReader();
    log.SetCursor(log.ctl().oldestBlock, false);
    for (bool any = log.CursorShown(); any; any = log.NextShown()) tels.push_back(log.Cursor());
    mv::FormatEnv env;
    env.av = &st.av;
    env.out = {int(state.range(0)), true, true};
    env.oldestNr = log.ctl().oldestNr;
    mv::T_TeleAusgabe out;
    std::string line;
    size_t bytes = 0;
    for (auto _ : state)
        for (const auto& t : tels) {
            mv::PrepareOutput(out, env, t);
            while (mv::NextLine(out, line)) bytes += line.size();
        }
    benchmark::DoNotOptimize(bytes);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(tels.size()));
    state.counters["telegrams"] = double(tels.size());
}
// Only where a log is named: a plain run of the benchmarks stays as it was.
const bool kFormatLogRegistered = [] {
    const char* name = std::getenv("MORVATEN_FORMAT_LOG");
    if (!name || !*name) return false;
    benchmark::RegisterBenchmark("FormatLog", FormatLog)->Arg(3)->Arg(7)->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace
