// Back-to-back sessions: a primary channel polls a secondary channel of the same
// program over a virtual null-modem, everything on the virtual clock.
#include <gtest/gtest.h>

#include "engine/bench.h"
#include "engine/fakes.h"

namespace mvtest {
namespace {

using mv::T_Telegramm;
namespace ev = mv::ev;
namespace ta = mv::ta;

constexpr int kS1 = mv::ek::kS1, kS2 = mv::ek::kS2, kE1 = mv::ek::kE1, kE2 = mv::ek::kE2;

struct Session : Bench {
    FakeItems items;
    Session(std::initializer_list<int> primary, std::initializer_list<int> secondary) {
        C(0).bp.fkt = mv::fn::kPrimary;
        C(1).bp.fkt = mv::fn::kSecondary;
        Addresses(0, primary);
        Addresses(1, secondary);
        items.st = &st;
        UsePair();
    }
    void UseItems() { st.items = &items; }
    // Times (virtual ms) of the frames a source logged whose control field is c.
    std::vector<uint64_t> TimesOf(int ek, uint8_t c) const {
        std::vector<uint64_t> v;
        for (auto& e : log.got)
            if (e.t.ek == ek && e.t.ta == ta::kFixed && e.t.lg == 5 && e.t.b[1] == c) v.push_back(e.at);
        return v;
    }
    std::vector<int> EventValues(uint8_t code) const {
        std::vector<int> v;
        for (auto& e : log.got)
            if (e.t.ta == ta::kEvent && e.t.stat == code) v.push_back(e.t.la);
        return v;
    }
};

// Identification the engine builds for link address a with cause `cot`.
std::string Ident(int a, int cot) {
    char body[128];
    std::snprintf(body, sizeof body, "08 %02X 05 81 %02X %02X 80 %02X 02 4D 6F 72 76 61 74 65 6E 20 56 31 30", a, cot, a,
                  cot - 1);
    return Var(body);
}

TEST(EngineSession, PrimaryResetsIdentifiesAndPollsThreeStations) {
    Session s({1, 2, 3}, {1, 2, 3});
    s.OpenBoth();
    s.Run(4000);

    // Each station: reset of FCB, acknowledged with ACD (identification waiting),
    // a class 1 poll with the first FCB, the identification; then class 2 polls
    // in turn with alternating FCB.
    std::vector<std::string> s1 = s.log.Frames(kS1);
    const std::vector<std::string> want1 = {
        Fixed(0x47, 1), Fixed(0x7A, 1), Fixed(0x47, 2), Fixed(0x7A, 2), Fixed(0x47, 3), Fixed(0x7A, 3),
        Fixed(0x5B, 1), Fixed(0x5B, 2), Fixed(0x5B, 3), Fixed(0x7B, 1), Fixed(0x7B, 2), Fixed(0x7B, 3),
    };
    ASSERT_GE(s1.size(), want1.size());
    s1.resize(want1.size());
    EXPECT_EQ(s1, want1);

    std::vector<std::string> s2 = s.log.Frames(kS2);
    const std::vector<std::string> want2 = {
        Fixed(0x20, 1), Ident(1, 3), Fixed(0x20, 2), Ident(2, 3), Fixed(0x20, 3), Ident(3, 3),
        Fixed(0x09, 1), Fixed(0x09, 2), Fixed(0x09, 3),
    };
    ASSERT_GE(s2.size(), want2.size());
    s2.resize(want2.size());
    EXPECT_EQ(s2, want2);

    EXPECT_EQ(s.EventValues(ev::kLinkUp), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s.EventValues(ev::kResetReceived), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(s.EventValues(ev::kLinkLost).empty());
    for (auto& e : s.log.got) EXPECT_GE(e.t.stat, mv::st::kCorrect) << BenchLog::Bytes(e.t);

    // The poll cycle: one poll every round(600 ms / msjetick) ticks.
    auto polls = s.TimesOf(kS1, 0x5B), polls2 = s.TimesOf(kS1, 0x7B);
    polls.insert(polls.end(), polls2.begin(), polls2.end());
    std::sort(polls.begin(), polls.end());
    ASSERT_GE(polls.size(), 4u);
    for (size_t i = 1; i < polls.size(); ++i) EXPECT_EQ(polls[i] - polls[i - 1], 10u * 54u);
}

// The relay reports its start (COT 5, INF 4) at the first reset of its
// communication unit; later resets report themselves (COT 4 / INF 3 after a
// reset of the communication unit, COT 3 / INF 2 after a reset of the FCB).
TEST(EngineSession, IdentificationCauseFollowsTheKindOfReset) {
    struct Case { int lres; uint8_t reset; int first, again; };
    const Case cases[] = {{0, 0x40, 5, 4}, {1, 0x47, 3, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.lres);
        Session s({5}, {5});
        s.C(0).bp.lres = k.lres;
        s.OpenBoth();
        s.Run(300);
        auto s1 = s.log.Frames(kS1), s2 = s.log.Frames(kS2);
        ASSERT_GE(s1.size(), 2u);
        ASSERT_GE(s2.size(), 2u);
        EXPECT_EQ(s1[0], Fixed(k.reset, 5));
        EXPECT_EQ(s2[1], Ident(5, k.first));
        // The control system's line starts again; the relay did not restart.
        const size_t before = s2.size();
        mv::CloseChannel(s.st, 0);
        s.Open(0);
        s.Run(300);
        s2 = s.log.Frames(kS2);
        ASSERT_GT(s2.size(), before + 1);
        EXPECT_EQ(s2[before + 1], Ident(5, k.again));
    }
}

TEST(EngineSession, AccessDemandGetsClass1PollsUpToTheCycleLimit) {
    Session s({1}, {1});
    s.UseItems();
    s.C(0).bp.zykcl1 = 2;
    // The simulated device has four class 1 telegrams waiting.
    s.items.items.push_back({.ch = 1, .k = 3, .la = 255, .class2 = false, .remaining = 4});
    s.OpenBoth();
    s.Run(3000);

    std::vector<std::string> want1 = {
        Fixed(0x47, 1),
        Fixed(0x7A, 1),   // ACD after the reset: class 1, count 1
        Fixed(0x5A, 1),   // identification came with ACD: class 1, count 2
        Fixed(0x7B, 1),   // count reached zykcl1: class 2 although ACD
        Fixed(0x5A, 1),   // class 1 again
        Fixed(0x7A, 1),
        Fixed(0x5B, 1),   // limit again
    };
    auto s1 = s.log.Frames(kS1);
    ASSERT_GE(s1.size(), want1.size());
    s1.resize(want1.size());
    EXPECT_EQ(s1, want1);

    // The secondary: identification with ACD (a user item waits), the user items
    // with ACD while more follow, "no data" with ACD for the class 2 polls.
    auto s2 = s.log.Frames(kS2);
    ASSERT_GE(s2.size(), 7u);
    auto ctl = [&](size_t i) { return Hex(s2[i]).at(4); };
    EXPECT_EQ(Hex(s2[0]).at(1), 0x20);
    EXPECT_EQ(ctl(1), 0x28);   // identification, ACD
    EXPECT_EQ(ctl(2), 0x28);   // item, 3 left
    EXPECT_EQ(s2[3], Fixed(0x29, 1));
    EXPECT_EQ(ctl(4), 0x28);   // item, 2 left
    EXPECT_EQ(ctl(5), 0x28);   // item, 1 left: the one after it is the last
    EXPECT_EQ(s2[6], Fixed(0x29, 1));
    EXPECT_EQ(s.items.sent.size(), 4u);
}

TEST(EngineSession, SilentStationIsRepeatedThenLostThenResetOncePerRound) {
    Session s({1, 2}, {1});
    s.OpenBoth();
    s.Run(1500);
    // Station 2 never answers: only resets go to it, one per round, no repetitions.
    auto resets2 = s.TimesOf(kS1, 0x47);
    int to2 = 0;
    for (auto& e : s.log.got)
        if (e.t.ek == kS1 && e.t.lg == 5 && e.t.b[2] == 2) {
            ++to2;
            EXPECT_EQ(e.t.b[1], 0x47);
            EXPECT_EQ(e.t.stat, mv::st::kCorrect);
        }
    EXPECT_GE(to2, 2);
    (void)resets2;

    // Station 1 falls silent after it was linked.
    s.log.got.clear();
    s.pair.End(1).Close();
    s.Run(4000);
    std::vector<T_Telegramm> to1;
    for (auto& e : s.log.got)
        if ((e.t.ek == kS1 && e.t.lg == 5 && e.t.b[2] == 1) || (e.t.ta == ta::kEvent && e.t.stat == ev::kLinkLost))
            to1.push_back(e.t);
    ASSERT_GE(to1.size(), 5u);
    // A poll, its two repetitions (same bytes, status 14), link lost, a reset.
    EXPECT_EQ(to1[0].stat, mv::st::kCorrect);
    EXPECT_EQ(to1[1].stat, mv::st::kRepetition);
    EXPECT_EQ(to1[2].stat, mv::st::kRepetition);
    EXPECT_EQ(BenchLog::Bytes(to1[1]), BenchLog::Bytes(to1[0]));
    EXPECT_EQ(BenchLog::Bytes(to1[2]), BenchLog::Bytes(to1[0]));
    EXPECT_EQ(to1[3].ta, ta::kEvent);
    EXPECT_EQ(to1[3].stat, ev::kLinkLost);
    EXPECT_EQ(to1[3].la, 1);
    EXPECT_EQ(to1[3].ek, kS1);
    EXPECT_EQ(BenchLog::Bytes(to1[4]), Fixed(0x47, 1));
    EXPECT_EQ(s.EventValues(ev::kLinkLost), std::vector<int>{1});   // once, not per round
    EXPECT_TRUE(mv::StationSet(s.C(0).se.uslstat, 0));
}

TEST(EngineSession, FcbFaultMakesTheSecondaryRepeatItsLastAnswer) {
    Session s({1}, {1});
    s.C(0).se.lt[mv::fault::kFcb] = true;
    s.OpenBoth();
    s.C(0).se.lt[mv::fault::kFcb] = true;
    s.Run(2000);
    auto s1 = s.log.Frames(kS1);
    ASSERT_GE(s1.size(), 3u);
    EXPECT_EQ(s1[0], Fixed(0x47, 1));
    // Every request with FCV carries FCB 0, the value after the reset.
    for (size_t i = 1; i < s1.size(); ++i) EXPECT_EQ(Hex(s1[i]).at(1) & 0x20, 0) << s1[i];
    // The secondary takes each as a repetition and repeats the acknowledgement.
    int repeats = 0;
    for (auto& e : s.log.got) {
        if (e.t.ek == kE2 && e.t.lg == 5 && e.t.b[1] != 0x47) {
            EXPECT_EQ(e.t.stat, mv::st::kRepetition);
        }
        if (e.t.ek == kS2 && e.t.stat == mv::st::kRepetition) {
            ++repeats;
            EXPECT_EQ(BenchLog::Bytes(e.t), Fixed(0x20, 1));
        }
        EXPECT_FALSE(e.t.ek == kS2 && e.t.ta == ta::kVariable) << "identification must not come";
    }
    EXPECT_GE(repeats, 2);
}

TEST(EngineSession, SendDelayAndRtsLeadAndLag) {
    Session s({1}, {1});
    auto& bp = s.C(0).bp;
    bp.sverz = 30;
    bp.rts = 2;
    bp.tv = 100;
    bp.tn = 20;
    s.OpenBoth();
    const int pausesBefore = s.clock.pauses;
    s.Run(200);
    // RTS events of the primary and its first telegram, with their times.
    std::vector<std::pair<uint64_t, int>> rts;
    uint64_t tx = 0;
    for (auto& e : s.log.got) {
        if (e.t.ek != kS1) continue;
        if (e.t.stat == ev::kRts && e.t.ta == ta::kFixed) rts.emplace_back(e.at, e.t.la);
        else if (e.t.lg == 5 && !tx) tx = e.at;
    }
    // Idle (off) at opening, on for the reset, off after the lag.
    ASSERT_GE(rts.size(), 3u);
    ASSERT_NE(tx, 0u);
    EXPECT_EQ(rts[0].second, 0);
    EXPECT_EQ(rts[1].second, 1);
    EXPECT_EQ(rts[2].second, 0);
    EXPECT_EQ(rts[1].first, 1u + 30u);        // the send delay after the first step (at 1 ms)
    EXPECT_EQ(tx - rts[1].first, 100u);       // the lead time on the one-shot timer
    EXPECT_EQ(rts[2].first - tx, 8u + 20u);   // 5 bytes at 9600 bit/s (8 ms), then the lag
    EXPECT_GT(s.clock.pauses, pausesBefore);  // the 30 ms were waited actively

    // In the log: RTS on before the telegram, RTS off after it.
    std::vector<std::string> order;
    for (auto& e : s.log.got) {
        if (e.t.ek != kS1) continue;
        if (e.t.stat == ev::kRts && e.t.ta == ta::kFixed)
            order.push_back(e.t.la ? "on" : "off");
        else if (e.t.lg == 5)
            order.push_back(BenchLog::Bytes(e.t));
    }
    ASSERT_GE(order.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
              (std::vector<std::string>{"off", "on", Fixed(0x47, 1), "off"}));
}

TEST(EngineSession, UserItemsAndCommandResponsesFillClass1InOrder) {
    Session s({1}, {1});
    s.UseItems();
    FakeCommands cmds;
    cmds.st = &s.st;
    s.st.cmdresp = &cmds;
    cmds.pending[1] = 2;
    s.items.items.push_back({.ch = 1, .k = 13, .la = 1, .class2 = false, .remaining = 1});
    s.OpenBoth();
    s.Run(1500);
    // After the identification: both command answers, then the list item, each
    // with ACD while something else waits, the last without.
    std::vector<std::string> vars;
    for (auto& e : s.log.got)
        if (e.t.ek == kS2 && e.t.ta == ta::kVariable) vars.push_back(BenchLog::Bytes(e.t));
    ASSERT_EQ(vars.size(), 4u);
    auto b = [&](size_t i) { return Hex(vars[i]); };
    EXPECT_EQ(b(0).at(6), 5);                  // identification
    EXPECT_EQ(b(0).at(4), 0x28);
    EXPECT_EQ(b(1).at(8), 20);                 // command answer
    EXPECT_EQ(b(1).at(4), 0x28);
    EXPECT_EQ(b(2).at(8), 20);
    EXPECT_EQ(b(2).at(4), 0x28);
    EXPECT_EQ(b(3).at(11), 13);                // the list item
    EXPECT_EQ(b(3).at(4), 0x08);
}

}  // namespace
}  // namespace mvtest
