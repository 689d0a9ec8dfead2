#include <gtest/gtest.h>

#include "link/rig.h"
#include "link/virtualport.h"

using namespace mv;
using mvtest::Rig;

TEST(ChannelParams, RoundingIsHalfToEven) {
    struct Case { long long num, den, want; } cases[] = {
        {5, 2, 2}, {7, 2, 4}, {3, 2, 2}, {1, 2, 0}, {10, 4, 2}, {14, 4, 4}, {11, 4, 3}, {9, 4, 2}, {-5, 2, -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + "/" + std::to_string(c.den));
        EXPECT_EQ(RoundHalfEven(c.num, c.den), c.want);
    }
}

TEST(ChannelParams, ProposedTimeOut) {
    struct Case { int baud, tlg; bool freeMode; int want; } cases[] = {
        {9600, 94, false, 216},
        {9600, 94, true, 3},
        {19200, 24, false, 118},     // (264 + 77) * 1000 / 19200 = 17.76
        {1100, 1, true, 12},         // 11000 / 1100 = 10 exactly
        {2000, 1, false, 144},       // 88000 / 2000 = 44 exactly
        {4400, 1, true, 4},          // 2.5 rounds to the even 2
        {4000, 1, true, 5},          // 2.75
        {8000, 1, false, 111},       // 11.0
        {16000, 1, false, 106},      // 5.5 rounds to the even 6
        {176000, 1, false, 100},     // 0.5 rounds to the even 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.baud) + (c.freeMode ? " free" : ""));
        EXPECT_EQ(GetTimeOut(c.baud, c.tlg, c.freeMode), c.want);
    }
}

TEST(ChannelParams, ResetSetsEveryRunTimeValue) {
    Rig r;
    auto& c = r.c();
    // Dirty every field the reset owns.
    std::memset(&c.em.ela, 7, sizeof c.em.ela);
    c.em.efcb = 5;
    c.bp.la.anz = 0;
    c.bp.fkt = fn::kPrimary;
    c.bp.paend = 0xE0;
    c.se.fcb = 0x20;
    c.se.usfcb = 3;
    c.se.usi = c.se.usia = 2;
    c.se.Stat = mv::SendStage::kDelay;
    c.se.whzl = 1;
    c.se.sendq = mv::Owed::kClass1;
    c.se.wquit = true;
    c.se.uslstat = 0;
    c.se.abf1[3] = 1;
    c.se.akt = 1;
    c.se.empfq = mv::resp::kE5Ack;
    r.st.com[1].se.sbaktiv = true;
    r.st.com[1].se.sbstat = 3;
    ResetChannel(r.st, 0);

    for (uint8_t a : c.em.ela) EXPECT_EQ(a, 255);
    EXPECT_EQ(c.em.tlg, 32);
    EXPECT_EQ(c.em.TOut, 373u);
    EXPECT_EQ(c.em.efcb, 0u);
    EXPECT_EQ(c.bp.la.anz, 1);
    EXPECT_EQ(c.bp.la.a[0], 1);
    EXPECT_EQ(c.se.sim, mv::Role::kPrimary);
    EXPECT_EQ(c.se.pzt, 5);
    EXPECT_EQ(c.se.akt, 0);
    EXPECT_EQ(c.se.paend, 0x80 | 0x20 | 0x10);
    EXPECT_EQ(c.se.fcb, 0);
    EXPECT_EQ(c.se.usfcb, 0u);
    EXPECT_EQ(c.se.usi, 0);
    EXPECT_EQ(c.se.usia, 0);
    EXPECT_EQ(c.se.Stat, mv::SendStage::kIdle);
    EXPECT_EQ(c.se.whzl, 0);
    EXPECT_EQ(c.se.sendq, mv::Owed::kNone);
    EXPECT_FALSE(c.se.wquit);
    EXPECT_EQ(c.se.uslstat, 0xFFFFFFFFu);
    EXPECT_EQ(c.se.abf1[3], 0);
    EXPECT_EQ(c.se.lks, mv::LinkState::kIdle);
    EXPECT_EQ(c.se.empfq, mv::resp::kNone);
    EXPECT_FALSE(r.st.com[1].se.sbaktiv);
    EXPECT_EQ(r.st.com[1].se.sbstat, 0);

    struct Case {
        int fkt, tlg, qzt;
        uint8_t paend;
        Role sim;
        int emTlg;
        uint32_t tout;
        uint8_t sePaend;
        LinkState lks = LinkState::kNone;
    } cases[] = {
        {.fkt = fn::kMonitor, .tlg = 94, .qzt = 400, .paend = 0x80, .sim = Role::kNone, .emTlg = 32, .tout = 373, .sePaend = 0x80},
        {.fkt = fn::kSecondary, .tlg = 94, .qzt = 400, .paend = 0x40, .sim = Role::kSecondary, .emTlg = 32, .tout = 373, .sePaend = 0x20},
        {.fkt = fn::kFree, .tlg = 94, .qzt = 400, .paend = 0x20, .sim = Role::kNone, .emTlg = 94, .tout = 400, .sePaend = 0x10},
        // A block is never empty, nor larger than the frame buffer.
        {.fkt = fn::kFree, .tlg = 0, .qzt = 3, .paend = 0, .sim = Role::kNone, .emTlg = 1, .tout = 3, .sePaend = 0},
        {.fkt = fn::kFree, .tlg = 5000, .qzt = 3, .paend = 0, .sim = Role::kNone, .emTlg = 270, .tout = 3, .sePaend = 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.fkt);
        c.bp.fkt = k.fkt;
        c.bp.tlg = k.tlg;
        c.bp.qzt = k.qzt;
        c.bp.paend = k.paend;
        ResetChannel(r.st, 0);
        EXPECT_EQ(c.se.sim, k.sim);
        EXPECT_EQ(c.em.tlg, k.emTlg);
        EXPECT_EQ(c.em.TOut, k.tout);
        EXPECT_EQ(c.se.paend, k.sePaend);
        EXPECT_EQ(c.se.lks, k.lks);
    }
}

