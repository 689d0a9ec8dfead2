// The main window's two displays and its file commands, driven through the
// real widgets: keys, the wheel, the scroll bar, menu items and file dialogs.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <cstdlib>
#include <cstring>
#include <fstream>

#include "foundation/codes.h"
#include "foundation/paths.h"
#include "interpret/infotexts.h"
#include "ui/shell/filecommands.h"
#include "ui/kit/entryfield.h"
#include "ui/shell/viewarea.h"
#include "ui/views/objectimage.h"
#include "ui/views/printdialog.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

// Lets the posted view requests run (they wait a short pause first).
void Settle(Program& p, int ms = 150) {
    p.RunUntil(ms, [] { return false; });
}

// A measurand ASDU (type 9, function type 128, information number inf) of n
// values; la carries a tag.
mv::T_Telegramm Measurands(int n, int tag, int inf = 148) {
    std::vector<uint8_t> b = {0x68, 0, 0, 0x68, 0x08, 0x01, 0x09, uint8_t(n), 0x02, 0x01, 0x80, uint8_t(inf)};
    for (int i = 0; i < n; ++i) {
        b.push_back(uint8_t(8 * i + 1));
        b.push_back(uint8_t(i));
    }
    b[1] = b[2] = uint8_t(b.size() - 4);
    uint8_t cs = 0;
    for (size_t i = 4; i < b.size(); ++i) cs = uint8_t(cs + b[i]);
    b.push_back(cs);
    b.push_back(0x16);
    mv::T_Telegramm t{};
    std::copy(b.begin(), b.end(), t.b);
    t.lg = int16_t(b.size());
    t.ta = mv::ta::kVariable;
    t.stat = mv::st::kCorrect;
    t.ek = 1;
    t.lc = 0x08;
    t.la = uint16_t(tag);
    return t;
}

// An offline program whose log holds count small telegrams and one tall one in the middle.
struct LogProgram : Program {
    explicit LogProgram(int count = 400) : Program({}) {
        for (int i = 1; i <= count; ++i) {
            mv::T_Telegramm t = Measurands(i == count / 2 ? 120 : 1, i);
            core.log.AppendTelegram(t);
        }
        if (!w) return;
        EXPECT_TRUE(QTest::qWaitForWindowActive(w.get()));
        // The deferred start asks for the end of the log; navigation comes after it.
        mv::T_AllgVar& av = core.st.av;
        EXPECT_TRUE(RunUntil(3000, [&av] { return av.Tick > av.OpenUhr + 1; }));
        Settle(*this);
    }
    int32_t Top() { return core.log.CursorRelNr(); }
    mv::gui::LogScrollBar* Bar() { return w->scrollBar(); }
    void Key(int key, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(Bar(), Qt::Key(key), m);
        Settle(*this, 30);
    }
};

