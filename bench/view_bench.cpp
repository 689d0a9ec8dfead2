// Painting one page of the log display anywhere in a full log: the default size
// (50 × 1 024 000 bytes, 1 563 blocks) and the largest ring (2 000, 62 501
// blocks, about 2 GB). The goal is under 20 ms per page. The canvas only counts
// what it is given, so the figures are the view's own work: cursor moves,
// block reads, layout and formatting of the visible telegrams.
//
// The 2 GB log takes a while to write; MORVATEN_BENCH_LOGDIR names a directory
// where both logs are kept between runs (made when missing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/benchtelegram.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "log/logstore.h"
#include "view/telview.h"

namespace {

class CountingCanvas : public mv::IViewCanvas {
public:
    int Width() const override { return 1200; }
    int Height() const override { return 900; }   // about 50 lines of 16 px
    int TextHeight() const override { return 16; }
    int HeadingHeight() const override { return 18; }
    int CharWidth() const override { return 8; }
    void Fill(int, int, int) override { ++fills; }
    void Text(int, int, const std::string& s, mv::T_FarbIndex, bool) override { chars += int64_t(s.size()); }
    void MoveUp(int, int, int) override {}
    int64_t chars = 0, fills = 0;
};

// Polls, answers and measurand ASDUs as a relay line carries them.
mv::T_Telegramm Make(int i) {
    static const uint8_t asdu[] = {0x68, 0x12, 0x12, 0x68, 0x08, 0x01, 0x09, 0x04, 0x02, 0x01, 0x80, 0x94,
                                   0x11, 0x02, 0x21, 0x04, 0x31, 0x06, 0x41, 0x08, 0x00, 0x16};
    static const uint8_t poll[] = {0x10, 0x5B, 0x01, 0x5C, 0x16};
    const bool big = i % 3 == 0;
    return bench::FrameRecord(big ? asdu : poll, big ? int(sizeof asdu) : int(sizeof poll), 1 + i % 2);
}

struct World {
    mv::NullHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    mv::LogStore log{st};
    CountingCanvas canvas;
    mv::TelegramView view{st, log};
    std::string dir, name;
    bool ok = false;

    explicit World(int maxLog) {
        if (!mv::LoadTextsFrom(st.av, std::string(MORVATEN_RUNTIME_DIR) + "/KaluText.usa", host)) return;
        const char* keep = std::getenv("MORVATEN_BENCH_LOGDIR");
        if (keep && *keep) {
            dir = std::string(keep) + "/";
            ::mkdir(dir.c_str(), 0755);
        } else {
            char tmpl[] = "/tmp/bench-view-XXXXXX";
            dir = std::string(mkdtemp(tmpl)) + "/";
        }
        name = dir + "ring" + std::to_string(maxLog) + ".lg3";
        st.ap.maxLog = maxLog;
        st.set.ausgOnl = 0;
        st.set.ausgFormat = mv::ofmt::kLogical;
        log.syncOnFlush = false;
        log.tellUser = false;
        log.OpenLog(name, false);
        if (log.ctl().oldestBlock == 0) {
            // Fill the ring until it wraps once.
            for (int i = 0; log.ctl().oldestBlock == 0; ++i) {
                mv::T_Telegramm t = Make(i);
                log.AppendTelegram(t);
                clock.Advance(7);
            }
            log.FinaliseLog();
            log.OpenLog(name, false);
        }
        view.SetCanvas(&canvas);
        view.Resize();
        log.OpenReader();
        view.LogPaint(mv::nav::kEnd, -1);
        ok = true;
    }
    ~World() {
        log.CloseReader();
        if (!std::getenv("MORVATEN_BENCH_LOGDIR")) {
            log.FinaliseLog();
            std::remove(name.c_str());
            ::rmdir(dir.c_str());
        }
    }
};

World& WorldOf(int maxLog) {
    static std::unique_ptr<World> small, large;
    auto& w = maxLog > 100 ? large : small;
    if (!w) w = std::make_unique<World>(maxLog);
    return *w;
}

void Counters(benchmark::State& state, World& w) {
    struct stat sb {};
    ::stat(w.name.c_str(), &sb);
    state.counters["log_MB"] = double(sb.st_size) / 1e6;
    state.counters["telegrams"] = double(w.log.telegramCount);
}

// Page down from a thumb position (per mille of the log) for many pages.
void PageDownFrom(benchmark::State& state) {
    World& w = WorldOf(int(state.range(0)));
    if (!w.ok) return state.SkipWithError("no language file");
    w.view.LogPaint(mv::nav::kRepaint, int(state.range(1)));
    int pages = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.view.LogPaint(mv::nav::kPageDown, -1));
        if (++pages == 2000) {
            state.PauseTiming();
            w.view.LogPaint(mv::nav::kRepaint, int(state.range(1)));
            pages = 0;
            state.ResumeTiming();
        }
    }
    Counters(state, w);
}

// Line up at a position: every step crosses back over records, sometimes blocks.
void LineUpFrom(benchmark::State& state) {
    World& w = WorldOf(int(state.range(0)));
    if (!w.ok) return state.SkipWithError("no language file");
    w.view.LogPaint(mv::nav::kRepaint, int(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(w.view.LogPaint(mv::nav::kLineUp, -1));
    Counters(state, w);
}

// The thumb dragged to random places, Home and End among them.
void ThumbAnywhere(benchmark::State& state) {
    World& w = WorldOf(int(state.range(0)));
    if (!w.ok) return state.SkipWithError("no language file");
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pos(0, 1000);
    for (auto _ : state) benchmark::DoNotOptimize(w.view.LogPaint(mv::nav::kRepaint, pos(rng)));
    Counters(state, w);
}

// End, the page most often asked for (log loads, display switches).
void EndOfLog(benchmark::State& state) {
    World& w = WorldOf(int(state.range(0)));
    if (!w.ok) return state.SkipWithError("no language file");
    for (auto _ : state) benchmark::DoNotOptimize(w.view.LogPaint(mv::nav::kEnd, -1));
    Counters(state, w);
}

// Ctrl+Shift page down: 5 000 records without the filter test.
void FarSteps(benchmark::State& state) {
    World& w = WorldOf(int(state.range(0)));
    if (!w.ok) return state.SkipWithError("no language file");
    w.view.LogPaint(mv::nav::kHome, -1);
    int n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(w.view.LogPaint(mv::nav::kShiftCtrlPageDown, -1));
        if (++n == 100) {
            state.PauseTiming();
            w.view.LogPaint(mv::nav::kHome, -1);
            n = 0;
            state.ResumeTiming();
        }
    }
    Counters(state, w);
}

}  // namespace

// maxLog 50: the default log; 2000: the largest ring.
BENCHMARK(PageDownFrom)->Args({50, 0})->Args({50, 500})->Args({2000, 0})->Args({2000, 500})->Unit(benchmark::kMillisecond);
BENCHMARK(LineUpFrom)->Args({50, 700})->Args({2000, 700})->Unit(benchmark::kMillisecond);
BENCHMARK(ThumbAnywhere)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(EndOfLog)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(FarSteps)->Arg(50)->Arg(2000)->Unit(benchmark::kMillisecond);
