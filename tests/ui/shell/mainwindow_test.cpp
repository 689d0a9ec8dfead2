// The window program on its shipped defaults, as a newcomer starts it with the
// keyword for online: a primary polling a simulated relay over the built-in
// virtual null-modem pair, shown in the online display; then the language
// switch and going offline.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QMenu>
#include <QTableWidget>
#include <QTextBrowser>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "foundation/codes.h"
#include "interpret/formatter.h"
#include "link/channelparams.h"
#include "log/logstore.h"
#include "ui/shell/appcore.h"
#include "ui/kit/dialog.h"
#include "ui/shell/filecommands.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/portadvice.h"
#include "ui/views/objectimage.h"
#include "ui/uitest.h"

// Under LeakSanitizer: fontconfig keeps caches of its own for the life of
// the process; they are not leaks of this program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace mvtest {
namespace {

TEST(MainWindow, RunsTheDefaultOnlineAndShowsBothEndsOfThePair) {
    Program p({"online"});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    // The shipped parameter file was copied into the new data directory and loaded.
    EXPECT_EQ(st.av.dtSeTeLi, st.av.DataDir + "Morvaten.pa3");
    EXPECT_TRUE(std::filesystem::exists(st.av.dtSeTeLi));
    EXPECT_EQ(st.com[0].bp.cnr, 63);
    EXPECT_EQ(st.com[1].bp.cnr, 64);

    // The demo's first look: channel 1's telegrams that carry user data.
    EXPECT_EQ(st.ap.ofil.active, 1);
    QString firstLook;
    ASSERT_TRUE(p.RunUntil(15000, [&] {
        const QString v = p.Shown();
        if (!firstLook.endsWith(v)) firstLook += v;
        return firstLook.contains("TYP=5=");   // the relay's identification
    })) << firstLook.toStdString();
    // A telegram's source starts its line (the port lines name all four in their counts).
    for (int ek : {mv::ek::kE2, mv::ek::kS2})
        EXPECT_FALSE(firstLook.contains(QLatin1Char('\n') + QString::fromStdString(mv::fmtp::SourceName(st.av, ek)) + ":"))
            << ek << firstLook.toStdString();
    EXPECT_TRUE(firstLook.contains(QLatin1Char('\n') + QString::fromStdString(mv::fmtp::SourceName(st.av, mv::ek::kS1)) + ":"));
    EXPECT_FALSE(firstLook.contains("FC=11=")) << "no polls";
    // Switched off, the filter lets both ends of the pair and the link layer show.
    p.Action("aAFiltAE")->trigger();
    EXPECT_EQ(st.ap.ofil.active, 0);

    // What the view must show, in the words of the English texts.
    std::vector<QString> wanted;
    for (int ek = 1; ek <= 4; ++ek) wanted.push_back(QString::fromStdString(mv::fmtp::SourceName(st.av, ek)) + ":");
    wanted.push_back("FC=11=");   // class 2 polls
    // The page holds the newest telegrams only: what was on it at any moment.
    QString onScreen;
    auto all = [&] {
        const QString v = p.Shown();
        if (!onScreen.endsWith(v)) onScreen += v;
        for (const QString& s : wanted)
            if (!onScreen.contains(s)) return false;
        return true;
    };
    const bool seen = p.RunUntil(15000, all);
    for (const QString& s : wanted) EXPECT_TRUE(onScreen.contains(s)) << s.toStdString();
    ASSERT_TRUE(seen) << onScreen.toStdString();
    EXPECT_TRUE(p.messages.empty()) << p.messages.front();

    EXPECT_EQ(st.set.online, 1);
    for (int ch = 0; ch < 2; ++ch) EXPECT_TRUE(st.com[ch].se.open) << ch;
    for (int src = 0; src < 4; ++src) EXPECT_GT(p.core.log.counters[size_t(2 * src)], 0u) << src;
    // Line by line, the online display follows the ring with colours per source:
    // the primary's frames and the secondary's answers have different pairs.
    EXPECT_NE(st.set.tf.Pair(mv::kPairS1).wd(), st.set.tf.Pair(mv::kPairS2).wd());

    // Status bar and statistics table.
    auto* online = p.w->findChild<QLabel*>("Online");
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->text().toStdString(), st.av.Text(674));
    EXPECT_EQ(online->palette().color(QPalette::Window), QColor(0, 255, 0));
    auto* stats = p.w->findChild<QTableWidget*>("tbSt");
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->item(1, 7)->text(), "63");
    EXPECT_EQ(stats->item(2, 7)->text(), "64");
    EXPECT_EQ(stats->item(1, 9)->text().toStdString(), st.av.Text(886 + mv::fn::kPrimary));
    EXPECT_TRUE(p.RunUntil(3000, [&] { return stats->item(1, 6)->text().toStdString() == st.av.Text(1185); }))
        << "primary link of channel 1: " << stats->item(1, 6)->text().toStdString();

    // Offline by the online tool button: both ports close, the panel follows.
    QAction* goOnl = p.Action("aGoOnl");
    ASSERT_NE(goOnl, nullptr);
    goOnl->trigger();
    EXPECT_EQ(st.set.online, 0);
    for (int ch = 0; ch < 2; ++ch) EXPECT_FALSE(st.com[ch].se.open) << ch;
    EXPECT_EQ(online->text().toStdString(), st.av.Text(673));
    // The line falls silent: no telegram is counted any more.
    const auto counted = p.core.log.counters;
    p.RunUntil(1200, [] { return false; });
    EXPECT_EQ(p.core.log.counters, counted);
}