TEST(MainView, KeysTheWheelAndF9SwitchTheDisplays) {
    LogProgram p(20);
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    ASSERT_EQ(st.set.ausgOnl, 1);
    auto* stats = p.w->findChild<QTableWidget*>("tbSt");
    auto* tel = p.w->findChild<QToolButton*>("tbtnTel");
    ASSERT_NE(tel, nullptr);
    EXPECT_TRUE(tel->isChecked());
    // F9 (option 1): the log display with its scroll bar instead of the table.
    QTest::keyClick(p.w.get(), Qt::Key_F9);
    Settle(p);
    EXPECT_EQ(st.set.ausgOnl, 0);
    EXPECT_TRUE(p.core.log.ReaderOpen()) << "the reader is open";
    EXPECT_FALSE(tel->isChecked());
    EXPECT_TRUE(p.Action("aAusgLog")->isChecked());
    EXPECT_FALSE(stats->isVisible());
    EXPECT_TRUE(p.Bar()->isVisible());
    EXPECT_TRUE(p.Shown().contains(QString::fromStdString(st.av.Text(1191)))) << p.Shown().toStdString();
    // Esc back to the online display.
    QTest::keyClick(p.Bar(), Qt::Key_Escape);
    Settle(p);
    EXPECT_EQ(st.set.ausgOnl, 1);
    EXPECT_FALSE(p.core.log.ReaderOpen());
    EXPECT_TRUE(stats->isVisible());
    // The wheel over the online display selects the log display.
    QWheelEvent wheel(QPointF(50, 50), p.w->view()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(p.w->view(), &wheel);
    Settle(p);
    EXPECT_EQ(st.set.ausgOnl, 0);
    // The tool button toggles back.
    tel->click();
    Settle(p);
    EXPECT_EQ(st.set.ausgOnl, 1);
    // Up switches to the log display, but only with option 1.
    st.set.opt[mv::opt::kF9Display] = 0;
    QTest::keyClick(p.w.get(), Qt::Key_Up);
    Settle(p);
    EXPECT_EQ(st.set.ausgOnl, 1);
    st.set.opt[mv::opt::kF9Display] = 1;
    QTest::keyClick(p.w.get(), Qt::Key_Up);
    Settle(p);
    EXPECT_EQ(st.set.ausgOnl, 0);
}

TEST(MainView, ScrollBarKeysAndThumbPageThroughTheLog) {
    LogProgram p(400);
    ASSERT_TRUE(p.w);
    p.w->resize(900, 420);
    p.w->ShowLogDisplay();
    Settle(p);
    auto* bar = p.Bar();
    EXPECT_EQ(bar->value(), 1000 * (p.Top() - 1) / 399) << "End after the switch";
    EXPECT_GT(p.Top(), 390);
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        int32_t top;
        const char* what;
    };
    const Case cases[] = {
        {Qt::Key_Home, Qt::NoModifier, 1, "Home"},
        {Qt::Key_PageDown, Qt::NoModifier, 6, "page down"},
        {Qt::Key_Down, Qt::NoModifier, 7, "line down"},
        {Qt::Key_PageDown, Qt::ShiftModifier, 57, "Shift: 50"},
        {Qt::Key_PageUp, Qt::NoModifier, 52, "page up"},
        {Qt::Key_Up, Qt::NoModifier, 51, "line up"},
        {Qt::Key_PageUp, Qt::ShiftModifier, 1, "Shift back"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        p.Key(c.key, c.mods);
        EXPECT_EQ(p.Top(), c.top);
        EXPECT_EQ(bar->value(), 1000 * (p.Top() - 1) / 399);
    }
    // The thumb dragged to the middle, then to the very end.
    bar->setSliderPosition(500);
    Settle(p, 30);
    EXPECT_EQ(p.Top(), 201);
    p.Key(Qt::Key_End);
    EXPECT_GT(p.Top(), 390);
    const QString end = p.Shown();
    EXPECT_TRUE(end.contains(QString::fromStdString(p.core.st.av.Text(1191))));
    // The tall telegram in the middle takes several pages of line steps.
    bar->setSliderPosition(int(1000 * 199 / 399));
    Settle(p, 30);
    ASSERT_EQ(p.Top(), 200);
    int steps = 0;
    while (p.Top() == 200 && steps < 20) {
        p.Key(Qt::Key_Down);
        ++steps;
    }
    EXPECT_GT(steps, 2) << "paged inside the telegram";
    EXPECT_EQ(p.Top(), 201);
    // Ctrl+End is End, and the wheel moves one line.
    QWheelEvent wheel(QPointF(50, 50), p.w->view()->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(p.w->view(), &wheel);
    EXPECT_EQ(p.Top(), 200);
}

TEST(MainView, FormatAndColumnActionsCheckAndRepaintTheLogDisplay) {
    LogProgram p(30);
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    p.w->ShowLogDisplay();
    Settle(p);
    struct Case {
        const char* action;
        int format;
        const char* seen;
    };
    const Case cases[] = {
        {"aFByte", mv::ofmt::kBytes, "1-16:"},
        {"aFKomp", mv::ofmt::kCompact, "INF="},
        {"aFLogN", mv::ofmt::kNewLogical, "  I148"},
        {"aFCsv", mv::ofmt::kExport, ";"},
        {"aFLog", mv::ofmt::kLogical, "FC=8="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        p.Action(c.action)->trigger();
        Settle(p);
        EXPECT_EQ(st.set.ausgFormat, c.format);
        EXPECT_TRUE(p.Action(c.action)->isChecked());
        EXPECT_TRUE(p.Shown().contains(QString::fromLatin1(c.seen))) << p.Shown().toStdString();
        EXPECT_TRUE(p.Shown().startsWith(QString::fromStdString(st.av.Text(421)))) << "the mode line leads";
    }
    // The link column off: the link lines leave the page.
    ASSERT_TRUE(p.Shown().contains("FC=8="));
    p.Action("aLink")->trigger();
    Settle(p);
    EXPECT_EQ(st.set.link, 0);
    EXPECT_FALSE(p.Action("aLink")->isChecked());
    EXPECT_FALSE(p.Shown().contains("FC=8=")) << p.Shown().toStdString();
}

// Ports opened and closed with their counters: lines wider than a narrow
// window. The log display wraps them within its width in both languages, and
// the printout within the page (MORVATEN_SHOTS=<folder> keeps the pictures and
// the PDF).
TEST(MainView, PortLinesWrapWithinTheLogDisplayAndThePage) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    // Keys and paints need no window manager (under Xvfb for the pictures there is none).
    Activate(p.w.get());
    EXPECT_TRUE(p.RunUntil(3000, [&st] { return st.av.Tick > st.av.OpenUhr + 1; }));
    // Everything shown, not only what the demo's output filter lets through.
    st.ap.ofil.active = 0;
    for (int i = 1; i <= 6; ++i) {
        mv::T_Telegramm t = Measurands(1, i);
        p.core.log.AppendTelegram(t);
    }
    for (int i = 0; i < 4; ++i) {
        mv::T_Telegramm t{};
        t.ta = mv::ta::kEvent;
        t.stat = i % 2 ? mv::ev::kClosed : mv::ev::kOpened;
        t.ek = uint8_t(i < 2 ? 1 : 3);
        t.la = uint16_t(i < 2 ? 1 : 2);
        const int32_t v[] = {1234 + i, 7, 56789, 12, i < 2 ? 1 : 2, 19200};
        std::memcpy(t.b, v, sizeof v);
        t.lg = 24;
        p.core.log.AppendTelegram(t);
    }
    p.w->resize(720, 560);
    p.w->ShowLogDisplay();
    Settle(p);
    const char* dir = std::getenv("MORVATEN_SHOTS");
    const std::string out = dir ? std::string(dir) + "/" : p.home.dir() + "/";
    for (const char* item : {"miUsa", "miGer"}) {
        SCOPED_TRACE(item);
        const int lang = std::string(item) == "miGer" ? 0 : 1;
        p.Action(item)->trigger();
        ASSERT_TRUE(p.RunUntil(3000, [&] { return st.set.language == lang && int(st.av.lang) == lang; }));
        p.w->ShowLogDisplay();
        Settle(p);
        const QString closed = QString::fromStdString(st.av.Fmt(481, {1, st.av.Text(887), ""}).substr(0, 8));
        ASSERT_TRUE(p.Shown().contains(closed)) << p.Shown().toStdString();
        // Every line ends inside the picture: drawn 10 pixels in, as wide as its text.
        mv::gui::ViewArea* v = p.w->view();
        const QFontMetrics m(v->font());
        int wrapped = 0;
        const QStringList lines = p.Shown().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // After the mode line and the date heading (bold), the telegrams' lines.
        for (const QString& line : lines.mid(2)) {
            EXPECT_LE(10 + m.horizontalAdvance(line), v->width()) << line.toStdString();
            if (line.startsWith(QStringLiteral("            ")) && line.contains(QLatin1Char(':'))) ++wrapped;
        }
        EXPECT_GE(wrapped, 4) << "the counters went on in lines of their own\n" << p.Shown().toStdString();
        // The counters of the last port closed stand whole on the page.
        EXPECT_TRUE(p.Shown().contains(QString::fromStdString(st.av.Fmt(521, {st.av.Text(1179), 56789.0, 12.0})).trimmed()))
            << p.Shown().toStdString();
        if (dir) p.w->grab().save(QString::fromStdString(out + "log-port-lines-" + (lang ? "en" : "de") + ".png"));
    }
    // The same log printed into a PDF (German, the language in use).
    mv::gui::PrintDialog d(st, p.core.log, &p.core.info, p.w->view()->font(), p.w.get());
    d.show();
    Child<QRadioButton>(&d, "rbAusg1")->click();
    auto* printers = Child<QComboBox>(&d, "pcbDruk");
    printers->setCurrentIndex(d.PdfIndex());
    auto* ed = Child<mv::gui::EntryField>(&d, "edFile");
    ed->clear();
    QTest::keyClicks(ed, QString::fromStdString(out + "port-lines"));
    QTest::mouseClick(Child<QPushButton>(&d, "btnOK"), Qt::LeftButton);
    EXPECT_EQ(d.result(), mv::OutputResult::Done);
    std::ifstream pdf(out + "port-lines.pdf", std::ios::binary);
    EXPECT_TRUE(pdf.good());
}

TEST(MainView, ViewActionsOnlyWhileTheMainWindowIsActive) {
    Program p({});
    ASSERT_TRUE(p.w);
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.w.get()));
    EXPECT_TRUE(p.Action("aZeit")->isEnabled());
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    Settle(p, 50);
    for (const char* n : {"aZeit", "aLink", "aFLog", "aFCsv", "aAusgLog"}) EXPECT_FALSE(p.Action(n)->isEnabled()) << n;
    EXPECT_TRUE(p.Action("aAusgOnl")->isEnabled());
    other.close();
    p.w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(p.w.get()));
    Settle(p, 50);
    EXPECT_TRUE(p.Action("aFLog")->isEnabled());
}

