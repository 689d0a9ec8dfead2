// Starts, refusals, triggers, resets and the sending cycle of send telegrams.
#include "sendfixture.h"

#include <functional>

#include "send/commandguard.h"

using namespace mv;
using namespace sendtest;
using mvtest::Hex;

namespace {

// Uses the SendTest state unchanged; each test adjusts the definitions and channels it needs.
class TriggerTest : public SendTest {};

// Each case configures one channel and starts Tele(1). The expected text only has to appear
// somewhere in the shown message. host.answers supplies the reply to the question asked when the
// link is down.
TEST_F(TriggerTest, StartRefusals) {
    struct Case {
        const char* name;
        bool online, fault7, linkDown;
        int cnr, sim, sender;
        Answer answer;
        bool started;
        const char* message;    // text shown, or empty
        bool asked;
    } cases[] = {
        {"all well", true, false, false, 1, 0, 2, Answer::No, true, "", false},
        {"offline wins over everything", false, true, true, 0, 2, 2, Answer::No, false, "The program is offline", false},
        {"no port", true, true, false, 0, 0, 4, Answer::No, false, "Channel 2 has no serial port.", false},
        {"fault 7", true, true, false, 1, 0, 2, Answer::No, false, "no user data", false},
        {"link down, no", true, false, true, 1, 2, 2, Answer::No, false, "", true},
        {"link down, yes", true, false, true, 1, 2, 2, Answer::Yes, true, "", true},
        {"sender without channel", true, false, false, 1, 0, 3, Answer::No, false, "has no serial port", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.messages.clear();
        host.questions.clear();
        host.answers = {c.answer};
        st.set.online = c.online;
        // Sender 4 belongs to the second channel. Senders 2 and 3 configure the first channel, and
        // sender 3 matches no channel at all.
        const int ch = c.sender == 4 ? 1 : 0;
        st.com[ch].se.lt[mv::fault::kNoUserData] = c.fault7;
        st.com[ch].se.sim = mv::Role(c.sim);
        // Setting every station bit means every link is down.
        st.com[ch].se.uslstat = c.linkDown ? 0xFFFFFFFF : 0;
        st.com[ch].bp.cnr = c.cnr;
        st.com[ch].se.sofse = false;
        T_SendHead& h = st.sdef.Tele(1).h;
        h.sender = c.sender;
        h.state = 0;
        // echoMode is preset to 3 so the test can see a successful start clear it to 0.
        h.echoMode = 3;
        EXPECT_EQ(Start(st, h), V(c.started));
        EXPECT_EQ(V(h.state), c.started ? 1 : 0);
        EXPECT_EQ(host.questions.size(), c.asked ? 1u : 0u);
        if (*c.message) {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_NE(host.messages[0].text.find(c.message), std::string::npos) << host.messages[0].text;
        } else {
            EXPECT_TRUE(host.messages.empty());
        }
        if (c.started) {
            EXPECT_EQ(V(h.echoMode), 0);
        }
        // sofse is set only when the question was asked and answered yes.
        EXPECT_EQ(V(st.com[ch].se.sofse), c.asked && c.started);
        // The fault flag is cleared after each case so the next case starts without it; every
        // other field is set afresh in each case.
        st.com[ch].se.lt[mv::fault::kNoUserData] = false;
    }
}

// On a secondary with every link down, answering yes makes the definition's address 5 the
// channel's current station.
TEST_F(TriggerTest, YesOnSecondaryMakesItsStationCurrent) {
    auto& se = st.com[0].se;
    se.sim = mv::Role::kSecondary;
    se.uslstat = 0xFFFFFFFF;
    se.la = 1;
    host.answers = {Answer::Yes};
    T_SendHead& h = st.sdef.Tele(1).h;
    h.laIndex = 1;
    h.la = 5;
    ASSERT_TRUE(Start(st, h));
    EXPECT_EQ(V(se.la), 5);
    EXPECT_TRUE(V(se.sofse));
}

// A general interrogation received with SCN 0x2A.
T_Telegramm Received(const char* hex) {
    // Copies the bytes into a zeroed telegram and takes la from byte 5, the field the trigger
    // checks compare.
    T_Telegramm t{};
    auto b = Hex(hex);
    std::copy(b.begin(), b.end(), t.b);
    t.lg = int16_t(b.size());
    t.la = t.b[5];
    return t;
}

TEST_F(TriggerTest, EchoOfScnAgainstDataTwo) {
    T_SendTelegram& t = st.sdef.Tele(1);   // type 1
    t.h.trigger = 1;
    t.h.typePar = 7;
    t.h.data2 = 0x11;
    t.h.date = Date();
    t.h.time = Time();
    StartByType(st, 0, Received("68 09 09 68 73 01 07 81 09 01 FF 00 2A 00 16"));
    EXPECT_EQ(V(t.h.state), 1);
    // Started by the received type 7, byte 17 echoes the received SCN 0x2A instead of data2 0x11.
    EXPECT_EQ(BuildTelegram(st, 0, t, false).b[17], 0x2A);
    t.h.state = 0;
    // Started by hand, the same telegram carries data2 again.
    ASSERT_TRUE(Start(st, t.h));
    EXPECT_EQ(BuildTelegram(st, 0, t, false).b[17], 0x11);
}

// Each case configures the head of list 2, which is triggered just like a telegram, and offers it
// the same general command on channel 0.
TEST_F(TriggerTest, StartByTypeConditions) {
    // General command type 20 with RII 0x33 to address 1, common address 9.
    const T_Telegramm gc = Received("68 0A 0A 68 73 01 14 81 14 09 80 10 02 33 00 16");
    struct Case {
        const char* name;
        int trigger, typePar, sender, la, adrMode, ca;
        bool fires;
    } cases[] = {
        {"fits", 1, 20, 2, 1, 0, 0, true},
        {"other trigger", 0, 20, 2, 1, 0, 0, false},
        {"other type", 1, 7, 2, 1, 0, 0, false},
        {"other channel", 1, 20, 4, 1, 0, 0, false},
        {"other address", 1, 20, 2, 5, 0, 0, false},
        {"definition for all addresses", 1, 20, 2, 255, 0, 0, true},
        {"common address kept apart, differs", 1, 20, 2, 1, 1, 8, false},
        {"common address kept apart, equal", 1, 20, 2, 1, 1, 9, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // adrMode 1 makes the common address count, so ca must equal the 9 in the frame.
        st.ap.adrMode = c.adrMode;
        T_SendHead& h = st.sdef.List(2).h;
        h.trigger = c.trigger;
        h.typePar = uint16_t(c.typePar);
        h.sender = c.sender;
        h.la = uint8_t(c.la);
        h.ca = uint8_t(c.ca);
        h.state = 0;
        h.echoMode = 0;
        StartByType(st, 0, gc);
        EXPECT_EQ(V(h.state), c.fires ? 1 : 0);
        if (c.fires) {
            // A triggered start sets echoMode 4 and keeps the command's RII 0x33 in echoValue.
            EXPECT_EQ(V(h.echoMode), 4);
            EXPECT_EQ(V(h.echoValue), 0x33);
        }
    }
}

// Trigger 2 reacts only to event kind 2. With role 2 the event's address must equal h.la 5; with
// role 0 the address is not checked.
TEST_F(TriggerTest, StartByEventNeedsTheAddressInStationFunctions) {
    T_SendHead& h = st.sdef.Tele(2).h;
    h.trigger = 2;
    h.la = 5;
    struct Case { int sim, kind, la; bool fires; } cases[] = {
        {2, 2, 5, true}, {2, 2, 1, false}, {2, 3, 5, false}, {0, 2, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "sim " << c.sim << " kind " << c.kind << " la " << c.la);
        st.com[0].se.sim = mv::Role(c.sim);
        h.state = 0;
        StartByEvent(st, 0, c.kind, c.la);
        EXPECT_EQ(V(h.state), c.fires ? 1 : 0);
    }
    // 255 in the definition does not stand for every address here.
    st.com[0].se.sim = mv::Role::kSecondary;
    // On a secondary, 255 does not match address 5, unlike StartByType, where 255 matches any
    // address.
    h.la = 255;
    h.state = 0;
    StartByEvent(st, 0, 2, 5);
    EXPECT_EQ(V(h.state), 0);
}

// Trigger 5 fires on every minute that is a multiple of minutePar, and with minutePar 0 only at
// minute 0. Trigger 4 fires at exactly that minute.
TEST_F(TriggerTest, ClockTriggers) {
    struct Case { int trigger, minute; std::vector<int> minutes; } cases[] = {
        {5, 15, {0, 15, 30, 45}},
        {5, 0, {0}},
        {4, 7, {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "trigger " << c.trigger << " minute " << c.minute);
        T_SendHead& h = st.sdef.Tele(4).h;
        h.trigger = c.trigger;
        h.minutePar = uint16_t(c.minute);
        std::vector<int> fired;
        for (int m = 0; m < 60; ++m) {
            // The state is cleared before every minute, so each firing is seen on its own.
            h.state = 0;
            st.av.min = m;
            StartByTime(st);
            if (h.state == 1) fired.push_back(m);
        }
        EXPECT_EQ(fired, V(c.minutes));
        // anstzeit stays set while a clock trigger is defined.
        EXPECT_TRUE(V(st.av.anstzeit));
    }
    // Once Tele(4)'s clock trigger is removed, StartByTime clears anstzeit.
    st.sdef.Tele(4).h.trigger = 0;
    StartByTime(st);
    EXPECT_FALSE(V(st.av.anstzeit));
}

TEST_F(TriggerTest, CountThreeWithWaitIsSentThreeTimesHalfASecondApart) {
    T_SendHead& h = st.sdef.Tele(1).h;
    h.count = 3;
    h.waitMs = 500;
    ASSERT_TRUE(Start(st, h));
    std::vector<uint32_t> sentAt;
    for (uint32_t tick = 0; tick < 100; ++tick) {
        st.av.Tick = tick;
        // Round returns 1 only on the ticks where telegram 1 was sent.
        if (Round(0) == 1) sentAt.push_back(tick);
    }
    ASSERT_EQ(sentAt.size(), 3u);
    // 500 ms at 54 ms per tick: trunc(0.5 * 997 / 54) + 1 = 10 ticks, counted
    // from the first poll after the sending: 11 ticks, 594 ms apart.
    EXPECT_EQ(sentAt[1] - sentAt[0], 11u);
    EXPECT_EQ(sentAt[2] - sentAt[1], 11u);
    // After the third sending the item ends: state and reps are 0, and AnyBusy finds nothing
    // running.
    EXPECT_EQ(V(h.state), 0);
    EXPECT_EQ(V(h.reps), 0);
    EXPECT_FALSE(AnyBusy(st));
}

TEST_F(TriggerTest, WithoutWaitItTakesBothClassOneSlots) {
    T_SendHead& h = st.sdef.Tele(1).h;
    h.count = 2;
    ASSERT_TRUE(Start(st, h));
    auto& se = st.com[0].se;
    CollectDueItems(st, 0);
    // With no wait and two sendings still due, both class 1 slots take item 1.
    EXPECT_EQ(V(se.nr1cl1), 1);
    EXPECT_EQ(V(se.nr2cl1), 1);
    SendItem(st, 0, 1);
    se.nr1cl1 = se.nr2cl1 = 0;
    CollectDueItems(st, 0);   // the last sending: the second slot stays free
    EXPECT_EQ(V(se.nr1cl1), 1);
    EXPECT_EQ(V(se.nr2cl1), 0);
}

// Tele(3) is cyclic. On a secondary it takes the class 2 slot, and the class 1 slot stays empty.
TEST_F(TriggerTest, CyclicTelegramsTakeTheClassTwoSlotOnSecondaries) {
    T_SendHead& h = st.sdef.Tele(3).h;   // cause 2
    ASSERT_TRUE(Start(st, h));
    auto& se = st.com[0].se;
    se.sim = mv::Role::kSecondary;
    se.la = 1;
    CollectDueItems(st, 0);
    EXPECT_EQ(V(se.nrcl2), 3);
    EXPECT_EQ(V(se.nr1cl1), 0);
    se.nrcl2 = 0;
    se.sim = mv::Role::kNone;
    // nr1cl1 is preset to 7 so the replacement can be seen.
    se.nr1cl1 = 7;
    CollectDueItems(st, 0);
    EXPECT_EQ(V(se.nr1cl1), 3);   // other functions: replaces the first class 1 item
}

// IsDue requires the current station to match h.la, which is 1 by default, the right channel, and
// no kNoUserData fault.
TEST_F(TriggerTest, StationFunctionsSendOnlyToTheCurrentStation) {
    T_SendHead& h = st.sdef.Tele(1).h;
    ASSERT_TRUE(Start(st, h));
    auto& se = st.com[0].se;
    se.sim = mv::Role::kPrimary;
    se.la = 5;
    EXPECT_FALSE(IsDue(st, 0, h));
    se.la = 1;
    EXPECT_TRUE(IsDue(st, 0, h));
    EXPECT_FALSE(IsDue(st, 1, h));   // the other channel
    se.lt[mv::fault::kNoUserData] = true;
    // With the fault set, IsDue refuses and the item also ends, leaving its state at 0.
    EXPECT_FALSE(IsDue(st, 0, h));
    EXPECT_EQ(V(h.state), 0);
}

// ResetItems for station 5 ends only the items aimed at that station that have a finite count;
// count 0 keeps running.
TEST_F(TriggerTest, LinkResetOfAStation) {
    T_SendHead& endless = st.sdef.Tele(1).h;
    T_SendHead& twice = st.sdef.Tele(2).h;
    T_SendHead& other = st.sdef.Tele(3).h;
    for (T_SendHead* h : {&endless, &twice}) {
        h->laIndex = 1;
        h->la = 5;
    }
    endless.count = 0;
    twice.count = 2;
    for (T_SendHead* h : {&endless, &twice, &other}) h->state = 1;
    ResetItems(st, 5);
    EXPECT_EQ(V(endless.state), 1);
    EXPECT_EQ(V(twice.state), 0);
    EXPECT_EQ(V(other.state), 1);   // station 1 is not concerned
}

TEST_F(TriggerTest, StopKeepsOnlyEndlessDefinitionsForAllStations) {
    T_SendHead& keep = st.sdef.Tele(1).h;
    keep.count = 0;
    keep.laIndex = 2;   // bp.la.anz: the address 255
    keep.la = 255;
    T_SendHead& endless1 = st.sdef.Tele(2).h;
    endless1.count = 0;
    T_SendList& l = st.sdef.List(1);
    l.curRow = 9;
    l.rowsSent = 3;
    // Heads 1 to 24 cover the twelve telegrams and the twelve lists, and all of them are set
    // running.
    for (int k = 1; k <= 24; ++k) st.sdef.Head(k).state = 1;
    st.com[1].se.sbaktiv = true;
    st.com[1].se.sbstat = 2;
    // Address 255 stops everything except endless items for all stations. It also resets list
    // progress and ends the DTR sequence on the second channel.
    ResetItems(st, 255);
    EXPECT_EQ(V(keep.state), 1);
    EXPECT_EQ(V(keep.la), 255);
    for (int k = 2; k <= 24; ++k) EXPECT_EQ(V(st.sdef.Head(k).state), 0) << k;
    EXPECT_EQ(V(l.curRow), 1);
    EXPECT_EQ(V(l.rowsSent), 0);
    EXPECT_FALSE(V(st.com[1].se.sbaktiv));
    EXPECT_EQ(V(st.com[1].se.sbstat), 0);
    // AnyBusy is true because keep is still running.
    EXPECT_TRUE(AnyBusy(st));
}

TEST_F(TriggerTest, ResetDerivesTheAddressFromTheIndex) {
    struct Case { int index, la; } cases[] = {{0, 1}, {1, 5}, {2, 255}, {3, 1}};
    // ResetItems takes la from bp.la.a[laIndex]. Index 0 gives 1, index 1 gives 5, and index 2,
    // equal to anz, gives 255. Index 3 is out of range and falls back to 1. vsq is reset as well.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        T_SendHead& h = st.sdef.Tele(5).h;
        h.laIndex = c.index;
        h.la = 99;
        h.vsq = 3;
        ResetItems(st, 255);
        EXPECT_EQ(V(h.la), V(c.la));
        EXPECT_EQ(V(h.vsq), 0x81);
    }
}

// Checks the defaults InitTelegrams wrote in the fixture: the sizes of both definition blocks, the
// fields of telegram 4, the list names and the last row of list 7.
TEST_F(TriggerTest, DefaultsAndCaptions) {
    const T_SendTelegram& t4 = st.sdef.Tele(4);
    EXPECT_EQ(V(st.sdef.tele.lg), 6748);
    EXPECT_EQ(V(st.sdef.list.lg), 79132);
    EXPECT_EQ(V(t4.h.typ), 4);
    EXPECT_EQ(V(t4.h.inr), 73);
    EXPECT_EQ(V(t4.h.value), 250);
    EXPECT_EQ(V(t4.h.sender), 2);
    EXPECT_EQ(V(t4.h.count), 1);
    EXPECT_EQ(V(t4.h.la), 1);
    EXPECT_EQ(V(t4.h.vsq), 0x81);
    // A telegram name is its default text cut to 27 characters; a list name is text 1187 followed
    // by the list number.
    EXPECT_EQ(t4.h.Name(), st.Text(74).substr(0, 27));
    EXPECT_EQ(st.sdef.List(7).h.Name(), st.Text(1187) + "7");
    EXPECT_EQ(V(st.sdef.List(7).Row(400).inr), 0);
    EXPECT_EQ(V(st.sdef.List(7).Row(400).fkt), 128);
    EXPECT_EQ(V(st.sdef.List(7).res186), 1);
    st.rm.z[3].rspWert = 9;
    InitTelegrams(st);
    EXPECT_EQ(V(st.rm.z[3].rspWert), 4);   // command responses get their defaults too

    T_SendHead h = st.sdef.Tele(1).h;
    h.SetName("Trip");
    // The caption is built from the text and letter for the given item, then the name. With a
    // trigger set and the last argument true, typePar and an ellipsis are added.
    EXPECT_EQ(SendActionCaption(st, h, 11, false), "B" + st.Text(864) + "Trip");
    h.trigger = 1;
    h.typePar = 20;
    EXPECT_EQ(SendActionCaption(st, h, 12, true), "C" + st.Text(865) + "20 Trip...");
}

TEST_F(TriggerTest, StartByName) {
    struct Case { const char* text; int item; } cases[] = {
        {"T1", 1}, {"t12", 12}, {"L1", 13}, {"l12", 24}, {"T0", 0}, {"L13", 0}, {"X3", 0}, {"T", 0}, {"T1a", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // ParseStartItem maps T1 to T12 onto items 1 to 12 and L1 to L12 onto 13 to 24, in either
        // case. Anything else gives 0, including 0, 13, a missing number or trailing letters.
        EXPECT_EQ(ParseStartItem(c.text), V(c.item));
    }
    // StartItem uses the same numbering: item 5 is Tele(5) and item 13 is list 1.
    EXPECT_TRUE(StartItem(st, 5));
    EXPECT_EQ(V(st.sdef.Tele(5).h.state), 1);
    EXPECT_FALSE(StartItem(st, 13));   // list 1 has no active row
    EXPECT_EQ(host.messages.size(), 1u);

    EXPECT_FALSE(StationLinkDown(st, 5));   // a monitor channel has no links
    st.com[0].se.sim = mv::Role::kPrimary;
    st.com[0].se.uslstat = StationBit(1);   // station 5 is down, station 1 up
    EXPECT_FALSE(StationLinkDown(st, 5));
    // StationLinkDown goes by the telegram's laIndex. Index 0 is station 1, which is still up;
    // index 1 is station 5.
    st.sdef.Tele(5).h.laIndex = 1;
    EXPECT_TRUE(StationLinkDown(st, 5));
}

}  // namespace

namespace {

// Triggers on a held channel start no command; everything else goes as before.
TEST_F(TriggerTest, HeldChannelStartsNoTriggeredCommand) {
    T_SendHead& cmd = st.sdef.Tele(10).h;     // type 20, general command
    T_SendHead& gi = st.sdef.Tele(7).h;       // type 7, general interrogation
    T_SendList& list = st.sdef.List(1);       // a list with a command row
    list.Row(1) = {1, 0, 1, {}, 1, 1, 128, 16};
    list.Row(2) = {2, 1, 1, {}, 20, 20, 128, 16};
    CountRows(st, list);
    T_SendHead& generic = st.sdef.Tele(9).h;  // type 10, generic data: a write in control direction
    // All four heads trigger on event 2. Each case clears their states and fires the event for
    // station 1.
    for (T_SendHead* h : {&cmd, &gi, &list.h, &generic}) h->trigger = 2;
    struct Case { const char* name; bool hold; int fkt; bool cmdStarts; } cases[] = {
        {"virtual pair", false, fn::kPrimary, true},
        {"real line, not confirmed", true, fn::kPrimary, false},
        {"real line, secondary: answers, never commands", true, fn::kSecondary, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.com[0].bp.fkt = c.fkt;
        st.com[0].se.sim = mv::Role::kNone;
        // On a primary, the hold blocks every triggered command. A secondary only answers and is
        // never blocked, and the interrogation gi always starts.
        HoldCommands(st, 0, c.hold);
        for (T_SendHead* h : {&cmd, &gi, &list.h, &generic}) h->state = 0;
        StartByEvent(st, 0, 2, 1);
        EXPECT_EQ(V(cmd.state), c.cmdStarts ? 1 : 0);
        EXPECT_EQ(V(list.h.state), c.cmdStarts ? 1 : 0);
        EXPECT_EQ(V(generic.state), c.cmdStarts ? 1 : 0);
        EXPECT_EQ(V(gi.state), 1) << "what is no command goes";
        // The hold is released after each case so the next case starts unheld.
        HoldCommands(st, 0, false);
    }
    // The same for the other triggers: a received type and the clock.
    st.com[0].bp.fkt = fn::kPrimary;
    HoldCommands(st, 0, true);
    cmd.trigger = 1;
    cmd.typePar = 1;
    cmd.state = 0;
    T_Telegramm t{};
    t.typ = 1;
    t.la = 255;
    // With the hold on, neither a received type 1 nor the clock at minute 7 starts cmd.
    StartByType(st, 0, t);
    EXPECT_EQ(V(cmd.state), 0);
    cmd.trigger = 4;
    cmd.minutePar = 7;
    st.av.min = 7;
    StartByTime(st);
    EXPECT_EQ(V(cmd.state), 0);
    // The operator's start goes as always.
    EXPECT_TRUE(Start(st, cmd));
    EXPECT_EQ(V(cmd.state), 1);
    // A hold that begins stops a triggered command under way; one that stays does not.
    HoldCommands(st, 0, true);
    EXPECT_EQ(V(cmd.state), 1);
    HoldCommands(st, 0, false);
    HoldCommands(st, 0, true);
    EXPECT_EQ(V(cmd.state), 0);
}

TEST_F(TriggerTest, TriggeredCommandsAreNamedAndFingerprinted) {
    T_SendHead& cmd = st.sdef.Tele(10).h;
    cmd.trigger = 2;
    T_SendList& list = st.sdef.List(1);
    list.h.SetName("AR on/off");
    list.h.trigger = 2;
    list.Row(1) = {2, 1, 1, {}, 20, 20, 128, 16};
    CountRows(st, list);
    st.com[0].bp.fkt = fn::kPrimary;
    // For channel 0 this finds telegram 10 and list 1, which is item 13.
    const auto found = TriggeredCommands(st, 0);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].item, 10);
    EXPECT_EQ(found[1].item, 13);
    EXPECT_TRUE(TriggeredCommands(st, 1).empty()) << "channel 2 has none of its own";
    const std::string text = DescribeCommands(st, 0);
    EXPECT_NE(text.find("Send list 1 \"AR on/off\": general command, FUN 128, INF 16"), std::string::npos) << text;
    EXPECT_NE(text.find("when the link is established"), std::string::npos) << text;
    // The given port name appears in the question, and HeldNote must fit on a single line.
    const std::string q = KeepQuestion(st, 0, "/dev/ttyUSB0");
    EXPECT_NE(q.find("Channel 1 now works on the real line /dev/ttyUSB0"), std::string::npos) << q;
    const std::string note = HeldNote(st, 0, "/dev/ttyUSB0");
    EXPECT_EQ(note.find('\n'), std::string::npos) << "one line: " << note;

    // Another trigger, station or command is another set; the name is not.
    const std::string fp = CommandFingerprint(st, 0);
    // Renaming the list leaves the fingerprint unchanged.
    list.h.SetName("renamed");
    EXPECT_EQ(CommandFingerprint(st, 0), fp);
    // Each change is made and then undone, so every check compares against the same fp.
    for (auto change : std::vector<std::function<void(bool)>>{
             [&](bool on) { list.h.trigger = on ? 5 : 2; },
             [&](bool on) { list.Row(1).inr = on ? 17 : 16; },
             [&](bool on) { cmd.la = on ? 9 : 1; },
         }) {
        change(true);
        EXPECT_NE(CommandFingerprint(st, 0), fp);
        change(false);
        EXPECT_EQ(CommandFingerprint(st, 0), fp);
    }
    // A list whose command row is off carries no command.
    list.Row(1).active = 0;
    CountRows(st, list);
    EXPECT_EQ(TriggeredCommands(st, 0).size(), 1u);
}

}  // namespace
