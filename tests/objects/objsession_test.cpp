// The object image fed by a running session: a primary polls a simulated relay
// over the virtual null-modem pair, every telegram goes through the log store,
// and the image is compared with one rebuilt from the log afterwards.
#include <gtest/gtest.h>

#include <tuple>

#include "app/coreservices.h"
#include "common/testhost.h"
#include "engine/bench.h"
#include "engine/fakes.h"
#include "log/logstore.h"
#include "objects/objimage.h"

namespace mvtest {
namespace {

struct ObjSession : Bench {
    FakeItems items;
    std::string dir = MakeTempDir("objsession");
    mv::LogStore store{st};
    mv::ObjImage oi{st};

    ObjSession() {
        C(0).bp.fkt = mv::fn::kPrimary;
        C(1).bp.fkt = mv::fn::kSecondary;
        Addresses(0, {1, 2, 3});
        Addresses(1, {1, 2, 3});
        items.st = &st;
        st.items = &items;
        UsePair();
        st.ap.maxLog = 1;
        st.log = &store;
        st.logstore = &store;
        st.objimage = &oi;
        store.SetObjectImage(&oi);
        store.syncOnFlush = false;
        store.OpenLog(dir + "session.log", false);
        st.set.objOpen = 1;
    }
    ~ObjSession() { std::system(("rm -rf '" + dir + "'").c_str()); }

    // Key and counters of every object, for comparing two tables.
    using Row = std::tuple<uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
    std::vector<Row> Rows() const {
        std::vector<Row> v;
        for (int i = 0; i < oi.sv.anz; ++i) {
            const mv::T_Obj& o = oi.sv.ot[size_t(i)];
            v.emplace_back(+o.cax, +o.oax, +o.spo, +o.norm, +o.sonst, uint32_t(+o.urs));
        }
        return v;
    }
    const mv::T_Obj* Object(uint32_t ca, uint8_t typ, uint8_t fkt, uint8_t inr) const {
        const int i = oi.Find(ca, typ + 256u * inr + 65536u * fkt);
        return i < 0 ? nullptr : &oi.sv.ot[size_t(i)];
    }
};

TEST(ObjectImageSession, FilledByTheTelegramsOfARunningSession) {
    ObjSession s;
    // The relay has spontaneous messages waiting: INF 3 three times for station 2, INF 4 once for any station.
    s.items.items.push_back({.ch = 1, .k = 3, .la = 2, .remaining = 3});
    s.items.items.push_back({.ch = 1, .k = 4, .la = 255, .remaining = 1});
    s.OpenBoth();
    ASSERT_TRUE(s.RunUntil([&] { return s.items.sent.size() == 4; }, 20000));
    s.Run(1000);
    EXPECT_EQ(s.host.messages, std::vector<std::string>{});

    // Both ends of the pair are channels of this program, so every telegram is
    // logged twice, sent and received, and counted twice.
    // Each station identified itself after its reset (type 5, FUN 128, INF 2, cause 3).
    for (uint32_t a = 1; a <= 3; ++a) {
        SCOPED_TRACE(a);
        const mv::T_Obj* id = s.Object(a, 5, 128, 2);
        ASSERT_NE(id, nullptr);
        EXPECT_EQ(+id->urs, 3);
        EXPECT_EQ(+id->norm, 2u);
        EXPECT_EQ(+id->spo, 0u);
        EXPECT_EQ(s.oi.CellText(5, 1 + s.oi.Find(a, 5 + 256u * 2 + 65536u * 128)), "5 " + s.st.Text(75));
    }
    const mv::T_Obj* inf3 = s.Object(2, 1, 160, 3);
    ASSERT_NE(inf3, nullptr);
    EXPECT_EQ(+inf3->spo, 6u);
    // INF 4 went to whichever station was polled first.
    uint32_t inf4 = 0;
    for (uint32_t a = 1; a <= 3; ++a)
        if (const mv::T_Obj* o = s.Object(a, 1, 160, 4)) inf4 += o->spo;
    EXPECT_EQ(inf4, 2u);
    EXPECT_EQ(s.oi.sv.anz, 5);
    EXPECT_GT(s.oi.sv.ende, s.oi.sv.start);
    // Short frames (polls, acknowledgements) are in the log but make no objects.
    EXPECT_GT(s.store.counters[2 * (mv::ek::kS1 - 1)], 10u);

    // Offline, the same table is rebuilt from the log alone.
    for (int ch = 0; ch < 2; ++ch) mv::CloseChannel(s.st, ch);
    const auto live = s.Rows();
    s.oi.ClearFromOutside();
    ASSERT_EQ(s.oi.sv.anz, 0);
    s.store.RebuildObjectImage();
    EXPECT_EQ(s.Rows(), live);
}

TEST(ObjectImageSession, RefreshOnTheThirtySecondTickOnlyAfterAChange) {
    ObjSession s;
    s.OpenBoth();
    ASSERT_TRUE(s.RunUntil([&] { return s.oi.sv.anz == 3; }, 10000));
    // Changes waiting: due on a tick that is a multiple of 32, not between.
    ASSERT_GT(s.oi.sv.aend, 0);
    EXPECT_FALSE(s.oi.RefreshDue(33));
    EXPECT_TRUE(s.oi.RefreshDue(64));
    s.oi.Refreshed(64);
    EXPECT_EQ(s.oi.sv.aend, 0);
    EXPECT_EQ(s.oi.sv.anzalt, 3);
    EXPECT_EQ(s.oi.sv.tick, 64u);
    // Polls without data change nothing; the window is not redrawn.
    s.Run(3000);
    EXPECT_FALSE(s.oi.RefreshDue(96));
    // A new telegram of a known object counts as a change.
    s.items.items.push_back({.ch = 1, .k = 9, .la = 1, .remaining = 1});
    ASSERT_TRUE(s.RunUntil([&] { return !s.items.sent.empty(); }, 5000));
    s.Run(500);
    EXPECT_TRUE(s.oi.RefreshDue(128));
    // Clearing from outside (log deleted or loaded) also asks for a redraw.
    s.oi.Refreshed(128);
    s.oi.ClearFromOutside();
    EXPECT_TRUE(s.oi.RefreshDue(160));
}

TEST(ObjectImageSession, TheProgramsCoreServicesFeedIt) {
    RecordingHost host;
    mv::VirtualClock clock{1000};
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    mv::CoreServices core{st};
    const std::string dir = MakeTempDir("objcore");
    st.ap.lg = sizeof(mv::T_AllgPar);
    st.ap.maxLog = 1;
    core.log.syncOnFlush = false;
    core.log.OpenLog(dir + "core.log", false);
    ASSERT_EQ(st.objimage, &core.obj);

    mv::T_Telegramm t{};
    t.ta = mv::ta::kVariable;
    t.stat = mv::st::kCorrect;
    t.ek = mv::ek::kE1;
    t.lg = 20;
    t.typ = 1;
    t.urs = 1;
    t.ca = 7;
    t.fkt = 160;
    t.inr = 16;
    mv::T_Telegramm off = t;
    st.log->AppendTelegram(off);
    EXPECT_EQ(core.obj.sv.anz, 0) << "switched off";
    st.set.objOpen = 1;
    st.log->AppendTelegram(t);
    EXPECT_EQ(core.obj.sv.anz, 1);
    EXPECT_EQ(core.obj.Find(7, 1 + 256 * 16 + 65536 * 160), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace mvtest
