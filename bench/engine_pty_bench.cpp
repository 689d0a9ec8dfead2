// Timing of the send sequence on a real terminal: a secondary station on the
// slave side of a pseudo-terminal answers class 2 polls written on the master
// side. Each answer should start (first byte readable on the master side) the
// send delay plus the RTS lead time after its request was written; the error
// is the difference. Reported as p50/p99 in microseconds per bit rate and
// delay set-up; the iteration time is the round trip.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "link/channelparams.h"
#include "link/engine.h"
#include "link/posixport.h"
#include "link/programtick.h"
#include "link/runloop.h"

namespace {

using Clock = std::chrono::steady_clock;

// Raw terminals both ways, as the station's port is set: no echo, no line editing.
void MakeRaw(int a, int b) {
    for (int fd : {a, b}) {
        termios t{};
        if (tcgetattr(fd, &t) != 0) continue;
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}

// Waits for n bytes on fd (2 s at most).
bool ReadAll(int fd, size_t n) {
    uint8_t buf[64];
    size_t have = 0;
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (have < n && Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) != 1) continue;
        const ssize_t r = read(fd, buf, std::min(sizeof buf, n - have));
        if (r > 0) have += size_t(r);
    }
    return have == n;
}

struct Rig {
    mv::QueueHost host;
    mv::SystemClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    mv::StationEngine engine{st};
    mv::OnePortProvider ports;
    mv::ProgramTick pt{st, engine, ports};
    mv::RunLoop loop{st, pt, clock, [this](int& m, intptr_t& p) { return host.TakePosted(m, p); }};
    int master = -1, slave = -1;
    std::vector<uint8_t> got;
    Clock::time_point firstByte{};

    bool Open(int baud, int sverz, int rts, int tv) {
        if (!mv::LoadTextsFrom(st.av, std::string(MORVATEN_RUNTIME_DIR) + "/KaluText.usa", host)) return false;
        mv::AllgParDefaults(st.ap);
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        st.engine = &engine;
        char name[256] = {0};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) return false;
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        ports.port = std::make_unique<mv::PosixPort>(name);
        auto& bp = st.com[0].bp;
        bp.cnr = 1;
        bp.fkt = mv::fn::kSecondary;
        bp.baud = baud;
        bp.sverz = sverz;
        bp.rts = uint8_t(rts);
        bp.tv = tv;
        st.com[1].bp.cnr = 0;
        st.set.online = 1;
        st.av.OpenUhr = st.av.Tick - 1;
        host.onProcess = [this] { loop.Serve(0); };
        loop.Watch(master, [this] {
            uint8_t buf[512];
            ssize_t n;
            while ((n = read(master, buf, sizeof buf)) > 0) {
                if (got.empty()) firstByte = Clock::now();
                got.insert(got.end(), buf, buf + n);
            }
        });
        return mv::OpenChannel(st, 0, ports);
    }
    ~Rig() {
        mv::CloseChannel(st, 0);
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    // Writes a fixed frame and waits for `answerLen` bytes; returns the delay
    // from the write to the first byte of the answer (-1: no answer).
    double Exchange(uint8_t c, uint8_t a, size_t answerLen) {
        const uint8_t f[] = {0x10, c, a, uint8_t(c + a), 0x16};
        got.clear();
        const auto t0 = Clock::now();
        if (write(master, f, sizeof f) != ssize_t(sizeof f)) return -1;
        loop.Run(2000, [&] { return got.size() >= answerLen; });
        if (got.size() < answerLen) return -1;
        return std::chrono::duration<double, std::micro>(firstByte - t0).count();
    }
};

void SendSequenceTiming(benchmark::State& state) {
    const int baud = int(state.range(0)), sverz = int(state.range(1)), tv = int(state.range(2));
    Rig r;
    if (!r.Open(baud, sverz, tv > 0 ? 2 : 0, tv)) {
        state.SkipWithError("pseudo-terminal or language file not available");
        return;
    }
    if (r.Exchange(0x40, 1, 5) < 0 || r.Exchange(0x7A, 1, 27) < 0) {
        state.SkipWithError("the station did not answer");
        return;
    }
    // The pause after each exchange lets the send sequence end (transmission
    // time and RTS lag); a request before that would be flagged 23.
    const double planned = (sverz + tv) * 1000.0;
    std::vector<double> err;
    bool fcb = false;
    for (auto _ : state) {
        const double d = r.Exchange(fcb ? 0x7B : 0x5B, 1, 5);
        fcb = !fcb;
        if (d < 0) {
            state.SkipWithError("no answer");
            break;
        }
        err.push_back(d - planned);
        state.PauseTiming();
        r.loop.Run(60, nullptr);
        state.ResumeTiming();
    }
    if (err.empty()) return;
    std::sort(err.begin(), err.end());
    auto pct = [&](double p) { return err[std::min(err.size() - 1, size_t(p * double(err.size())))]; };
    state.counters["min_us"] = err.front();   // below 0: the answer began early
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["max_us"] = err.back();
}

// The same measure with no station: the slave side answers each poll with an
// acknowledgement as soon as it reads it, in the same single thread. What is
// left is the pseudo-terminal's own delivery (both directions pass the kernel's
// buffer work) and the scheduling of this machine: the floor under the rows above.
void PtyEchoFloor(benchmark::State& state) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        state.SkipWithError("pseudo-terminal not available");
        return;
    }
    MakeRaw(master, slave);
    std::vector<double> took;
    bool fcb = false;
    for (auto _ : state) {
        const uint8_t c = fcb ? 0x7B : 0x5B;
        fcb = !fcb;
        const uint8_t f[] = {0x10, c, 1, uint8_t(c + 1), 0x16};
        const auto t0 = Clock::now();
        if (write(master, f, sizeof f) != ssize_t(sizeof f) || !ReadAll(slave, sizeof f)) {
            state.SkipWithError("the poll did not arrive");
            break;
        }
        const uint8_t ack = 0xE5;
        if (write(slave, &ack, 1) != 1 || !ReadAll(master, 1)) {
            state.SkipWithError("the answer did not arrive");
            break;
        }
        took.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        state.PauseTiming();
        usleep(5000);
        state.ResumeTiming();
    }
    close(master);
    close(slave);
    if (took.empty()) return;
    std::sort(took.begin(), took.end());
    auto pct = [&](double p) { return took[std::min(took.size() - 1, size_t(p * double(took.size())))]; };
    state.counters["p50_us"] = pct(0.50);
    state.counters["p99_us"] = pct(0.99);
    state.counters["max_us"] = took.back();
}
BENCHMARK(PtyEchoFloor)->Iterations(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// bit rate, send delay (ms, waited actively), RTS lead (ms, on a one-shot timer)
BENCHMARK(SendSequenceTiming)
    ->Args({9600, 0, 0})
    ->Args({9600, 30, 0})
    ->Args({9600, 30, 100})
    ->Args({115200, 0, 0})
    ->Args({115200, 30, 0})
    ->Args({115200, 30, 100})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
