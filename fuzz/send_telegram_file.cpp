// Fuzz target for send telegram text files: the three lines read into a
// telegram, which is then framed; what is written reads back to the same text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/allgvar.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "send/sendcore.h"
#include "send/sendfiles.h"

namespace {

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* w = new World;
    if (size < 1) return 0;
    mv::AppState& st = w->st;
    st.av.tz = data[0] & 1 ? '\t' : ';';
    st.com[0].se.sim = uint8_t((data[0] >> 1) & 3);
    st.com[0].bp.fkt = (data[0] >> 3) & 3;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto lines = mv::SplitLines(text);

    auto t = std::make_unique<mv::T_SendTelegram>(st.sdef.Tele(1 + data[0] % 12));
    mv::ReadTelegramLines(st, lines, *t);
    mv::T_Telegramm f = mv::BuildTelegram(st, 0, *t, false);
    if (f.lg < 0 || f.lg > 270) __builtin_trap();

    auto back = std::make_unique<mv::T_SendTelegram>(st.sdef.Tele(1));
    const auto out = mv::TelegramLines(*t, st.av.tz);
    mv::ReadTelegramLines(st, out, *back);
    if (mv::TelegramLines(*back, st.av.tz) != out) __builtin_trap();
    return 0;
}