TEST(MainWindow, LanguageSwitchRecaptionsTheMenus) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    ASSERT_EQ(st.set.language, 1) << "an English environment starts in English";
    const QString english = p.MenuText("miFile");
    EXPECT_EQ(english.toStdString(), st.av.Text(504));
    EXPECT_EQ(st.set.online, 0) << "without the keyword a new data directory starts offline";

    p.Action("miGer")->trigger();
    EXPECT_TRUE(p.RunUntil(2000, [&] { return p.MenuText("miFile") != english; }));
    EXPECT_EQ(st.set.language, 0);
    EXPECT_EQ(p.MenuText("miFile").toStdString(), st.av.Text(504));
    EXPECT_TRUE(p.Action("miGer")->isChecked());
    EXPECT_EQ(p.Action("miExit")->text().toStdString(), st.av.Text(1062));
    auto* online = p.w->findChild<QLabel*>("Online");
    EXPECT_EQ(online->text().toStdString(), st.av.Text(673));

    p.Action("miUsa")->trigger();
    EXPECT_TRUE(p.RunUntil(2000, [&] { return p.MenuText("miFile") == english; }));
    EXPECT_EQ(st.set.language, 1);
}

TEST(MainWindow, LanguageSwitchRecaptionsEveryOpenWindowAndKeepsTheRecentFiles) {
    Program p({});
    ASSERT_TRUE(p.w);
    const mv::T_AllgVar& av = p.core.st.av;
    ASSERT_EQ(p.core.st.set.language, 1);
    // Two recent files; one of them is deleted before the switch.
    const std::string kept = p.home.dir() + "kept.txt", gone = p.home.dir() + "gone.txt";
    std::ofstream(kept) << "x";
    std::ofstream(gone) << "x";
    p.w->files().AddRecent(gone);
    p.w->files().AddRecent(kept);
    std::filesystem::remove(gone);
    // Windows of other modules open beside the main window.
    p.Action("aStObj")->trigger();
    p.Action("miHelp2")->trigger();
    p.Action("miLinkT1")->trigger();
    QWidget* image = mv::gui::ObjectImageWindow(*p.w);
    auto* help = p.w->findChild<QWidget*>("fmHelp");
    auto* linkTest = p.w->findChild<QWidget*>("TfmLinkT");
    ASSERT_NE(image, nullptr);
    ASSERT_NE(help, nullptr);
    ASSERT_NE(linkTest, nullptr);
    auto* stats = p.w->findChild<QTableWidget*>("tbSt");

    struct Case {
        const char* what;
        std::function<QString()> shown;
        std::function<QString()> wanted;   // from the texts loaded now
    };
    using mv::gui::Txt;
    auto text = [&](int n) { return QString::fromStdString(av.Text(n)); };
    const Case cases[] = {
        {"file menu", [&] { return p.MenuText("miFile"); }, [&] { return text(504); }},
        {"exit item", [&] { return p.Action("miExit")->text(); }, [&] { return text(1062); }},
        {"statistics heading", [&] { return stats->item(0, 1)->text(); }, [&] { return text(1283).section(',', 1); }},
        {"image: copy", [&] { return Child<QPushButton>(image, "btnCopy")->text(); }, [&] { return Txt(av, 1487); }},
        {"help: caption", [&] { return help->windowTitle(); }, [&] { return text(1350); }},
        {"help: page", [&] { return Child<QTextBrowser>(help, "tbHelp")->source().toLocalFile(); },
         [&] { return QString::fromStdString(av.helpFile); }},
        {"link test: caption", [&] { return linkTest->windowTitle(); }, [&] { return Txt(av, 1295) + " 1"; }},
        {"link test: fault", [&] { return Child<QListWidget>(linkTest, "chlbLt")->item(0)->text(); },
         [&] { return Txt(av, 1297); }},
        {"link test: close", [&] { return Child<QPushButton>(linkTest, "btnExit")->text(); },
         [&] { return Txt(av, 1310); }},
    };
    std::vector<QString> english;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        english.push_back(c.shown());
        EXPECT_EQ(english.back(), c.wanted());
    }

    const QString file = p.MenuText("miFile");
    p.Action("miGer")->trigger();
    ASSERT_TRUE(p.RunUntil(2000, [&] { return p.MenuText("miFile") != file; }));
    ASSERT_EQ(p.core.st.set.language, 0);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.shown(), c.wanted());
        EXPECT_NE(c.shown(), english[i]) << "the same in both languages proves nothing";
    }
    // The recent files are still there, without the deleted one.
    EXPECT_EQ(p.w->files().Recent(), QStringList{QString::fromStdString(kept)});
    ASSERT_NE(p.Action("mru0"), nullptr);
    EXPECT_EQ(p.Action("mru0")->data().toString().toStdString(), kept);
    EXPECT_EQ(p.Action("mru1"), nullptr);
}

