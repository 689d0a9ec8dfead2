#include "view/output.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "log/logstore.h"

using namespace mv;

namespace mvtest {
namespace {

std::vector<std::string> ReadLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string all = ss.str();
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < all.size()) {
        size_t e = all.find("\r\n", pos);
        if (e == std::string::npos) { lines.push_back(all.substr(pos) + "<no CR LF>"); break; }
        lines.push_back(all.substr(pos, e - pos));
        pos = e + 2;
    }
    return lines;
}

T_Telegramm Frame(int i) {
    T_Telegramm t{};
    auto b = Hex("68 0C 0C 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 00 16");
    std::copy(b.begin(), b.end(), t.b);
    t.b[17] = uint8_t(i);
    t.lg = int16_t(b.size());
    t.ta = ta::kVariable;
    t.stat = st::kCorrect;
    t.ek = 1;
    t.lc = 0x08;
    t.la = 1;
    return t;
}

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
        dir = MakeTempDir("output");
        st.ap.maxLog = 1;
        st.set.ausgOnl = 0;
        log.OpenLog(dir + "current.lg3", false);
        clock.SetWall({2026, 12, 15, 2, 23, 59, 0, 0});
    }
    void Append(int n, uint32_t stepMs = 250) {
        for (int i = 0; i < n; ++i) {
            T_Telegramm t = Frame(i);
            log.AppendTelegram(t);
            clock.Advance(stepMs);
        }
    }
    std::vector<std::string> Run(int format, const std::string& name, OutputOptions opt = {},
                                 OutputResult expect = OutputResult::Done) {
        st.set.ausgFormat = format;
        SetupFormatEnv(env, st, nullptr, 0);
        EXPECT_EQ(Output(st, log, env, dir + name, opt), expect);
        return ReadLines(dir + name);
    }
    const std::string& T(int n) { return st.av.Text(n); }

    RecordingHost host;
    VirtualClock clock;
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    LogStore log{st};
    FormatEnv env;
    std::string dir;
};

TEST_F(OutputTest, EmptyLogGivesPageHeaderAndEndLine) {
    auto lines = Run(ofmt::kLogical, "empty.txt");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind(Format("%-*s", {32, st.av.dtlog}) + T(428), 0), 0u);
    EXPECT_EQ(lines[0].substr(lines[0].size() - T(429).size() - 3), T(429) + "  1");
    EXPECT_EQ(lines[1], Format("%*s", {60, ModeLine(st)}));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], T(1170));
    auto csv = Run(ofmt::kExport, "empty.csv");
    EXPECT_EQ(csv, (std::vector<std::string>{T(1173), T(1170)}));
}

TEST_F(OutputTest, TextFileHoldsTheFormatterLines) {
    Append(3);
    auto lines = Run(ofmt::kLogical, "three.txt");
    // Header (3), three telegrams of 5 lines and an empty line each, end line.
    ASSERT_EQ(lines.size(), 3u + 3 * 6 + 1);
    SetupFormatEnv(env, st, nullptr, log.ctl().oldestNr);
    T_TeleAusgabe out;
    T_Telegramm t = Frame(0);
    auto expect = FormatTelegram(out, env, t);
    EXPECT_EQ(lines[4], expect[1]);
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines.back(), T(1170));
}

TEST_F(OutputTest, ExportFormatHasNoEmptyLines) {
    Append(3);
    auto lines = Run(ofmt::kExport, "three.csv");
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], T(1173));
    for (const auto& l : lines) EXPECT_FALSE(l.empty());
    EXPECT_EQ(lines[1].rfind(std::string("1") + st.av.tz + "0" + st.av.tz, 0), 0u);
    EXPECT_EQ(lines[3].rfind(std::string("3") + st.av.tz, 0), 0u);
}

TEST_F(OutputTest, DateLineWhenTheDayChanges) {
    Append(2, 40000);   // 23:59:00, 23:59:40, next day 00:00:20
    clock.Advance(40000);
    Append(1);
    auto lines = Run(ofmt::kExport, "days.csv");
    ASSERT_EQ(lines.size(), 6u);
    std::string d;
    LocaleTime(st.av.lang).ShortDate(2026, 12, 16, d);
    EXPECT_EQ(lines[3], d);
}