TEST(MainView, DeleteLogAsksFirst) {
    LogProgram p(25);
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const int32_t newest = p.core.log.ctl().newestNr;
    ASSERT_GT(p.core.log.counters[0], 0u);
    QAction* del = p.Action("miLogDel");
    EXPECT_EQ(del->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));
    del->trigger();   // answered no
    ASSERT_EQ(p.questions.size(), 1u);
    EXPECT_EQ(p.questions.back(), st.av.Fmt(1205, {std::filesystem::path(st.av.dtlog).filename().string()}));
    EXPECT_EQ(+p.core.log.ctl().newestNr, newest);
    p.answers.push_back(mv::Answer::Yes);
    QTest::keyClick(p.w.get(), Qt::Key_D, Qt::ControlModifier);
    Settle(p);
    EXPECT_NE(+p.core.log.ctl().newestNr, newest);
    EXPECT_EQ(p.core.log.counters[0], 0u);
    p.w->ShowLogDisplay();
    Settle(p);
    EXPECT_TRUE(p.Shown().contains(QString::fromStdString(st.av.Text(1191))));
    EXPECT_FALSE(p.Shown().contains("LA=3 ")) << p.Shown().toStdString();
}

// Opening a log with the object image window open: the log's page is on the
// screen before the image is rebuilt from the whole log (from a large ring
// that takes seconds); the image follows.
TEST(MainView, AnOpenedLogShowsItsPageBeforeTheObjectImageIsRebuilt) {
    LogProgram p(40);
    ASSERT_TRUE(p.w);
    const std::string copy = p.home.dir() + "copy.lg3";
    p.w->files().SaveLogAs(copy);
    p.Action("aStObj")->trigger();   // the object image window, as the user opens it
    Settle(p);
    ASSERT_GT(p.core.obj.sv.anz, 0);
    p.w->files().LoadLog(copy);
    EXPECT_TRUE(p.Shown().contains("LA=40 ")) << "no page yet: " << p.Shown().toStdString();
    EXPECT_EQ(p.core.obj.sv.anz, 0) << "the image was rebuilt before the page was shown";
    EXPECT_TRUE(p.RunUntil(3000, [&] { return p.core.obj.sv.anz > 0; })) << "the image did not follow";
}