TEST(MainWindow, OutputFormatAndColumnsRepaintTheOnlineDisplay) {
    Program p({"online"});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    p.Action("aAFiltAE")->trigger();   // the demo's first look off: the link layer shows
    ASSERT_TRUE(p.RunUntil(15000, [&] { return p.Shown().contains("FC=11="); }));
    // Export format: one line per telegram, time and link columns forced on.
    st.set.zeit = 0;
    p.Action("aFCsv")->trigger();
    EXPECT_EQ(st.set.ausgFormat, mv::ofmt::kExport);
    EXPECT_EQ(st.set.zeit, 1);
    EXPECT_TRUE(p.Action("aFCsv")->isChecked());
    // The repaint takes the whole ring again in the new format.
    EXPECT_TRUE(p.RunUntil(2000, [&] { return !p.Shown().contains("FC=11="); })) << p.Shown().toStdString();
    // In the export format the time column cannot be switched off.
    p.Action("aZeit")->trigger();
    EXPECT_EQ(st.set.zeit, 1);
    p.Action("aFLog")->trigger();
    EXPECT_EQ(st.set.ausgFormat, mv::ofmt::kLogical);
    EXPECT_TRUE(p.RunUntil(3000, [&] { return p.Shown().contains("FC=11="); }));
}

TEST(MainWindow, BytesOfADeviceArriveThroughTheWindowLoop) {
    // A monitor channel on the slave side of a pseudo-terminal; the test is
    // the line, writing a request of link status on the master side.
    int master = -1, slave = -1;
    char name[256] = {0};
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const int nr = p.w->ports().table().AddDevices({name}) > 0 ? [&] {
        for (const mv::PortEntry& e : p.w->ports().table().Entries())
            if (e.path == name) return e.nr;
        return 0;
    }() : 0;
    ASSERT_GT(nr, 0);
    st.com[0].bp.cnr = nr;
    st.com[0].bp.fkt = mv::fn::kMonitor;
    st.com[1].bp.cnr = 0;
    p.Action("aAFiltAE")->trigger();   // the demo's first look off: a fixed frame shows
    p.w->ToggleOnline();
    ASSERT_TRUE(st.com[0].se.open) << (p.messages.empty() ? "" : p.messages.front());
    const std::vector<uint8_t> frame = Hex("10 49 01 4A 16");
    ASSERT_EQ(::write(master, frame.data(), frame.size()), ssize_t(frame.size()));
    const QString e1 = QString::fromStdString(mv::fmtp::SourceName(st.av, mv::ek::kE1)) + ":";
    EXPECT_TRUE(p.RunUntil(3000, [&] { return p.Shown().contains(e1) && p.Shown().contains("FC=9="); }))
        << p.Shown().toStdString();
    EXPECT_EQ(p.core.log.counters[0], 1u);
    p.w->ToggleOnline();
    EXPECT_FALSE(st.com[0].se.open);
    ::close(master);
    ::close(slave);
}

