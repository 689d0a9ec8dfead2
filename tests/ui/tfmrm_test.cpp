// The command-response window on the shipped defaults: a row edited in the
// window is what the simulated relay answers to the primary's command; rows
// go through the clipboard to and from other programs; table files; Cancel
// puts the table back.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <sstream>

#include "send/sendcore.h"
#include "ui/entryfield.h"
#include "ui/tfmrm.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

using mv::gui::RmGrid;
using mv::gui::TfmRm;

// Types `text` into a cell through its entry field and ends the entry with Enter.
void TypeInto(RmGrid* g, int row, int col, const QString& text) {
    const QModelIndex i = g->model()->index(row, col);
    g->setCurrentIndex(i);
    g->edit(i);
    mv::gui::EntryField* ed = nullptr;
    for (auto* f : g->findChildren<mv::gui::EntryField*>())
        if (f->isVisible()) ed = f;
    ASSERT_NE(ed, nullptr) << row << "," << col;
    ed->selectAll();
    QTest::keyClicks(ed, text);
    QTest::keyClick(ed, Qt::Key_Return);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Opens TfmRm from its menu item and runs `act` in it.
void InRm(Program& p, const std::function<void(TfmRm*)>& act) {
    OnModal([&](QWidget* w) {
        auto* d = qobject_cast<TfmRm*>(w);
        EXPECT_NE(d, nullptr);
        if (d) act(d);
        if (w->isVisible()) QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
    }, p.w.get());
    p.Action("miBRm")->trigger();
}

TEST(CommandResponseWindow, EditedRowIsWhatTheRelayAnswersToTheCommand) {
    Program p({"online"});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    // The primary's shipped general command.
    int k = 0;
    for (int n = 1; n <= 12 && !k; ++n)
        if (st.sdef.Tele(n).h.typ == 20) k = n;
    ASSERT_GT(k, 0) << "a shipped send telegram with a general command";
    const int inf = st.sdef.Tele(k).h.inr;
    ASSERT_TRUE(p.Action("miBRm")->isEnabled());
    p.Action("aStObj")->trigger();   // the object image shows what came back

    InRm(p, [&](TfmRm* d) {
        EXPECT_EQ(d->windowTitle().toStdString(), st.Text(1250));
        RmGrid* g = Child<RmGrid>(d, "sgRm");
        EXPECT_EQ(g->model()->headerData(4, Qt::Horizontal).toString().toStdString(), st.Text(1264));
        // Row 1: the command's INF, positive acknowledgement, response INF 231 with the DCO inverted.
        TypeInto(g, 0, 1, QString::number(inf));
        const QModelIndex pos = g->model()->index(0, 2);
        g->setCurrentIndex(pos);
        const bool was = pos.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        QTest::keyClick(g, Qt::Key_Space);
        EXPECT_EQ(pos.data(Qt::CheckStateRole).toInt() == Qt::Checked, !was);
        if (was) QTest::keyClick(g, Qt::Key_Space);
        EXPECT_EQ(pos.data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        TypeInto(g, 0, 4, "231");
        TypeInto(g, 0, 5, "5");
        // Out of range is not taken.
        TypeInto(g, 0, 5, "7");
        EXPECT_EQ(g->model()->index(0, 5).data().toInt(), 5);
        Child<QComboBox>(d, "cbSRm")->setCurrentIndex(1);
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    const mv::T_RmZeile& z = st.rm.z[0];
    EXPECT_EQ(+z.inrCmd, inf);
    EXPECT_EQ(+z.pos, 1);
    EXPECT_EQ(+z.neg, 0);
    EXPECT_EQ(+z.inrRsp, 231);
    EXPECT_EQ(+z.rspWert, 5);
    EXPECT_EQ(st.rm.ein, 1);
    EXPECT_TRUE(st.av.setelisav);

    // The primary sends its command; the relay answers with the acknowledgement
    // and then the response INF 231 whose DPI is the command's DCO inverted.
    mv::StartItem(st, k);
    const mv::T_Obj* rsp = nullptr;
    const mv::T_Obj* cmd = nullptr;
    ASSERT_TRUE(p.RunUntil(20000, [&] {
        for (int i = 0; i < p.core.obj.sv.anz && !rsp; ++i) {
            const mv::T_Obj& o = p.core.obj.sv.ot[size_t(i)];
            if (o.typ == 1 && o.inr == 231 && (o.urs & 0x3F) == 12) rsp = &o;
        }
        return rsp != nullptr;
    })) << "no response INF 231";
    for (int i = 0; i < p.core.obj.sv.anz; ++i) {
        const mv::T_Obj& o = p.core.obj.sv.ot[size_t(i)];
        if (o.typ == 20 && o.inr == inf) cmd = &o;
    }
    ASSERT_NE(cmd, nullptr);
    EXPECT_GE(+rsp->rm, 1u);
    const int dco = cmd->data[0] & 3;
    EXPECT_EQ(rsp->data[0] & 3, dco == 1 ? 2 : dco == 2 ? 1 : dco);
    EXPECT_TRUE(p.messages.empty()) << p.messages.front();
}

TEST(CommandResponseWindow, RowsThroughTheClipboardAndTableFilesAndCancelPutsTheTableBack) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const char tz = st.av.tz;
    auto row = [tz](std::initializer_list<int> v) {
        std::string s;
        for (int x : v) s += std::to_string(x) + tz;
        return s;
    };
    const mv::T_RmTab before = st.rm;
    const std::string third = mv::RmRowText(st.rm.z[2], tz);
    // Text another program put on the clipboard: two rows, a line that is not a row, a row.
    const std::string other = row({16, 1, 0, 16, 4}) + "\r\n" + row({17, 0, 1, -1, 9}) + "\r\nnot a row\r\n" +
                              row({18, 1, 1, 3, 2}) + "\r\n";
    QGuiApplication::clipboard()->setText(QString::fromStdString(other));
    const std::string dir = p.home.dir() + "/";

    InRm(p, [&](TfmRm* d) {
        RmGrid* g = Child<RmGrid>(d, "sgRm");
        g->setCurrentIndex(g->model()->index(2, 1));
        g->setFocus();
        QTest::keyClick(g, Qt::Key_V, Qt::ControlModifier);
        // Inserted at row 3 up to the line that is not a row; the old row 3 moved down.
        EXPECT_EQ(mv::RmRowText(st.rm.z[2], tz), row({16, 1, 0, 16, 4}));
        EXPECT_EQ(mv::RmRowText(st.rm.z[3], tz), row({17, 0, 1, -1, 2})) << "a value outside 0..5 reads as 2";
        EXPECT_EQ(mv::RmRowText(st.rm.z[4], tz), third);
        EXPECT_EQ(g->model()->index(2, 1).data().toInt(), 16);

        // Rows 3 and 4 copied: the text another program gets, one line per row.
        g->selectionModel()->select(QItemSelection(g->model()->index(2, 1), g->model()->index(3, 5)),
                                    QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
                  row({16, 1, 0, 16, 4}) + "\r\n" + row({17, 0, 1, -1, 2}) + "\r\n");
        // Cut: the rows below move up.
        QTest::keyClick(g, Qt::Key_X, Qt::ControlModifier);
        EXPECT_EQ(mv::RmRowText(st.rm.z[2], tz), third);
        EXPECT_TRUE(d->CanPaste());

        // A table file: the switch, then the rows up to the last used one.
        st.rm.z[0].inrCmd = 40;
        st.rm.z[0].inrRsp = 41;
        ASSERT_TRUE(d->SaveTo(dir + "rm.txt"));
        std::ifstream f(dir + "rm.txt");
        std::stringstream ss;
        ss << f.rdbuf();
        EXPECT_EQ(ss.str().substr(0, 2 + 1), std::to_string(st.rm.ein) + tz + "\r");
        st.rm.z[0].inrCmd = 0;
        ASSERT_TRUE(d->LoadFrom(dir + "rm.txt"));
        EXPECT_EQ(g->model()->index(0, 1).data().toInt(), 40);
        EXPECT_EQ(g->model()->index(0, 4).data().toInt(), 41);
        // A file of one line changes nothing.
        std::ofstream(dir + "one.txt") << "1" << tz << "\r\n";
        EXPECT_FALSE(d->LoadFrom(dir + "one.txt"));
        EXPECT_EQ(st.rm.z[0].inrCmd, 40);
        QTest::keyClick(d, Qt::Key_Escape);
    });
    EXPECT_EQ(std::memcmp(&before, &st.rm, sizeof before), 0) << "Cancel puts the table back";
    EXPECT_FALSE(st.av.setelisav);
}

}  // namespace
}  // namespace mvtest
