// Options from miOpt: clearing line 0 takes F8 from both actions at once;
// setting line 3 gives the output filter F12.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "ui/kit/dialog.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

TEST(TfmOpt, ShortcutsFollowTheLines) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    ASSERT_EQ(p.Action("aGoOnl")->shortcut(), QKeySequence(Qt::Key_F8));
    int lines = 0;
    OnModal([&](QWidget* d) {
        auto* l = Child<QListWidget>(d, "chlbOpt");
        lines = l->count();
        EXPECT_EQ(l->item(0)->checkState(), Qt::Checked);
        EXPECT_EQ(l->item(0)->text(), mv::gui::Txt(st.av, 1233));
        l->item(0)->setCheckState(Qt::Unchecked);
        l->item(3)->setCheckState(Qt::Checked);
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    p.Action("miOpt")->trigger();
    EXPECT_EQ(lines, 12);
    EXPECT_EQ(st.set.opt[mv::opt::kF8Online], 0);
    EXPECT_EQ(st.set.opt[mv::opt::kF12FilterDialog], 1);
    EXPECT_TRUE(p.Action("aGoOnl")->shortcut().isEmpty());
    EXPECT_TRUE(p.Action("aGoOffl")->shortcut().isEmpty());
    EXPECT_EQ(p.Action("aAFilter")->shortcut(), QKeySequence(Qt::Key_F12));
    // Cancel changes nothing.
    OnModal([&](QWidget* d) {
        Child<QListWidget>(d, "chlbOpt")->item(0)->setCheckState(Qt::Checked);
        QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    p.Action("miOpt")->trigger();
    EXPECT_EQ(st.set.opt[mv::opt::kF8Online], 0);
}

}  // namespace
}  // namespace mvtest
