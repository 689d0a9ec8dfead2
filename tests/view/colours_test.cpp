#include "foundation/colours.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/hex.h"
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
