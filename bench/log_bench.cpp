// Throughput of the telegram log and the object image: appending, walking a full
// default-size ring both ways, large cursor jumps, and Take into a big table.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "bench/benchlog.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "log/logstore.h"
#include "objects/objimage.h"

namespace {

struct Env {
    mv::NullHost host;
    mv::VirtualClock clock{1000};
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    mv::LogStore log{st};
    mv::ObjImage oi{st};
    std::string dir;

    explicit Env(int maxLog) {
        char tmpl[] = "/tmp/morvaten-bench-XXXXXX";
        dir = std::string(mkdtemp(tmpl)) + "/";
        st.ap.maxLog = maxLog;
        st.log = &log;
        log.SetObjectImage(&oi);
        tb.Synchronise();
        log.OpenLog(dir + "bench.log", false);
    }
    ~Env() {
        log.CloseLog("");
        std::system(("rm -rf '" + dir + "'").c_str());
    }
};

mv::T_Telegramm Frame20(int i) {
    mv::T_Telegramm t{};
    t.ta = mv::ta::kVariable;
    t.stat = 40;
    t.ek = uint8_t(1 + (i & 3));
    t.lg = 20;
    t.b[0] = t.b[3] = 0x68;
    t.typ = 1;
    t.urs = 1;
    t.ca = uint8_t(i);
    t.fkt = 160;
    t.inr = uint8_t(i >> 8);
    return t;
}

// Appending 20-byte frames to a default-size log; the virtual clock moves one
// millisecond per 2000 telegrams, so the periodic flush (with its sync) runs as
// it would at two million telegrams a second.
void BM_AppendTelegram20(benchmark::State& state) {
    Env env(50);
    int i = 0;
    for (auto _ : state) {
        mv::T_Telegramm t = Frame20(i);
        env.log.AppendTelegram(t);
        if (++i % 2000 == 0) env.clock.Advance(1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendTelegram20)->Iterations(4000000);

// The same on the real clock: every stamp reads the wall clock, and the flush
// with its sync runs once a second of real time.
void BM_AppendTelegram20RealClock(benchmark::State& state) {
    mv::NullHost host;
    mv::SystemClock clock;
    mv::TimeBase tb(clock, &host);
    mv::AppState st(host, tb);
    mv::LogStore log(st);
    char tmpl[] = "/tmp/morvaten-bench-XXXXXX";
    const std::string dir = std::string(mkdtemp(tmpl)) + "/";
    tb.Synchronise();
    log.OpenLog(dir + "bench.log", false);
    int i = 0;
    for (auto _ : state) {
        mv::T_Telegramm t = Frame20(i++);
        log.AppendTelegram(t);
    }
    state.SetItemsProcessed(state.iterations());
    log.CloseLog("");
    std::system(("rm -rf '" + dir + "'").c_str());
}
BENCHMARK(BM_AppendTelegram20RealClock)->Iterations(4000000);

// A full default ring: 1563 blocks of 628 records of 20 frame bytes, and more.
struct FullRing {
    Env env{50};
    FullRing() {
        for (int i = 0; i < 1563 * 628 + 5000; ++i) {
            mv::T_Telegramm t = Frame20(i);
            env.log.AppendTelegram(t);
        }
        env.log.OpenReader();
    }
};

FullRing& Ring() {
    static FullRing ring;   // built once for the walking benchmarks
    return ring;
}

void BM_WalkFullRing(benchmark::State& state) {
    FullRing& r = Ring();
    mv::LogStore& log = r.env.log;
    int64_t records = 0;
    for (auto _ : state) {
        log.SetCursor(log.ctl().oldestBlock, false);
        log.lastBlock = log.ctl().currentBlock;
        int64_t n = 1;
        while (log.StepForward()) ++n;
        while (log.StepBack()) ++n;
        records += n;
        benchmark::DoNotOptimize(log.Cursor().nr);
    }
    state.counters["blocks"] = log.ctl().blockCount;
    state.counters["telegrams"] = log.telegramCount;
    state.SetItemsProcessed(records);
}
BENCHMARK(BM_WalkFullRing)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MoveBy5000(benchmark::State& state) {
    FullRing& r = Ring();
    mv::LogStore& log = r.env.log;
    log.SetCursor((log.ctl().oldestBlock + 700) % log.ctl().blockCount, false);
    for (auto _ : state) {
        log.MoveBy(5000);
        log.MoveBy(-5000);
    }
    benchmark::DoNotOptimize(log.Cursor().nr);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_MoveBy5000)->Unit(benchmark::kMicrosecond);

// Telegrams of 100 000 different objects (256 common addresses, two types,
// 391 information numbers each), in a shuffled order.
std::vector<mv::T_Telegramm> ObjectTelegrams(unsigned seed) {
    std::vector<mv::T_Telegramm> tele;
    for (int ca = 0; ca < 256; ++ca)
        for (int k = 0; k < 391; ++k) {
            mv::T_Telegramm t = Frame20(0);
            t.ca = uint8_t(ca);
            t.typ = uint8_t(1 + k / 256);
            t.inr = uint8_t(k);
            tele.push_back(t);
        }
    tele.resize(100000);
    std::shuffle(tele.begin(), tele.end(), std::mt19937(seed));
    return tele;
}

// A table of 100 000 objects, filled once: the library calls a benchmark
// several times while it settles the iteration count.
struct FullTable {
    Env env{1};
    const std::vector<mv::T_Telegramm> tele = ObjectTelegrams(1);
    FullTable() {
        env.st.set.objOpen = 1;
        env.st.av.AbbMax = 100000;
        for (auto& t : tele) env.oi.Take(t);
    }
};

// Take of telegrams of objects already in a table of 100 000.
void BM_TakeInto100k(benchmark::State& state) {
    static FullTable table;
    Env& env = table.env;
    const auto& tele = table.tele;
    if (env.oi.sv.anz != 100000) state.SkipWithError("table not filled");
    size_t i = 0;
    for (auto _ : state) {
        env.oi.Take(tele[i]);
        i = (i + 7919) % tele.size();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TakeInto100k);

// Building a table of 100 000 objects from empty, in random order, and reading
// it settled at the end; with a second argument, also settled every that many
// telegrams, as the open window does on its refreshes while the line runs.
void BM_BuildTable100k(benchmark::State& state) {
    Env env(1);
    env.st.set.objOpen = 1;
    env.st.av.AbbMax = 100000;
    const auto tele = ObjectTelegrams(2);
    const size_t every = size_t(state.range(0));
    for (auto _ : state) {
        env.oi.Clear();
        for (size_t i = 0; i < tele.size(); ++i) {
            env.oi.Take(tele[i]);
            if (every && i % every == every - 1) env.oi.Settle();
        }
        env.oi.Settle();
        if (env.oi.sv.anz != 100000) state.SkipWithError("table not filled");
    }
    state.SetItemsProcessed(state.iterations() * 100000);
}
BENCHMARK(BM_BuildTable100k)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);

// Loading a 2 GB ring log (bench/benchlog.h) while the object image is open:
// the whole log is walked and every frame handed to the image. The file is in
// the page cache after the first round.
void BM_RebuildObjectImage2GB(benchmark::State& state) {
    const std::string name = bench::FullLog(2000);
    mv::NullHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb(clock, &host);
    mv::AppState st(host, tb);
    mv::LogStore log(st);
    mv::ObjImage oi(st);
    log.SetObjectImage(&oi);
    st.set.objOpen = 1;
    if (log.OpenReadOnly(name) != mv::LogRead::Finalised) {
        state.SkipWithError("2 GB ring not readable");
        return;
    }
    for (auto _ : state) {
        log.CloseReader();
        oi.Clear();
        log.RebuildObjectImage();
        if (oi.sv.anz == 0) state.SkipWithError("no object taken");
    }
    state.counters["telegrams"] = log.telegramCount;
    state.SetItemsProcessed(state.iterations() * int64_t(log.telegramCount));
}
BENCHMARK(BM_RebuildObjectImage2GB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
