// The telegram view without a window: a canvas that records what is drawn
// where, a log on the virtual clock and the online ring of the log store.
#include "view/telview.h"

#include <gtest/gtest.h>

#include <cstring>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "foundation/textentry.h"
#include "log/filter.h"
#include "log/logstore.h"

using namespace mv;

namespace mvtest {
namespace {

class Canvas : public IViewCanvas {
public:
    int w = 900, h = 400;
    int Width() const override { return w; }
    int Height() const override { return h; }
    int TextHeight() const override { return 10; }
    int HeadingHeight() const override { return 12; }
    int CharWidth() const override { return 6; }
    void Fill(int top, int bottom, int) override { fills.push_back({top, bottom}); }
    void Text(int, int y, const std::string& s, T_FarbIndex p, bool) override {
        texts.push_back(s);
        lastY = y;
        pairs.push_back(p);
    }
    void MoveUp(int top, int bottom, int dest) override { moves.push_back({top, bottom, dest}); }
    std::vector<std::string> texts;
    std::vector<T_FarbIndex> pairs;
    std::vector<std::pair<int, int>> fills;
    std::vector<std::array<int, 3>> moves;
    int lastY = 0;
};

// A measurand ASDU (type 9) of n values: several object lines, the more values
// the taller; la carries a tag.
T_Telegramm Measurands(int n, int tag, uint8_t ek = 1) {
    std::vector<uint8_t> b = {0x68, 0, 0, 0x68, 0x08, 0x01, 0x09, uint8_t(n), 0x02, 0x01, 0x80, 0x94};
    for (int i = 0; i < n; ++i) {
        b.push_back(uint8_t(8 * i + 1));
        b.push_back(uint8_t(i));
    }
    const int L = int(b.size()) - 4;
    b[1] = b[2] = uint8_t(L);
    uint8_t cs = 0;
    for (size_t i = 4; i < b.size(); ++i) cs = uint8_t(cs + b[i]);
    b.push_back(cs);
    b.push_back(0x16);
    T_Telegramm t{};
    std::copy(b.begin(), b.end(), t.b);
    t.lg = int16_t(b.size());
    t.ta = ta::kVariable;
    t.stat = st::kCorrect;
    t.ek = ek;
    t.lc = 0x08;
    t.la = uint16_t(tag);
    return t;
}

class ViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
        dir = MakeTempDir("telview");
        st.ap.lg = sizeof(T_AllgPar);
        st.ap.maxLog = 2;
        st.set.ausgOnl = 0;
        st.set.ausgFormat = ofmt::kLogical;
        st.log = &log;
        st.logstore = &log;
        log.syncOnFlush = false;
        clock.SetWall({2026, 12, 15, 2, 10, 0, 0, 0});
        tb.Synchronise();
        log.OpenLog(dir + "view.lg3", false);
        view.SetCanvas(&canvas);
        view.Resize();
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    void Append(int count, int lines = 1, uint32_t stepMs = 100) {
        for (int i = 0; i < count; ++i) {
            T_Telegramm t = Measurands(3 * lines - 2, ++tags);
            log.AppendTelegram(t);
            clock.Advance(stepMs);
        }
    }
    int Paint(int cmd, int pos = -1) {
        canvas.texts.clear();
        return view.LogPaint(cmd, pos);
    }
    int32_t Top() { return log.CursorRelNr(); }
    bool Shows(const std::string& s) const { return view.Text().find(s) != std::string::npos; }
    const std::string& T(int n) { return st.av.Text(n); }