TEST(MainView, SaveLogAsThenOpenItAndTheRecentEntryOfADeletedFile) {
    LogProgram p(40);
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const std::string own = st.av.dtlog;
    const std::string copy = p.home.dir() + "copy.lg3";
    p.w->files().SaveLogAs(copy);
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(st.av.dtlog, own) << "logging goes on in the current log";
    ASSERT_EQ(p.w->files().Recent().value(0).toStdString(), copy);
    EXPECT_EQ(st.set.ausgOnl, 0) << "the log display at its end";

    // A few more telegrams in the current log, then the copy is opened: 40 again.
    for (int i = 0; i < 5; ++i) {
        mv::T_Telegramm t = Measurands(1, 100 + i);
        p.core.log.AppendTelegram(t);
    }
    p.w->files().AddRecent(copy);
    p.w->files().LoadLog(copy);
    Settle(p);
    EXPECT_EQ(st.av.dtlog, copy);
    EXPECT_EQ(p.core.log.telegramCount, 40);
    EXPECT_TRUE(p.Shown().contains("LA=40 ")) << p.Shown().toStdString();
    EXPECT_TRUE(p.Shown().contains(QString::fromStdString(st.av.Text(1194) + "copy.lg3")) ||
                p.w->PanelText(4).toStdString() == st.av.Text(1194) + "copy.lg3");

    // The recent entry of the other log, then of a file that is gone.
    p.w->files().AddRecent(own);
    const std::string gone = p.home.dir() + "gone.lg3";
    std::ofstream(gone) << "x";
    p.w->files().AddRecent(gone);
    std::filesystem::remove(gone);
    QAction* first = p.Action("mru0");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->data().toString().toStdString(), gone);
    p.messages.clear();
    first->trigger();
    Settle(p, 50);
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0], st.av.Fmt(883, {gone}));
    EXPECT_FALSE(p.w->files().Recent().contains(QString::fromStdString(gone)));
    // The list survives in T_AllgVar without files that are gone.
    p.w->files().StoreRecent();
    EXPECT_EQ(st.av.anzmru, 2);
    EXPECT_EQ(st.av.mru[1], own) << "newest last";
    p.Action("mru0")->trigger();
    Settle(p);
    EXPECT_EQ(st.av.dtlog, own);
}

