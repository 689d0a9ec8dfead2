// Two channels on a virtual clock, driven like the program drives them: a main
// tick every 54 ms, posted engine requests handled as soon as they are posted,
// one-shot timers and port deliveries at their virtual times. The channels are
// joined back to back by a wire (null modem) or left to a scripted peer.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/hex.h"
#include "foundation/allgvar.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "link/channelparams.h"
#include "link/engine.h"
#include "link/receiver.h"
#include "link/serialport.h"
#include "link/virtualport.h"

namespace mvtest {

// Posted requests are kept and handled by the bench's loop (and by the active
// wait, as the window's message loop does).
class BenchHost : public mv::IHost {
public:
    std::function<void()> onProcess;
    std::deque<std::pair<int, intptr_t>> queue;
    std::vector<std::string> messages;
    mv::Answer answer = mv::Answer::No;   // to every question
    void Message(mv::MsgKind, const std::string& text) override { messages.push_back(text); }
    mv::Answer Ask(const std::string&, bool) override { return answer; }
    void Post(int message, intptr_t param) override { queue.emplace_back(message, param); }
    void ProcessEvents() override {
        if (onProcess) onProcess();
    }
};

// Everything the engine and the receiver hand to the log, with the virtual
// time at which it arrived.
struct BenchLog : mv::ILogSink {
    struct Entry { mv::T_Telegramm t; uint64_t at; };
    mv::VirtualClock* clock = nullptr;
    std::vector<Entry> got;
    void AppendTelegram(mv::T_Telegramm& t) override {
        t.nr = int32_t(got.size() + 1);
        got.push_back({t, clock ? clock->Elapsed() : 0});
    }
    static std::string Bytes(const mv::T_Telegramm& t) { return ToHex(t.b, size_t(std::max<int>(t.lg, 0))); }
    // Entries of source ek that carry a frame (ta 2 or 3), as hex.
    std::vector<std::string> Frames(int ek) const {
        std::vector<std::string> v;
        for (auto& e : got)
            if (e.t.ek == ek && e.t.ta != mv::ta::kEvent && e.t.stat != mv::ev::kRts) v.push_back(Bytes(e.t));
        return v;
    }
    int Count(uint8_t stat, int ta) const {
        int n = 0;
        for (auto& e : got) n += e.t.stat == stat && e.t.ta == ta;
        return n;
    }
};

// One end of an in-test null-modem: bytes written arrive at the other end after
// their time on the line (11 bits per byte), queued behind earlier bytes.
class WirePort : public mv::SerialPort {
public:
    struct Sent { uint64_t at; std::vector<uint8_t> bytes; };
    mv::VirtualClock& clock;
    WirePort* peer = nullptr;
    bool open = false;
    int baud = 9600;
    bool rts = false, dtr = false;
    std::vector<uint8_t> rx;
    std::vector<Sent> sent;
    std::vector<std::pair<uint64_t, bool>> rtsLog;
    bool dsrFromPeer = true;   // DSR follows the peer's DTR; false: forced by the test
    bool dsr = false;

    explicit WirePort(mv::VirtualClock& c) : clock(c) {}
    bool Open(const mv::PortSettings& s, std::string&) override {
        open = true;
        baud = s.baud;
        return true;
    }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    void FlushInput() override { rx.clear(); }
    int Available() override { return int(rx.size()); }
    int Read(uint8_t* buf, int n) override {
        n = std::min<int>(n, int(rx.size()));
        std::copy(rx.begin(), rx.begin() + n, buf);
        rx.erase(rx.begin(), rx.begin() + n);
        return n;
    }
    uint16_t LineError() override { return 0; }
    bool LineBreak() override { return false; }
    uint8_t ModemStatus() override { return 0; }
    bool DSR() override { return dsrFromPeer ? (peer && peer->dtr) : dsr; }
    bool DCD() override { return DSR(); }
    void SetRTS(bool on) override {
        rts = on;
        rtsLog.emplace_back(clock.Elapsed(), on);
    }
    void SetDTR(bool on) override { dtr = on; }
    // A scripted peer sees every block written (when there is no wire peer).
    std::function<void(const std::vector<uint8_t>&)> onWrite;