TEST_F(OutputTest, LogTargetReloadsNumberedFromOne) {
    Append(150);
    int calls = 0;
    OutputOptions opt;
    opt.target = OutTarget::Log;
    opt.progress = [&](int pct) { ++calls; EXPECT_EQ(pct, 66); return false; };
    st.set.ausgFormat = ofmt::kLogical;
    SetupFormatEnv(env, st, nullptr, 0);
    // Only the later 140 are shown.
    st.ap.ofil.active = 1;
    st.ap.ofil.rows[0].mode = 1;
    st.ap.ofil.rows[0].join = 2;
    st.ap.ofil.rows[0].value1 = 11;
    st.ap.ofil.rows[0].value2 = 150;
    ASSERT_EQ(Output(st, log, env, dir + "copy.lg3", opt), OutputResult::Done);
    EXPECT_EQ(calls, 1);
    const double first = log.ctl().oldestTime + 10 * 250 / 86400000.0;
    const double last = log.ctl().newestTime;

    RecordingHost host2;
    AppState st2{host2, tb};
    LogStore copy{st2};
    copy.OpenLog(dir + "copy.lg3", false);
    EXPECT_EQ(copy.openResult, mv::LogOpen::TakenOver);
    EXPECT_EQ(+copy.ctl().oldestNr, 1);
    EXPECT_EQ(+copy.ctl().newestNr, 140);
    EXPECT_NEAR(+copy.ctl().oldestTime, first, 1e-9);
    EXPECT_DOUBLE_EQ(copy.ctl().newestTime, last);
}

TEST_F(OutputTest, CancelWritesTheCancelLine) {
    Append(250);
    OutputOptions opt;
    opt.progress = [](int) { return true; };
    auto lines = Run(ofmt::kExport, "cancel.csv", opt, OutputResult::Cancelled);
    ASSERT_EQ(lines.size(), 1u + 100 + 1);
    EXPECT_EQ(lines.back(), T(1171));
}

// A printer of `height` lines per page that keeps what it was given.
struct Paper : PageSink {
    struct Drawn { int page; std::string text; T_FarbIndex pair; };
    int height = 12;
    int page = 1, y = 0;
    bool aborted = false;
    std::vector<Drawn> lines;
    bool PageFull() const override { return y >= height; }
    void NewPage() override { ++page; y = 0; }
    int columns = 0;   // as wide as any line
    int Columns() const override { return columns; }
    void Line(const std::string& t, T_FarbIndex pair) override {
        if (aborted) return;
        lines.push_back({page, t, pair});
        ++y;
    }
    void Abort() override { aborted = true; }
    std::vector<std::string> Page(int n) const {
        std::vector<std::string> v;
        for (const auto& d : lines) if (d.page == n) v.push_back(d.text);
        return v;
    }
};

TEST_F(OutputTest, PrinterGetsAHeaderOnEveryPageAndColouredLines) {
    Append(3);
    struct Case { int format; size_t headerLines; size_t linesPerTelegram; };
    // The empty line after each telegram also in the export format.
    const Case cases[] = {{ofmt::kLogical, 3, 6}, {ofmt::kExport, 1, 2}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.format);
        st.set.ausgFormat = k.format;
        SetupFormatEnv(env, st, nullptr, 0);
        Paper paper;
        ASSERT_EQ(OutputPages(st, log, env, paper, {}), OutputResult::Done);
        const size_t body = 3 * k.linesPerTelegram + 1;
        const size_t perPage = size_t(paper.height) - k.headerLines;
        EXPECT_EQ(paper.page, int((body + perPage - 1) / perPage));
        for (int p = 1; p <= paper.page; ++p) {
            SCOPED_TRACE(p);
            const auto lines = paper.Page(p);
            ASSERT_GE(lines.size(), k.headerLines);
            EXPECT_LE(lines.size(), size_t(paper.height));
            if (k.format == ofmt::kExport) {
                EXPECT_EQ(lines[0], T(1173));
            } else {
                EXPECT_EQ(lines[0].substr(lines[0].size() - 3), Format("%*d", {3, p}));
                EXPECT_EQ(lines[2], "");
            }
        }
        // Header in the heading pair, telegram lines in their source's pair
        // (E1), the end line in the program-message pair.
        EXPECT_EQ(paper.lines[0].pair, st.set.tf.Pair(kPairHeading));
        EXPECT_EQ(paper.lines[k.headerLines].pair, st.set.tf.Pair(kPairE1));
        EXPECT_EQ(paper.lines.back().text, T(1170));
        EXPECT_EQ(paper.lines.back().pair, st.set.tf.Pair(kPairProgram));
        EXPECT_FALSE(paper.aborted);
    }
}

