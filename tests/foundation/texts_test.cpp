#include <gtest/gtest.h>

#include <fstream>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/allgvar.h"
#include "foundation/texts.h"

using namespace mv;

namespace {
// n numbered lines "0000  t0;" .. starting at 0.
std::string Numbered(int n, int from = 0) {
    std::string s;
    char buf[32];
    for (int i = from; i < from + n; ++i) {
        std::snprintf(buf, sizeof buf, "%04d  t%d;\n", i, i);
        s += buf;
    }
    return s;
}
}  // namespace

TEST(TextLoader, CountsAndErrors) {
    struct Case {
        const char* name;
        std::string content;
        int error;
        int line;
    } cases[] = {
        {"999 lines", Numbered(999), 1, 999},
        {"1000 lines", Numbered(1000), 0, 0},
        {"empty file", "", 1, 0},
        {"12ab", Numbered(12) + "12ab  x;\n", 2, 13},
        {"above 3000", Numbered(5) + "3001  x;\n", 2, 6},
        {"jump to 20", Numbered(6) + "0020  x;\n", 3, 7},
        {"3001st text", Numbered(3000) + "      x;\n", 4, 3001},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> out;
        TextLoadResult r = ParseTexts(c.content, "/x/KaluText.ger", out);
        EXPECT_EQ(r.error, c.error);
        if (c.error) {
            EXPECT_EQ(r.line, c.line);
            EXPECT_TRUE(out.empty());
        } else {
            EXPECT_EQ(out.size(), 1000u);
        }
    }
}

TEST(TextLoader, MessageFormsAreBuiltIn) {
    std::vector<std::string> out;
    auto r1 = ParseTexts(Numbered(10), "/p/KaluText.usa", out);
    EXPECT_EQ(r1.message, "Program text file missing/wrong   10\n/p/KaluText.usa");
    auto r2 = ParseTexts(Numbered(3) + "12ab  x;\n", "f", out);
    EXPECT_EQ(r2.message, "Text number wrong, line:    4\n12ab  x;");
    auto r3 = ParseTexts(Numbered(3) + "0007  x;\n", "f", out);
    EXPECT_EQ(r3.message, "Line number jumps, line:    4\n0007  x;");
    auto r4 = ParseTexts(Numbered(3000) + "      x;\n", "f", out);
    EXPECT_EQ(r4.message, "Too many lines, line: 3001\n      x;");
}

// A damaged language file may hold terminal control sequences or broken UTF-8:
// the message shows them escaped, never raw.
TEST(TextLoader, OffendingLineIsShownEscaped) {
    std::vector<std::string> out;
    auto r = ParseTexts(Numbered(3) + "12\x1b[2J\xff  x;\n", "f", out);
    EXPECT_EQ(r.message, "Text number wrong, line:    4\n12\\x1B[2J\\xFF  x;");
}

TEST(TextLoader, JumpToEighteenBlanksCommentsAndCut) {
    std::string s = Numbered(6);              // 0..5
    s += "0018  eighteen;\n";
    s += "      nineteen;comment\n";          // text cut before the last ';'
    s += "; a comment line\n";
    s += "short\n";                           // 6 chars or fewer: skipped
    s += "0021\n";                            // skipped too
    s += "      a;b;c\n";                     // cut before the LAST ';' → "a;b"
    s += "0021  no semicolon\r\n";
    s += Numbered(1000 - 22, 22);
    std::vector<std::string> out;
    TextLoadResult r = ParseTexts(s, "f", out);
    ASSERT_EQ(r.error, 0) << r.message;
    EXPECT_EQ(out[5], "t5");
    for (int i = 6; i < 18; ++i) EXPECT_EQ(out[size_t(i)], "") << i;
    EXPECT_EQ(out[18], "eighteen");
    EXPECT_EQ(out[19], "nineteen");
    EXPECT_EQ(out[20], "a;b");
    EXPECT_EQ(out[21], "no semicolon");
    EXPECT_EQ(out[22], "t22");
}

TEST(TextLoader, EighteenWhenAlreadyPastIsStoredInPlace) {
    // 0..24 then "0018": i is past 18, nothing appended, the text is stored at 25.
    std::string s = Numbered(25) + "0018  late;\n" + Numbered(1000 - 26, 26);
    std::vector<std::string> out;
    // Numbered(…,26) starts with 0026 which equals i = 26: accepted.
    TextLoadResult r = ParseTexts(s, "f", out);
    ASSERT_EQ(r.error, 0) << r.message;
    EXPECT_EQ(out[25], "late");
    EXPECT_EQ(out[26], "t26");
}

TEST(TextTable, AccessAndDecodeDigits) {
    TextTable t;
    t.raw() = {"", "6566", "656", "x", "0102030"};
    EXPECT_EQ(t.Text(-1), "");
    EXPECT_EQ(t.Text(5), "");
    EXPECT_EQ(t.TextLength(1), 4);
    EXPECT_EQ(t.DecodeDigits(1, 2), "AB");
    EXPECT_EQ(t.DecodeDigits(2, 2), "A");          // trailing single digit ignored
    EXPECT_EQ(t.DecodeDigits(4, 2), std::string("\x01\x02\x03", 3));
    EXPECT_EQ(t.DecodeDigits(9, 2), "");
    t.SetText(3, "y");
    t.SetText(7, "ignored");
    EXPECT_EQ(t.Text(3), "y");
    EXPECT_EQ(t.Count(), 5);
}

TEST(TextLoader, BothShippedLanguageFilesLoadThroughTheRealLoader) {
    for (Lang lang : {Lang::German, Lang::English}) {
        SCOPED_TRACE(LanguageSuffix(lang));
        mvtest::RecordingHost host;
        T_AllgVar av;
        av.ProgDir = mvtest::RuntimeDir();
        ASSERT_TRUE(LoadTexts(av, lang, host)) << (host.messages.empty() ? "" : host.messages[0].text);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_GE(av.TxtList.Count(), 1000);
        EXPECT_EQ(av.Text(0), "");
        EXPECT_EQ(av.khex, av.Text(25)[0]);
        EXPECT_EQ(av.bitz[0], av.Text(27)[0]);
        EXPECT_EQ(av.tz, av.Text(1172)[0]);
        EXPECT_EQ(av.maxpicktyp, 24);
        EXPECT_EQ(av.TypStr.size(), 24u);
        EXPECT_EQ(uint8_t(av.TypStr[0]), 1);
        EXPECT_EQ(uint8_t(av.TypStr[23]), 129);
        EXPECT_EQ(av.helpFile, av.ProgDir + av.Text(1163));
        // Coded texts are decoded: the known causes include 1 (spontaneous) and 9 (GI).
        const std::string& causes = av.Text(1009);
        EXPECT_NE(causes.find('\x01'), std::string::npos);
        EXPECT_NE(causes.find('\x09'), std::string::npos);
        EXPECT_FALSE(av.Text(1370).empty());
        for (char c : av.Text(1370)) EXPECT_LT(uint8_t(c), 100);
    }
}

TEST(TextLoader, MissingFileFailsWithErrorOneAndEmptiesTheTable) {
    mvtest::RecordingHost host;
    T_AllgVar av;
    av.TxtList.raw().assign(1200, "old");
    av.ProgDir = "/nonexistent-dir/";
    EXPECT_FALSE(LoadTexts(av, Lang::German, host));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, MsgKind::Error);
    EXPECT_EQ(host.messages[0].text, "Program text file missing/wrong    0\n/nonexistent-dir/KaluText.ger");
    EXPECT_EQ(av.TxtList.Count(), 0);
}
