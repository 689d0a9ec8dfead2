/*
 * Checks the value helpers against descriptor texts that SetUp writes into the language list.
 * DescriptorRange reads the kind and limits from a descriptor, and ParseValue and ShowValue turn
 * text into a 32-bit value and back. BinaryText and BinaryValue use av.bitz as digits. TimeTag7 is
 * checked on one date, and the type, cause and pick lists are read through entry and PickItems,
 * whose mode and packed value choose what is listed.
 */
#include "interpret/values.h"

#include "foundation/clock.h"
#include "support.h"

using namespace mv;

namespace mvtest {
namespace {

class ValuesTest : public InterpretTest {
protected:
    void SetUp() override {
        InterpretTest::SetUp();
        // Descriptors of the kinds the editors use; 941 comes from the language file.
        ASSERT_EQ(DescriptorRange(av, kByte).kind, 1);
        // Grows the list so that the descriptor slots up to kFree exist before SetText writes
        // them.
        if (av.TxtList.Count() <= kFree) av.TxtList.raw().resize(kFree + 1);
        // A descriptor starts with its kind, then an optional lo..hi range. Without a range, both
        // limits read 0.
        av.TxtList.SetText(kWide, "1 0..30000: test");
        av.TxtList.SetText(kHex, "2 0..65535: test");
        av.TxtList.SetText(kBin, "3 0..255: test");
        av.TxtList.SetText(kFloat, "5 float: test");
        av.TxtList.SetText(kFree, "1 any value");
    }
    static constexpr int kByte = 941, kWide = 2990, kHex = 2991, kBin = 2992, kFloat = 2993, kFree = 2994;
    std::string One(int n) const { return std::string(n, av.bitz[1]); }
};

TEST_F(ValuesTest, DescriptorRanges) {
    struct Case { int d; int kind, lo, hi; };
    const Case cases[] = {{kByte, 1, 0, 255}, {kWide, 1, 0, 30000}, {kHex, 2, 0, 65535}, {kFloat, 5, 0, 0},
                          {kFree, 1, 0, 0}, {0, 0, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        auto r = DescriptorRange(av, c.d);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.lower, c.lo);
        EXPECT_EQ(r.upper, c.hi);
    }
}

TEST_F(ValuesTest, ParseValue) {
    struct Case { int d; std::string text; bool ok; uint32_t v; };
    // Characters 0 and 4 of text 29 serve as the decimal and binary prefixes.
    const std::string dec(1, av.Text(29)[0]);
    const std::string bin(1, av.Text(29)[4]);
    const Case cases[] = {
        {kByte, "255", true, 255},       {kByte, "300", false, 0},       {kByte, "", false, 0},
        {kByte, " 12 = comment", true, 12}, {kByte, "$1F", true, 31},    {kByte, "x1f", true, 31},
        {kByte, "0x10", true, 16},       {kByte, dec + "17", true, 17},  {kByte, bin + "101", true, 5},
        {kByte, "-1", false, 0},         {kByte, "1a", false, 0},        {kFree, "-5", true, uint32_t(-5)},
        {kFree, "$FFFFFFFF", true, 0xFFFFFFFFu},
        {kFloat, "3,5", true, FloatBits(3.5f)}, {kFloat, "3.5", true, FloatBits(3.5f)},
        {kFloat, "abc", false, 0},
    };
    // Text after = and the surrounding spaces are ignored, and $, x and 0x mark hex. A minus sign
    // is refused under a range but kept as two's complement under kFree. Floats take a comma or a
    // dot and yield their IEEE bits.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto r = ParseValue(av, c.d, c.text);
        EXPECT_EQ(r.first, c.ok);
        EXPECT_EQ(r.second, c.v);
    }
}

TEST_F(ValuesTest, BinaryTextAndValue) {
    const char z = av.bitz[0], o = av.bitz[1];
    // Width 0 writes only the digits needed, a wider width pads with zeros on the left, and 0 is
    // written as a single zero digit.
    EXPECT_EQ(BinaryText(av, 5, 0), (std::string{o, z, o}));
    EXPECT_EQ(BinaryText(av, 5, 6), (std::string{z, z, z, o, z, o}));
    EXPECT_EQ(BinaryText(av, 0, 0), (std::string{z}));
    EXPECT_EQ(BinaryValue(av, "101"), std::make_pair(true, 5u));
    // The 2 makes the parse fail, and the second value is then 3.
    EXPECT_EQ(BinaryValue(av, "1021"), std::make_pair(false, 3u));
}

TEST_F(ValuesTest, FitAndShow) {
    struct Case { uint32_t v; int d; std::string shown; };
    const Case cases[] = {
        {300, kByte, "1"}, {200, kByte, "200"}, {40000, kWide, "10000"}, {255, kHex, av.khex + std::string("FF")},
        {5, kBin, std::string{av.bitz[1], av.bitz[0], av.bitz[1]}}, {FloatBits(0.0f), kFloat, "10000"},
        {FloatBits(2.0f), kFloat, "2"}, {7, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        // Hex values take av.khex as a prefix, binary values use the bitz digits, and descriptor 0
        // shows nothing.
        EXPECT_EQ(ShowValue(av, c.v, c.d), c.shown);
    }
}

TEST_F(ValuesTest, TimeTag7) {
    uint8_t o[7];
    TimeTag7(EncodeDate(2026, 12, 15) + (13 * 3600 + 4 * 60 + 5.678) / 86400.0, o);
    // The bytes hold the milliseconds of the minute, little-endian (5.678 s gives 5678, which is
    // 0x162E), then minute 4, hour 13, day 15, month 12 and year 26.
    EXPECT_EQ(ToHex(o, 7), "2E 16 04 0D 0F 0C 1A");
}

TEST_F(ValuesTest, TypeAndCauseLists) {
    // Positions 1 to 24 of the type list map to types, and position 25, past the end, gives 0.
    EXPECT_EQ(av.maxpicktyp, 24);
    EXPECT_EQ(entry::TypeAt(av, 12), 20);
    EXPECT_EQ(entry::TypeAt(av, 25), 0);
    EXPECT_EQ(entry::TypePosition(av, 20), 12);
    EXPECT_TRUE(entry::IsKnownType(31));
    EXPECT_FALSE(entry::IsKnownType(128));
    EXPECT_EQ(entry::CauseItem(av, 20, 12), " 20=" + T(264));
    EXPECT_EQ(entry::CauseItem(av, 20, 1), " 20=" + T(220));
    EXPECT_EQ(entry::TypeItem(av, 18, false), " 27=" + T(1330));
    EXPECT_EQ(entry::TypeItem(av, 1, true), " 1=" + T(71));
    EXPECT_FALSE(entry::CauseAllowed(av, 1, 0));

    auto p7 = PickItems(av, &info, 1, 20, 7);
    ASSERT_EQ(p7.items.size(), 17u);
    EXPECT_EQ(PickValue(p7.items.back()), 26);
    EXPECT_EQ(p7.selected, 11);
    auto p2 = PickItems(av, &info, 1, 0, 2);
    EXPECT_EQ(PickValue(p2.items.back()), 31);
}

TEST_F(ValuesTest, PickerModes) {
    ParseInfoTexts(info, "1;160;16;0;Trip\n1;160;2;0;Alarm\n2;160;1;0;Other\n160=Distance;\n", "f", av, nullptr);
    auto causes = PickItems(av, &info, 2, 1 | (9 << 8), 0);
    EXPECT_EQ(causes.caption, T(1167));
    ASSERT_FALSE(causes.items.empty());
    EXPECT_EQ(causes.items.size(), T(1010).size());
    // Mode 4 packs the type in the low byte, the function in bits 16 to 23 and the selected inr in
    // bits 24 to 31. The entries come sorted by inr, and selected 1 points at 16.
    auto inr = PickItems(av, &info, 4, 1 | (160u << 16) | (16u << 24), 0);
    EXPECT_EQ(inr.caption, T(71));
    EXPECT_EQ(inr.items, (std::vector<std::string>{"   2=Alarm", "  16=Trip"}));
    EXPECT_EQ(inr.selected, 1);
    auto none = PickItems(av, &info, 4, 1 | (99u << 16), 0);
    // With no matching text, mode 4 lists one placeholder with inr 0.
    EXPECT_EQ(none.items, (std::vector<std::string>{"   0= "}));
    auto fun = PickItems(av, &info, 3, 160u << 16, 0);
    EXPECT_EQ(fun.selected, 0);
    auto too = PickItems(av, &info, 5, 0, 0);
    ASSERT_EQ(too.items.size(), T(1370).size());
    EXPECT_EQ(too.items[0], " 1=" + T(1371));
    EXPECT_EQ(too.caption, T(1369)) << "type of order, not the end-of-output line";
    auto all = PickItems(av, &info, 6, 0, 0);
    EXPECT_EQ(all.items.size(), 3u);
    // PickValue reads the number before =, and gives 0 when there is none.
    EXPECT_EQ(PickValue("  x=1"), 0);
    EXPECT_EQ(PickValue(" 12=abc"), 12);
}

}  // namespace
}  // namespace mvtest