TEST(ChannelParams, TimesFollowTheBitRate) {
    struct Case { int baud; uint32_t tout; int pzt; } cases[] = {
        {9600, 373, 5}, {1200, 887, 37}, {19200, 337, 3}, {115200, 306, 1},
        {0, 373, 5},   // a broken parameter file: the rate falls back to 9600
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.baud);
        Rig r;
        r.c().bp.baud = k.baud;
        ResetChannel(r.st, 0);
        EXPECT_EQ(r.c().em.TOut, k.tout);
        EXPECT_EQ(r.c().se.pzt, k.pzt);
    }
}

TEST(ChannelParams, LinkAddressText) {
    std::string forty;
    for (int i = 1; i <= 40; ++i) forty += std::to_string(i) + " ";
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        std::vector<int> want;
    } cases[] = {
        {"blank, comma, semicolon", "1 2,3;", true, {1, 2, 3}},
        {"40 numbers keep the first 31", forty, true,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
        {"32nd token ignored even when too big", forty.substr(0, forty.find("32 ")) + "999", true,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31}},
        {"254 taken", "254", true, {254}},
        {"255 refused", "1 255", false, {}},
        {"empty", "", true, {}},
        {"hexadecimal with marker", "$FE $0a", true, {254, 10}},
        {"hex digits without marker refused", "1A", false, {}},
        {"marker alone refused", "$", false, {}},
        {"marker inside refused", "1$2", false, {}},
        {"huge number refused", "99999999999999999999", false, {}},
        {"other characters separate", "  7/8-9\t10 ", true, {7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        T_LinkAdr la{};
        la.anz = 99;   // untouched on refusal
        EXPECT_EQ(ParseLinkAddresses(c.text, '$', la), c.ok);
        if (!c.ok) {
            EXPECT_EQ(la.anz, 99);
            continue;
        }
        ASSERT_EQ(la.anz, int(c.want.size()));
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(la.a[i], c.want[i]);
        EXPECT_EQ(la.a[c.want.size()], 255) << "end mark";
        // And back to text.
        std::string back;
        for (int a : c.want) back += " " + std::to_string(a);
        EXPECT_EQ(LinkAddressText(la), back);
    }
}

TEST(ChannelParams, EmptyAddressListCountsOneAfterReset) {
    Rig r;
    ASSERT_TRUE(ParseLinkAddresses("", '$', r.c().bp.la));
    EXPECT_EQ(r.c().bp.la.anz, 0);
    ResetChannel(r.st, 0);
    EXPECT_EQ(r.c().bp.la.anz, 1);
    EXPECT_EQ(r.c().bp.la.a[0], 255);
}

TEST(ChannelParams, PortEntryNumber) {
    struct Case { std::string entry; int index, want; } cases[] = {
        {"(none)", 0, 0}, {"COM  7", 1, 7}, {"COM  63", 2, 63}, {"COM  12  /dev/ttyUSB0", 3, 12}, {"COM", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(PortOfEntry(c.entry, c.index), c.want);
    }
}
