// The channel dialog, opened from its menu item: channel 1 becomes a secondary
// with other link addresses and the engine follows; a link address above 254 is
// refused; the proposed time-out follows bit rate, length and function.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "foundation/channel.h"
#include "foundation/codes.h"
#include "foundation/clock.h"
#include "foundation/safefile.h"
#include "link/portset.h"
#include "link/porttable.h"
#include "ui/kit/dialog.h"
#include "ui/settings/channeldialog.h"
#include "ui/kit/entryfield.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

TEST(TfmCom, ChannelOneBecomesASecondaryWithOtherAddresses) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    ASSERT_EQ(st.com[0].bp.fkt, mv::fn::kPrimary);
    bool refused = false;
    QString caption;
    OnModal([&](QWidget* d) {
        caption = d->windowTitle();
        auto* fktn = Child<QComboBox>(d, "cbFktn");
        auto* la = Child<mv::gui::EntryField>(d, "sfLinkAdr");
        fktn->setCurrentIndex(mv::fn::kSecondary);
        // 255 is no link address: OK is refused and the field marked.
        la->setFocus();
        la->selectAll();
        QTest::keyClicks(la, "3 255");
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        refused = d->isVisible() && la->marked();
        la->selectAll();
        QTest::keyClicks(la, "5, 7;$0A");
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    p.Action("miEmSe1")->trigger();
    EXPECT_TRUE(refused);
    EXPECT_EQ(caption, mv::gui::Txt(st.av, 652));
    const mv::T_BetriebsPar& bp = st.com[0].bp;
    EXPECT_EQ(bp.fkt, mv::fn::kSecondary);
    ASSERT_EQ(bp.la.anz, 3);
    EXPECT_EQ(bp.la.a[0], 5);
    EXPECT_EQ(bp.la.a[1], 7);
    EXPECT_EQ(bp.la.a[2], 10);
    EXPECT_EQ(bp.la.a[3], 255);
    EXPECT_EQ(bp.cnr, 63) << "the port stays";
    // The engine follows: the channel answers as secondary now.
    EXPECT_EQ(st.com[0].se.sim, mv::Role::kSecondary);
    EXPECT_TRUE(st.av.parasav);
}

// Every number field takes the limits of the one range table, so whatever a
// parameter file may carry the dialog takes back with OK: a 20 s poll cycle.
TEST(TfmCom, NumberFieldsTakeTheRangesOfTheTable) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    st.com[0].bp.zztpoll = 20000;
    ASSERT_TRUE(mv::ChannelParamsInRange(st.com[0].bp));
    struct Field { const char* name; mv::Param param; };
    const Field fields[] = {
        {"sfZykCl1", mv::Param::kZykcl1}, {"edZyZtV", mv::Param::kZztpoll}, {"edTeLg", mv::Param::kTlg},
        {"edTimeOut", mv::Param::kQzt},   {"edWiedH", mv::Param::kWh},      {"edZyZtLink", mv::Param::kZztl},
        {"edSVerz", mv::Param::kSverz},   {"edTVor", mv::Param::kTv},       {"edTNach", mv::Param::kTn},
    };
    bool closed = false;
    OnModal([&](QWidget* d) {
        for (const Field& f : fields) {
            SCOPED_TRACE(f.name);
            auto* e = Child<mv::gui::EntryField>(d, f.name);
            const mv::ParamRange& r = mv::RangeOf(f.param);
            EXPECT_EQ(e->lower(), r.lo);
            EXPECT_EQ(e->upper(), r.hi);
        }
        // MORVATEN_SHOTS=<folder>: the dialog's picture, to look at its fields.
        if (const char* dir = std::getenv("MORVATEN_SHOTS")) {
            auto* pages = Child<QTabWidget>(d, "pcCom");
            for (int i = 0; pages && i < pages->count(); ++i) {
                pages->setCurrentIndex(i);
                d->grab().save(QStringLiteral("%1/channeldialog-%2.png").arg(QString::fromLocal8Bit(dir)).arg(i));
            }
        }
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        closed = !d->isVisible();
    });
    p.Action("miEmSe1")->trigger();
    EXPECT_TRUE(closed) << "OK refused a value that the parameter file carried";
    EXPECT_EQ(st.com[0].bp.zztpoll, 20000);
}

