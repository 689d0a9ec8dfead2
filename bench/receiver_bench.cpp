// Receiver throughput over a realistic line: a primary polling three relays
// (class 2 polls answered by E5 or measurands, class 1 polls answered by
// time-tagged messages, a general interrogation with its answers, a few
// cut or noisy frames), fed in port-sized blocks into a monitor channel.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "link/channelparams.h"
#include "link/receiver.h"
#include "tests/common/testhost.h"

namespace {

struct CountingLog : mv::ILogSink {
    long frames = 0, faulty = 0;
    void AppendTelegram(mv::T_Telegramm& t) override {
        ++frames;
        if (t.stat != 40) ++faulty;
    }
};

std::vector<uint8_t> Fixed(uint8_t c, uint8_t a) { return {0x10, c, a, uint8_t(c + a), 0x16}; }

std::vector<uint8_t> Variable(uint8_t c, uint8_t a, std::vector<uint8_t> asdu) {
    std::vector<uint8_t> f = {0x68, 0, 0, 0x68, c, a};
    for (uint8_t x : asdu) f.push_back(x);
    const uint8_t l = uint8_t(f.size() - 4);
    f[1] = f[2] = l;
    uint8_t sum = 0;
    for (size_t i = 4; i < f.size(); ++i) sum = uint8_t(sum + f[i]);
    f.push_back(sum);
    f.push_back(0x16);
    return f;
}

// About 64 KB of line traffic. The primary toggles the frame count bit per
// relay, as on a healthy line, so the faulty share is only the noise.
std::vector<uint8_t> Line() {
    uint8_t fcb[4] = {0, 0, 0, 0};
    auto next = [&](uint8_t a) { return uint8_t((fcb[a] ^= 0x20)); };
    std::vector<uint8_t> line;
    auto add = [&](const std::vector<uint8_t>& f) { line.insert(line.end(), f.begin(), f.end()); };
    int round = 0;
    while (line.size() < 65536) {
        for (uint8_t a = 1; a <= 3; ++a) {
            add(Fixed(uint8_t(0x5B | next(a)), a));                   // class 2 poll
            if (round % 4 == 0) {
                // Measurands II, 9 values.
                std::vector<uint8_t> m = {9, 0x09, 2, a, 0x80, 0x94};
                for (int i = 0; i < 9; ++i) { m.push_back(uint8_t(0x10 * i + 1)); m.push_back(0x0C); }
                add(Variable(0x08, a, m));
            } else {
                add({0xE5});
            }
            if (round % 8 == 1) {
                add(Fixed(uint8_t(0x5A | next(a)), a));               // class 1 poll
                add(Variable(0x08, a, {1, 0x81, 1, a, 0x80, 0x10, 2, 0xE8, 0x03, 0x0A, 0x00, 0x00}));
            }
        }
        if (round % 16 == 2) {
            // General interrogation of relay 1 and its termination.
            add(Variable(uint8_t(0x53 | next(1)), 1, {7, 0x81, 9, 1, 255, 0, 5}));
            add({0xE5});
            add(Fixed(uint8_t(0x5A | next(1)), 1));
            add(Variable(0x08, 1, {8, 0x81, 10, 1, 255, 0, 5}));
        }
        if (round % 32 == 3) {
            add({0x68, 0x0E, 0x0E, 0x68, 0x08});                     // cut by noise
            add({0xFF});
        }
        ++round;
    }
    return line;
}

void BM_ReceiverThroughput(benchmark::State& state) {
    mvtest::RecordingHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb(clock, &host);
    mv::AppState st(host, tb);
    mv::LoadTextsFrom(st.av, std::string(MORVATEN_RUNTIME_DIR) + "/KaluText.usa", host);
    mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
    st.com[0].bp.baud = 9600;
    st.com[0].bp.fkt = int(state.range(0));
    st.com[0].bp.tlg = 32;
    mv::ResetChannel(st, 0);
    CountingLog log;
    st.log = &log;
    const std::vector<uint8_t> line = Line();
    const int block = int(state.range(1));
    for (auto _ : state) {
        for (size_t at = 0; at < line.size(); at += size_t(block)) {
            const int n = int(std::min<size_t>(size_t(block), line.size() - at));
            mv::ScanBlock(st, 0, line.data() + at, n);
        }
        if (st.com[0].em.bnr) mv::CloseFrame(st, 0);   // the frame cut by the end of the round
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(line.size()));
    state.counters["frames/round"] = double(log.frames) / double(state.iterations());
    state.counters["faulty/round"] = double(log.faulty) / double(state.iterations());
}
// Monitor with blocks of 269 (a busy port) and 8 bytes (a slow line); free mode.
BENCHMARK(BM_ReceiverThroughput)->Args({0, 269})->Args({0, 8})->Args({3, 269});

}  // namespace