// A port's line with its counters is wider than a page: the printout goes on
// over further lines as the view does, and so does any other line wider than
// the page; the text file keeps each whole.
TEST_F(OutputTest, PrintedPortLinesGoOnOverFurtherLines) {
    Append(1);
    T_Telegramm port{};
    port.ta = ta::kEvent;
    port.stat = ev::kOpened;
    port.ek = 1;
    port.la = 4;
    const int32_t v[] = {120, 7, 3400, 12, 1, 9600};
    std::memcpy(port.b, v, sizeof v);
    port.lg = 24;
    log.AppendTelegram(port);
    Append(1);
    const std::vector<std::string> file = Run(ofmt::kLogical, "ports.txt");
    size_t whole = 0;
    for (const std::string& l : file)
        if (l.find("Port 4 opened") != std::string::npos) {
            EXPECT_NE(l.find("S1: 3,400 telegrams, 12 faulty"), std::string::npos) << l;
            EXPECT_GT(l.size(), 100u);
            ++whole;
        }
    EXPECT_EQ(whole, 1u);
    for (int format : {ofmt::kLogical, ofmt::kNewLogical, ofmt::kExport}) {
        SCOPED_TRACE(format);
        st.set.ausgFormat = format;
        SetupFormatEnv(env, st, nullptr, 0);
        Paper paper;
        paper.height = 1000;
        paper.columns = 64;
        ASSERT_EQ(OutputPages(st, log, env, paper, {}), OutputResult::Done);
        size_t at = 0;
        while (at < paper.lines.size() && paper.lines[at].text.find("Port 4 opened") == std::string::npos) ++at;
        ASSERT_LT(at + 2, paper.lines.size());
        std::string joined;
        for (size_t i = at; i < paper.lines.size() && (i == at || paper.lines[i].text.rfind("            ", 0) == 0); ++i) {
            EXPECT_LE(paper.lines[i].text.size(), 64u) << paper.lines[i].text;
            EXPECT_EQ(paper.lines[i].pair, st.set.tf.Pair(kPairProgram));
            joined += paper.lines[i].text;
        }
        // Nothing on the paper is wider than the page: the frames' long lines and the header go on too.
        size_t longest = 0;
        for (const auto& d : paper.lines) longest = std::max(longest, d.text.size());
        EXPECT_LE(longest, 64u);
        EXPECT_NE(joined.find("E1: 120 telegrams, 7 faulty"), std::string::npos) << joined;
        EXPECT_NE(joined.find("S1: 3,400 telegrams, 12 faulty"), std::string::npos) << joined;
    }
}

TEST_F(OutputTest, CancelledPrintIsAborted) {
    Append(150);
    OutputOptions opt;
    int calls = 0;
    opt.progress = [&](int) { return ++calls == 1; };
    st.set.ausgFormat = ofmt::kExport;
    SetupFormatEnv(env, st, nullptr, 0);
    Paper paper;
    paper.height = 1000;
    EXPECT_EQ(OutputPages(st, log, env, paper, opt), OutputResult::Cancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(paper.aborted);
    // Header, 100 telegrams with their empty lines and the cancel line; then
    // the job is aborted.
    ASSERT_EQ(paper.lines.size(), 1u + 100 * 2 + 1);
    EXPECT_EQ(paper.lines.back().text, T(1171));
}

TEST_F(OutputTest, RefusesTheCurrentLog) {
    Append(1);
    OutputOptions opt;
    SetupFormatEnv(env, st, nullptr, 0);
    std::string upper = st.av.dtlog;
    upper.replace(upper.size() - 11, 7, "CURRENT");
    EXPECT_EQ(Output(st, log, env, upper, opt), OutputResult::Refused);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, T(1315));
}

TEST_F(OutputTest, DefaultNamesAndExtensions) {
    const WallTime day{2015, 12, 14, 1, 10, 0, 0, 0};
    struct Case { std::string name; OutTarget t; int f; std::string expect; };
    const Case cases[] = {
        {"/d/Log", OutTarget::Text, 3, "/d/Log103_2015_12_14.txt"},
        {"/d/", OutTarget::Text, 7, "/d/Log103_2015_12_14.csv"},
        {"", OutTarget::Log, 3, "/data/Log103_2015_12_14.lg3"},
        {"/d/log", OutTarget::Text, 3, "/d/log"},
        {"/d/mine.txt", OutTarget::Log, 3, "/d/mine.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultName(c.name, "/data/", c.t, c.f, day), c.expect);
    }
    EXPECT_EQ(ChangeExtension("/a.b/x.txt", TargetExtension(OutTarget::Log, 3)), "/a.b/x.lg3");
    EXPECT_EQ(ChangeExtension("/a.b/x", TargetExtension(OutTarget::Text, 7)), "/a.b/x.csv");
}

}  // namespace
}  // namespace mvtest
