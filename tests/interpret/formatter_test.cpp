/*
 * Checks the formatter line by line: which lines the logical, compact, new logical, bytes and
 * export formats give for link frames, data units, faulty frames and the program's own entries,
 * and how the time and link column switches change them. It also covers the delta to the previous
 * header, hex dumps in rows of 16, export lines that repeat the telegram fields, the colour pair
 * of a line and wrapping to a width. Each case builds a telegram, calls PrepareOutput once and
 * then pulls lines with NextLine until it reports no more. shared.dtalt carries the previous
 * header's time from one telegram to the next, so tests that compare deltas clear it first.
 */
#include <cstring>

#include "support.h"

using namespace mv;

namespace mvtest {
namespace {

// Base time as a day count; tests add a gap of s seconds as s / 86400.0.
constexpr double kDt = 46000.5;

class FormatterTest : public InterpretTest {};

TEST_F(FormatterTest, SingleCharacterInLogicalFormat) {
    auto lines = Lines(Tel("E5", 2), ofmt::kLogical);
    ASSERT_EQ(lines.size(), 2u);
    // lines[0] is the header, which holds text 472. lines[1] is the link line: a label column
    // padded to 12, then text 62 and the character as received.
    EXPECT_EQ(lines[1], Left(T(1177) + T(390), 12) + T(62) + "E5");
    EXPECT_NE(lines[0].find(T(472)), std::string::npos);
}

TEST_F(FormatterTest, FixedFrameWithLinkColumnOffGivesNoLine) {
    for (int f : {ofmt::kLogical, ofmt::kCompact, ofmt::kNewLogical, ofmt::kBytes}) {
        SCOPED_TRACE(f);
        // The fourth argument switches the link column off; a fixed frame then gives no line at
        // all in these formats, not even a header.
        EXPECT_TRUE(Lines(Tel("10 5B 01 5C 16"), f, true, false).empty());
    }
    // With the link column on the same frame has a header and a link line.
    EXPECT_EQ(Lines(Tel("10 5B 01 5C 16"), ofmt::kLogical).size(), 2u);
}

TEST_F(FormatterTest, TimeColumnOffStartsWithLinkOrDataUnitLine) {
    auto t = Tel(Frame("07 81 09 01 FF 00 05"));
    auto withLink = Lines(t, ofmt::kLogical, false, true);
    ASSERT_GE(withLink.size(), 2u);
    // With the time column off, no header is written, so the first line is the link line. rfind(x,
    // 0) == 0 is the starts-with test used throughout.
    EXPECT_EQ(withLink[0].rfind(Left(T(406), 12), 0), 0u);
    auto noLink = Lines(t, ofmt::kLogical, false, false);
    ASSERT_GE(noLink.size(), 1u);
    // With the link column off as well, the data unit line comes first, its fields written as
    // name=value with three blanks between them.
    EXPECT_EQ(noLink[0], Left(T(1176) + T(390), 12) + Col(L(286, 1)) + L(284, 7) + "=" + T(77) + "   " +
                             L(283, 9) + "=" + T(209));
}

TEST_F(FormatterTest, FaultyFrameIsDumpedInLinesOf16) {
    // 20 bytes with a checksum error.
    auto t = Tel("68 0E 0E 68 08 01 07 81 09 01 FF 00 05 00 00 00 00 00 00 16", 1, st::kChecksum);
    auto lines = Lines(t, ofmt::kLogical);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find(T(mv::StatusTextNr(mv::st::kChecksum))), std::string::npos);
    // The dump's first row follows the label prefix with a 10-wide right-aligned byte range. The
    // hex stands in groups of four bytes with two blanks between the groups.
    EXPECT_EQ(lines[1].rfind(T(1176) + fmtp::Right("1-16:  ", 10) + "68 0E 0E 68  08 01 07 81", 0), 0u);
    // The first row is 70 characters long after the prefix and the 10-wide range.
    EXPECT_EQ(lines[1].size(), T(1176).size() + 10 + 70);
    // Later rows have no prefix, and their range label is 12 wide instead.
    EXPECT_EQ(lines[2].rfind(fmtp::Right("17-20:  ", 12) + "00 00 00 16", 0), 0u);
    // The text column starts 52 characters after the range label. Bytes that are not printable
    // show as '.', here the three zeros and the end byte.
    EXPECT_EQ(lines[2].substr(12 + 52, 4), "....");
}

TEST_F(FormatterTest, DeltaToThePreviousHeader) {
    // ek2 is the source of the second telegram; delta is the expected delta field.
    struct Case { double seconds; int ek2; std::string delta; };
    // The digits shrink as the gap grows: 9.999 s keeps three decimals, 10 s two, 100 s one, 1000
    // s none. A zero gap from the same source gives blanks, but from another source it writes
    // d=0.000s. A negative gap writes its sign, which makes the field 11 characters wide instead
    // of 10.
    const Case cases[] = {
        {100.0, 1, "d=100.0s  "}, {9.999, 1, "d=9.999s  "}, {10.0, 1, "d=10.00s  "},
        {1000.0, 1, "d=1000s  "}, {0.0, 1, std::string(10, ' ')}, {0.0, 2, "d=0.000s  "},
        {-1.5, 1, "d=-1.500s  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delta);
        // Clearing the previous time makes the first telegram below the reference header, so the
        // second one's delta is exactly c.seconds.
        shared.dtalt = 0;
        Lines(Tel("10 5B 01 5C 16", 1, 40, kDt), ofmt::kLogical);
        auto l = Lines(Tel("10 5B 01 5C 16", c.ek2, 40, kDt + c.seconds / 86400.0), ofmt::kLogical);
        // The header is the number padded to 12, the clock time and two blanks; the delta field
        // and text 472 follow.
        std::string head = Left(fmtp::Number(av, 1), 12) + fmtp::ClockTime(env, kDt + c.seconds / 86400.0) + "  ";
        ASSERT_FALSE(l.empty());
        EXPECT_EQ(l[0], head + c.delta + T(472));
    }
    // The first header after clearing shows no delta.
    shared.dtalt = 0;
    auto l = Lines(Tel("10 5B 01 5C 16", 1, 40, kDt), ofmt::kLogical);
    // The 10 characters before text 472 are the delta field, which stays blank for the first
    // header after clearing.
    EXPECT_EQ(l[0].substr(l[0].size() - T(472).size() - 10, 10), std::string(10, ' '));
}

TEST_F(FormatterTest, CompactNeverProducesLine4) {
    auto t = Tel(Frame("01 81 01 01 A0 10 02 E8 03 2A 0C 05"));
    env.out = {ofmt::kCompact, true, true};
    T_TeleAusgabe st;
    PrepareOutput(st, env, t);
    std::vector<int> nrs;
    std::vector<std::string> lines;
    // This NextLine overload returns an empty string once the telegram has no more lines; st.znr
    // is the number of the line just returned.
    for (std::string l; !(l = NextLine(st)).empty();) {
        nrs.push_back(st.znr);
        lines.push_back(l);
    }
    EXPECT_EQ(nrs, (std::vector<int>{1, 2, 3, 5}));
    EXPECT_EQ(lines[2], Left(T(1176) + T(390), 12) + Col(L(286, 1)) + Col(L(284, 1)) + Col(L(283, 1)) +
                            Col(L(287, 160)) + Col(L(282, 16)));
}

TEST_F(FormatterTest, ExportRepeatsTheTelegramFieldsOnLaterObjectLines) {
    // Two recorded disturbances (type 23), one per export line.
    auto t = Tel(Frame("17 82 1F 01 80 00 "
                       "05 00 01 10 27 1E 0C 0F 03 1A "
                       "06 00 02 20 4E 1F 0D 10 03 1A"), 1, 40, kDt, 7);
    // The first field is the telegram's number counted from oldestNr: 7 - 5 + 1 = 3.
    env.oldestNr = 5;
    auto lines = Lines(t, ofmt::kExport);
    ASSERT_EQ(lines.size(), 2u);
    const char tz = av.tz;
    std::string nr = "3";
    // Fields are separated by av.tz: the number, then the object index (0 for the first object
    // line, 1 for the second).
    ASSERT_EQ(lines[0].rfind(nr + tz + "0" + tz + T(1176) + tz, 0), 0u);
    std::string rest0 = lines[0].substr(nr.size() + 3);
    EXPECT_EQ(lines[1].rfind(nr + tz + "1" + tz, 0), 0u);
    // From the source name on, both lines share the telegram fields.
    std::string tail1 = "6" + std::string(1, tz) + "2" + tz + "20000" + tz + "31" + tz + "13" + tz + "16" + tz +
                        "3" + tz + "26" + tz;
    std::string tail0 = "5" + std::string(1, tz) + "1" + tz + "10000" + tz + "30" + tz + "12" + tz + "15" + tz +
                        "3" + tz + "26" + tz;
    EXPECT_EQ(lines[0].substr(lines[0].size() - tail0.size()), tail0);
    EXPECT_EQ(lines[1].substr(lines[1].size() - tail1.size()), tail1);
    // Between the first three fields and the object tail, both lines are identical: the telegram
    // fields repeat.
    EXPECT_EQ(lines[0].substr(0, lines[0].size() - tail0.size()).substr(nr.size() + 3),
              lines[1].substr(0, lines[1].size() - tail1.size()).substr(nr.size() + 3));
    (void)rest0;
}

TEST_F(FormatterTest, ExportHasNoObjectLinesForFixedFramesAndEvents) {
    auto fixed = Lines(Tel("10 5B 01 5C 16"), ofmt::kExport);
    ASSERT_EQ(fixed.size(), 1u);
    const char tz = av.tz;
    // A fixed frame gives exactly one export line and no object lines.
    EXPECT_EQ(fixed[0].substr(fixed[0].size() - 5), std::string("91") + tz + "1" + tz);
}

TEST_F(FormatterTest, GenericDataOf40BytesIsThreeDumpLines) {
    std::string objs;
    // Byte values 0x41 onwards are printable letters, so the text column can be checked.
    for (int i = 0; i < 40; ++i) objs += fmtp::Hex2(uint8_t(0x41 + i)) + " ";
    auto lines = Lines(Tel(Frame("0A 81 2A 01 FE F1 " + objs)), ofmt::kLogical);
    // Four lines come before the dump, and 40 bytes take rows 1-16, 17-32 and 33-40.
    ASSERT_EQ(lines.size(), 7u);
    const std::string twelve(12, ' ');
    // Object dumps are indented by 12 blanks before the 12-wide range label; the letters start 52
    // characters after that.
    EXPECT_EQ(lines[4].rfind(twelve + fmtp::Right("1-16:  ", 12) + "41 42 43 44  ", 0), 0u);
    EXPECT_EQ(lines[5].rfind(twelve + fmtp::Right("17-32:  ", 12) + "51 52", 0), 0u);
    EXPECT_EQ(lines[6].rfind(twelve + fmtp::Right("33-40:  ", 12) + "61 62", 0), 0u);
    EXPECT_EQ(lines[4].substr(24 + 52, 16), "ABCDEFGHIJKLMNOP");
}

TEST_F(FormatterTest, UnknownTypeContinuationLinesHaveNoIndent) {
    std::string objs;
    for (int i = 0; i < 20; ++i) objs += "00 ";
    auto lines = Lines(Tel(Frame("0C 81 01 01 FE F1 " + objs), 1, st::kUnknownType), ofmt::kLogical);
    ASSERT_EQ(lines.size(), 6u);
    // Only the first dump row of an unknown type keeps the 12-blank indent; the next row starts at
    // the range label.
    EXPECT_EQ(lines[4].rfind(std::string(12, ' ') + fmtp::Right("1-16:  ", 12), 0), 0u);
    EXPECT_EQ(lines[5].rfind(fmtp::Right("17-20:  ", 12), 0), 0u);
}

TEST_F(FormatterTest, NewLogicalPutsHeaderAndFirstObjectOnOneLine) {
    auto t = Tel(Frame("01 81 01 01 A0 10 02 E8 03 2A 0C 05"), 1, 40, kDt, 1);
    auto lines = Lines(t, ofmt::kNewLogical);
    ASSERT_EQ(lines.size(), 1u);
    // In new logical format the header fields and the first object's fields share one line,
    // separated by two blanks.
    std::string l = T(1176) + "  " + fmtp::Number(av, 1) + "  " + fmtp::ClockTime(env, kDt) + "  " + "1  " +
                    av.khex + "08  ";
    std::string info = fmtp::Column(L(285, 16), true);
    l += Left(L(288, 1), 5) + Left(L(269, 1), 5) + Left(L(289, 160) + "  " + info, av.OfsInf);
    l += el::Dpi(av, 2, true) + "12:42:01,000" + "  " + fmtp::Column(L(306, 5), true) + T(472);
    EXPECT_EQ(lines[0], l);
}

TEST_F(FormatterTest, FunctionLineShowsInformationText) {
    ASSERT_EQ(ParseInfoTexts(info, "1;160;16;3-7;Trip\n160=Distance;\n", "x", av, nullptr), 0);
    auto lines = Lines(Tel(Frame("01 81 01 01 A0 10 02 E8 03 2A 0C 05")), ofmt::kLogical);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[3], std::string(12, ' ') + L(287, 160) + "=Distance  " + Col(L(282, 16) + "=Trip"));
}

// Every known type in every format and column setting: the walk ends, the
// header comes first and no line holds a control character.
TEST_F(FormatterTest, EveryTypeInEveryFormatTerminatesCleanly) {
    const char* asdus[] = {
        "01 81 01 01 A0 10 02 E8 03 2A 0C 05",
        "02 81 01 01 A0 10 01 0A 00 05 00 E8 03 2A 0C 05",
        "03 84 02 01 A0 90 08 00 F8 FF F8 7F 01 00",
        "04 81 01 01 A0 10 00 00 80 3F 0A 00 05 00 E8 03 2A 0C",
        "05 81 04 01 A0 03 02 53 49 45 4D 45 4E 53 20 01 02 03 04",
        "06 81 08 FF FF 00 E8 03 2A 0C 2F 02 50",
        "07 81 09 01 FF 00 05",
        "08 81 0A 01 FF 00 05",
        "09 83 02 01 A0 94 08 00 10 00 18 00",
        "0A 81 2A 01 FE F1 01 02 03 04",
        "0B 81 2A 01 FE F1 01 02 03 04 05 06",
        "14 81 14 01 A0 10 02 07",
        "15 81 2A 01 FE F1 01 02",
        "17 81 1F 01 80 00 05 00 01 10 27 1E 0C 0F 03 1A",
        "18 81 1F 01 80 00 01 01 05 00 00",
        "19 81 1F 01 80 00 40 01 05 00 00",
        "1A 81 1F 01 80 00 00 01 05 00 10 00 03 E8 03 02 00 E8 03 2A 0C",
        "1B 81 1F 01 80 00 00 01 05 00 01 00 00 80 3F 00 00 00 40 00 00 40 40",
        "1C 81 1F 01 80 00 00 00 05 00",
        "1D 81 1F 01 80 00 05 00 02 01 00 A0 10 02 A0 11 01",
        "1E 81 1F 01 80 00 00 01 05 00 01 03 01 00 10 00 20 00 30 00",
        "1F 81 1F 01 80 00 21 01 05 00 00",
    };
    for (const char* a : asdus) {
        for (int f = ofmt::kLogical; f <= ofmt::kExport; ++f)
            for (int cols = 0; cols < 4; ++cols) {
                SCOPED_TRACE(std::string(a) + " format " + std::to_string(f) + " cols " + std::to_string(cols));
                // Every type runs in every format under all four column settings, each in full and
                // cut short.
                auto t = Tel(Frame(a));
                // Also cut short by two bytes, as a frame with a length error could be.
                for (int cut : {0, 3}) {
                    auto tc = t;
                    // Shortening lg makes the formatter meet fewer object bytes than the type
                    // needs; the status is set to match.
                    tc.lg = int16_t(tc.lg - cut);
                    if (cut) tc.stat = st::kAsduLength;
                    auto lines = Lines(tc, f, cols & 1, cols & 2);
                    // A bound on the line count catches a walk that never ends.
                    ASSERT_LT(lines.size(), 40u);
                    for (const auto& l : lines) {
                        for (char c : l) {
                            // CR and LF may come from stored texts. Bytes at or above 0x80 pass
                            // whether char is signed or not, so UTF-8 text is not taken for
                            // controls.
                            ASSERT_FALSE(c >= 0 && c < 0x20 && c != '\r' && c != '\n');
                        }
                    }
                    if (f == ofmt::kExport) {
                        // The export format writes at least one line for every telegram, cut short
                        // or not.
                        ASSERT_FALSE(lines.empty());
                    }
                }
            }
    }
}

TEST_F(FormatterTest, QualityAndTypeColours) {
    auto t = Tel(Frame("03 81 02 01 A0 90 09 00"));   // OV set
    env.out = {ofmt::kLogical, true, true};
    T_TeleAusgabe st;
    PrepareOutput(st, env, t);
    std::string l;
    while (!(l = NextLine(st)).empty() && st.znr < 5) {}
    EXPECT_EQ(st.tcl, tf.Pair(kPairQuality));
    tf.quaMask = 0;
    // With the quality mask cleared, a set ft.frb[3] gives its foreground, while the background
    // stays that of pair 1.
    ft.frb[3] = {3, 0};
    PrepareOutput(st, env, t);
    while (!(l = NextLine(st)).empty() && st.znr < 5) {}
    // PrepareOutput is called again on the same state, so each walk starts over.
    EXPECT_EQ(st.tcl, (T_FarbIndex{3, tf.Pair(1).hg}));
    // An empty entry falls back to pair 1.
    ft.frb[3] = {};
    PrepareOutput(st, env, t);
    while (!(l = NextLine(st)).empty() && st.znr < 5) {}
    EXPECT_EQ(st.tcl, tf.Pair(1));
}

}  // namespace
}  // namespace mvtest

