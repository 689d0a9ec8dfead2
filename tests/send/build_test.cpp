// Frames of send telegrams per type, against frames worked out by hand.
#include <cstring>

#include "sendfixture.h"

using namespace mv;
using namespace sendtest;
using mvtest::Hex;
using mvtest::ToHex;

namespace {

class BuildTest : public SendTest {};

TEST_F(BuildTest, FramePerType) {
    struct Case {
        const char* name;
        void (*set)(T_SendTelegram&, T_ComVar&, AppState&);
        const char* frame;
    } cases[] = {
        {"type 1 DPI, time, SIN",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 1; t.h.urs = 1; t.h.fkt = 128; t.h.inr = 16; t.h.value = 6; t.h.data2 = 5;
         },
         "68 0E 0E 68 53 01 01 81 01 01 80 10 02 F8 76 14 0A 05 FB 16"},
        {"type 1 with IV and SU",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 1; t.h.urs = 1; t.h.fkt = 128; t.h.inr = 16; t.h.value = 2; t.h.data2 = 5;
             t.h.iv = 1; t.h.su = 1;
         },
         "68 0E 0E 68 53 01 01 81 01 01 80 10 02 F8 76 94 8A 05 FB 16"},
        {"type 2 RET FAN",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 2; t.h.urs = 1; t.h.fkt = 128; t.h.inr = 64; t.h.value = 1;
             t.h.data2 = 7; t.h.data3 = 0x1234; t.h.data4 = 0x0102;
         },
         "68 12 12 68 53 01 02 81 01 01 80 40 01 34 12 02 01 F8 76 14 0A 07 76 16"},
        {"type 3 two measurands, VSQ is their number",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 3; t.h.urs = 2; t.h.fkt = 128; t.h.inr = 144; t.h.value = 2;
             t.SetMeasurand(0, 100 * 8 + 1);
             t.SetMeasurand(1, -5 * 8);
         },
         "68 0C 0C 68 53 01 03 02 02 01 80 90 21 03 D8 FF 67 16"},
        {"type 4 SCL as IEEE single",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             float f = 250.0f;
             t.h.typ = 4; t.h.urs = 1; t.h.fkt = 128; t.h.inr = 73;
             std::memcpy(&t.h.value, &f, 4);
             t.h.data3 = 3; t.h.data4 = 0x10;
         },
         "68 14 14 68 53 01 04 81 01 01 80 49 00 00 7A 43 03 00 10 00 F8 76 14 0A 00 16"},
        {"type 5 COL and identification",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 5; t.h.urs = 3; t.h.fkt = 128; t.h.inr = 4; t.h.value = 0x102;
             std::memcpy(t.Ident(), "Morvaten V10", 12);
         },
         "68 15 15 68 53 01 05 81 03 01 80 04 02 4D 6F 72 76 61 74 65 6E 20 56 31 30 87 16"},
        {"type 6 seven-octet time",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 6; t.h.urs = 8; t.h.fkt = 255; t.h.inr = 0;
         },
         "68 0F 0F 68 53 01 06 81 08 01 FF 00 F8 76 14 0A 0F 0C 1A A4 16"},
        {"type 7 SCN from the value, send/no reply",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 7; t.h.urs = 9; t.h.fkt = 255; t.h.inr = 0; t.h.value = 0x121; t.h.mode = 1;
         },
         "68 09 09 68 44 01 07 81 09 01 FF 00 21 F7 16"},
        {"type 10 data bytes",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 10; t.h.urs = 1; t.h.fkt = 254; t.h.inr = 240;
             t.byteCount = 3; t.data[0] = 0xAA; t.data[1] = 0xBB; t.data[2] = 0xCC; t.data[3] = 0xDD;
         },
         "68 0B 0B 68 53 01 0A 81 01 01 FE F0 AA BB CC 00 16"},
        {"type 20 DCO RII, common address kept apart",
         [](T_SendTelegram& t, T_ComVar&, AppState& st) {
             t.h.typ = 20; t.h.urs = 20; t.h.fkt = 128; t.h.inr = 16; t.h.value = 5; t.h.data2 = 9;
             t.h.ca = 7; st.ap.adrMode = 1;
         },
         "68 0A 0A 68 53 01 14 81 14 07 80 10 01 09 9E 16"},
        {"type 23 the channel's recorded disturbances, user data mode",
         [](T_SendTelegram& t, T_ComVar& c, AppState&) {
             t.h.typ = 23; t.h.urs = 31; t.h.fkt = 128; t.h.inr = 0; t.h.mode = 2;
             c.asdu23.anzf = 1;
             c.asdu23.fid[0] = T_FaultId{0x51, 2, {1, 2, 3, 4, 5, 6, 7}};
         },
         "68 12 12 68 08 01 17 01 1F 01 80 00 51 00 02 01 02 03 04 05 06 07 30 16"},
        {"type 24 TOO TOV FAN ACC",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 24; t.h.urs = 31; t.h.fkt = 128; t.h.inr = 0; t.h.value = 1;
             t.h.data3 = 1; t.h.data4 = 390; t.h.data2 = 0;
         },
         "68 0D 0D 68 53 01 18 81 1F 01 80 00 01 01 86 01 00 16 16"},
        {"type without elements",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 30; t.h.urs = 1; t.h.fkt = 128; t.h.inr = 16; t.h.value = 77;
         },
         "68 08 08 68 53 01 1E 81 01 01 80 10 85 16"},
        {"type 128 an ASDU byte for byte",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 128;
             auto a = Hex("01 81 01 01 80 10 02 F8 76 14 0A 05");
             std::memcpy(t.data, a.data(), a.size());
             t.byteCount = int(a.size());
         },
         "68 0E 0E 68 53 01 01 81 01 01 80 10 02 F8 76 14 0A 05 FB 16"},
        {"type 129 a frame byte for byte",
         [](T_SendTelegram& t, T_ComVar&, AppState&) {
             t.h.typ = 129;
             auto a = Hex("10 49 01 4A 16 99");
             std::memcpy(t.data, a.data(), a.size());
             t.byteCount = 5;
         },
         "10 49 01 4A 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        st.ap.adrMode = 0;
        st.com[0].asdu23 = {};
        T_SendTelegram t{};
        t.h = st.sdef.Tele(1).h;
        t.h.date = Date();
        t.h.time = Time();
        c.set(t, st.com[0], st);
        T_Telegramm f = BuildTelegram(st, 0, t, false);
        EXPECT_EQ(ToHex(Frame(f)), ToHex(Hex(c.frame)));
        EXPECT_EQ(V(f.stat), t.h.typ == 129 ? 51 : 40);
    }
}

