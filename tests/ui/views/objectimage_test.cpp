// The object image window on the shipped defaults: switched on from the menu
// while the primary polls the simulated relay on the virtual pair, it fills;
// a click on a row's number narrows the displays to that object and a second
// click lifts it; copy, clear, and what closing keeps in the settings.
#include <gtest/gtest.h>

#include <QAbstractItemModel>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "log/filter.h"
#include "ui/views/objectimage.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

using mv::gui::ObjectImageWindow;
using mv::gui::TfmObj;

struct ObjProgram : Program {
    ObjProgram() : Program({"online"}) {}
    TfmObj* Win() { return w ? ObjectImageWindow(*w) : nullptr; }
    QAbstractItemModel* Model() { return Win() ? Win()->grid()->model() : nullptr; }
    int Rows() { return Model() ? Model()->rowCount() : -1; }
    QString Cell(int r, int c) { return Model()->index(r, c).data().toString(); }
    void ClickNumber(int r) {
        QTableView* g = Win()->grid();
        g->scrollTo(g->model()->index(r, 0));
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(r, 0)).center());
    }
    // The grid row showing the object of (type, common address), or -1: the
    // grid keeps the rows of its last redraw while the table goes on growing.
    int ShownRow(int typ, int ca) {
        for (int r = 0; r < Rows(); ++r)
            if (Cell(r, 5).startsWith(QString::number(typ) + " ") && Cell(r, 2) == QString::number(ca)) return r;
        return -1;
    }
    // The table row of the object of (type, common address), or -1.
    int RowOf(int typ, int ca) {
        const mv::ObjImage& oi = core.obj;
        for (int i = 0; i < oi.sv.anz; ++i)
            if (oi.sv.ot[size_t(i)].typ == typ && int(oi.sv.ot[size_t(i)].cax) == ca) return i;
        return -1;
    }
};

TEST(ObjectImageWindow, FillsWhileTheSessionRunsAndARowClickFiltersTheDisplay) {
    ObjProgram p;
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    QAction* aStObj = p.Action("aStObj");
    ASSERT_NE(aStObj, nullptr);
    ASSERT_TRUE(aStObj->isEnabled());
    EXPECT_EQ(p.Win(), nullptr);
    EXPECT_EQ(st.set.objOpen, 0);

    aStObj->trigger();
    ASSERT_NE(p.Win(), nullptr);
    EXPECT_TRUE(p.Win()->isVisible());
    EXPECT_EQ(p.Win()->parentWidget(), nullptr) << "may lie behind the main window";
    EXPECT_EQ(st.set.objOpen, 1);
    EXPECT_TRUE(aStObj->isChecked());
    EXPECT_EQ(UnnamedFields(p.Win()).join(", ").toStdString(), "");

    // The simulated relay identifies itself after the link reset: the grid
    // fills on the next redraw of the main tick, without anyone asking.
    const int ca = st.com[1].bp.la.a[0];
    ASSERT_TRUE(p.RunUntil(20000, [&] { return p.ShownRow(5, ca) >= 0; }))
        << "objects " << p.core.obj.sv.anz << ", rows " << p.Rows();
    // Each row is formatted from the table as it is at the redraw.
    p.Win()->Refresh();
    ASSERT_EQ(p.Rows(), p.core.obj.sv.anz);
    const int id = p.ShownRow(5, ca);
    ASSERT_GE(id, 0);
    EXPECT_EQ(p.Model()->columnCount(), 17);
    for (int c = 0; c < 17; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(p.Model()->headerData(c, Qt::Horizontal).toString().toStdString(), st.Text(1506 + c));
        EXPECT_EQ(p.Cell(id, c).toStdString(), p.core.obj.CellText(c, id + 1));
    }
    EXPECT_EQ(p.Cell(id, 5).toStdString(), "5 " + st.Text(75));
    EXPECT_EQ(p.Win()->windowTitle().toStdString(), p.core.obj.Caption());
    EXPECT_EQ(p.Win()->grid()->toolTip().toStdString(), st.Text(1496));

    // A click on the number: only this object's telegrams are shown, the
    // link-layer column goes off and the status bar says the filter is on.
    p.ClickNumber(p.ShownRow(5, ca));
    const mv::T_Filter& f = st.ap.ofil;
    EXPECT_EQ(+f.active, 1);
    EXPECT_EQ(f.rows[mv::fk::kType - mv::fk::kRelNr].mode, 1);
    EXPECT_EQ(f.rows[mv::fk::kType - mv::fk::kRelNr].value1, 5);
    EXPECT_EQ(f.rows[mv::fk::kCommonAddr - mv::fk::kRelNr].value1, ca);
    EXPECT_EQ(st.set.link, 0);
    EXPECT_FALSE(p.Action("aLink")->isChecked());
    auto* panel = p.w->findChild<QLabel*>("AFilter");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->text().toStdString(), st.Text(1145) + st.Text(1140));
    // The polls no longer reach the online display.
    EXPECT_TRUE(p.RunUntil(5000, [&] { return !p.Shown().contains("FC=11="); })) << p.Shown().toStdString();
    const int polls = p.core.log.counters[0];
    p.RunUntil(1500, [] { return false; });
    EXPECT_GT(int(p.core.log.counters[0]), polls) << "the line goes on";
    EXPECT_FALSE(p.Shown().contains("FC=11="));
    // The row is marked in the colour of the fixed cells, and only that row.
    const int marked = p.ShownRow(5, ca);
    for (int r = 0; r < p.Rows(); ++r)
        EXPECT_EQ(p.Model()->index(r, 3).data(Qt::BackgroundRole).isValid(), r == marked) << r;
    EXPECT_EQ(p.Model()->index(marked, 3).data(Qt::BackgroundRole).value<QBrush>().color(),
              QApplication::palette().color(QPalette::Button));

    // A click on another column does nothing; on the same number again lifts the filter.
    QTableView* g = p.Win()->grid();
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(marked, 4)).center());
    EXPECT_EQ(+f.active, 1);
    const int again = p.ShownRow(5, ca);
    p.ClickNumber(again);
    EXPECT_EQ(+f.active, 0);
    EXPECT_EQ(+f.restricts, 0);
    EXPECT_EQ(panel->text().toStdString(), st.Text(1145) + st.Text(1139));
    EXPECT_FALSE(p.Model()->index(again, 3).data(Qt::BackgroundRole).isValid());
    EXPECT_TRUE(p.RunUntil(5000, [&] { return p.Shown().contains("TYP=5=") || p.Shown().contains("FC=11="); }));
    EXPECT_TRUE(p.messages.empty()) << p.messages.front();
}