TEST(TfmCom, FunctionFixesTheLineAndProposesTheTimeOut) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    st.com[1].bp.pari = 1;   // odd, as a free channel might have had it
    st.com[1].bp.fkt = mv::fn::kFree;
    struct Seen {
        bool parityEnabledFree = false, parityEnabledPrimary = true;
        int parityPrimary = -1;
        QString timeOut9600, timeOutFree;
    } seen;
    OnModal([&](QWidget* d) {
        auto* fktn = Child<QComboBox>(d, "cbFktn");
        auto* pari = Child<QComboBox>(d, "cbPari");
        auto* baud = Child<QComboBox>(d, "cbBaud");
        auto* tlg = Child<mv::gui::EntryField>(d, "edTeLg");
        auto* to = Child<mv::gui::EntryField>(d, "edTimeOut");
        seen.parityEnabledFree = pari->isEnabled();
        fktn->setCurrentIndex(mv::fn::kPrimary);
        seen.parityEnabledPrimary = pari->isEnabled();
        seen.parityPrimary = pari->currentIndex();
        baud->setCurrentIndex(baud->findText("9600"));
        tlg->selectAll();
        QTest::keyClicks(tlg, "94");
        seen.timeOut9600 = to->text();
        fktn->setCurrentIndex(mv::fn::kFree);
        seen.timeOutFree = to->text();
        QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    p.Action("miEmSe2")->trigger();
    EXPECT_TRUE(seen.parityEnabledFree);
    EXPECT_FALSE(seen.parityEnabledPrimary);
    EXPECT_EQ(seen.parityPrimary, 2) << "even";
    EXPECT_EQ(seen.timeOut9600, "216");
    EXPECT_EQ(seen.timeOutFree, "3");
    // Cancelled: the record is untouched.
    EXPECT_EQ(st.com[1].bp.pari, 1);
    EXPECT_EQ(st.com[1].bp.fkt, mv::fn::kFree);
}

TEST(TfmCom, ThePortListSaysWhatKeepsTheChosenDeviceFromWorking) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    // Channel 1 on an adapter that was unplugged: the table keeps its number.
    const std::string device = "/dev/ttyUSB-morvaten-test-missing";
    mv::PortTable& table = p.w->ports().table();
    table.AddDevices({device});
    std::string error;
    ASSERT_TRUE(table.Save(mv::PortTable::FileName(st.av.DataDir, st.av.pnr), error)) << error;
    int nr = 0;
    for (const mv::PortEntry& e : table.Entries())
        if (e.path == device) nr = e.nr;
    ASSERT_GT(nr, 0);
    st.com[0].bp.cnr = nr;
    ModalGuard guard;
    struct Seen {
        bool shownForDevice = false, hiddenForPair = false, hiddenForNone = false;
        QString text, accessible;
    } seen;
    OnModal([&](QWidget* d) {
        auto* com = Child<QComboBox>(d, "cbCom");
        auto* diag = Child<QLabel>(d, "lblPortDiag");
        seen.shownForDevice = !diag->isHidden();
        seen.text = diag->text();
        seen.accessible = diag->accessibleName();
        // The virtual pair has nothing to say, nor has no port.
        com->setCurrentIndex(com->findText(QStringLiteral("63"), Qt::MatchContains));
        seen.hiddenForPair = com->currentIndex() > 0 && diag->isHidden();
        com->setCurrentIndex(0);
        seen.hiddenForNone = diag->isHidden();
        QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    p.Action("miEmSe1")->trigger();
    EXPECT_TRUE(seen.shownForDevice);
    EXPECT_EQ(seen.text.toStdString(), st.av.Fmt(1116, {device}));
    EXPECT_EQ(seen.accessible, seen.text);
    EXPECT_TRUE(seen.hiddenForPair);
    EXPECT_TRUE(seen.hiddenForNone);
    st.com[0].bp.cnr = 0;
}

}  // namespace
}  // namespace mvtest

namespace mvtest {
namespace {

// Picks "Add a port…" in the port list and types `path` into the dialog that opens.
void AddThroughTheList(QComboBox* com, QWidget* dialog, const std::string& path) {
    OnModal([path](QWidget* a) {
        auto* field = Child<mv::gui::EntryField>(a, "edDevice");
        field->setFocus();
        QTest::keyClicks(field, QString::fromStdString(path));
        QTest::mouseClick(Child<QPushButton>(a, "btnOK"), Qt::LeftButton);
    }, dialog);
    const int add = com->count() - 1;
    com->setCurrentIndex(add);
    emit com->activated(add);
}

int Lowest(const mv::PortTable& t) {
    for (int nr = 1; nr <= 64; ++nr)
        if (nr != 63 && nr != 64 && t.PathOf(nr).empty()) return nr;
    return 0;
}

void Shot(QWidget* w, const char* name) {
    if (const char* dir = std::getenv("MORVATEN_SHOTS")) {
        QCoreApplication::processEvents();
        EXPECT_TRUE(w->grab().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name)));
    }
}

