// The channel dialog, opened from its menu item: channel 1 becomes a secondary
// with other link addresses and the engine follows; a link address above 254 is
// refused; the proposed time-out follows bit rate, length and function.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "foundation/codes.h"
#include "link/porttable.h"
#include "ui/kit/dialog.h"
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
    EXPECT_EQ(st.com[0].se.sim, 3);
    EXPECT_TRUE(st.av.parasav);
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
