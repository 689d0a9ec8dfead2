// The state the send fuzz targets work on: English texts, default channels
// (sender numbers 2 and 4) and default send definitions.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/allgvar.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "send/sendcore.h"

namespace sendfuzz {

struct QuietHost : mv::IHost {
    void Message(mv::MsgKind, const std::string&) override {}
    mv::Answer Ask(const std::string&, bool) override { return mv::Answer::No; }
    void Post(int, intptr_t) override {}
    void ProcessEvents() override {}
};

struct World {
    QuietHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    World() {
        mv::LoadTextsFrom(st.av, std::string(MORVATEN_RUNTIME_DIR) + "/KaluText.usa", host);
        mv::AllgParDefaults(st.ap);
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        st.com[0].se.snr = 2;
        st.com[1].se.snr = 4;
        mv::InitTelegrams(st);
    }
};

}  // namespace sendfuzz