    RecordingHost host;
    VirtualClock clock{1000};
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    LogStore log{st};
    Canvas canvas;
    TelegramView view{st, log};
    std::string dir;
    int tags = 0;
};

TEST_F(ViewTest, EveryNavigationCodeMovesTheCursorAsFarAsItSays) {
    Append(12000);
    log.OpenReader();
    struct Case {
        int cmd, pos;
        int32_t top;   // relative number of the first telegram on the page afterwards
        const char* what;
    };
    const Case cases[] = {
        {nav::kHome, -1, 1, "Home"},
        {nav::kPageDown, -1, 6, "page down: 5 telegrams"},
        {nav::kLineDown, -1, 7, "line down"},
        {nav::kLineUp, -1, 6, "line up"},
        {nav::kPageUp, -1, 1, "page up"},
        {nav::kPageUp, -1, 1, "page up at the start stays"},
        {nav::kShiftPageDown, -1, 51, "Shift: 50"},
        {nav::kCtrlPageDown, -1, 551, "Ctrl: 500"},
        {nav::kShiftCtrlPageDown, -1, 5551, "Shift and Ctrl: 5000, filter-free"},
        {nav::kShiftCtrlPageUp, -1, 551, "back 5000"},
        {nav::kCtrlPageUp, -1, 51, "back 500"},
        {nav::kShiftPageUp, -1, 1, "back 50"},
        {nav::kRepaint, 500, 6001, "thumb at the middle"},
        {nav::kRepaint, 250, 3001, "thumb at a quarter: a jump back"},
        {nav::kRepaint, 0, 1, "thumb at the top acts as Home"},
        {nav::kRepaint, -1, 1, "repaint keeps the page"},
        {3, -1, 1, "a format change keeps the page"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Paint(c.cmd, c.pos);
        EXPECT_EQ(Top(), c.top);
        EXPECT_TRUE(Shows(T(1191)) == false);
    }
    // End: the page ends with the last telegram and the end text; the scroll
    // position is the share of the log before the page.
    const int endPos = Paint(nav::kEnd);
    EXPECT_TRUE(Shows(T(1191)));
    EXPECT_GT(Top(), 11900);
    EXPECT_EQ(endPos, int((int64_t(Top()) - 1) * 1000 / (12000 - 1)));
    EXPECT_EQ(Paint(nav::kRepaint, 1000), endPos) << "thumb at the bottom acts as End";
    EXPECT_EQ(Paint(nav::kHome), 0);
    // The number of the first telegram "of" the count stands in the heading.
    EXPECT_TRUE(Shows(T(425) + "1" + T(427) + "12,000")) << view.Text();
}

TEST_F(ViewTest, EmptyLogShowsTheModeLineAndTheEndText) {
    log.OpenReader();
    EXPECT_EQ(Paint(nav::kEnd), 0);
    ASSERT_EQ(view.Lines().size(), 2u) << view.Text();
    EXPECT_TRUE(view.Lines()[0].heading);
    EXPECT_EQ(view.Lines()[1].text, T(1191));
    // The online display selected: a log paint only asks for a repaint of the ring.
    st.set.ausgOnl = 1;
    log.ring.repaintAll = false;
    EXPECT_EQ(Paint(nav::kEnd), 0);
    EXPECT_TRUE(log.ring.repaintAll);
    EXPECT_TRUE(canvas.texts.empty());
}

TEST_F(ViewTest, EndWithTheOutputFilterShowsAtMostTwoTelegrams) {
    Append(50);
    log.OpenReader();
    st.ap.ofil.sources = 0xFF;
    Normalise(st.ap.ofil);
    st.ap.ofil.active = 1;
    Paint(nav::kEnd);
    EXPECT_TRUE(Shows(T(1191)));
    EXPECT_EQ(Top(), 49);
    // Without the filter the page is full of telegrams up to the end.
    st.ap.ofil.active = 0;
    Paint(nav::kEnd);
    EXPECT_LT(Top(), 49);
    EXPECT_TRUE(Shows(T(1191)));
}

TEST_F(ViewTest, ADateLineSeparatesTheDays) {
    clock.SetWall({2026, 12, 15, 2, 23, 59, 59, 0});
    tb.Synchronise();
    Append(6, 1, 300);
    log.OpenReader();
    Paint(nav::kHome);
    int dateLines = 0;
    for (const PageLine& l : view.Lines())
        if (!l.heading && l.text.find("16") != std::string::npos && l.text.find('/') != std::string::npos) ++dateLines;
    EXPECT_EQ(dateLines, 1) << view.Text();
    EXPECT_TRUE(view.Lines()[1].heading) << "the page's date heading follows the mode line";
    EXPECT_NE(view.Lines()[1].text.find("Tuesday"), std::string::npos) << view.Lines()[1].text;
}

TEST_F(ViewTest, OneTelegramTallerThanThePageIsPagedInside) {
    canvas.h = 160;   // about ten lines
    view.Resize();
    Append(1);
    T_Telegramm big = Measurands(90, ++tags);   // 30 object lines
    log.AppendTelegram(big);
    Append(1);
    log.OpenReader();
    Paint(nav::kHome);
    Paint(nav::kLineDown);
    ASSERT_EQ(Top(), 2);
    EXPECT_EQ(view.firstObjectLine(), 0);
    const std::string first = view.Text();
    std::vector<int> starts;
    for (int i = 0; i < 10 && Top() == 2; ++i) {
        starts.push_back(view.firstObjectLine());
        Paint(nav::kLineDown);
    }
    ASSERT_GE(starts.size(), 3u) << "the telegram takes several pages";
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_GT(starts[i], starts[i - 1]);
    EXPECT_EQ(Top(), 3) << "after its last page the next telegram follows";
    EXPECT_EQ(view.firstObjectLine(), 0);
    // Back up into it and through it to its first page.
    Paint(nav::kLineUp);
    EXPECT_EQ(Top(), 2);
    for (int i = 0; i < 10 && view.firstObjectLine() > 0; ++i) Paint(nav::kLineUp);
    EXPECT_EQ(view.firstObjectLine(), 0);
    Paint(nav::kRepaint);
    EXPECT_EQ(view.Text(), first);
}

TEST_F(ViewTest, PlannedLinesFollowFormatAndColumns) {
    FormatEnv env;
    env.av = &st.av;
    T_TeleAusgabe out;
    struct Case {
        int format;
        bool time, link;
        T_Telegramm t;
        int lines, header;
    };
    T_Telegramm shortFrame{};
    shortFrame.ta = ta::kFixed;
    shortFrame.stat = st::kCorrect;
    shortFrame.lg = 5;
    shortFrame.ek = 2;
    T_Telegramm event{};
    event.ta = ta::kEvent;
    event.stat = 48;
    // Object lines of 9 measurands: 3; the new logical head line holds none of them.
    const Case cases[] = {
        {ofmt::kLogical, true, true, event, 1, 1},
        {ofmt::kLogical, true, true, shortFrame, 2, 2},
        {ofmt::kLogical, false, true, shortFrame, 1, 1},
        {ofmt::kLogical, true, false, shortFrame, 0, 0},
        {ofmt::kNewLogical, true, true, shortFrame, 1, 1},
        {ofmt::kLogical, true, true, Measurands(9, 1), 4 + 3, 4},
        {ofmt::kCompact, true, true, Measurands(9, 1), 3 + 3, 3},
        {ofmt::kLogical, false, false, Measurands(9, 1), 2 + 3, 2},
        {ofmt::kNewLogical, true, true, Measurands(9, 1), 1 + 3, 1},
        {ofmt::kExport, true, true, Measurands(9, 1), 1, 1},
        {ofmt::kBytes, true, true, Measurands(9, 1), 1 + 2, 1},   // 32 bytes: two dump lines
        {ofmt::kLogical, true, true, Measurands(90, 1), 4 + 30, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " time " << c.time << " link " << c.link
                                        << " ta " << int(c.t.ta) << " lg " << c.t.lg);
        env.out = OutputSettings{c.format, c.time, c.link};
        PrepareOutput(out, env, c.t);
        const LinePlan plan = PlanLines(out);
        EXPECT_EQ(plan.lines, c.lines);
        EXPECT_EQ(plan.header, c.header);
    }
}

// A port opened (number `port`), with the counters of its receiver and sender:
// the longest line a log holds.
T_Telegramm PortOpened(int port, uint8_t ek = 1) {
    T_Telegramm t{};
    t.ta = ta::kEvent;
    t.stat = ev::kOpened;
    t.ek = ek;
    t.la = uint16_t(port);
    const int32_t v[] = {120 + port, 7, 3400, 12, 1, 9600};
    std::memcpy(t.b, v, sizeof v);
    t.lg = 24;
    return t;
}

size_t Chars(const std::string& s) {
    size_t n = 0;
    for (char c : s) n += (uint8_t(c) & 0xC0) != 0x80;
    return n;
}

// On a narrow display the port lines go on over further lines, and the pages
// are laid out by them: End still ends with the last port line whole and the
// end text, paging inside a program entry taller than the page shows all of it.
TEST_F(ViewTest, LongProgramLinesWrapAndThePagesStayRight) {
    canvas.w = 20 + 6 * 72;
    canvas.h = 300;
    view.Resize();
    ASSERT_EQ(view.columns(), 72);
    for (int i = 0; i < 12; ++i) {
        Append(1);
        T_Telegramm p = PortOpened(i + 1);
        log.AppendTelegram(p);
        clock.Advance(100);
    }
    log.OpenReader();
    Paint(nav::kEnd);
    const std::vector<PageLine> lines = view.Lines();
    ASSERT_GE(lines.size(), 4u);
    for (const PageLine& l : lines)
        if (!l.heading) { EXPECT_LE(Chars(l.text), 72u) << l.text; }
    // The last lines: the last port's counters, then the end text.
    EXPECT_EQ(lines.back().text, T(1191)) << view.Text();
    EXPECT_NE(lines[lines.size() - 2].text.find("S1: 3,400"), std::string::npos) << view.Text();
    EXPECT_NE(lines[lines.size() - 3].text.find("E1: 132 "), std::string::npos) << view.Text();
    EXPECT_LE(view.currentY(), view.bottomLimit());
    // The page begins with a telegram's first line: nothing before it was
    // counted short, nothing after it long.
    EXPECT_GT(Top(), 1);
    // One telegram back would not have fitted.
    Paint(nav::kLineUp);
    EXPECT_FALSE(Shows(T(1191))) << view.Text();

    // A stored text taller than the page is paged through inside, every piece once.
    std::string text;
    for (int i = 0; text.size() < 200; ++i) text += "part" + std::to_string(i) + " of a long message, ";
    ASSERT_LE(text.size(), 255u);
    T_Telegramm m = TextRecord(ev::kText2, 1, text);
    canvas.w = 20 + 6 * 30;
    canvas.h = 150;
    view.Resize();
    log.AppendTelegram(m);
    Append(1);
    log.OpenReader();
    Paint(nav::kEnd);
    while (Top() != 25) {
        const int32_t before = Top();
        Paint(nav::kLineUp);
        ASSERT_LT(Top(), before);
    }
    std::string seen;
    std::vector<int> starts;
    for (int i = 0; i < 20 && Top() == 25; ++i) {
        starts.push_back(view.firstObjectLine());
        for (const PageLine& l : view.Lines()) {
            if (l.heading || l.text.find("part") == std::string::npos) continue;
            EXPECT_LE(Chars(l.text), 30u) << l.text;
            seen += l.text + "\n";
        }
        Paint(nav::kLineDown);
    }
    ASSERT_GE(starts.size(), 2u) << "the message takes more than a page";
    for (size_t i = 1; i < starts.size(); ++i) EXPECT_GT(starts[i], starts[i - 1]);
    for (int i = 0; text.find("part" + std::to_string(i) + " ") != std::string::npos; ++i)
        EXPECT_TRUE(seen.find("part" + std::to_string(i) + " ") != std::string::npos ||
                    seen.find("part" + std::to_string(i) + "\n") != std::string::npos)
            << i << "\n" << seen;
}

// The online display draws the pieces of a port line one under another and
// moves the picture up by all of them.
TEST_F(ViewTest, OnlineDisplayWrapsProgramLines) {
    canvas.w = 20 + 6 * 60;
    view.Resize();
    st.set.ausgOnl = 1;
    Append(2);
    view.OnlinePaint();
    for (int i = 0; i < 30; ++i) {
        T_Telegramm p = PortOpened(i + 1, 3);
        log.AppendTelegram(p);
        clock.Advance(100);
        while (view.OnlinePaint()) {
        }
    }
    const std::vector<PageLine>& lines = view.Lines();
    ASSERT_GE(lines.size(), 5u);
    for (const PageLine& l : lines)
        if (!l.heading) { EXPECT_LE(Chars(l.text), 60u) << l.text; }
    // The newest port ends the picture, its counters under it.
    EXPECT_NE(lines.back().text.find("S2: 3,400"), std::string::npos) << view.Text();
    EXPECT_NE(lines[lines.size() - 2].text.find("E2: 150 "), std::string::npos) << view.Text();
    EXPECT_EQ(lines.back().y, lines[lines.size() - 2].y + view.textHeight());
    EXPECT_LE(lines.back().y + view.textHeight(), view.bottomLimit());
}

TEST_F(ViewTest, OnlineDisplayAddsOneTelegramPerTickAndScrollsThePicture) {
    st.set.ausgOnl = 1;
    Append(3);
    EXPECT_TRUE(view.OnlinePaint()) << "the first paint repaints the ring whole";
    EXPECT_EQ(log.ring.shown, log.ring.head);
    EXPECT_FALSE(view.OnlinePaint()) << "nothing new";
    const int y = view.currentY();
    Append(2);
    EXPECT_TRUE(view.OnlinePaint());
    EXPECT_NE(log.ring.shown, log.ring.head) << "one telegram per tick";
    EXPECT_GT(view.currentY(), y);
    EXPECT_TRUE(view.OnlinePaint());
    EXPECT_EQ(log.ring.shown, log.ring.head);
    // Once the page is full the picture moves up by one copy instead of a repaint.
    Append(40);
    for (int i = 0; i < 40; ++i) view.OnlinePaint();
    EXPECT_EQ(log.ring.shown, log.ring.head);
    EXPECT_FALSE(canvas.moves.empty());
    EXPECT_LE(view.currentY(), view.bottomLimit());
    for (const PageLine& l : view.Lines()) {
        if (!l.heading) { EXPECT_GE(l.y, view.firstLineY()); }
    }
    // The last telegram is at the bottom of the picture: its link line with its tag.
    const std::string text = view.Text();
    EXPECT_NE(text.find("LA=" + std::to_string(tags) + " "), std::string::npos) << text;
    EXPECT_EQ(text.find("LA=" + std::to_string(tags - 10) + " "), std::string::npos) << text;
}

TEST_F(ViewTest, OnlineRepaintStartsWhereTheLastTelegramsFill) {
    st.set.ausgOnl = 1;
    Append(40);
    log.ring.repaintAll = true;
    view.OnlinePaint();
    // Only the newest telegrams that fit are on the page, in order, ending at the bottom.
    EXPECT_LE(view.currentY(), view.bottomLimit() + view.textHeight());
    EXPECT_GT(view.currentY(), view.bottomLimit() - 8 * view.textHeight());
    // A telegram taller than the page clears it and shows its last lines.
    canvas.h = 100;
    view.Resize();
    view.OnlinePaint();
    T_Telegramm big = Measurands(90, ++tags);
    log.AppendTelegram(big);
    view.OnlinePaint();
    ASSERT_GE(view.Lines().size(), 2u);
    EXPECT_LT(view.Lines().size(), 12u);
    EXPECT_EQ(canvas.moves.size(), 0u) << "cleared, not scrolled";
}

TEST_F(ViewTest, PaintStatisticsOnlyWithTheTestSwitch) {
    Append(5);
    log.OpenReader();
    Paint(nav::kEnd);
    EXPECT_EQ(st.av.tanz, 0u);
    EXPECT_FALSE(view.statsChanged);
    st.av.t2 = true;
    Paint(nav::kEnd);
    Paint(nav::kHome);
    EXPECT_EQ(st.av.tanz, 2u);
    EXPECT_TRUE(view.statsChanged);
    EXPECT_EQ(view.StatsCaption().rfind("mittel: ", 0), 0u);
    EXPECT_NE(view.StatsCaption().find("anz: 2 "), std::string::npos) << view.StatsCaption();
}

TEST(Navigation, PageCodesByModifiers) {
    struct Case { bool down, shift, ctrl; int code; };
    const Case cases[] = {
        {false, false, false, 33}, {true, false, false, 34}, {false, false, true, 545}, {true, false, true, 546},
        {false, true, false, 1569}, {true, true, false, 1570}, {false, true, true, 1057}, {true, true, true, 1058},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(nav::PageCode(c.down, c.shift, c.ctrl), c.code);
    }
}

}  // namespace
}  // namespace mvtest