TEST(MainWindow, HelpContentsItemOpensTheHelpInTheProgramLanguage) {
    Program p({});
    ASSERT_TRUE(p.w);
    struct Case { const char* item; int language; const char* folder; };
    const Case cases[] = {{"miUsa", 1, "/help/en/index.html"}, {"miGer", 0, "/help/de/index.html"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        p.Action(c.item)->trigger();
        // The texts are reloaded through a posted message.
        ASSERT_TRUE(p.RunUntil(2000, [&] {
            return p.core.st.set.language == c.language &&
                   p.core.st.av.helpFile.find(c.folder) != std::string::npos;
        }));
        QAction* contents = p.Action("miHelp2");
        ASSERT_TRUE(contents->isEnabled());
        contents->trigger();
        auto* page = p.w->findChild<QTextBrowser*>("tbHelp");
        ASSERT_NE(page, nullptr);
        const std::string src = page->source().toLocalFile().toStdString();
        EXPECT_NE(src.find(c.folder), std::string::npos) << src;
    }
    EXPECT_EQ(p.w->findChildren<QTextBrowser*>("tbHelp").size(), 1);
}

TEST(MainWindow, StatusBarSaysWhatKeepsADeviceFromOpening) {
    Program p({});
    ASSERT_TRUE(p.w);
    auto* advice = p.w->findChild<QLabel*>("portAdvice");
    ASSERT_NE(advice, nullptr);
    mv::gui::RefreshPortAdvice(*p.w, p.core.st);
    EXPECT_TRUE(advice->isHidden()) << "the virtual pair needs no advice";

    // Channel 1 on an adapter that is not plugged in.
    const std::string device = "/dev/ttyUSB-morvaten-test-missing";
    p.w->ports().table().AddDevices({device});
    int nr = 0;
    for (const auto& e : p.w->ports().table().Entries())
        if (e.path == device) nr = e.nr;
    ASSERT_GT(nr, 0);
    p.core.st.com[0].bp.cnr = nr;
    mv::gui::RefreshPortAdvice(*p.w, p.core.st);
    EXPECT_FALSE(advice->isHidden());
    const std::string want = p.core.st.av.Fmt(1116, {device});
    EXPECT_EQ(advice->text().toStdString(), want);
    EXPECT_EQ(advice->toolTip().toStdString(), want);
    p.core.st.com[0].bp.cnr = 0;
}

TEST(MainWindow, StatusBarOffersToSpeedUpASlowAdapter) {
    Program p({});
    ASSERT_TRUE(p.w);
    // A fake system with an FTDI adapter at the default 16 ms.
    const std::string root = MakeTempDir("fakesys") + "/";
    std::filesystem::create_directories(root + "dev");
    std::filesystem::create_directories(root + "sys/bus/usb-serial/devices/ttyUSB0");
    std::ofstream(root + "dev/ttyUSB0").put('x');
    ::chmod((root + "dev/ttyUSB0").c_str(), 0666);
    const std::string timer = root + "sys/bus/usb-serial/devices/ttyUSB0/latency_timer";
    std::ofstream(timer) << "16\n";
    auto* advice = p.w->findChild<QLabel*>("portAdvice");
    auto* fix = p.w->findChild<QToolButton*>("portAdviceFix");
    ASSERT_NE(advice, nullptr);
    ASSERT_NE(fix, nullptr);
    advice->setProperty("diagRoot", QString::fromStdString(root));
    p.w->ports().table().AddDevices({"/dev/ttyUSB0"});
    for (const auto& e : p.w->ports().table().Entries())
        if (e.path == "/dev/ttyUSB0") p.core.st.com[1].bp.cnr = e.nr;
    ASSERT_GT(p.core.st.com[1].bp.cnr, 0);

    mv::gui::RefreshPortAdvice(*p.w, p.core.st);
    EXPECT_NE(advice->text().toStdString().find("16 ms"), std::string::npos) << advice->text().toStdString();
    ASSERT_FALSE(fix->isHidden());
    EXPECT_EQ(fix->text().toStdString(), p.core.st.av.Text(1366));
    fix->click();
    std::ifstream in(timer);
    int ms = 0;
    in >> ms;
    EXPECT_EQ(ms, 1);
    ASSERT_FALSE(p.messages.empty());
    EXPECT_EQ(p.messages.back(), p.core.st.av.Fmt(1126, {"/dev/ttyUSB0"}));
    EXPECT_TRUE(advice->isHidden());
    EXPECT_TRUE(fix->isHidden());
    p.core.st.com[1].bp.cnr = 0;
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace mvtest

namespace mvtest {
namespace {

// A message at start (an information-text file with a bad line) is left open
// for two seconds: the program tick and both ends of the virtual pair go on
// meanwhile, and the status shows the line running.
TEST(MainWindow, AStartUpMessageLeftOpenStopsNoLine) {
    Program p({"online"});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const std::string bad = st.av.DataDir + "bad-infotexts.txt";
    std::ofstream(bad) << "no;information;text;\n";
    st.av.dtInf = bad;
    p.core.host.setRecorder({});   // the real box, as a user meets it
    auto box = [] {
        QWidget* m = QApplication::activeModalWidget();
        return m && m->objectName() == QStringLiteral("msgBox") && m->isVisible() ? m : nullptr;
    };
    ASSERT_TRUE(p.RunUntil(5000, [&] { return box() != nullptr; })) << "no message at start";
    auto telegrams = [&] {
        uint64_t n = 0;
        for (int s = 0; s < 4; ++s) n += p.core.log.counters[size_t(2 * s)];
        return n;
    };
    const uint64_t before = telegrams();
    const uint32_t ticks = st.av.Tick;
    p.RunUntil(2000, [] { return false; });
    ASSERT_NE(box(), nullptr) << "the message is still open";
    EXPECT_GE(st.av.Tick - ticks, 25u) << "the tick ran";
    EXPECT_GE(telegrams() - before, 10u) << "both ends of the pair went on talking";
    EXPECT_TRUE(st.com[0].se.open && st.com[1].se.open);
    box()->close();
    p.RunUntil(200, [] { return false; });
    EXPECT_EQ(box(), nullptr);
}

// "Online" is green only while a channel actually runs; a channel whose port
// failed says so in the statistics table instead of showing its link.
TEST(MainWindow, OnlineShowsWhatRunsAndAFailedPortSaysSo) {
    Program p({"online"});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    ASSERT_TRUE(p.RunUntil(3000, [&] { return st.com[0].se.open && st.com[1].se.open; }));
    auto* panel = p.w->findChild<QLabel*>(QStringLiteral("Online"));
    ASSERT_NE(panel, nullptr);
    auto green = [&] { return panel->palette().color(QPalette::Window) == QColor(0, 255, 0); };
    EXPECT_TRUE(green());
    // Channel 2 on a device that is not there: going online again keeps its
    // number, channel 1 runs, and the table shows the failure.
    p.Action("aGoOnl")->trigger();   // offline
    ASSERT_FALSE(p.w->tick().Online());
    EXPECT_FALSE(green());
    p.w->ports().table().AddDevices({"/dev/ttyUSB-morvaten-test-gone"});
    const int gone = p.w->ports().table().NumberOf("/dev/ttyUSB-morvaten-test-gone");
    ASSERT_GT(gone, 0);
    st.com[1].bp.cnr = gone;
    p.Action("aGoOnl")->trigger();   // online
    EXPECT_TRUE(p.w->tick().Online());
    EXPECT_EQ(st.com[1].bp.cnr, gone) << "the number stays for the next try";
    p.RunUntil(300, [] { return false; });
    auto* stats = p.w->findChild<QTableWidget*>(QStringLiteral("tbSt"));
    ASSERT_NE(stats, nullptr);
    EXPECT_EQ(stats->item(2, 5)->text().toStdString(), st.av.Text(1639));
    EXPECT_TRUE(green()) << "channel 1 runs";
    // Nothing runs: not green, whatever the flag says.
    mv::CloseChannel(st, 0);
    p.w->RefreshStatus();
    EXPECT_FALSE(green());
    st.com[1].bp.cnr = 0;
}

}  // namespace
}  // namespace mvtest
