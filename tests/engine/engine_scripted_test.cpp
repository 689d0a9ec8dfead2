// One channel against a scripted peer: the test plays the other station byte
// for byte and looks at what the engine sent and logged.
#include <gtest/gtest.h>

#include "engine/bench.h"
#include "engine/fakes.h"
#include "link/led.h"

namespace mvtest {
namespace {

namespace ev = mv::ev;
namespace ta = mv::ta;
constexpr int kS1 = mv::ek::kS1, kE1 = mv::ek::kE1, kS2 = mv::ek::kS2, kE2 = mv::ek::kE2;

// Channel 0 as primary of station 1; the test answers each request from a table.
struct ScriptedSecondary : Bench {
    std::vector<std::pair<std::string, std::string>> answers;   // request -> answer ("" silent)
    explicit ScriptedSecondary(std::vector<std::pair<std::string, std::string>> a) : answers(std::move(a)) {
        C(0).bp.fkt = mv::fn::kPrimary;
        Addresses(0, {1});
        p0.peer = nullptr;
        p0.onWrite = [this](const std::vector<uint8_t>& b) {
            const std::string req = ToHex(b);
            for (auto& [q, r] : answers)
                if (q == req) {
                    if (!r.empty()) p0.InjectLater(12, r);
                    return;
                }
        };
        Open(0);
    }
};

// Channel 1 as secondary of station 1; the test sends requests.
struct ScriptedPrimary : Bench {
    FakeItems items;
    explicit ScriptedPrimary(int vwe5 = 2, std::initializer_list<int> stations = {1}) {
        C(1).bp.fkt = mv::fn::kSecondary;
        C(1).bp.vwe5 = vwe5;
        Addresses(1, stations);
        p1.peer = nullptr;
        items.st = &st;
        st.items = &items;
        Open(1);
    }
    // Sends a request and returns what the secondary answered within 200 ms.
    std::string Ask(const std::string& req) {
        const size_t before = p1.sent.size();
        p1.Inject(req);
        RunUntil([&] { return p1.sent.size() > before; }, 200);
        Run(30);
        return p1.sent.size() > before ? ToHex(p1.sent[before].bytes) : std::string("-");
    }
    // Reset of remote link and the class 1 poll that fetches the identification.
    void Link() {
        EXPECT_EQ(Ask(Fixed(0x40, 1)), Fixed(0x20, 1));
        EXPECT_EQ(Hex(Ask(Fixed(0x7A, 1))).at(6), 5);
    }
    const mv::T_Telegramm* LastFrom(int ek) const {
        for (auto it = log.got.rbegin(); it != log.got.rend(); ++it)
            if (it->t.ek == ek && it->t.ta != ta::kEvent) return &it->t;
        return nullptr;
    }
};

TEST(EnginePrimary, NegativeAcknowledgeOrDfcLeavesTheStationAloneForZztl) {
    struct Case { const char* name; std::string answer; };
    const Case cases[] = {{"NACK", Fixed(0x01, 1)}, {"DFC", Fixed(0x19, 1)}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScriptedSecondary s({{Fixed(0x47, 1), "E5"}, {Fixed(0x7B, 1), k.answer}, {Fixed(0x49, 1), Fixed(0x0B, 1)}});
        s.Run(300);
        ASSERT_GE(s.p0.sent.size(), 2u);
        EXPECT_EQ(ToHex(s.p0.sent[1].bytes), Fixed(0x7B, 1));
        const uint64_t answered = s.p0.sent[1].at + 12 + 6;
        s.Run(1500);
        ASSERT_GE(s.p0.sent.size(), 3u);
        // Nothing for zztl = 1 s (17 ticks at 60 ms), then a request of link status.
        EXPECT_EQ(ToHex(s.p0.sent[2].bytes), Fixed(0x49, 1));
        const uint64_t quiet = s.p0.sent[2].at - answered;
        EXPECT_GE(quiet, 16u * 54u);
        EXPECT_LE(quiet, 18u * 54u);
        // The status answer moved the polling on: the next request is a poll.
        ASSERT_GE(s.p0.sent.size(), 4u);
        EXPECT_EQ(ToHex(s.p0.sent[3].bytes), Fixed(0x5B, 1));
        EXPECT_TRUE(s.log.Count(ev::kLinkLost, ta::kEvent) == 0);
    }
}

TEST(EnginePrimary, SingleCharacterToAPollIsFlaggedWhenOnlyAcknowledgementsMayUseIt) {
    ScriptedSecondary s({{Fixed(0x47, 1), "E5"}, {Fixed(0x7B, 1), "E5"}});
    s.Run(1200);
    // The E5 that answered the poll: status 12; the poll repeats after the time-out.
    int flagged = 0;
    for (auto& e : s.log.got)
        if (e.t.ek == kE1 && e.t.lc == 0xE5 && e.t.stat == mv::st::kE5Forbidden) ++flagged;
    EXPECT_GE(flagged, 1);
    ASSERT_GE(s.p0.sent.size(), 3u);
    auto s1 = s.log.Frames(kS1);
    EXPECT_EQ(s1[1], Fixed(0x7B, 1));
    EXPECT_EQ(s1[2], Fixed(0x7B, 1));
    const mv::T_Telegramm* rep = nullptr;
    for (auto& e : s.log.got)
        if (e.t.ek == kS1 && e.t.stat == mv::st::kRepetition) { rep = &e.t; break; }
    ASSERT_NE(rep, nullptr);
    // The E5 to the reset counted as a positive acknowledgement.
    EXPECT_EQ(s.log.Count(ev::kLinkUp, ta::kEvent), 1);
}

TEST(EnginePrimary, AnswerWhileNothingIsAwaitedIsFlagged21) {
    ScriptedSecondary s({{Fixed(0x47, 1), Fixed(0x00, 1)}, {Fixed(0x7B, 1), Fixed(0x09, 1)}});
    s.Run(150);
    ASSERT_EQ(s.p0.sent.size(), 2u);
    s.p0.Inject(Fixed(0x0B, 1));   // nobody asked
    s.Run(10);
    const mv::T_Telegramm* last = nullptr;
    for (auto& e : s.log.got)
        if (e.t.ek == kE1) last = &e.t;
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->stat, mv::st::kUnexpectedSecondary);
}

TEST(EngineSecondary, SingleCharacterUseFollowsVwe5) {
    struct Case { int vwe5; std::string noData, ack; };
    const Case cases[] = {
        {0, "E5", "E5"},
        {1, Fixed(0x09, 1), Fixed(0x00, 1)},
        {2, Fixed(0x09, 1), "E5"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.vwe5);
        ScriptedPrimary s(k.vwe5);
        s.Link();
        EXPECT_EQ(s.Ask(Fixed(0x5B, 1)), k.noData);
        // General interrogation, send/confirm with the next FCB.
        EXPECT_EQ(s.Ask(Var("73 01 07 81 09 01 FF 00 05")), k.ack);
        ASSERT_FALSE(s.items.byType.empty());
        EXPECT_EQ(s.items.byType.back(), (std::pair<int, uint8_t>{1, 7}));
    }
}

TEST(EngineSecondary, RepeatedClass1PollGetsTheSameAnswerAsRepetition) {
    ScriptedPrimary s;
    EXPECT_EQ(s.Ask(Fixed(0x40, 1)), Fixed(0x20, 1));
    const std::string first = s.Ask(Fixed(0x7A, 1));
    EXPECT_EQ(Hex(first).at(8), 5);   // the relay's start, at its first reset of the remote link
    EXPECT_EQ(Hex(first).at(11), 4);
    const std::string again = s.Ask(Fixed(0x7A, 1));
    EXPECT_EQ(again, first);
    ASSERT_NE(s.LastFrom(kS2), nullptr);
    EXPECT_EQ(s.LastFrom(kS2)->stat, mv::st::kRepetition);
    EXPECT_EQ(s.LastFrom(kE2)->stat, mv::st::kRepetition);
    // The next poll with a toggled FCB is new again: nothing waits, no data.
    EXPECT_EQ(s.Ask(Fixed(0x5A, 1)), Fixed(0x09, 1));
    EXPECT_EQ(s.LastFrom(kS2)->stat, mv::st::kCorrect);
}

TEST(EngineSecondary, RequestWhileAboutToSendIsFlagged23AndNotAnswered) {
    ScriptedPrimary s;
    s.C(1).bp.sverz = 100;
    s.p1.Inject(Fixed(0x40, 1));
    s.Run(40);   // the answer waits out its send delay
    EXPECT_EQ(s.C(1).se.Stat, mv::SendStage::kDelay);
    s.p1.Inject(Fixed(0x49, 1));
    s.Run(300);
    ASSERT_EQ(s.p1.sent.size(), 1u);
    EXPECT_EQ(ToHex(s.p1.sent[0].bytes), Fixed(0x20, 1));
    EXPECT_EQ(s.LastFrom(kE2)->stat, mv::st::kWhileSending);
}

TEST(EngineSecondary, UnlinkedStationAnswersOnlyResetAndStatus) {
    ScriptedPrimary s;
    // Not reset yet: a poll (status 15 from the receiver) gets nothing.
    EXPECT_EQ(s.Ask(Fixed(0x7A, 1)), "-");
    EXPECT_EQ(s.Ask(Fixed(0x49, 1)), Fixed(0x0B, 1));
    // An undefined function after the reset: link service not implemented.
    s.Link();
    EXPECT_EQ(s.Ask(Fixed(0x4E, 1)), Fixed(0x0F, 1));
}

TEST(EngineSecondary, TimeSynchronisationIsEchoedWithTheCurrentTime) {
    ScriptedPrimary s;
    s.Link();
    // ASDU 6, COT 8, to station 1 with send/confirm; the time in it is stale.
    const std::string sync = Var("53 01 06 81 08 01 FF 00 11 22 33 04 0F 0C 1A");
    EXPECT_EQ(s.Ask(sync), Fixed(0x20, 1));   // acknowledged with ACD: an answer waits
    s.Run(1000);
    const std::string answer = s.Ask(Fixed(0x7A, 1));
    auto b = Hex(answer);
    ASSERT_EQ(b.size(), 21u);
    EXPECT_EQ(b[4], 0x08);
    EXPECT_EQ(b[5], 1);
    EXPECT_EQ(b[6], 6);
    EXPECT_EQ(b[8], 8);
    EXPECT_EQ(b[9], 1);
    // The virtual wall clock started at 12:00:00.000 when the bench was built.
    const uint64_t sent = s.p1.sent.back().at;
    const unsigned ms = b[12] | (b[13] << 8);
    EXPECT_NEAR(double(ms), double(sent % 60000), 2.0);
    EXPECT_EQ(b[14], 0);
    EXPECT_EQ(b[15], 12);
    EXPECT_EQ(b[16], 0x0F);   // date bytes kept
    // The buffer is empty again.
    EXPECT_EQ(s.Ask(Fixed(0x5A, 1)), Fixed(0x09, 1));
}

TEST(EngineSecondary, BroadcastIsTakenByEveryStationAndNeverAnswered) {
    ScriptedPrimary s(2, {1, 2});
    EXPECT_EQ(s.Ask(Fixed(0x40, 1)), Fixed(0x20, 1));
    EXPECT_EQ(Hex(s.Ask(Fixed(0x7A, 1))).at(6), 5);
    EXPECT_EQ(s.Ask(Fixed(0x40, 2)), Fixed(0x20, 2));
    EXPECT_EQ(Hex(s.Ask(Fixed(0x7A, 2))).at(6), 5);
    // Time synchronisation to all, send/no reply.
    EXPECT_EQ(s.Ask(Var("44 FF 06 81 08 FF FF 00 11 22 33 04 0F 0C 1A")), "-");
    // Each station answers its next class 1 poll with the time under its own address.
    for (int a : {2, 1}) {
        SCOPED_TRACE(a);
        auto b = Hex(s.Ask(Fixed(0x5A, uint8_t(a))));
        ASSERT_EQ(b.size(), 21u);
        EXPECT_EQ(b[5], a);
        EXPECT_EQ(b[6], 6);
        EXPECT_EQ(b[9], a);
    }
    // A broadcast reset is not defined: no answer, and no station is reset by it.
    EXPECT_EQ(s.Ask(Fixed(0x40, 255)), "-");
    EXPECT_FALSE(mv::StationSet(s.C(1).se.uslstat, 0));
    EXPECT_FALSE(mv::StationSet(s.C(1).se.keno, 0));
    EXPECT_EQ(s.Ask(Fixed(0x7A, 1)), Fixed(0x09, 1));
}

TEST(EngineSecondary, NoUserDataFaultOffersNothing) {
    ScriptedPrimary s;
    s.items.items.push_back({.ch = 1, .k = 2, .la = 255, .class2 = false, .remaining = 3});
    s.C(1).se.lt[mv::fault::kNoUserData] = true;
    EXPECT_EQ(s.Ask(Fixed(0x40, 1)), Fixed(0x20, 1));
    EXPECT_EQ(Hex(s.Ask(Fixed(0x7A, 1))).at(4), 0x08);   // identification, no ACD
    EXPECT_EQ(s.Ask(Fixed(0x5A, 1)), Fixed(0x09, 1));
    EXPECT_TRUE(s.items.sent.empty());
    EXPECT_EQ(s.items.collects, 0);
    s.Ask(Var("73 01 07 81 09 01 FF 00 05"));
    EXPECT_TRUE(s.items.byType.empty());
}

TEST(EngineSecondary, FailedItemIsLoggedWithItsStatus) {
    ScriptedPrimary s;
    s.Link();
    s.items.items.push_back({.ch = 1, .k = 4, .la = 255, .class2 = false, .remaining = 1, .failStatus = 36});
    EXPECT_EQ(s.Ask(Fixed(0x5A, 1)), Fixed(0x09, 1));
    EXPECT_EQ(s.log.Count(36, ta::kEvent), 1);
}

TEST(EngineSecondary, DtrPulseSequence) {
    ScriptedPrimary s;
    s.Link();
    auto& se = s.C(1).se;
    s.p1.dsrFromPeer = false;
    // What a send list does when it starts the sequence.
    s.p1.SetDTR(true);
    se.sbstat = 1;
    se.sbaktiv = true;
    se.sbt = 500;
    se.SbUhr = s.st.av.Tick + mv::TicksOf(s.st.av, 0.17) + 1;
    const uint32_t t0 = s.st.av.Tick;
    // During steps 1 to 3 polls get no data even with a class 1 item waiting.
    s.items.items.push_back({.ch = 1, .k = 1, .la = 255, .class2 = false, .remaining = 1});
    EXPECT_EQ(s.Ask(Fixed(0x5A, 1)), Fixed(0x09, 1));
    s.RunUntil([&] { return se.sbstat == 2; }, 1000);
    EXPECT_FALSE(s.p1.dtr);
    EXPECT_EQ(s.log.Count(ev::kDtrOff, ta::kEvent), 1);
    EXPECT_GE(s.st.av.Tick - t0, mv::TicksOf(s.st.av, 0.17));
    // DSR comes on: step 3 at once, holding sbt; logged.
    s.p1.dsr = true;
    s.RunUntil([&] { return se.sbstat == 3; }, 300);
    EXPECT_EQ(s.log.Count(ev::kDsrOn, ta::kEvent), 1);
    s.RunUntil([&] { return se.sbstat == 4; }, 1000);
    s.Run(60);
    EXPECT_FALSE(se.sbwait);
    // The list has finished and DSR goes off: the sequence ends.
    se.sbaktiv = false;
    s.p1.dsr = false;
    EXPECT_TRUE(s.RunUntil([&] { return se.sbstat == 0; }, 200));
    EXPECT_EQ(s.log.Count(ev::kDsrOff, ta::kEvent), 1);
    EXPECT_EQ(Hex(s.Ask(Fixed(0x7A, 1))).at(4), 0x08);   // the item now
}

// ---------------------------------------------------------------- frames and faults

TEST(EngineFrames, FixedFramesUnderEachLinkTestFault) {
    struct Case { int fault; mv::Role role; int kind; uint8_t poll; std::string want; };
    const Case cases[] = {
        {-1, mv::Role::kSecondary, mv::fixed::kAck, 0, "E5"},
        {-1, mv::Role::kSecondary, mv::fixed::kNoData, 0, Fixed(0x09, 7)},
        {mv::fault::kNack, mv::Role::kSecondary, mv::fixed::kAck, 0, Fixed(0x01, 7)},
        {mv::fault::kNack, mv::Role::kSecondary, mv::fixed::kLinkStatus, 0, Fixed(0x01, 7)},
        {mv::fault::kNack, mv::Role::kSecondary, mv::fixed::kNoData, 0, Fixed(0x01, 7)},
        {mv::fault::kBit7, mv::Role::kSecondary, mv::fixed::kAck, 0, "E5"},
        {mv::fault::kBit7, mv::Role::kSecondary, mv::fixed::kNoData, 0, Fixed(0x89, 7)},
        {mv::fault::kPrm, mv::Role::kSecondary, mv::fixed::kLinkStatus, 0, Fixed(0x4B, 7)},
        {mv::fault::kAcd, mv::Role::kSecondary, mv::fixed::kAck, 0, Fixed(0x20, 7)},
        {mv::fault::kDfc, mv::Role::kSecondary, mv::fixed::kAck, 0, Fixed(0x10, 7)},
        {mv::fault::kDfc, mv::Role::kSecondary, mv::fixed::kNotImplemented, 0, Fixed(0x1F, 7)},
        {-1, mv::Role::kPrimary, mv::fixed::kPoll, 0x5A, Fixed(0x7A, 7)},
        {mv::fault::kFcb, mv::Role::kPrimary, mv::fixed::kPoll, 0x5A, Fixed(0x5A, 7)},
        {mv::fault::kFcv, mv::Role::kPrimary, mv::fixed::kPoll, 0x5A, Fixed(0x6A, 7)},
        {mv::fault::kFcv, mv::Role::kPrimary, mv::fixed::kReset, 0, Fixed(0x57, 7)},
        {mv::fault::kBit7, mv::Role::kPrimary, mv::fixed::kRequestStatus, 0, Fixed(0xC9, 7)},
        {mv::fault::kPrm, mv::Role::kPrimary, mv::fixed::kRequestStatus, 0, Fixed(0x09, 7)},
        {mv::fault::kAcd, mv::Role::kPrimary, mv::fixed::kRequestStatus, 0, Fixed(0x49, 7)},
        {mv::fault::kNoUserData, mv::Role::kSecondary, mv::fixed::kAck, 0, "E5"},
        {10, mv::Role::kSecondary, mv::fixed::kNoData, 0, Fixed(0x09, 7)},
        {11, mv::Role::kPrimary, mv::fixed::kTestLink, 0, Fixed(0x72, 7)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "fault " << k.fault << " role " << int(k.role) << " kind " << k.kind);
        Bench b;
        b.C(0).bp.fkt = k.role == mv::Role::kPrimary ? mv::fn::kPrimary : mv::fn::kSecondary;
        b.Addresses(0, {7});
        b.p0.peer = nullptr;
        b.Open(0);
        if (k.fault >= 0) b.C(0).se.lt[k.fault] = true;
        b.engine.BuildFixed(0, k.kind, k.poll);
        ASSERT_EQ(b.p0.sent.size(), 1u);
        EXPECT_EQ(ToHex(b.p0.sent[0].bytes), k.want);
        EXPECT_EQ(b.C(0).se.Stat, mv::SendStage::kIdle);
    }
}

TEST(EngineFrames, FinishVariableSetsLengthsChecksumAndControlField) {
    Bench b;
    b.C(0).bp.fkt = mv::fn::kPrimary;
    b.Open(0);
    mv::T_Telegramm t{};
    const auto body = Hex("68 00 00 68 08 01 07 81 09 01 FF 00 05");
    std::copy(body.begin(), body.end(), t.b);
    t.lg = int16_t(body.size());
    b.engine.FinishVariable(0, t);
    // User data on a primary goes as send/confirm with the toggled FCB.
    EXPECT_EQ(ToHex(t.b, size_t(t.lg)), Var("73 01 07 81 09 01 FF 00 05"));
    t.lg = int16_t(body.size());
    b.engine.FinishVariable(0, t);
    EXPECT_EQ(Hex(ToHex(t.b, size_t(t.lg))).at(4), 0x53);
}

TEST(EngineFrames, MonitorChannelSendsDueItemsWithItsOwnFrameCountBit) {
    Bench b;
    FakeItems items;
    items.st = &b.st;
    b.st.items = &items;
    b.p0.peer = nullptr;
    b.Open(0);
    items.items.push_back({.ch = 0, .k = 1, .la = 255, .class2 = false, .remaining = 2});
    b.Run(200);
    ASSERT_EQ(b.p0.sent.size(), 2u);
    EXPECT_EQ(b.p0.sent[0].bytes.at(4), 0x73);
    EXPECT_EQ(b.p0.sent[1].bytes.at(4), 0x53);
    EXPECT_EQ(b.log.Frames(kS1).size(), 2u);
}

// The active wait of the send sequence runs the program's events; one of them
// may close the channel (the user goes offline, the port fails). The sequence
// ends there: nothing reaches the closed port or the log after the close entry,
// and the channel starts cleanly when it opens again.
TEST(EngineFrames, ChannelClosedInsideAnActiveWaitEndsTheSendSequence) {
    struct Case { const char* when; mv::SendStage stage; uint64_t after; };
    const Case cases[] = {
        {"send delay", mv::SendStage::kDelay, 10},    // the 30 ms send delay
        {"transmission", mv::SendStage::kTransmit, 0},   // the frame's time on the line
        {"RTS lag", mv::SendStage::kRtsLag, 0},   // the 20 ms lag before RTS goes idle
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.when);
        Bench b;
        auto& bp = b.C(0).bp;
        bp.fkt = mv::fn::kPrimary;
        bp.sverz = 30;
        bp.rts = 2;
        bp.tv = 0;
        bp.tn = 20;
        b.Addresses(0, {1});
        b.p0.peer = nullptr;
        bool closed = false;
        size_t logAtClose = 0, sentAtClose = 0;
        b.host.onProcess = [&] {
            const auto& se = b.C(0).se;
            if (!closed && se.akt && se.Stat == k.stage && b.clock.Elapsed() >= k.after) {
                closed = true;
                mv::CloseChannel(b.st, 0);
                logAtClose = b.log.got.size();
                sentAtClose = b.p0.sent.size();
            }
            b.Pump();
        };
        b.Open(0);
        b.Run(300);
        ASSERT_TRUE(closed) << "the wait was never reached";
        EXPECT_EQ(b.p0.sent.size(), sentAtClose) << "written to the closed port";
        ASSERT_GE(logAtClose, 1u);
        EXPECT_EQ(b.log.got[logAtClose - 1].t.stat, ev::kClosed);
        EXPECT_EQ(b.log.got.size(), logAtClose) << "logged after the channel closed";
        EXPECT_EQ(b.C(0).se.Stat, mv::SendStage::kIdle);
        EXPECT_FALSE(b.C(0).se.wait);
        EXPECT_EQ(b.clock.NextTimerDue(), UINT64_MAX) << "a timer of the ended sequence still runs";

        // Open again: the primary starts over with its reset.
        b.host.onProcess = [&] { b.Pump(); };
        b.Open(0);
        b.Run(300);
        ASSERT_GT(b.p0.sent.size(), sentAtClose);
        EXPECT_EQ(ToHex(b.p0.sent[sentAtClose].bytes), Fixed(0x47, 1));
    }
}

TEST(EngineFrames, TicksFromSeconds) {
    struct Case { uint32_t msjetick; double s; uint32_t ticks; };
    const Case cases[] = {{60, 1.0, 17}, {60, 0.4, 7}, {54, 3.0, 56}, {45, 0.2, 5}, {70, 0.0, 1}, {60, 0.17, 3}};
    for (const Case& k : cases) {
        mv::T_AllgVar av;
        av.msjetick = k.msjetick;
        EXPECT_EQ(mv::TicksOf(av, k.s), k.ticks) << k.msjetick << " " << k.s;
    }
}

TEST(EngineFrames, LedsFlashForTwoTicksAndNeedThreeToFlashAgain) {
    mv::T_LedVar led{};
    std::string seen;
    // One flash request per tick, as a busy line makes them.
    for (int i = 0; i < 7; ++i) {
        mv::FlashLed(led);   // taken only with the countdown at 0
        seen += (led.img & 1) ? 'L' : 'd';
        mv::StepLed(led);
    }
    EXPECT_EQ(seen, "LLdLLdL");
}

}  // namespace
}  // namespace mvtest