// True when the object image holds a measurand of information number inf.
bool ImageHas(const mv::ObjImage& oi, int inf) {
    for (int i = 0; i < oi.sv.anz; ++i)
        if (((oi.sv.ot[size_t(i)].oax >> 8) & 0xFF) == uint32_t(inf)) return true;
    return false;
}

TEST(MainView, SaveAsAndOpenThroughTheirFileDialogsAndTheImageFollowsTheLoadedLog) {
    LogProgram p(40);
    ASSERT_TRUE(p.w);
    ModalGuard guard;
    mv::AppState& st = p.core.st;
    const std::string own = st.av.dtlog;
    const std::string copy = p.home.dir() + "saved.lg3";
    QString title;
    ChooseFile(copy, &title);
    p.Action("miLogSav")->trigger();
    EXPECT_EQ(title.toStdString(), st.av.Text(1196));
    ASSERT_TRUE(std::filesystem::exists(copy));
    EXPECT_EQ(st.av.dtlog, own) << "logging goes on in the current log";
    EXPECT_EQ(p.w->files().Recent().value(0).toStdString(), copy);

    // The object image open; the current log gets an object the copy lacks.
    p.Action("aStObj")->trigger();
    ASSERT_NE(mv::gui::ObjectImageWindow(*p.w), nullptr);
    for (int i = 0; i < 3; ++i) {
        mv::T_Telegramm t = Measurands(1, 200 + i, 149);
        p.core.log.AppendTelegram(t);
    }
    ASSERT_TRUE(ImageHas(p.core.obj, 149));

    // A cancelled open changes nothing.
    OnModal([](QWidget* m) { QTest::keyClick(m, Qt::Key_Escape); });
    p.Action("miLogOp")->trigger();
    EXPECT_EQ(st.av.dtlog, own);

    ChooseFile(copy, &title);
    p.Action("miLogOp")->trigger();
    Settle(p);
    EXPECT_EQ(title.toStdString(), st.av.Text(1195));
    EXPECT_EQ(st.av.dtlog, copy);
    EXPECT_EQ(p.core.log.telegramCount, 40);
    EXPECT_TRUE(p.Shown().contains("LA=40 ")) << p.Shown().toStdString();
    // The image is the loaded log's: the other object gone, the copy's there.
    EXPECT_FALSE(ImageHas(p.core.obj, 149));
    EXPECT_TRUE(ImageHas(p.core.obj, 148));
    mv::gui::TfmObj* image = mv::gui::ObjectImageWindow(*p.w);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->grid()->model()->rowCount(), p.core.obj.sv.anz);
}

