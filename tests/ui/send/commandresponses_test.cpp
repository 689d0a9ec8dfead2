// The command-response window on the shipped defaults: a row edited in the
// window is what the simulated relay answers to the primary's command; rows
// go through the clipboard to and from other programs; table files; Cancel
// puts the table back.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <sstream>

#include "foundation/codes.h"
#include "send/sendcore.h"
#include "ui/kit/entryfield.h"
#include "ui/send/commandresponses.h"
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

// A row as text: every field followed by the separator.
std::string RowText(std::initializer_list<int> fields, char tz) {
    std::string s;
    for (int x : fields) s += std::to_string(x) + tz;
    return s;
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
    LogTap tap(st);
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

    // The same exchange as the log took it, in its order: the command sent on
    // the primary's port and taken on the relay's, the relay's acknowledgement
    // (same INF, DPI = DCO) and response (INF 231, inverted DCO), each with the
    // command's RII as SIN, and the response taken back on the primary's port.
    auto asdu = [](const mv::T_Telegramm& t, int source, int typ, int cot, int inr) {
        return t.ek == source && t.lg > 12 && t.b[0] == 0x68 && t.b[6] == typ && (t.b[8] & 0x3F) == cot && t.b[11] == inr;
    };
    auto next = [&](size_t from, int source, int typ, int cot, int inr) {
        for (size_t i = from; i < tap.seen.size(); ++i)
            if (asdu(tap.seen[i], source, typ, cot, inr)) return i;
        return tap.seen.size();
    };
    ASSERT_TRUE(p.RunUntil(5000, [&] { return next(0, mv::ek::kE1, 1, 12, 231) < tap.seen.size(); }))
        << "the primary took no response";
    const size_t sent = next(0, mv::ek::kS1, 20, 20, inf);
    ASSERT_LT(sent, tap.seen.size()) << "no command on the log";
    const uint8_t logDco = tap.seen[sent].b[12], rii = tap.seen[sent].b[13];
    EXPECT_EQ(logDco & 3, dco);
    const size_t taken = next(sent, mv::ek::kE2, 20, 20, inf);
    const size_t ack = next(taken, mv::ek::kS2, 1, 20, inf);
    const size_t answer = next(ack, mv::ek::kS2, 1, 12, 231);
    const size_t back = next(answer, mv::ek::kE1, 1, 12, 231);
    ASSERT_LT(taken, tap.seen.size()) << "the relay took no command";
    ASSERT_LT(ack, tap.seen.size()) << "no acknowledgement after the command";
    ASSERT_LT(answer, tap.seen.size()) << "no response after the acknowledgement";
    EXPECT_LT(back, tap.seen.size());
    EXPECT_EQ(tap.seen[ack].b[12], logDco);
    EXPECT_EQ(tap.seen[ack].b[17], rii);
    EXPECT_EQ(tap.seen[answer].b[12], uint8_t(dco == 1 ? 2 : dco == 2 ? 1 : dco));
    EXPECT_EQ(tap.seen[answer].b[17], rii);
    EXPECT_EQ(tap.seen[answer].b[10], tap.seen[sent].b[10]) << "FUN of the command";
    EXPECT_TRUE(p.messages.empty()) << p.messages.front();
}

TEST(CommandResponseWindow, RowsThroughTheClipboardAndTableFilesAndCancelPutsTheTableBack) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const char tz = st.av.tz;
    auto row = [tz](std::initializer_list<int> v) { return RowText(v, tz); };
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

// Rows as other programs put them on the system clipboard (only as UTF-8 plain
// text, this system's line ends, no end after the last row, prose), then rows
// copied out, changed there and pasted back.
TEST(CommandResponseWindow, RowsFromAndToAnotherProgram) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const char tz = st.av.tz;
    auto row = [tz](std::initializer_list<int> v) { return RowText(v, tz); };
    const std::string a = row({16, 1, 0, 16, 4}), b = row({17, 0, 1, -1, 3});
    struct Case {
        const char* name;
        std::string text;
        bool takes;   // paste is offered
        int rows;     // rows it inserts
    };
    const Case cases[] = {
        {"line feeds only", a + "\n" + b + "\n", true, 2},
        {"no end after the last row", a + "\r\n" + b, true, 2},
        {"prose after the first row ends the paste", a + "\nÄnderung für Feld 3\n" + b + "\n", true, 1},
        {"prose first", "Befehle für Feld 3 – Übersicht\n" + a + "\n", false, 0},
    };

    InRm(p, [&](TfmRm* d) {
        EXPECT_EQ(UnnamedFields(d).join(", ").toStdString(), "");
        RmGrid* g = Child<RmGrid>(d, "sgRm");
        g->setFocus();
        int at = 0;   // each case ten rows further down
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const mv::T_RmTab before = st.rm;
            PutOnClipboardAsAnotherProgram(QString::fromStdString(c.text));
            EXPECT_EQ(d->CanPaste(), c.takes);
            g->setCurrentIndex(g->model()->index(at, 1));
            QTest::keyClick(g, Qt::Key_V, Qt::ControlModifier);
            const std::string want[] = {a, b};
            for (int i = 0; i < c.rows; ++i) EXPECT_EQ(mv::RmRowText(st.rm.z[at + i], tz), want[i]) << i;
            EXPECT_EQ(mv::RmRowText(st.rm.z[at + c.rows], tz), mv::RmRowText(before.z[at], tz)) << "moved down";
            at += 10;
        }

        // Out: plain text, one row a line; changed there (response value 4 to 5,
        // the second row's command INF 17 to 18) and handed back with LF ends at row 31.
        g->selectionModel()->select(QItemSelection(g->model()->index(0, 1), g->model()->index(1, 5)),
                                    QItemSelectionModel::ClearAndSelect);
        QTest::keyClick(g, Qt::Key_C, Qt::ControlModifier);
        const QMimeData* out = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(out, nullptr);
        const std::string read = QString::fromUtf8(out->data(QStringLiteral("text/plain"))).toStdString();
        EXPECT_EQ(read, a + "\r\n" + b + "\r\n");
        const std::string changed = row({16, 1, 0, 16, 5}) + "\n" + row({18, 0, 1, -1, 3}) + "\n";
        PutOnClipboardAsAnotherProgram(QString::fromStdString(changed));
        g->setCurrentIndex(g->model()->index(30, 1));
        QTest::keyClick(g, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(g->model()->index(30, 5).data().toInt(), 5);
        EXPECT_EQ(g->model()->index(31, 1).data().toInt(), 18);
        EXPECT_EQ(mv::RmRowText(st.rm.z[0], tz), a) << "the rows copied out stay";
        QTest::keyClick(d, Qt::Key_Escape);
    });
}

}  // namespace
}  // namespace mvtest
