// A state with the English texts, two channels (sender numbers 2 and 4, link
// addresses 1 and 5) online on port 1, and a log that keeps what it is given.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/allgvar.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "send/sendcore.h"
#include "send/sendfiles.h"

namespace sendtest {

// A copy of a value: the records are packed, and a check must not bind a
// reference to one of their fields.
template <class T>
T V(T x) {
    return x;
}

struct KeepLog : mv::ILogSink {
    std::vector<mv::T_Telegramm> entries;
    void AppendTelegram(mv::T_Telegramm& t) override { entries.push_back(t); }
    // Texts of the text entries with code `code`.
    std::vector<std::string> Texts(int code) const {
        std::vector<std::string> out;
        for (const auto& t : entries)
            if (t.stat == code && t.ta == 4 && t.lg > 0) out.emplace_back(reinterpret_cast<const char*>(t.s0 + 1), t.s0[0]);
        return out;
    }
};

class SendTest : public ::testing::Test {
protected:
    SendTest() : tb(clock, &host), st(host, tb) {
        mv::LoadTextsFrom(st.av, mvtest::RuntimeDir() + "/KaluText.usa", host);
        mv::AllgParDefaults(st.ap);
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        for (int c = 0; c < 2; ++c) {
            auto& ch = st.com[c];
            ch.se.snr = uint8_t(2 + 2 * c);
            ch.bp.cnr = 1;
            ch.bp.la.a[0] = 1;
            ch.bp.la.a[1] = 5;
            ch.bp.la.a[2] = 255;
            ch.bp.la.anz = 2;
        }
        st.set.online = 1;
        st.av.msjetick = 54;
        st.log = &log;
        mv::InitTelegrams(st);
        host.messages.clear();
    }

    // 2026-12-15 (a Tuesday) 10:20:30.456
    static double Date() { return mv::EncodeDate(2026, 12, 15); }
    static double Time() { return (10 * 3600000.0 + 20 * 60000.0 + 30456.0) / 86400000.0; }

    std::vector<uint8_t> Frame(const mv::T_Telegramm& t) { return {t.b, t.b + t.lg}; }

    // One engine round on channel ch: empty slots, collect, send the first class 1 item.
    int Round(int ch) {
        auto& se = st.com[ch].se;
        se.nr1cl1 = se.nr2cl1 = se.nrcl2 = 0;
        mv::CollectDueItems(st, ch);
        const int item = se.nr1cl1;
        if (item != 0) mv::SendItem(st, ch, item);
        return item;
    }

    mvtest::RecordingHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb;
    KeepLog log;
    mv::AppState st;
};

}  // namespace sendtest
