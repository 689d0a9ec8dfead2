#include "support.h"

using namespace mv;

namespace mvtest {
namespace {

class AsduTest : public InterpretTest {
protected:
    // Object text of the first object of an ASDU in the logical format.
    std::string FirstObject(std::string_view asdu, int format = ofmt::kLogical) {
        auto lines = Lines(Tel(Frame(asdu)), format);
        return lines.size() > 4 ? lines[4].substr(12) : std::string("<no object line>");
    }
    std::string Date(int y, int m, int d) {
        std::string s;
        env.time.ShortDate(y, m, d, s);
        return s;
    }
};

TEST_F(AsduTest, Measurands) {
    struct Case { const char* bytes; int value; const char* pct; int flags; };
    const Case cases[] = {
        {"08 00", 1, "0.029", 0},
        {"F8 FF", -1, "-0.029", 0},
        {"F8 7F", 4095, "120.0", 0},
        {"09 00", 1, "0.029", 274},
        {"0A 00", 1, "0.029", 275},
        {"0C 00", 1, "0.029", 278},
        {"00 0C", 384, "11.25", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto b = Hex(c.bytes);
        std::string pct = c.pct;
        for (char& ch : pct) if (ch == '.') ch = av.numfmt.decimalSep;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%6d=%6s%%", c.value, pct.c_str());
        std::string expect = buf + (c.flags ? T(c.flags) : std::string());
        EXPECT_EQ(el::Mea(env, uint16_t(b[0] | b[1] << 8)), expect);
    }
    // 4095 of 3413 is 119.98 %, written with one decimal.
    EXPECT_NE(el::Mea(env, 0x7FF8).find("120"), std::string::npos);
}

TEST_F(AsduTest, MeasurandLinesHoldUpToThree) {
    auto lines = Lines(Tel(Frame("09 84 02 01 A0 94 08 00 10 00 18 00 20 00")), ofmt::kLogical);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[4], std::string(12, ' ') + Left(el::Mea(env, 8), 22) + Left(el::Mea(env, 16), 22) +
                            Left(el::Mea(env, 24), 22));
    EXPECT_EQ(lines[5], std::string(12, ' ') + Left(el::Mea(env, 32), 22));
}

TEST_F(AsduTest, SevenOctetTimeTag) {
    struct Case { const char* bytes; int y, m, d, dow; bool valid; };
    const Case cases[] = {
        {"E8 03 2A 0C 2F 02 50", 2080, 2, 15, 1, true},   // year octet 80
        {"E8 03 2A 0C 0F 02 51", 1981, 2, 15, 0, true},   // year octet 81
        {"E8 03 2A 0C 1F 02 1A", 2026, 2, 31, 0, false},  // 31 February
        {"E8 03 2A 0C 1D 02 18", 2024, 2, 29, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        auto b = Hex(c.bytes);
        std::string date;
        if (c.valid) ASSERT_TRUE(env.time.ShortDate(c.y, c.m, c.d, date));
        else {
            std::string sep(1, env.time.DateSeparator());
            date = Format("%.2d%s%.2d%s%4d_?", {c.d, sep, c.m, sep, c.y});
        }
        std::string dow = c.dow ? T(279) + std::to_string(c.dow) + " " : "";
        EXPECT_EQ(el::Cp56(env, b.data()), dow + date + "  12:42:01,000");
    }
    EXPECT_EQ(el::Cp56(env, Hex("00 00 00 00 1F 02 1A").data()).substr(0, 2), "31");
    EXPECT_NE(el::Cp56(env, Hex("00 00 00 00 1F 02 1A").data()).find("_?"), std::string::npos);
}

TEST_F(AsduTest, FourOctetTimeTagFlags) {
    EXPECT_EQ(el::Cp32(av, Hex("39 30 C5 97").data()), T(276) + T(278) + T(277) + "23:05:12,345");
    EXPECT_EQ(el::Cp32(av, Hex("00 00 00 00").data()), "00:00:00,000");
}

TEST_F(AsduTest, CauseAndTypeNames) {
    EXPECT_EQ(CauseName(av, 20, 20), T(264));
    EXPECT_EQ(CauseName(av, 20, 1), T(220));
    EXPECT_EQ(CauseName(av, 70, 1), T(200));
    EXPECT_EQ(TypeName(av, 1), T(71));
    EXPECT_EQ(TypeName(av, 200), T(198));
    EXPECT_EQ(TypeName(av, 127).empty() ? T(70) : TypeName(av, 127), TypeName(av, 127));
}

TEST_F(AsduTest, FloatingPointValues) {
    EXPECT_EQ(el::R32(av, Hex("00 00 80 3F").data()), "1");
    EXPECT_EQ(el::R32(av, Hex("00 00 C0 7F").data()), "0");   // NaN
    EXPECT_EQ(el::R32(av, Hex("00 00 80 7F").data()), "0");   // infinity
    std::string half = std::string("0") + av.numfmt.decimalSep + "5";
    EXPECT_EQ(el::R32(av, Hex("00 00 00 3F").data()), half);
}

TEST_F(AsduTest, ObjectLinesPerType) {
    const std::string tm = "12:42:01,000";
    struct Case { const char* asdu; std::string line; };
    const std::string khex(1, av.khex);
    const Case cases[] = {
        {"01 81 01 01 A0 10 02 E8 03 2A 0C 05", Left(T(312), 10) + tm + "  " + Col(L(306, 5))},
        {"02 81 01 01 A0 10 01 0A 00 05 00 E8 03 2A 0C 05",
         Left(T(311), 10) + "10" + T(1229) + "  " + Col(L(290, 5)) + "  " + tm + "  " + Col(L(306, 5))},
        {"04 81 01 01 A0 10 00 00 80 3F 0A 00 05 00 E8 03 2A 0C",
         "1  10" + T(1229) + "  " + Col(L(290, 5)) + "  " + tm},
        {"05 81 04 01 A0 03 02 53 49 45 4D 45 4E 53 20 01 02 FE 04",
         khex + "02  SIEMENS   $01 $02 $FE $04"},
        {"06 81 08 FF FF 00 E8 03 2A 0C 0F 03 1A", Date(2026, 3, 15) + "  " + tm},
        {"07 81 09 01 FF 00 05", L(281, 5)},
        {"0B 81 2A 01 FE F1 01 02 03", fmtp::Right("1-3:  ", 12) + fmtp::HexLine(Tel(Frame("0B 81 2A 01 FE F1 01 02 03")), 12, 3)},
        {"15 81 2A 01 FE F1 41 42", fmtp::Right("1-2:  ", 12) + fmtp::HexLine(Tel(Frame("15 81 2A 01 FE F1 41 42")), 12, 2)},
        {"08 81 0A 01 FF 00 06", L(281, 6)},
        {"14 81 14 01 A0 10 02 07", Left(T(312), 10) + L(307, 7)},
        {"18 81 1F 01 80 00 01 02 05 00 03", Col(L(290, 5)) + Col(L(294, 3)) + Col(L(293, 2)) +
                                                  Col(T(1371) + "=1")},
        {"18 81 1F 01 80 00 63 02 05 00 03", Col(L(290, 5)) + Col(L(294, 3)) + Col(L(293, 2)) + Col(L(292, 99))},
        {"1A 81 1F 01 80 00 00 01 05 00 10 00", Col(L(290, 5)) + Col(L(293, 1)) + Col(L(295, 16))},
        {"1B 81 1F 01 80 00 00 01 05 00 03", Col(L(290, 5)) + Col(L(294, 3)) + Col(L(293, 1))},
        {"1C 81 1F 01 80 00 00 00 05 00", Col(L(290, 5))},
        {"1D 81 1F 01 80 00 05 00 02 01 00 A0 10 02 A0 11 01", Col(L(290, 5)) + Col(L(302, 2)) + Col(L(303, 1))},
        {"1E 81 1F 01 80 00 00 01 05 00 01 03 01 00 10 00", Col(L(290, 5)) + Col(L(294, 1)) + Col(L(293, 1)) +
                                                                  Col(L(304, 3)) + Col(L(305, 1))},
        {"1F 81 1F 01 80 00 05 01 05 00 00", Col(L(290, 5)) + Col(L(294, 0)) + Col(L(293, 1)) + Col(L(292, 5))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asdu);
        EXPECT_EQ(FirstObject(c.asdu), c.line);
    }
}

TEST_F(AsduTest, SecondObjectLines) {
    // Type 26: the second line holds NOC, NOE, INT and the time tag.
    auto l26 = Lines(Tel(Frame("1A 81 1F 01 80 00 00 01 05 00 10 00 03 E8 03 02 00 E8 03 2A 0C")), ofmt::kLogical);
    ASSERT_EQ(l26.size(), 6u);
    EXPECT_EQ(l26[5].substr(12), Col(L(296, 3)) + Col(L(297, 1000)) + Col(L(298, 2)) + "12:42:01,000");
    // Type 27: the three floating-point values.
    auto l27 = Lines(Tel(Frame("1B 81 1F 01 80 00 00 01 05 00 01 00 00 80 3F 00 00 00 40 00 00 40 40")),
                     ofmt::kLogical);
    ASSERT_EQ(l27.size(), 6u);
    EXPECT_EQ(l27[5].substr(12), T(299) + "1  " + T(300) + "2  " + T(301) + "3  ");
    // Type 23, one disturbance per line.
    auto l23 = Lines(Tel(Frame("17 82 1F 01 80 00 05 00 01 E8 03 2A 0C 0F 03 1A 06 00 02 E8 03 2A 0C 0F 03 1A")),
                     ofmt::kLogical);
    ASSERT_EQ(l23.size(), 6u);
    std::string date;
    env.time.ShortDate(2026, 3, 15, date);
    EXPECT_EQ(l23[5].substr(12), Left(Col(L(290, 6)), 11) + Col(T(291) + "02") + date + "  12:42:01,000");
}

// The object lines of the compact and new logical formats.
TEST_F(AsduTest, ObjectLinesInOtherFormats) {
    auto t = Tel(Frame("17 82 1F 01 80 00 05 00 01 E8 03 2A 0C 0F 03 1A 06 00 02 E8 03 2A 0C 0F 03 1A"));
    auto compact = Lines(t, ofmt::kCompact);
    ASSERT_EQ(compact.size(), 5u);
    const std::string obj2 = "  " + Date(2026, 3, 15) + "  12:42:01,000";
    EXPECT_EQ(compact[4], std::string(12, ' ') + Left(Col(L(290, 6)), 11) + Col(T(291) + "02") + obj2.substr(2));
    // Disturbance-data transfer (cause 31) keeps the logical layout in the new logical format.
    EXPECT_EQ(Lines(t, ofmt::kNewLogical), Lines(t, ofmt::kLogical));
    t = Tel(Frame("17 82 01 01 80 00 05 00 01 E8 03 2A 0C 0F 03 1A 06 00 02 E8 03 2A 0C 0F 03 1A"));
    auto nl = Lines(t, ofmt::kNewLogical);
    ASSERT_EQ(nl.size(), 2u);
    std::string lead = T(1176) + "  " + fmtp::Number(av, t.nr) + "  " + fmtp::ClockTime(env, t.dt) + "  1  " +
                       av.khex + "08  ";
    EXPECT_EQ(nl[1], std::string(lead.size() - 4, ' ') + Left(fmtp::Column(L(290, 6), true), 11) +
                         fmtp::Column(T(291) + "02", true) + obj2.substr(2));
    EXPECT_EQ(nl[0].rfind(lead + Left(L(288, 23), 5) + Left(L(269, 1), 5), 0), 0u);
}

TEST_F(AsduTest, ExportFieldsPerType) {
    const char z = av.tz;
    auto F = [z](std::initializer_list<std::string> v) {
        std::string s;
        for (auto& x : v) s += x + z;
        return s;
    };
    struct Case { const char* asdu; std::string fields; };
    const Case cases[] = {
        {"01 81 01 01 A0 10 02 E8 03 2A 8C 05", F({"2", "1000", "42", "140", "5"})},
        {"03 83 02 01 A0 90 09 00 F8 FF F8 7F", F({"1", "1", "0", "-1", "0", "4095"})},
        {"05 81 04 01 A0 03 02 53 49 45 4D 45 4E 53 20 FF FF FF FF", F({"2", "SIEMENS ", "-1"})},
        {"06 81 08 FF FF 00 E8 03 2A 0C 2F 02 50", F({"1000", "42", "12", "47", "2", "80"})},
        {"14 81 14 01 A0 10 02 07", F({"2", "7"})},
        {"18 81 1F 01 80 00 01 02 05 00 03", F({"1", "2", "5", "3"})},
        {"1D 81 1F 01 80 00 05 00 02 01 00 A0 10 02 A0 11 01", F({"5", "2", "1", "160", "16", "2"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asdu);
        auto lines = Lines(Tel(Frame(c.asdu)), ofmt::kExport);
        ASSERT_FALSE(lines.empty());
        ASSERT_GE(lines[0].size(), c.fields.size());
        EXPECT_EQ(lines[0].substr(lines[0].size() - c.fields.size()), c.fields);
    }
    // Type 29: later lines carry one tag each.
    auto l29 = Lines(Tel(Frame("1D 81 1F 01 80 00 05 00 02 01 00 A0 10 02 A0 11 01")), ofmt::kExport);
    ASSERT_EQ(l29.size(), 2u);
    const std::string tag2 = F({"160", "17", "1"});
    EXPECT_EQ(l29[1].substr(l29[1].size() - tag2.size()), tag2);
}

}  // namespace
}  // namespace mvtest
