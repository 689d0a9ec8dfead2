// A channel on a virtual clock with recording seams: the receiver's tests
// feed it hex blocks and look at what was logged, handed to the engine and posted.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/allgvar.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "link/channelparams.h"
#include "link/receiver.h"

namespace mvtest {

struct RecLog : mv::ILogSink {
    std::vector<mv::T_Telegramm> got;
    void AppendTelegram(mv::T_Telegramm& t) override {
        t.nr = int32_t(got.size() + 1);
        got.push_back(t);
    }
};

struct RecEngine : mv::IStationEngine {
    mv::AppState* st = nullptr;
    std::vector<std::pair<int, uint8_t>> received;   // channel, status seen
    bool markReset = false;                          // mark every frame a link reset
    void ReceiveStep(int ch) override {
        received.emplace_back(ch, st->ch[ch]->em.te.stat);
        if (markReset) st->ch[ch]->se.mlke = true;
    }
    void EngineStep(int) override {}
    uint8_t ControlField(int, uint8_t c, bool) override { return c; }
    void FinishVariable(int, mv::T_Telegramm&) override {}
};

struct RecTriggers : mv::ISendTriggers {
    std::vector<std::pair<int, int>> resets;
    void LinkResetReceived(int ch, int la) override { resets.emplace_back(ch, la); }
};

// The program texts the receiver reads: function codes per direction and the
// causes per type (already decoded, as the loader leaves them).
inline void SetLinkTexts(mv::T_AllgVar& av) {
    auto& raw = av.TxtList.raw();
    raw.assign(size_t(mv::kMaxTexts), std::string());
    raw[25] = "$";
    raw[67] = "2201200222110000";   // PRM = 1: odd digit requires FCV
    raw[69] = "1100000011010011";   // PRM = 0
    raw[1206] = "(none)";
    raw[1207] = "COM  ";
    raw[1208] = "Port %d cannot be opened";
    raw[1537] = "Port %d stopped working";
    raw[1637] = "(cannot be used)";
    mv::DeriveFromTexts(av);
    auto causes = [&](int typ, std::initializer_list<int> list) {
        std::string s;
        for (int c : list) s += char(c);
        size_t p = av.TypStr.find(char(typ));
        ASSERT_NE(p, std::string::npos);
        raw[size_t(mv::txt::receiver::kCauses + int(p) + 1)] = s;
    };
    std::string known;
    for (int c : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 21, 31, 40, 41, 42, 43, 44}) known += char(c);
    raw[mv::txt::receiver::kCauses] = known;
    causes(1, {1, 9, 11, 12, 20, 21});
    causes(5, {3, 4, 5});
    causes(6, {8});
    causes(7, {9});
    causes(9, {2});
    causes(23, {31});
    causes(29, {31});
    causes(30, {31});
}

struct Rig {
    RecordingHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    RecLog log;
    RecEngine engine;
    RecTriggers triggers;

    explicit Rig(int fkt = mv::fn::kMonitor, std::initializer_list<int> addresses = {1}) {
        SetLinkTexts(st.av);
        st.av.pfu = nullptr;   // colour table of causes absent unless a test sets one
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        auto& bp = st.com[0].bp;
        bp.baud = 9600;
        bp.fkt = fkt;
        bp.la.anz = 0;
        for (int a : addresses) bp.la.a[bp.la.anz++] = uint8_t(a);
        bp.la.a[bp.la.anz] = 255;
        st.log = &log;
        engine.st = &st;
        st.engine = &engine;
        st.triggers = &triggers;
        mv::ResetChannel(st, 0);
    }
    mv::T_ComVar& c() { return st.com[0]; }

    // One block as the port delivers it.
    void Feed(const std::string& hex, uint16_t lineError = 0) {
        auto b = Hex(hex);
        c().em.fehl = lineError;
        mv::ScanBlock(st, 0, b.data(), int(b.size()));
    }
    // Let ms pass and run the main timer's gap check.
    void Gap(uint32_t ms = 1000) {
        clock.Advance(ms);
        mv::FrameTimeout(st, 0);
    }
    // Feed a block, then let the gap close whatever is open.
    void FeedClosed(const std::string& hex) {
        Feed(hex);
        Gap();
    }
    std::string Bytes(size_t i) const {
        const auto& t = log.got.at(i);
        return ToHex(t.b, size_t(t.lg));
    }
};

}  // namespace mvtest