// A device typed into "Add a port…" and a tcp:// address get the next free
// numbers of the port table; an entry that cannot be used stays listed,
// marked, with its reason below the list; a device that comes or goes while
// the dialog is open shows up or is marked.
TEST(TfmCom, PortsAreAddedFromTheListAndUnusableOnesSayWhy) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    mv::PortTable& table = p.w->ports().table();
    const std::string gone = "/dev/ttyUSB-morvaten-test-unplugged";
    table.AddDevices({gone});
    std::string error;
    const std::string tableFile = mv::PortTable::FileName(st.av.DataDir, st.av.pnr);
    ASSERT_TRUE(table.Save(tableFile, error)) << error;
    int master = -1, slave = -1;
    char name[128];
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    const std::string pty = name;
    const int forPty = Lowest(table);
    mv::PortTable then = table;
    then.AddDevices({pty});
    const int forTcp = Lowest(then);
    int plugged = -1, pluggedSlave = -1;
    char pluggedName[128];
    ASSERT_EQ(openpty(&plugged, &pluggedSlave, pluggedName, nullptr, nullptr), 0);

    for (const char* lang : {"en", "de"}) {
        SCOPED_TRACE(lang);
        if (*lang == 'd') p.Action("miGer")->trigger();
        p.RunUntil(100, [] { return false; });
        ModalGuard guard(20000);
        struct Seen {
            QString unusable, reason, added, tcp, hotplugged, vanished;
            int addedNr = 0, tcpNr = 0;
            bool listWhole = false;   // the changes list below the reason shows all its lines
        } seen;
        auto wholeList = [](QWidget* d) {
            QCoreApplication::processEvents();
            auto* list = Child<QListWidget>(d, "chlbAend");
            auto* page = list->parentWidget();
            auto* tabs = d->findChild<QTabWidget*>(QStringLiteral("pcCom"));
            const QRect onTabs(list->mapTo(tabs, QPoint(0, 0)), list->size());
            const bool rows = list->visualItemRect(list->item(list->count() - 1)).bottom() < list->viewport()->height();
            return rows && page->height() >= page->minimumSizeHint().height() && tabs->rect().contains(onTabs);
        };
        OnModal([&](QWidget* d) {
            auto* com = Child<QComboBox>(d, "cbCom");
            auto* diag = Child<QLabel>(d, "lblPortDiag");
            d->findChild<QTabWidget*>(QStringLiteral("pcCom"))->setCurrentIndex(1);
            const int at = com->findText(QString::fromStdString(gone), Qt::MatchContains);
            if (at < 0) return;
            seen.unusable = com->itemText(at);
            com->setCurrentIndex(at);
            seen.reason = diag->isHidden() ? QString() : diag->text();
            if (*lang == 'e') {
                AddThroughTheList(com, d, pty);
                seen.added = com->currentText();
                seen.addedNr = table.NumberOf(pty);
                AddThroughTheList(com, d, "tcp://127.0.0.1:4001");
                seen.tcp = com->currentText();
                seen.tcpNr = table.NumberOf("tcp://127.0.0.1:4001");
                // Plugged in while the dialog is open (here: entered in the table by hand).
                std::ofstream(tableFile, std::ios::app) << "40  " << pluggedName << "\n";
                QTest::qWait(1600);
                const int plug = com->findText(QString::fromLatin1(pluggedName), Qt::MatchContains);
                seen.hotplugged = plug < 0 ? QString() : com->itemText(plug);
                // ... and pulled out.
                ::close(pluggedSlave);
                ::close(plugged);
                pluggedSlave = plugged = -1;
                QTest::qWait(1600);
                const int left = com->findText(QString::fromLatin1(pluggedName), Qt::MatchContains);
                seen.vanished = left < 0 ? QString() : com->itemText(left);
                com->setCurrentIndex(com->findText(QString::fromStdString(pty), Qt::MatchContains));
                Shot(d, "23-channel-dialog-added-en.png");
                com->setCurrentIndex(at);
                seen.listWhole = wholeList(d);
                Shot(d, "23-channel-dialog-unusable-en.png");
            } else {
                com->setCurrentIndex(com->findText(QString::fromStdString(pty), Qt::MatchContains));
                Shot(d, "23-channel-dialog-added-de.png");
                com->setCurrentIndex(at);
                seen.listWhole = wholeList(d);
                Shot(d, "23-channel-dialog-unusable-de.png");
            }
            QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
        });
        p.Action("miEmSe1")->trigger();
        EXPECT_TRUE(seen.unusable.endsWith(QString::fromStdString(st.av.Text(1637)))) << seen.unusable.toStdString();
        EXPECT_EQ(seen.reason.toStdString(), st.av.Fmt(1116, {gone}));
        EXPECT_TRUE(seen.listWhole) << "the reason pushed the changes list out of sight";
        if (*lang == 'e') {
            EXPECT_EQ(seen.addedNr, forPty);
            EXPECT_EQ(seen.added.toStdString(), st.av.Text(1207) + std::to_string(forPty) + "  " + pty);
            EXPECT_EQ(seen.tcpNr, forTcp);
            EXPECT_TRUE(seen.tcp.contains(QStringLiteral("tcp://127.0.0.1:4001"))) << seen.tcp.toStdString();
            EXPECT_FALSE(seen.hotplugged.isEmpty()) << "a device that came shows up";
            EXPECT_FALSE(seen.hotplugged.endsWith(QString::fromStdString(st.av.Text(1637))));
            EXPECT_TRUE(seen.vanished.endsWith(QString::fromStdString(st.av.Text(1637)))) << seen.vanished.toStdString();
            // The table file has both, under their numbers, for the next start.
            std::ifstream in(tableFile);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_NE(text.str().find(std::to_string(forPty) + "  " + pty), std::string::npos) << text.str();
            EXPECT_NE(text.str().find(std::to_string(seen.tcpNr) + "  tcp://127.0.0.1:4001"), std::string::npos);
        }
    }
    // Something that is no port is refused with a word, and nothing is added.
    p.Action("miUsa")->trigger();
    const size_t entries = table.Entries().size();
    mv::gui::TfmCom d(st, p.w.get(), 0, p.w->ports());
    EXPECT_FALSE(d.AddPort("ttyUSB0"));
    EXPECT_FALSE(d.AddPort("tcp://nohostport"));
    EXPECT_EQ(table.Entries().size(), entries);
    ASSERT_GE(p.messages.size(), 2u);
    EXPECT_EQ(p.messages.back(), st.av.Fmt(1635, {"tcp://nohostport"}));
    ::close(master);
    ::close(slave);
}

