#include "foundation/colours.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "view/colourchoice.h"
#include "foundation/le.h"

using namespace mv;

namespace mvtest {
namespace {

TEST(Colours, TelegramBlockDefaultsAsStored) {
    T_TelFarben tf;
    uint8_t b[36];
    le::ToBytes(tf, b);
    EXPECT_EQ(ToHex(b, 36),
              "09 00 00 00 02 00 FF 00 00 00 00 00 32 00 00 00 02 0F 01 0F 04 0F 07 0F 10 0F 01 0C 03 0F 01 06 "
              "00 00 00 00");
    EXPECT_EQ(tf.Pair(kPairE1).wd(), 0x0F02);
    EXPECT_EQ(T_FarbIndex::FromWord(0x0C01), tf.Pair(kPairError));
    EXPECT_EQ(SaneFontSize(7), 10);
    EXPECT_EQ(SaneFontSize(16), 16);
}

TEST(Colours, TypeCauseTableLayout) {
    T_TypUrsFarben t;
    t.frb[255] = {19, 0};
    uint8_t b[536];
    le::ToBytes(t, b);
    EXPECT_EQ(le::i32(b + 520), 536);
    EXPECT_EQ(b[8 + 2 * 255], 19);
    EXPECT_EQ(kPalette[3], 0x0000FFu);
    EXPECT_TRUE(IsSystemColour(kPalette[15]));
    EXPECT_FALSE(IsSystemColour(kPalette[1]));
}

TEST(Colours, ChoiceOfAnObjectLinePair) {
    T_TelFarben tf;
    T_TypUrsFarben byType, byCause;
    const T_FarbIndex src = tf.Pair(kPairE1);
    struct Case { const char* what; uint8_t quality, mask; T_FarbIndex info, type, cause, expect; };
    const Case cases[] = {
        {"no colours anywhere", 0, 255, {}, {}, {}, src},
        {"type colour red text keeps the background", 0, 255, {}, {3, 0}, {}, {3, src.hg}},
        {"quality bit under the mask", 0x80, 255, {}, {3, 0}, {}, tf.Pair(kPairQuality)},
        {"mask 0 never selects quality", 0x80, 0, {}, {3, 0}, {}, {3, src.hg}},
        {"information text before type", 0, 255, {5, 7}, {3, 0}, {}, {5, 7}},
        {"cause when type has none", 0, 255, {}, {}, {0, 13}, {src.fg, 13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        tf.quaMask = c.mask;
        byType.frb[9] = c.type;
        byCause.frb[3] = c.cause;
        T_FarbIndex v = ObjectPair(tf, c.quality, c.info, &byType, &byCause, 9, 3);
        EXPECT_EQ(ApplyPair(src, v), c.expect);
    }
}

}  // namespace
}  // namespace mvtest

namespace mvtest {
namespace {

TEST(ColourChoice, FontSizeItemIsItsPlaceInCellsOfSix) {
    const std::string sizes = "    8,    9,   10,   11,   12,   13,   14,   15,   16";
    struct Case { int size; int index; };
    const Case cases[] = {{8, 0}, {9, 1}, {10, 2}, {16, 8}, {1, -1}, {6, -1}, {17, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.size);
        EXPECT_EQ(mv::FontSizeIndex(sizes, k.size), k.index);
    }
}

TEST(ColourChoice, TableLinesNameKnownTypesAndCauses) {
    RecordingHost host;
    VirtualClock clock;
    TimeBase tb(clock, &host);
    AppState st(host, tb);
    ASSERT_TRUE(LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
    struct Case { int v; bool byType; std::string line; };
    const Case cases[] = {
        {1, true, "   1    " + st.av.Text(71)},        // a known type
        {9, true, "   9    " + st.av.Text(79)},
        {0, true, "   0    "},                        // unknown types show no name
        {99, true, "  99    "},
        {255, true, " 255    "},
        {9, false, "   9    " + st.av.Text(209)},      // a known cause
        {13, false, "  13    "},                       // unknown causes show no name
        {0, false, "   0    "},
        {200, false, " 200    "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.v) + (k.byType ? " type" : " cause"));
        EXPECT_EQ(TableLine(st.av, k.v, k.byType), k.line);
    }
    // Unset entries are drawn black on the window colour; set ones as they are.
    EXPECT_EQ(TableLinePair({0, 0}), (T_FarbIndex{1, 15}));
    EXPECT_EQ(TableLinePair({255, 255}), (T_FarbIndex{1, 15}));
    EXPECT_EQ(TableLinePair({3, 0}), (T_FarbIndex{3, 15}));
    EXPECT_EQ(TableLinePair({0, 12}), (T_FarbIndex{1, 12}));
}

}  // namespace
}  // namespace mvtest