bool HasColour(const QImage& img, QColor c) {
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 4)
            if (img.pixelColor(x, y) == c) return true;
    return false;
}

TEST(MainView, InformationTextsNameTheObjectsInTheViewUntilCleared) {
    LogProgram p(10);
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const std::string file = p.home.dir() + "relay.txt";
    std::ofstream(file) << "9;128;148;3-14;Voltage L1\n128=Measuring;\n";
    p.w->ShowLogDisplay();
    Settle(p);
    ASSERT_FALSE(p.Shown().contains("Voltage L1"));
    ModalGuard guard;
    QString title;
    ChooseFile(file, &title);
    p.Action("miInfTxtLoad")->trigger();
    Settle(p);
    EXPECT_EQ(title.toStdString(), st.av.Text(1065));
    EXPECT_EQ(st.av.dtInf, file);
    EXPECT_EQ(p.w->files().Recent().value(0).toStdString(), file);
    EXPECT_EQ(p.core.info.txt.anz, 1);
    EXPECT_EQ(p.w->PanelText(5).toStdString(), st.av.Text(1192) + "relay.txt");
    EXPECT_TRUE(p.Shown().contains("Voltage L1")) << p.Shown().toStdString();
    // The colour of the text reaches the picture and the painted window: red
    // text on light yellow somewhere.
    const QColor lightYellow(0xFF, 0xFF, 0xB7);
    EXPECT_TRUE(HasColour(p.w->view()->Picture(), lightYellow));
    EXPECT_TRUE(HasColour(p.w->view()->grab().toImage(), lightYellow));
    // Shown as a table.
    QStringList rows;
    OnModal([&rows](QWidget* m) {
        if (auto* lb = m->findChild<QListWidget*>("lbTyp"))
            for (int i = 0; i < lb->count(); ++i) rows << lb->item(i)->text();
        m->close();
    });
    p.Action("miInfDel")->trigger();
    EXPECT_EQ(rows.filter("Voltage L1").size(), 1) << rows.join('|').toStdString();
    // Cleared: names gone from the view and the status bar.
    p.Action("miInfTxtClr")->trigger();
    Settle(p);
    EXPECT_TRUE(st.av.dtInf.empty());
    EXPECT_EQ(p.core.info.txt.anz, 0);
    EXPECT_FALSE(p.Shown().contains("Voltage L1"));
    EXPECT_FALSE(HasColour(p.w->view()->grab().toImage(), lightYellow));
    EXPECT_EQ(p.w->PanelText(5).toStdString(), st.av.Text(1192));
}

TEST(MainView, InformationTextsNamedAtStartAreLoadedAtTheDeferredStart) {
    Home h;
    const std::string file = h.dir() + "start.txt";
    std::ofstream(file) << "9;128;148;0;Current L2\n";
    Program p({file});
    ASSERT_TRUE(p.w);
    EXPECT_TRUE(p.RunUntil(3000, [&] { return p.core.info.txt.anz == 1; }));
    EXPECT_EQ(p.core.st.av.dtInf, file);
}

TEST(MainView, PopupMenuMirrorsTheViewMenu) {
    Program p({});
    ASSERT_TRUE(p.w);
    QStringList seen;
    bool timeChecked = false;
    QTimer::singleShot(100, [&] {
        if (QMenu* m = p.w->findChild<QMenu*>("pmMain")) {
            {
                for (QAction* a : m->actions())
                    if (!a->isSeparator()) seen << a->objectName();
                for (QAction* a : m->actions())
                    if (a->objectName() == "aZeit") timeChecked = a->isChecked();
            }
            m->close();
        }
    });
    QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(20, 20), p.w->view()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(p.w->view(), &e);
    QMenu* view = p.w->findChild<QMenu*>("miView");
    QStringList want;
    for (QAction* a : view->actions())
        if (!a->isSeparator()) want << a->objectName();
    EXPECT_EQ(seen, want);
    EXPECT_EQ(timeChecked, p.core.st.set.zeit != 0);
}

}  // namespace
}  // namespace mvtest