// What the console says of the port table in `dir` (nothing when it reads).
std::string ConsoleSays(const mv::AppState& st) {
    mv::VirtualClock clock;
    mv::PortSet ports(clock);
    ports.texts = &st.av;
    std::string error;
    if (ports.LoadAndScan(st.av.DataDir, st.av.pnr, error)) return {};
    return error;
}

// A port table the program refuses is told in the window in the console's
// words when the channel dialog reads the table, once while the fault stays
// (the dialog reads it again every second), again when the fault changes; the
// file is never written over.
TEST(TfmCom, ARefusedPortTableIsToldAsTheConsoleTellsIt) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const std::string file = mv::PortTable::FileName(st.av.DataDir, st.av.pnr);
    const std::string big = "1  /dev/ttyS0\n" + std::string(mv::limits::kPortTable.maxBytes, '#') + "\n";
    std::ofstream(file, std::ios::binary) << big;
    const std::string tooLarge = ConsoleSays(st);
    ASSERT_FALSE(tooLarge.empty());
    p.messages.clear();
    ModalGuard guard(20000);
    std::vector<std::string> whileLarge;
    std::string notRegular;
    bool kept = false;
    OnModal([&](QWidget* d) {
        QTest::qWait(2500);   // two rescans at least
        whileLarge = p.messages;
        std::ifstream in(file, std::ios::binary);
        kept = std::string(std::istreambuf_iterator<char>(in), {}) == big;
        ASSERT_EQ(::unlink(file.c_str()), 0);
        ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        notRegular = ConsoleSays(st);
        QTest::qWait(1500);
        QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    p.Action("miEmSe1")->trigger();
    EXPECT_EQ(whileLarge, std::vector<std::string>{tooLarge});
    EXPECT_TRUE(kept) << "the refused table was written over";
    ASSERT_FALSE(notRegular.empty());
    EXPECT_NE(notRegular, tooLarge);
    EXPECT_EQ(p.messages, (std::vector<std::string>{tooLarge, notRegular}));
    ::unlink(file.c_str());
}

}  // namespace
}  // namespace mvtest
