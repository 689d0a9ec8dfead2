#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "common/testhost.h"
#include "foundation/channel.h"
#include "foundation/le.h"
#include "foundation/records.h"
#include "foundation/state.h"
#include "foundation/typetable.h"

using namespace mv;

TEST(Records, LittleEndianImageOfATelegram) {
    T_Telegramm t{};
    t.lgv = 0x0102;
    t.lga = 37;
    t.stat = 40;
    t.ta = 2;
    t.lg = 5;
    t.nr = 0x7FFFFFFF;
    t.la = 0x1234;
    t.ek = 3;
    t.lc = 0x5B;
    t.dt = 46000.5;
    t.typ = 0x0A;
    uint8_t img[sizeof t];
    le::ToBytes(t, img);
    EXPECT_EQ(le::u16(img + 0), 0x0102);
    EXPECT_EQ(le::u16(img + 2), 37);
    EXPECT_EQ(img[4], 40);
    EXPECT_EQ(img[5], 2);
    EXPECT_EQ(le::i16(img + 6), 5);
    EXPECT_DOUBLE_EQ(le::f64(img + 8), 46000.5);
    EXPECT_EQ(le::i32(img + 16), 0x7FFFFFFF);
    EXPECT_EQ(le::u16(img + 20), 0x1234);
    EXPECT_EQ(img[24], 3);
    EXPECT_EQ(img[25], 0x5B);
    EXPECT_EQ(img[30 + 6], 0x0A);   // typ is frame byte 6
}

TEST(Records, StoredLengthRoundsOddFramesUp) {
    struct Case { int lg, stored; } cases[] = {{0, 32}, {1, 34}, {5, 38}, {6, 38}, {261, 294}, {270, 302}};
    for (auto c : cases) {
        SCOPED_TRACE(c.lg);
        EXPECT_EQ(StoredLength(c.lg), c.stored);
    }
}

TEST(Records, TypeTableKnowsTheTwentyFourTypes) {
    std::string known;
    for (int t = 0; t < kTypeTableSize; ++t)
        if (IsKnownType(t)) known += std::to_string(t) + " ";
    EXPECT_EQ(known, "1 2 3 4 5 6 7 8 9 10 11 20 21 23 24 25 26 27 28 29 30 31 128 129 ");
    EXPECT_TRUE(AllowsMultipleObjects(3));
    EXPECT_TRUE(AllowsMultipleObjects(9));
    EXPECT_TRUE(AllowsMultipleObjects(23));
    EXPECT_FALSE(AllowsMultipleObjects(1));
    EXPECT_EQ(ElementLength(27), 17);
    EXPECT_EQ(ElementLength(5), 13);
    EXPECT_FALSE(IsKnownType(130));
    EXPECT_FALSE(IsKnownType(-1));
}

TEST(Records, ChannelDefaults) {
    TextTable t;
    t.raw().assign(1000, "");
    t.SetText(txt::port::kBaudList + 8, "9600");
    T_ComVar c1, c2;
    c1.pCp = reinterpret_cast<SerialPort*>(0x10);
    c2.pCp = reinterpret_cast<SerialPort*>(0x20);
    ChannelDefaults(c1, c2, t);
    EXPECT_EQ(c1.bp.lg, 144);
    EXPECT_EQ(c1.bp.baud, 9600);
    EXPECT_EQ(c1.bp.qzt, 400);
    EXPECT_EQ(c1.bp.zztpoll, 600);
    EXPECT_EQ(c1.bp.pzt, 34);
    EXPECT_EQ(c1.bp.vwe5, 2);
    EXPECT_EQ(c1.bp.pari, 2);
    EXPECT_EQ(c1.bp.la.a[0], 1);
    EXPECT_EQ(c1.bp.la.a[1], 255);
    EXPECT_EQ(c1.bp.la.anz, 1);
    EXPECT_EQ(c1.em.enr, 1);
    EXPECT_EQ(c1.se.snr, 2);
    EXPECT_EQ(c2.em.enr, 3);
    EXPECT_EQ(c2.se.snr, 4);
    EXPECT_EQ(c2.bp.la.a[0], 2);
    // Apart from the first address the parameters are a byte copy.
    T_BetriebsPar b2 = c2.bp;
    b2.la.a[0] = 1;
    EXPECT_EQ(std::memcmp(&b2, &c1.bp, sizeof b2), 0);
    EXPECT_EQ(c1.pCp, reinterpret_cast<SerialPort*>(0x10));
    EXPECT_EQ(c2.pCp, reinterpret_cast<SerialPort*>(0x20));
}

// The one table of channel-parameter ranges: every parameter has its row, the
// defaults lie inside, and a stored record is taken exactly when each value is
// inside its row (or 0 where old files carry 0).
TEST(Records, ChannelParameterRangesDecideWhatAFileMayCarry) {
    T_BetriebsPar def{};
    BetriebsParDefaults(def);
    def.baud = 9600;
    ASSERT_TRUE(ChannelParamsInRange(def));
    std::set<Param> seen;
    for (const ParamRange& r : ChannelParamRanges()) {
        SCOPED_TRACE(r.field);
        EXPECT_TRUE(seen.insert(r.param).second) << "two rows";
        EXPECT_EQ(&RangeOf(r.param), &r);
        EXPECT_TRUE(InRange(r, ParamValue(def, r.param)) || (r.fileZero && ParamValue(def, r.param) == 0))
            << "default " << ParamValue(def, r.param);
        struct Try { int64_t v; bool taken; };
        const Try tries[] = {
            {r.lo, true}, {r.hi, true}, {r.lo - 1, r.fileZero && r.lo - 1 == 0}, {r.hi + 1, false}, {0, r.lo <= 0 || r.fileZero},
        };
        for (const Try& k : tries) {
            T_BetriebsPar bp = def;
            SetParamValue(bp, r.param, k.v);
            if (ParamValue(bp, r.param) != k.v) continue;   // the field cannot hold it: no file can carry it
            EXPECT_EQ(ChannelParamsInRange(bp), k.taken) << k.v;
        }
    }
    EXPECT_EQ(seen.size(), size_t(Param::kRts) + 1) << "a parameter without its row";
    // The poll cycle the channel dialog once refused after loading it.
    T_BetriebsPar slow = def;
    slow.zztpoll = 20000;
    EXPECT_TRUE(ChannelParamsInRange(slow));
    EXPECT_TRUE(InRange(RangeOf(Param::kZztpoll), 20000));
}

TEST(Records, GeneralParameterDefaults) {
    T_AllgPar ap;
    AllgParDefaults(ap);
    uint8_t img[sizeof ap];
    le::ToBytes(ap, img);
    EXPECT_EQ(le::i32(img + 0), 580);
    EXPECT_EQ(le::i32(img + 76), 8);
    EXPECT_EQ(le::i32(img + 88), 50);
    EXPECT_EQ(le::i32(img + 92), 3413);
    EXPECT_EQ(le::i32(img + 96 + 32), 9);     // output filter rowCount
    EXPECT_EQ(le::i32(img + 336 + 36), 5);    // log filter row 1 kind
    EXPECT_EQ(img[576], 0);
}

TEST(Records, StationBits) {
    EXPECT_EQ(StationBit(0), 1u);
    EXPECT_EQ(StationBit(30), 0x40000000u);
    EXPECT_TRUE(StationSet(0x40000001u, 30));
    EXPECT_FALSE(StationSet(0x40000001u, 29));
    EXPECT_EQ(ChannelOfSource(2), 0);
    EXPECT_EQ(ChannelOfSource(3), 1);
}
