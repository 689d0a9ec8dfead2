// A channel on a real terminal: the engine's port is the slave side of a
// pseudo-terminal (the POSIX port), the test plays the other station on the
// master side, writing and expecting bytes. Runs on the system clock with an
// event loop like the console program's.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "common/hex.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "link/channelparams.h"
#include "link/engine.h"
#include "link/posixport.h"
#include "link/programtick.h"
#include "link/receiver.h"
#include "link/runloop.h"

namespace mvtest {

class LoopHost : public mv::QueueHost {
public:
    std::vector<std::string> messages;
    void Message(mv::MsgKind, const std::string& t) override { messages.push_back(t); }
};

struct PtyRig {
    LoopHost host;
    mv::SystemClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    mv::StationEngine engine{st};
    mv::OnePortProvider ports;
    mv::ProgramTick pt{st, engine, ports};
    mv::RunLoop loop{st, pt, clock, [this](int& m, intptr_t& p) { return host.TakePosted(m, p); }};
    int master = -1, slave = -1;
    std::string slavePath;
    std::vector<uint8_t> fromEngine;   // bytes read on the master side, not yet expected
    // Times (system counter) at which bytes arrived on the master side.
    std::vector<std::pair<uint32_t, uint8_t>> arrivals;
    double lastArrivalTod = 0;   // time of day (fraction) when the last bytes arrived

    PtyRig() {
        if (!mv::LoadTextsFrom(st.av, std::string(MORVATEN_SOURCE_DIR) + "/lang/KaluText.usa", host))
            ADD_FAILURE() << "language file";
        mv::AllgParDefaults(st.ap);
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        st.engine = &engine;
        char name[256] = {0};
        if (openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty";
            return;
        }
        fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
        slavePath = name;
        ports.port = std::make_unique<mv::PosixPort>(slavePath);
        st.com[0].bp.cnr = 1;
        st.com[1].bp.cnr = 0;
        host.onProcess = [this] { loop.Serve(0); };
        loop.Watch(master, [this] { ReadMaster(); });
        tb.Synchronise();
    }
    ~PtyRig() {
        mv::CloseChannel(st, 0);
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }
    mv::T_ComVar& C() { return st.com[0]; }
    // Online, with the deferred start of the window already behind.
    bool Open() {
        st.set.online = 1;
        st.av.OpenUhr = st.av.Tick - 1;
        return mv::OpenChannel(st, 0, ports);
    }

    void ReadMaster() {
        uint8_t buf[512];
        for (;;) {
            ssize_t n = read(master, buf, sizeof buf);
            if (n <= 0) return;
            const uint32_t now = clock.Counter();
            lastArrivalTod = tb.TimeOfDay();
            for (ssize_t i = 0; i < n; ++i) {
                fromEngine.push_back(buf[i]);
                arrivals.emplace_back(now, buf[i]);
            }
        }
    }
    bool RunUntil(const std::function<bool()>& pred, uint32_t ms) { return loop.Run(ms, pred); }
    // Waits for exactly these bytes from the engine and takes them.
    bool Expect(const std::string& hex, uint32_t ms = 2000) {
        auto want = Hex(hex);
        bool ok = RunUntil([&] { return fromEngine.size() >= want.size(); }, ms);
        if (!ok) {
            ADD_FAILURE() << "expected " << hex << ", got " << ToHex(fromEngine);
            return false;
        }
        std::vector<uint8_t> got(fromEngine.begin(), fromEngine.begin() + long(want.size()));
        fromEngine.erase(fromEngine.begin(), fromEngine.begin() + long(want.size()));
        EXPECT_EQ(ToHex(got), hex);
        return ToHex(got) == hex;
    }
    void Send(const std::string& hex) {
        auto b = Hex(hex);
        if (write(master, b.data(), b.size()) != ssize_t(b.size())) ADD_FAILURE() << "write to the master side";
    }
};

}  // namespace mvtest
