// Two instances of the program (each with its own state, data directory,
// station engine, command responses and disturbance transfer) on one virtual
// clock, channel 1 of the first on port 63 and channel 1 of the second on
// port 64 of the virtual null-modem pair. Driven like the program drives
// itself: a main tick every 54 ms, posted engine requests handled at once.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/hex.h"
#include "disturb/station_fixture.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "link/channelparams.h"
#include "link/cmdresp.h"
#include "link/disturb.h"
#include "link/engine.h"
#include "link/virtualport.h"

namespace mvtest {

// Posted requests wait for the session's loop; questions are answered as scripted.
class SessionHost : public RecordingHost {
public:
    std::function<void()> onProcess;
    std::deque<std::pair<int, intptr_t>> queue;
    void Post(int message, intptr_t param) override { queue.emplace_back(message, param); }
    void ProcessEvents() override {
        if (onProcess) onProcess();
    }
};

struct Instance {
    struct OnePort : mv::PortProvider {
        mv::SerialPort* port = nullptr;
        mv::SerialPort* PortFor(int, int, std::string&) override { return port; }
        bool PortAvailable(int) override { return true; }
    };

    SessionHost host;
    mv::TimeBase tb;
    mv::AppState st{host, tb};
    LogRecorder log;
    mv::StationEngine engine{st};
    mv::CommandResponses cr{st};
    mv::DisturbanceTransfer tr{st};
    OnePort ports;
    std::string dir;

    Instance(mv::VirtualClock& clock, mv::SerialPort& port, int fkt, int cnr, const char* tag) : tb(clock, &host) {
        if (!mv::LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host)) ADD_FAILURE() << "language file";
        mv::AllgParDefaults(st.ap);
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        st.log = &log;
        st.engine = &engine;
        st.cmdresp = &cr;
        st.transfer = &tr;
        dir = MakeTempDir(tag);
        st.av.DataDir = dir;
        tb.Synchronise();
        auto& bp = C().bp;
        bp.fkt = fkt;
        bp.cnr = cnr;
        bp.baud = 19200;
        bp.la.a[0] = 5;
        bp.la.a[1] = 255;
        bp.la.anz = 1;
        bp.vwe5 = 1;   // fixed frames only, so every answer shows its ACD bit
        ports.port = &port;
    }
    ~Instance() { std::filesystem::remove_all(dir); }

    mv::T_ComVar& C() { return *st.ch[0]; }
    void Open() {
        if (!mv::OpenChannel(st, 0, ports)) ADD_FAILURE() << "channel did not open";
    }
    void Handle() {
        while (!host.queue.empty()) {
            auto [m, p] = host.queue.front();
            host.queue.pop_front();
            if (m == mv::msg::kEngineStep) engine.EngineStep(int(p));
        }
    }
    void Tick() {
        engine.ChannelTick(0);
        ++st.av.Tick;
    }
    // The ASDUs (variable frames) of the log: 'P' sent by this channel, 'R' received.
    std::vector<std::pair<char, std::vector<uint8_t>>> Asdus() const {
        std::vector<std::pair<char, std::vector<uint8_t>>> v;
        for (auto& e : log.entries)
            if (e.ta == mv::ta::kVariable && e.ek <= 2) v.push_back({e.ek == 2 ? 'P' : 'R', Bytes(e)});
        return v;
    }
};

struct Session {
    mv::VirtualClock clock;
    mv::VirtualPair pair{clock};
    Instance a{clock, pair.End(0), mv::fn::kPrimary, mv::kVirtualPortA, "sesA"};
    Instance b{clock, pair.End(1), mv::fn::kSecondary, mv::kVirtualPortB, "sesB"};
    uint64_t nextTick = 0;
    bool inTick = false;

    Session() {
        a.host.onProcess = [this] { Pump(); };
        b.host.onProcess = [this] { Pump(); };
    }
    void Open() {
        b.Open();
        a.Open();
    }
    void Pump() {
        a.Handle();
        b.Handle();
        if (!inTick && clock.Elapsed() >= nextTick) {
            inTick = true;
            nextTick += 54;
            a.Tick();
            b.Tick();
            inTick = false;
            a.Handle();
            b.Handle();
        }
    }
    bool RunUntil(const std::function<bool()>& pred, uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            if (pred()) return true;
            clock.Advance(1);
            Pump();
        }
        return pred();
    }
};

// The primary asks for the list of recorded disturbances, as a send telegram
// would; with call mode on it then orders and fetches the first fault.
inline void RequestFaultList(Instance& p) {
    auto f = Var("73 05 18 81 1F 05 80 00 18 00 00 00 00");
    mv::T_Telegramm& x = p.C().asdux;
    x = mv::T_Telegramm{};
    std::memcpy(x.b, f.data(), f.size() - 2);
    x.lg = int16_t(f.size() - 2);
    x.stat = mv::st::kCorrect;
}

// Whether the instance logged a transfer that completed.
inline bool TransferDone(const Instance& in) {
    for (int e : in.log.Events())
        if (e == mv::ev::kTransferDone) return true;
    return false;
}

// The transfer ASDUs (types 23..31) in the log of the primary instance.
inline std::string TraceOf(const Instance& primary) {
    TransferTrace tr;
    for (auto& [dir, f] : primary.Asdus())
        if (f.size() >= 13 && f[6] >= 23 && f[6] <= 31) tr.Add(dir == 'P' ? 'P' : 'S', f.data());
    return tr.Str();
}

}  // namespace mvtest