TEST_F(BuildTest, Type3LimitsTo18AndStoresIt) {
    T_SendTelegram& t = st.sdef.Tele(3);
    t.h.value = 25;
    for (int i = 0; i < 18; ++i) t.SetMeasurand(i, i);
    T_Telegramm f = BuildTelegram(st, 0, t, false);
    EXPECT_EQ(V(t.h.value), 18);
    EXPECT_EQ(f.b[7], 18);
    EXPECT_EQ(V(f.lg), 12 + 2 * 18 + 2);
    EXPECT_EQ(f.b[12 + 2 * 17], 17);   // the last measurand is the 18th
}

TEST_F(BuildTest, Type129StatusByFunction) {
    T_SendTelegram t{};
    t.h = st.sdef.Tele(1).h;
    t.h.typ = 129;
    t.byteCount = 1;
    t.data[0] = 0xE5;
    st.com[0].bp.fkt = fn::kPrimary;
    EXPECT_EQ(V(BuildTelegram(st, 0, t, false).stat), 51);
    st.com[0].bp.fkt = fn::kFree;
    EXPECT_EQ(V(BuildTelegram(st, 0, t, false).stat), 40);
}

TEST_F(BuildTest, WeekDayOnSundayIsSeven) {
    T_SendHead h = st.sdef.Tele(6).h;
    h.date = EncodeDate(2026, 12, 13);   // a Sunday
    h.time = Time();
    h.wt = 1;
    uint8_t tag[7];
    TimeTag(st, h, tag);
    EXPECT_EQ(tag[4] >> 5, 7);
    EXPECT_EQ(tag[4] & 0x1F, 13);
    h.date = Date();   // Tuesday
    TimeTag(st, h, tag);
    EXPECT_EQ(tag[4] >> 5, 2);
}

TEST_F(BuildTest, CurrentDateAndTimeWhenZero) {
    clock.SetWall({2027, 3, 4, 4, 5, 6, 7, 890});
    tb.Synchronise();
    T_SendHead h = st.sdef.Tele(6).h;
    uint8_t tag[7];
    TimeTag(st, h, tag);
    EXPECT_EQ(ToHex(tag, 7), ToHex(Hex("D2 1E 06 05 04 03 1B")));
}

TEST_F(BuildTest, BroadcastOnSecondaryAnswersTheLastSender) {
    T_SendTelegram& t = st.sdef.Tele(10);
    t.h.la = 255;
    st.com[0].se.sim = mv::Role::kSecondary;
    st.com[0].em.te.la = 5;
    T_Telegramm f = BuildTelegram(st, 0, t, false);
    EXPECT_EQ(f.b[5], 5);
    EXPECT_EQ(f.b[9], 5);   // address mode 0: common address = link address
    st.com[0].se.sim = mv::Role::kPrimary;
    EXPECT_EQ(BuildTelegram(st, 0, t, false).b[5], 255);
}

TEST_F(BuildTest, OversizedDataStaysWithinOneFrame) {
    T_SendTelegram t{};
    t.h = st.sdef.Tele(9).h;   // type 10
    t.byteCount = 263;
    T_Telegramm f = BuildTelegram(st, 0, t, false);
    EXPECT_EQ(f.b[1], 255);
    EXPECT_EQ(V(f.lg), 255 + 6);
    EXPECT_EQ(f.b[f.lg - 1], 0x16);
}

}  // namespace

namespace {

TEST_F(BuildTest, DefinedAsduCarriesTheStatusOfTheRuleItBreaks) {
    struct Case { const char* asdu; int stat; } cases[] = {
        {"01 81 01 01 80 10 02 F8 76 14 0A 05", 40},
        {"01 82 01 01 80 10 02 F8 76 14 0A 05", 25},   // two objects where one is allowed
        {"01 81 01 01 80 10 02 F8 76 14 0A", 26},      // one byte short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asdu);
        T_SendTelegram t{};
        t.h = st.sdef.Tele(1).h;
        t.h.typ = 128;
        auto a = Hex(c.asdu);
        std::memcpy(t.data, a.data(), a.size());
        t.byteCount = int(a.size());
        T_Telegramm f = BuildTelegram(st, 0, t, false);
        EXPECT_EQ(V(f.stat), V(c.stat));
        EXPECT_EQ(V(f.ta), 3);
        EXPECT_EQ(V(f.lg), int(a.size()) + 8);
    }
}

}  // namespace
