// One program instance for the disturbance-data fuzz targets: state on a
// virtual clock, a host that answers questions as told, a log that drops
// everything, the station engine (for finishing frames) and the transfer.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/clock.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "link/disturb.h"
#include "link/engine.h"

namespace fuzzdsd {

// Answers the overwrite question as the input asks.
class SilentHost : public mv::NullHost {
public:
    bool yes = false;
    mv::Answer Ask(const std::string&, bool) override { return yes ? mv::Answer::Yes : mv::Answer::No; }
};

struct NullLog : mv::ILogSink {
    void AppendTelegram(mv::T_Telegramm&) override {}
};

struct World {
    SilentHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    NullLog log;
    mv::StationEngine engine{st};
    mv::DisturbanceTransfer tr{st};
    mv::T_ComVar& c = *st.ch[0];

    World(int sim, const std::string& dir) {
        st.log = &log;
        st.engine = &engine;
        st.transfer = &tr;
        st.av.DataDir = dir;
        c.se.sim = mv::Role(sim);
        c.se.la = 5;
        c.se.snr = 2;
    }
    // A frame into em.te as the receiver leaves it.
    void Receive(const uint8_t* f, size_t n) {
        c.em.te = mv::T_Telegramm{};
        n = std::min(n, sizeof c.em.te.b);
        std::memcpy(c.em.te.b, f, n);
        c.em.te.lg = int16_t(n);
        c.em.te.ta = 3;
        c.em.te.stat = 40;
        c.em.te.la = n > 5 ? f[5] : 0;
    }
};

}  // namespace fuzzdsd