namespace mvtest {
namespace {

// Measurands with a structure qualifier of 0 in the export format: the
// bytes are still shown (as a hex line) and the walk ends.
TEST_F(FormatterTest, ExportOfMeasurandsWithoutObjectCount) {
    auto t = Tel(Frame("03 00 02 01 A0 90 08 00 10 00"), 1, st::kVsqWrong);
    auto lines = Lines(t, ofmt::kExport);
    // A structure qualifier of 0 gives a single export line, which ends in the telegram's hex
    // line.
    ASSERT_EQ(lines.size(), 1u);
    std::string hex = fmtp::HexLine(t, 12, 4);
    EXPECT_EQ(lines[0].substr(lines[0].size() - hex.size()), hex);
}

}  // namespace
}  // namespace mvtest

namespace mvtest {
namespace {

// A port opened as channel 1 logs it: port 1, primary station at 9600 bit/s,
// with the counters of its receiver and sender.
T_Telegramm PortOpened() {
    T_Telegramm t{};
    t.ta = ta::kEvent;
    t.stat = ev::kOpened;
    t.ek = ek::kE1;
    t.la = 1;
    t.dt = kDt;
    t.nr = 1;
    // Receiver counters, sender counters, then the two values shown as station and bit rate; six
    // 32-bit values make the 24 bytes of lg.
    const int32_t v[] = {120, 7, 3400, 12, 1, 9600};
    std::memcpy(t.b, v, sizeof v);
    t.lg = 24;
    return t;
}

T_Telegramm Stored(const std::string& text) {
    T_Telegramm t{};
    t.ta = ta::kEvent;
    t.stat = ev::kText2;
    t.ek = ek::kE1;
    t.dt = kDt;
    t.nr = 1;
    // s0 holds the text with a leading length byte, so texts must stay under 256 bytes.
    t.s0[0] = uint8_t(text.size());
    std::memcpy(t.s0 + 1, text.data(), text.size());
    return t;
}

size_t Chars(const std::string& s) {
    size_t n = 0;
    // Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "ä" is two bytes but
    // counts once.
    for (char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

// The words of lines, whatever blanks and line breaks stand between them.
std::vector<std::string> Words(const std::vector<std::string>& lines) {
    std::vector<std::string> w;
    for (const std::string& l : lines) {
        std::string cur;
        // The appended blank flushes the last word of the line.
        for (char c : l + ' ') {
            if (c == ' ' || c == '\r' || c == '\n') {
                if (!cur.empty()) w.push_back(cur);
                cur.clear();
            } else {
                cur += c;
            }
        }
    }
    return w;
}

class WrapTest : public FormatterTest {
protected:
    std::vector<std::string> Wrapped(const T_Telegramm& t, int format, int width,
                                     std::vector<T_FarbIndex>* pairs = nullptr) {
        env.out = {format, true, true};
        env.wrap = width;
        // Clearing the previous time gives every call the same delta, and so the same header
        // width.
        shared.dtalt = 0;
        T_TeleAusgabe st;
        PrepareOutput(st, env, t);
        std::vector<std::string> lines;
        for (std::string l; NextLine(st, l);) {
            lines.push_back(l);
            // Collects the colour pair of each line, so wrapped pieces can be checked to keep the
            // colour.
            if (pairs) pairs->push_back(st.tcl);
        }
        return lines;
    }
};

// The port's line with its counters is cut nowhere: within the width it goes on
// over further lines indented as object lines, broken at its field gaps first.
TEST_F(WrapTest, PortLineGoesOnOverFurtherLinesAtItsFieldGaps) {
    // Width 0 means no wrapping: the whole entry is one header line.
    const std::string head = Wrapped(PortOpened(), ofmt::kLogical, 0)[0];
    const std::string opened = "Port 1 opened  Primary station, 9600 bit/s";
    const size_t at = head.find(opened);
    ASSERT_NE(at, std::string::npos) << head;
    const std::string in(12, ' ');
    const std::string e1 = "E1: 120 telegrams, 7 faulty", s1 = "S1: 3,400 telegrams, 12 faulty";
    EXPECT_EQ(head.substr(at + opened.size()), "   " + e1 + "   " + s1);
    struct Case {
        int width;
        std::vector<std::string> lines;
    };
    // One character too few moves only the sender counters, dropping the three-blank gap. Four
    // fewer than the line without them moves both counters. At 60 the text also breaks at the
    // two-blank gap inside "opened".
    const Case cases[] = {
        {0, {head}},
        {int(head.size()), {head}},
        {int(head.size()) - 1, {head.substr(0, head.size() - s1.size() - 3), in + s1}},
        {int(head.size() - s1.size()) - 4, {head.substr(0, at + opened.size()), in + e1 + "   " + s1}},
        {60, {head.substr(0, at) + "Port 1 opened", in + "Primary station, 9600 bit/s", in + e1, in + s1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<T_FarbIndex> pairs;
        EXPECT_EQ(Wrapped(PortOpened(), ofmt::kLogical, c.width, &pairs), c.lines);
        // Every piece keeps the program's colour pair.
        for (const T_FarbIndex& p : pairs) EXPECT_EQ(p, tf.Pair(kPairProgram));
    }
}

// Any width, any format, both languages: every line fits, nothing is lost, and
// widths count characters, not the bytes of an umlaut.
TEST_F(WrapTest, EveryPieceFitsAndTheWordsStay) {
    T_AllgVar ger;
    ASSERT_TRUE(LoadTextsFrom(ger, RuntimeDir() + "KaluText.ger", host));
    ger.pft = &ft;
    ger.pfu = &fu;
    // About 110 characters of umlauts in words of 3 to 10, twice as many bytes.
    std::string u;
    // Three rounds of 6+8+3+5+10 umlauts give 96 umlauts and 15 blanks; without the last blank
    // that is 110 characters and 206 bytes.
    for (int i = 0; i < 3; ++i)
        for (int n : {6, 8, 3, 5, 10}) {
            for (int k = 0; k < n; ++k) u += k % 2 ? "\xC3\xB6" : "\xC3\xA4";
            u += ' ';
        }
    // Drops the blank after the last word.
    u.pop_back();
    const T_Telegramm umlauts = Stored(u);
    const T_Telegramm word = Stored(std::string(90, 'x'));   // one word longer than the line
    for (const T_AllgVar* texts : {static_cast<const T_AllgVar*>(&av), static_cast<const T_AllgVar*>(&ger)})
        for (const T_Telegramm* t : {&umlauts, &word})
            for (int f = ofmt::kLogical; f <= ofmt::kExport; ++f)
                for (int width : {100, 57, 31, 24, 10, 1}) {
                    env.av = texts;
                    SCOPED_TRACE(testing::Message() << (texts == &av ? "usa" : "ger") << " format " << f << " width "
                                                    << width);
                    const auto whole = Wrapped(*t, f, 0);
                    const auto lines = Wrapped(*t, f, width);
                    ASSERT_EQ(whole.size(), 1u);
                    EXPECT_GT(lines.size(), 1u);
                    // Widths count characters, so lines of umlauts are measured with Chars, not
                    // size().
                    for (const std::string& l : lines) EXPECT_LE(Chars(l), size_t(width)) << l;
                    // The 12-blank continuation indent is only required from width 24 up.
                    for (size_t i = 1; i < lines.size() && width >= 24; ++i)
                        EXPECT_EQ(lines[i].rfind(std::string(12, ' '), 0), 0u) << lines[i];
                    // No word is cut while the line has room for it (the export line's fields are one word).
                    if (t == &umlauts && width >= 24 && f != ofmt::kExport) {
                        EXPECT_EQ(Words(lines), Words(whole));
                    }
                    std::string a, b;
                    // Joining all words checks that no character is lost or added, even where a
                    // word had to be cut.
                    for (const auto& w : Words(lines)) a += w;
                    for (const auto& w : Words(whole)) b += w;
                    EXPECT_EQ(a, b);
                    if (t == &umlauts && width == 57) {
                        // A 57-character line of umlauts holds more than 57 bytes.
                        EXPECT_GT(lines[1].size(), 57u) << "two bytes to an umlaut";
                    }
                }
}

TEST_F(WrapTest, LineBreaksOfAStoredTextAndWhatStaysAsItIs) {
    const T_Telegramm broken = Stored("first part\r\nsecond part");
    // On a display or page each part is a line; a file keeps the text as stored.
    const auto shown = Wrapped(broken, ofmt::kLogical, 200);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].substr(shown[0].size() - 10), "first part");
    EXPECT_EQ(shown[1], std::string(12, ' ') + "second part");
    // Without a width, the text keeps its CR LF inside one line.
    const auto file = Wrapped(broken, ofmt::kLogical, 0);
    ASSERT_EQ(file.size(), 1u);
    EXPECT_NE(file[0].find("first part\r\nsecond part"), std::string::npos);
    // Lines of frames keep their columns: the new logical line of an ASDU is
    // not wrapped, however narrow.
    const T_Telegramm asdu = Tel(Frame("01 81 01 01 A0 10 02 E8 03 2A 0C 05"));
    const auto full = Wrapped(asdu, ofmt::kNewLogical, 0);
    // The same line comes back unchanged at width 40, although it is longer than 40.
    EXPECT_EQ(Wrapped(asdu, ofmt::kNewLogical, 40), full);
    ASSERT_FALSE(full.empty());
    EXPECT_GT(full[0].size(), 40u);
}

}  // namespace
}  // namespace mvtest
