// Fuzz target for the frame receiver: random channel set-ups, random blocks
// with random line errors and random gaps between them. Every entry that
// reaches the log must be a sane record, and the receive state must stay
// inside its buffer.
//
// Input: 6 bytes of set-up (function, E5 use, spikes, telegram length,
// character gap, station list), then chunks of [length, gap, line error, bytes].
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/host.h"
#include "foundation/state.h"
#include "link/channelparams.h"
#include "link/receiver.h"

namespace {

bool KnownFrameStatus(uint8_t s) {
    switch (s) {
    case 1: case 5: case 6: case 7: case 8: case 9: case 10: case 12: case 14: case 15: case 16: case 17:
    case 19: case 20: case 21: case 22: case 25: case 26: case 27: case 29: case 40: case 42: case 47: case 57:
        return true;
    default:
        return false;
    }
}

struct CheckingLog : mv::ILogSink {
    void AppendTelegram(mv::T_Telegramm& t) override {
        if (t.ta == mv::ta::kEvent) {
            if (t.stat != mv::ev::kResetReceived || t.lg != 0) __builtin_trap();
            return;
        }
        if (t.lg < 1 || t.lg > int(sizeof t.b)) __builtin_trap();
        if (t.ta != 0 && t.ta != 2 && t.ta != 3) __builtin_trap();
        if (!KnownFrameStatus(t.stat)) __builtin_trap();
        if (t.ek != 1) __builtin_trap();
    }
};

// Marks a link reset now and then, as the engine does after a reset request.
struct Engine : mv::IStationEngine {
    mv::AppState* st = nullptr;
    void ReceiveStep(int ch) override {
        mv::T_Telegramm& te = st->ch[ch]->em.te;
        if ((te.lc & 0x0F) == 0 && (te.lc & 0x40)) st->ch[ch]->se.mlke = true;
        // The engine moves the link state on; so does this stand-in.
        if (te.stat == mv::st::kNotReset) st->ch[ch]->se.uslstat &= ~mv::StationBit(st->ch[ch]->se.usi);
    }
    void EngineStep(int) override {}
    uint8_t ControlField(int, uint8_t c, bool) override { return c; }
    void FinishVariable(int, mv::T_Telegramm&) override {}
};

struct Triggers : mv::ISendTriggers {
    void LinkResetReceived(int, int la) override {
        if (la < 0 || la > 255) __builtin_trap();
    }
};

struct World {
    mv::NullHost host;   // forgets every message: a long run must not grow
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    CheckingLog log;
    Engine engine;
    Triggers triggers;
    World() {
        // The real function-code and cause texts, when the language file is there.
        mv::LoadTextsFrom(st.av, std::string(MORVATEN_RUNTIME_DIR) + "/KaluText.usa", host);
        st.log = &log;
        engine.st = &st;
        st.engine = &engine;
        st.triggers = &triggers;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World w;
    if (size < 6) return 0;
    mv::AppState& st = w.st;
    mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
    mv::T_BetriebsPar& bp = st.com[0].bp;
    bp.baud = 9600;
    bp.fkt = data[0] & 3;
    bp.vwe5 = (data[0] >> 2) % 3;
    bp.spik = (data[0] >> 4) & 1;
    bp.tlg = data[1] + (data[0] & 0x80 ? 256 : 0);     // beyond the buffer on purpose
    bp.qzt = data[2];
    bp.la.anz = data[3] % 33;                          // 32 is beyond the list on purpose
    for (int i = 0; i < 32; ++i) bp.la.a[i] = uint8_t(data[4] + i * data[5]);
    mv::ResetChannel(st, 0);
    st.com[0].se.uslstat = data[5] & 1 ? 0xFFFFFFFFu : 0;

    size_t p = 6;
    while (p + 3 <= size) {
        const size_t len = std::min<size_t>(data[p], size - p - 3);
        const uint32_t gap = data[p + 1] * 4u;
        const uint8_t err = data[p + 2];
        const uint8_t* bytes = data + p + 3;
        p += 3 + len;
        w.clock.Advance(gap);
        mv::FrameTimeout(st, 0);
        st.com[0].em.fehl = err < 8 ? err : 0;
        mv::ScanBlock(st, 0, bytes, int(len));
        const mv::T_EmpfVar& em = st.com[0].em;
        if (em.bnr > sizeof em.te.b) __builtin_trap();
        if (em.fehl != 0) __builtin_trap();   // a line error never outlives its block
    }
    w.clock.Advance(70000);
    mv::FrameTimeout(st, 0);
    if (st.com[0].em.bnr != 0) __builtin_trap();
    return 0;
}