TEST(ObjectImageWindow, CopyClearAndWhatClosingKeeps) {
    ObjProgram p;
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    p.Action("aStObj")->trigger();
    ASSERT_TRUE(p.RunUntil(20000, [&] { return p.Rows() > 0; }));
    TfmObj* win = p.Win();

    // Copy: every cell, tab-separated, rows ended by CR LF, the caption last.
    auto* copy = Child<QPushButton>(win, "btnCopy");
    EXPECT_EQ(copy->text().toStdString(), st.Text(1487));
    QGuiApplication::clipboard()->clear();
    QTest::mouseClick(copy, Qt::LeftButton);
    const QString text = QGuiApplication::clipboard()->text();
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), p.core.obj.sv.anz + 3) << text.toStdString();   // headings, rows, caption, ""
    EXPECT_EQ(lines[0].split('\t').size(), 17);
    EXPECT_EQ(lines[0].split('\t')[1].toStdString(), st.Text(1507));
    EXPECT_EQ(lines[1].split('\t')[5], p.Cell(0, 5));
    EXPECT_EQ(lines[lines.size() - 2].toStdString(), p.core.obj.Caption());
    EXPECT_TRUE(lines.back().isEmpty());

    // Help on the object image, beside this window.
    QTest::mouseClick(Child<QPushButton>(win, "btnHelp"), Qt::LeftButton);
    QWidget* help = win->findChild<QWidget*>("fmHelp");
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    help->close();

    // Clear: the table empties at once.
    QTest::mouseClick(Child<QPushButton>(win, "btnClear"), Qt::LeftButton);
    EXPECT_EQ(p.core.obj.sv.anz, 0);
    EXPECT_EQ(p.Rows(), 0);

    // A column made wider by hand is what closing keeps, halved after the marker 90.
    auto* chk = Child<QCheckBox>(win, "chkAuto");
    chk->setChecked(false);
    win->grid()->horizontalHeader()->resizeSection(6, 222);
    win->move(40, 60);
    QTest::mouseClick(Child<QPushButton>(win, "btnExit"), Qt::LeftButton);
    ASSERT_TRUE(p.RunUntil(2000, [&] { return p.Win() == nullptr; }));
    EXPECT_EQ(st.set.objOpen, 0);
    EXPECT_FALSE(p.Action("aStObj")->isChecked());
    EXPECT_EQ(st.set.objAuto, 0);
    EXPECT_EQ(st.set.colMark, 90);
    EXPECT_EQ(st.set.colW[6], 111);
    EXPECT_EQ(st.set.wpObj.state, 1);
    EXPECT_EQ(p.core.obj.sv.anz, 0) << "closing clears the table";
    // Switched off, nothing is taken.
    p.RunUntil(1000, [] { return false; });
    EXPECT_EQ(p.core.obj.sv.anz, 0);

    // Opened again offline: the table is rebuilt from the log, the saved widths are used.
    p.w->SetOnline(false);
    p.Action("aStObj")->trigger();
    ASSERT_NE(p.Win(), nullptr);
    EXPECT_GT(p.Rows(), 0);
    EXPECT_GE(p.RowOf(5, st.com[1].bp.la.a[0]), 0);
    ASSERT_TRUE(p.RunUntil(2000, [&] { return p.Win()->grid()->columnWidth(6) == 222; }))
        << p.Win()->grid()->columnWidth(6);
    EXPECT_EQ(p.Win()->grid()->columnWidth(0), 40);

    // Automatic widths: every column as wide as its widest text in view.
    Child<QCheckBox>(p.Win(), "chkAuto")->setChecked(true);
    ASSERT_TRUE(p.RunUntil(2000, [&] { return p.Win()->grid()->columnWidth(6) != 222; }));
    const QFontMetrics fm(p.Win()->grid()->font());
    for (int c = 0; c < 17; ++c)
        EXPECT_GE(p.Win()->grid()->columnWidth(c), fm.horizontalAdvance(p.Cell(0, c))) << c;

    // At program end the window closes but stays switched on for the next start.
    p.w->close();
    EXPECT_TRUE(p.RunUntil(2000, [&] { return p.Win() == nullptr; }));
    EXPECT_EQ(st.set.objOpen, 1);
    EXPECT_EQ(st.set.objAuto, 1);
}

}  // namespace
}  // namespace mvtest