    bool Write(const uint8_t* data, int n) override {
        std::vector<uint8_t> b(data, data + n);
        sent.push_back({clock.Elapsed(), b});
        if (!peer) {
            if (onWrite) onWrite(b);
            return true;
        }
        const uint64_t now = clock.Elapsed();
        const uint64_t start = std::max(now, lineFree_);
        lineFree_ = start + (uint64_t(n) * 11000 + uint64_t(baud) - 1) / uint64_t(baud);
        WirePort* p = peer;
        clock.StartTimer(uint32_t(lineFree_ - now), [p, b] {
            if (!p->open) return;
            p->rx.insert(p->rx.end(), b.begin(), b.end());
            if (p->onData) p->onData();
        });
        return true;
    }
    // Bytes arriving from a scripted peer, now or after ms.
    void Inject(const std::string& hex) {
        auto b = Hex(hex);
        rx.insert(rx.end(), b.begin(), b.end());
        if (onData) onData();
    }
    void InjectLater(uint32_t ms, const std::string& hex) {
        auto b = Hex(hex);
        clock.StartTimer(ms, [this, b] {
            if (!open) return;
            rx.insert(rx.end(), b.begin(), b.end());
            if (onData) onData();
        });
    }
    std::vector<std::string> SentHex() const {
        std::vector<std::string> v;
        for (auto& x : sent) v.push_back(ToHex(x.bytes));
        return v;
    }

private:
    uint64_t lineFree_ = 0;
};

// Frames as hex for fixtures: a fixed frame from control field and address, a
// variable frame from its body (control field to the last ASDU byte).
inline std::string Fixed(uint8_t c, uint8_t a) {
    const uint8_t b[] = {0x10, c, a, uint8_t(c + a), 0x16};
    return ToHex(b, sizeof b);
}
inline std::string Var(const std::string& body) {
    auto b = Hex(body);
    std::vector<uint8_t> f = {0x68, uint8_t(b.size()), uint8_t(b.size()), 0x68};
    uint8_t cs = 0;
    for (uint8_t x : b) cs = uint8_t(cs + x);
    f.insert(f.end(), b.begin(), b.end());
    f.push_back(cs);
    f.push_back(0x16);
    return ToHex(f);
}

struct BenchPorts : mv::PortProvider {
    std::vector<mv::SerialPort*> ports;   // by channel
    mv::SerialPort* PortFor(int ch, int, std::string&) override { return ports.at(size_t(ch)); }
    bool PortAvailable(int) override { return true; }
};

struct Bench {
    BenchHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    BenchLog log;
    mv::StationEngine engine{st};
    WirePort p0{clock}, p1{clock};
    mv::VirtualPair pair{clock};
    BenchPorts ports;
    uint64_t nextTick = 0;
    bool inTick = false;

    Bench() {
        std::string err;
        if (!mv::LoadTextsFrom(st.av, std::string(MORVATEN_SOURCE_DIR) + "/lang/KaluText.usa", host))
            ADD_FAILURE() << "language file";
        mv::AllgParDefaults(st.ap);
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        log.clock = &clock;
        st.log = &log;
        st.engine = &engine;
        ports.ports = {&p0, &p1};
        p0.peer = &p1;
        p1.peer = &p0;
        host.onProcess = [this] { Pump(); };
        tb.Synchronise();
        for (auto& c : st.com) {
            c.bp.baud = 9600;
            c.bp.cnr = 1;
        }
    }

    mv::T_ComVar& C(int ch) { return st.com[ch]; }
    // The channels on the built-in virtual null-modem pair instead of the wire.
    void UsePair() { ports.ports = {&pair.End(0), &pair.End(1)}; }
    void Addresses(int ch, std::initializer_list<int> list) {
        auto& la = C(ch).bp.la;
        la.anz = 0;
        for (int a : list) la.a[la.anz++] = uint8_t(a);
        la.a[la.anz] = 255;
    }
    void Open(int ch) {
        if (!mv::OpenChannel(st, ch, ports)) ADD_FAILURE() << "channel " << ch << " did not open";
    }
    void OpenBoth() {
        Open(0);
        Open(1);
    }

    // Posted requests (those waiting now; steps post new ones while time runs in
    // their waits), and the main tick when it is due.
    void Pump() {
        for (size_t n = host.queue.size(); n > 0 && !host.queue.empty(); --n) {
            auto [m, p] = host.queue.front();
            host.queue.pop_front();
            if (m == mv::msg::kEngineStep) engine.EngineStep(int(p));
        }
        if (!inTick && clock.Elapsed() >= nextTick) {
            inTick = true;
            nextTick += 54;
            engine.ChannelTick(0);
            engine.ChannelTick(1);
            ++st.av.Tick;
            inTick = false;
        }
    }
    // Lets ms of virtual time pass.
    void Run(uint32_t ms) {
        const uint64_t end = clock.Elapsed() + ms;
        while (clock.Elapsed() < end) {
            clock.Advance(1);
            Pump();
        }
    }
    // Runs until pred holds or ms have passed; returns whether it held.
    bool RunUntil(const std::function<bool()>& pred, uint32_t ms) {
        const uint64_t end = clock.Elapsed() + ms;
        while (clock.Elapsed() < end) {
            if (pred()) return true;
            clock.Advance(1);
            Pump();
        }
        return pred();
    }
};

}  // namespace mvtest
