// What a user of the window program feels, measured on the program itself
// (started off screen as a child, bench/benchwindow.h):
// - the start: `morvaten online` on its first start (the data directory made
//   with the demo set-up) until the first telegram of a line is on the screen;
// - the CPU of the window in the online display while both channels monitor a
//   line at 115 200 bit/s, each fed without a pause through a pseudo-terminal.
#include <benchmark/benchmark.h>
#include <pty.h>
#include <termios.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchwindow.h"
#include "foundation/codes.h"
#include "link/linesettings.h"
#include "link/portset.h"
#include "log/logstore.h"

namespace {

using Clock = std::chrono::steady_clock;
using bench::kBin;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double Percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// `morvaten online` in a new home: the program makes its data directory with
// the shipped demo (a primary polling the simulated relay on the virtual pair)
// and goes online at once. Timed from the start of the process to the mark.
void WindowOnlineToFirstTelegram(benchmark::State& state) {
    const std::string gui = kBin + "/morvaten";
    if (::access(gui.c_str(), X_OK) != 0) return state.SkipWithError("window program not built");
    std::vector<double> took;
    for (auto _ : state) {
        const bench::WindowHome home("online");
        bench::ShownMark mark;
        std::vector<std::string> env = home.Env();
        env.push_back(mark.Env());
        const auto t0 = Clock::now();
        const pid_t pid = bench::Spawn({gui, "online"}, env);
        if (pid < 0) return state.SkipWithError("cannot start the window program");
        mark.Started();
        const bool shown = !mark.Wait(20000).empty();
        const double s = Seconds(Clock::now() - t0);
        const bool ended = bench::EndWindow(pid);
        if (!shown) return state.SkipWithError("no telegram on the screen within 20 s");
        if (!ended) return state.SkipWithError("the window program failed to end");
        state.SetIterationTime(s);
        took.push_back(s * 1e3);
    }
    state.counters["p50_ms"] = Percentile(took, 0.5);
    state.counters["max_ms"] = Percentile(took, 1.0);
    state.counters["min_ms"] = Percentile(took, 0.0);
}
BENCHMARK(WindowOnlineToFirstTelegram)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// A monitored line: a class 2 poll of relay 1 and its answer, a time-tagged
// message (FT1.2, checksums right), the FCB and the time of the message
// changing from pair to pair.
std::vector<uint8_t> LineTraffic(int pairs) {
    std::vector<uint8_t> s;
    for (int k = 0; k < pairs; ++k) {
        const uint8_t c = k % 2 ? 0x7B : 0x5B;
        for (uint8_t b : {uint8_t(0x10), c, uint8_t(0x01), uint8_t(c + 0x01), uint8_t(0x16)}) s.push_back(b);
        const int ms = (k * 7) % 60000;
        const std::vector<uint8_t> user = {0x08, 0x01, 0x01, 0x81, 0x01, 0x01, 0xA0, 0x10, uint8_t(1 + k % 2),
                                           uint8_t(ms & 0xFF), uint8_t(ms >> 8), 0x2A, 0x0C, 0x00};
        uint8_t sum = 0;
        for (uint8_t b : user) sum = uint8_t(sum + b);
        for (uint8_t b : {uint8_t(0x68), uint8_t(user.size()), uint8_t(user.size()), uint8_t(0x68)}) s.push_back(b);
        s.insert(s.end(), user.begin(), user.end());
        s.push_back(sum);
        s.push_back(0x16);
    }
    return s;
}
constexpr int kTrafficPairs = 1000;   // telegrams of the stream: two per pair
// Entries at the start of the log (the program's own and the frames of the
// joins) and at its end (the frames the feed cut off) where faulty frames belong.
constexpr long kJoinEntries = 40, kEndEntries = 10;

// Parameters of two monitor channels on ports 1 and 2 at 115 200 bit/s, 8E1,
// ports1.txt naming the two terminals, settings online in the online display.
bool PrepareMonitorData(const std::string& data, const std::string (&pts)[2], std::string& params) {
    bench::FileState f(data);
    if (!f.ok) return false;
    mv::AppState& st = f.st;
    mv::PortSet ports(f.clock);
    for (int ch = 0; ch < 2; ++ch) {
        mv::ChannelOverride o;
        std::string err = mv::ParseChannelSettings(
            "port=" + std::to_string(ch + 1) + ",function=monitor,baud=115200,parity=even", o);
        if (err.empty()) mv::ApplyChannelSettings(st, ports, ch, o, err);
        if (!err.empty()) return false;
    }
    params = data + "/monitor.pa3";
    if (!mv::SaveParameters(st, params)) return false;
    std::ofstream(data + "/ports1.txt") << "1 " << pts[0] << "\n2 " << pts[1] << "\n";
    st.set.online = 1;
    st.set.ausgOnl = 1;
    mv::WriteSettings(st);
    return true;
}

// A pseudo-terminal in raw mode, whose slave side the window opens by name.
struct Terminal {
    int master = -1, slave = -1;
    std::string name;
    Terminal() {
        // The terminal's own line discipline must not change the bytes.
        struct termios raw {};
        ::cfmakeraw(&raw);
        char n[256] = {0};
        if (::openpty(&master, &slave, n, &raw, nullptr) == 0) name = n;
        if (master >= 0) ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }
    ~Terminal() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
};

// Feeds each terminal the traffic at the line's rate (11 bits a byte), the
// bytes of each period together, as a serial port hands them on: a UART's FIFO
// about every millisecond at this rate, a USB adapter every 16 ms at its
// default latency (1 ms once that is lowered).
class Feeder {
public:
    Feeder(Terminal (&t)[2], const std::vector<uint8_t>& traffic, int periodMs)
        : t_(t), traffic_(traffic), period_(periodMs) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Feeder() {
        stop_ = true;
        thread_.join();
    }
    // Bytes that could not be written when due (the reader fell behind).
    long Refused() const { return refused_; }
    long Written() const { return written_[0] + written_[1]; }

private:
    void Run() {
        const double bytesPerSecond = 115200.0 / 11.0;
        const auto t0 = Clock::now();
        auto next = t0;
        size_t pos[2] = {0, 0};
        long due = 0;
        while (!stop_) {
            next += std::chrono::milliseconds(period_);
            std::this_thread::sleep_until(next);
            const long now = long(Seconds(Clock::now() - t0) * bytesPerSecond);
            const long n = now - due;
            due = now;
            for (int ch = 0; ch < 2; ++ch) {
                char sink[4096];
                while (::read(t_[ch].master, sink, sizeof sink) > 0) {
                }
                long left = n;
                while (left > 0) {
                    const size_t chunk = std::min(size_t(left), traffic_.size() - pos[ch]);
                    const ssize_t w = ::write(t_[ch].master, traffic_.data() + pos[ch], chunk);
                    if (w <= 0) break;
                    pos[ch] = (pos[ch] + size_t(w)) % traffic_.size();
                    left -= w;
                    written_[ch] += w;
                }
                refused_ += left;
            }
        }
    }
    Terminal (&t_)[2];
    const std::vector<uint8_t>& traffic_;
    const int period_;
    std::atomic<bool> stop_{false};
    std::atomic<long> refused_{0};
    std::atomic<long> written_[2] = {0, 0};
    std::thread thread_;
};

// The window program online on two monitor channels, in the online display.
// Argument: 0 the lines open and silent, else each line fed at 115 200 bit/s
// with its bytes every that many milliseconds. CPU of the window process (all
// threads) over 10 s after 3 s of settling.
void WindowCpuBothChannels(benchmark::State& state) {
    const int period = int(state.range(0));
    const bool busy = period > 0;
    const std::string gui = kBin + "/morvaten";
    if (::access(gui.c_str(), X_OK) != 0) return state.SkipWithError("window program not built");
    const std::vector<uint8_t> traffic = LineTraffic(kTrafficPairs);
    std::vector<double> share;
    double bitsPerSecond = 0;
    long logged = 0, faulty = 0;
    for (auto _ : state) {
        const bench::WindowHome home("cpu");
        Terminal term[2];
        if (term[0].name.empty() || term[1].name.empty()) return state.SkipWithError("no pseudo-terminal");
        std::string params;
        if (!PrepareMonitorData(home.data(), {term[0].name, term[1].name}, params))
            return state.SkipWithError("cannot prepare the data directory");
        // The log of the start, named with a leading '-' on the command line.
        const std::string log = home.data() + "/cpu.lg3";
        const pid_t pid = bench::Spawn({gui, home.data(), params, "-cpu.lg3", "online"}, home.Env());
        if (pid < 0) return state.SkipWithError("cannot start the window program");
        double cpu = 0, wall = 0;
        long written = 0, writtenAll = 0, refused = 0;
        {
            std::unique_ptr<Feeder> feed;
            if (busy) feed = std::make_unique<Feeder>(term, traffic, period);
            std::this_thread::sleep_for(std::chrono::seconds(3));
            const double c0 = bench::CpuSeconds(pid);
            const long w0 = feed ? feed->Written() : 0;
            const auto t0 = Clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(10));
            cpu = bench::CpuSeconds(pid) - c0;
            wall = Seconds(Clock::now() - t0);
            if (feed) {
                written = feed->Written() - w0;
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                writtenAll = feed->Written();
                refused = feed->Refused();
            }
        }
        // What the window logged, once it has ended and closed the log.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        if (!bench::EndWindow(pid)) return state.SkipWithError("the window program ended by itself or failed to end");
        {
            bench::FileState f(home.data());
            mv::LogStore store(f.st);
            if (store.OpenReadOnly(log) != mv::LogRead::Finalised) return state.SkipWithError("the log is not readable");
            store.OpenReader();
            // Faulty frames where the window joined each line mid-frame and where
            // the feed stopped in one are the line's; any between them is a fault.
            store.SetCursor(store.ctl().oldestBlock, false);
            logged = faulty = 0;
            long lastFaulty = -1;
            do {
                if (store.CursorEmpty()) continue;
                ++logged;
                const mv::T_Telegramm& t = store.Cursor();
                if (t.ta == mv::ta::kEvent || t.stat > mv::st::kLastFaulty) continue;
                ++faulty;
                if (logged > kJoinEntries) lastFaulty = logged;
            } while (store.StepForward());
            if (lastFaulty >= 0 && lastFaulty < logged - kEndEntries)
                return state.SkipWithError("a faulty frame in the middle of the log");
        }
        if (refused > 0) return state.SkipWithError("the window did not read the lines as fast as they came");
        // Two telegrams in every 25 bytes: the log holds as many entries (the
        // program's own ones beside them), a frame cut off at the end aside.
        const long sentTelegrams = writtenAll / 2 * 2 / 25;
        if (logged < sentTelegrams - 2) return state.SkipWithError("the log holds less than was sent");
        share.push_back(100.0 * cpu / wall);
        bitsPerSecond = busy ? double(written) * 11.0 / 2.0 / wall : 0;
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent"] = Percentile(share, 0.5);
    state.counters["cpu_percent_max"] = Percentile(share, 1.0);
    state.counters["cpu_percent_min"] = Percentile(share, 0.0);
    state.counters["line_bit_s"] = bitsPerSecond;
    state.counters["logged"] = double(logged);
    state.counters["faulty"] = double(faulty);
}
BENCHMARK(WindowCpuBothChannels)->Arg(0)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace
