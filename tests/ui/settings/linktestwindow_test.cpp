// The link test window on the running default set-up: a NACK fault switched on
// for the secondary of channel 2 shows in the log as negative acknowledgements;
// the window is one per program, stays on top, and closing it switches every
// fault of its channel off.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>

#include "foundation/codes.h"
#include "link/engine.h"
#include "ui/settings/linktestwindow.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

TEST(TfmLinkT, FaultShowsInTheSessionAndClosingSwitchesAllOff) {
    Program p({"online"});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    p.Action("aAFiltAE")->trigger();   // the demo's first look off: the link layer shows
    ASSERT_TRUE(p.RunUntil(15000, [&] { return p.Shown().contains("FC=11="); }));
    p.Action("miLinkT2")->trigger();
    auto* t = p.w->findChild<mv::gui::TfmLinkT*>("TfmLinkT");
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->channel(), 1);
    EXPECT_TRUE(t->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(t->windowTitle(), mv::gui::Txt(st.av, 1295) + " 2");
    ASSERT_EQ(t->list()->count(), 12);
    // Opening again for channel 1 only brings the open window forward.
    p.Action("miLinkT1")->trigger();
    EXPECT_EQ(p.w->findChildren<mv::gui::TfmLinkT*>().size(), 1);
    EXPECT_EQ(t->channel(), 1);

    t->list()->item(mv::fault::kNack)->setCheckState(Qt::Checked);
    EXPECT_TRUE(st.com[1].se.lt[mv::fault::kNack]);
    EXPECT_FALSE(st.com[0].se.lt[mv::fault::kNack]);
    // The secondary answers with NACK (function code 1) from now on.
    const QString s2 = QString::fromStdString(mv::fmtp::SourceName(st.av, mv::ek::kS2)) + ":";
    EXPECT_TRUE(p.RunUntil(8000, [&] {
        const QString v = p.Shown();
        const int at = v.lastIndexOf(s2);
        return at >= 0 && v.indexOf("FC=1=", at) >= 0;
    })) << p.Shown().right(2000).toStdString();

    t->list()->item(mv::fault::kAcd)->setCheckState(Qt::Checked);
    QTest::mouseClick(Child<QPushButton>(t, "btnExit"), Qt::LeftButton);
    QApplication::processEvents();
    for (int i = 0; i < 12; ++i) EXPECT_FALSE(st.com[1].se.lt[i]) << i;
}

}  // namespace
}  // namespace mvtest
