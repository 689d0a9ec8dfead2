// The send editors on the shipped default set-up (a primary polling a simulated
// relay over the virtual pair): telegrams of every kind of element row edited
// and sent, a list edited, saved and loaded back, list rows through the system
// clipboard, and the main window's keys while an editor is open.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimeEdit>
#include <QToolButton>

#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/codes.h"
#include "foundation/textfile.h"
#include "interpret/values.h"
#include "log/logstore.h"
#include "send/sendcore.h"
#include "send/sendedit.h"
#include "send/sendfiles.h"
#include "ui/kit/entryfield.h"
#include "ui/send/sendeditors.h"
#include "ui/send/typepicker.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

using mv::gui::EntryField;
using mv::gui::SendEditors;
using mv::gui::TfmSeLi;
using mv::gui::TfmSeTe;

// The program online on its default set-up, the link of channel 1's station up.
struct Online : Program {
    LogTap tap{core.st};
    Online() : Program({"online"}) {
        if (!w) return;
        const bool up = RunUntil(15000, [this] { return !mv::StationLinkDown(core.st, 1); });
        EXPECT_TRUE(up) << "the link of the simulated relay did not come up";
    }
    SendEditors* editors() const { return w->findChild<SendEditors*>("sendEditors"); }
    // The user data channel 1 sent since `from`, as hex from the link address to
    // the end of the ASDU (the control field carries the frame count bit).
    std::vector<std::string> SentAsdus(size_t from) const {
        std::vector<std::string> out;
        for (size_t i = from; i < tap.seen.size(); ++i) {
            const mv::T_Telegramm& t = tap.seen[i];
            if (t.ek != mv::ek::kS1 || t.lg < 8 || t.b[0] != 0x68) continue;
            out.push_back(ToHex(t.b + 5, size_t(t.lg - 7)));
        }
        return out;
    }
};

void SetText(QWidget* dlg, const char* name, const QString& text) {
    auto* f = Child<QLineEdit>(dlg, name);
    if (!f) return;
    f->clear();
    QTest::keyClicks(f, text);
}

void SetArea(QWidget* dlg, const char* name, const QString& text) {
    auto* a = Child<QPlainTextEdit>(dlg, name);
    if (!a) return;
    a->clear();
    QTest::keyClicks(a, text);
}

void ChooseType(QWidget* dlg, int type) {
    auto* cb = Child<QComboBox>(dlg, "cbType");
    const int i = mv::entry::TypePosition(static_cast<TfmSeTe*>(dlg)->state().av, type) - 1;
    ASSERT_GE(i, 0);
    cb->setCurrentIndex(i);
    emit cb->activated(i);
}

std::string Hex2(int v) { return ToHex(std::vector<uint8_t>{uint8_t(v)}); }

void SetCause(QWidget* dlg, int cause) {
    auto* cb = Child<QComboBox>(dlg, "cbCause");
    const int i = cb->findData(cause);
    ASSERT_GE(i, 0) << "cause " << cause;
    cb->setCurrentIndex(i);
}

// Channel 1, its first station, sent once at once by the operator.
void Plain(QWidget* d) {
    Child<QComboBox>(d, "cbTrigger")->setCurrentIndex(0);
    SetText(d, "edSender", "1");
    SetText(d, "edCount", "1");
    SetText(d, "edWait", "0");
    Child<QComboBox>(d, "cbLinkAdr")->setCurrentIndex(0);
    Child<QComboBox>(d, "cbMode")->setCurrentIndex(0);
}

TEST(SendEditors, TelegramsOfEveryElementRowAreSentAsEdited) {
    Online p;
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const int la = st.com[0].bp.la.a[0];
    const int ca = st.ap.adrMode != 0 ? st.sdef.Tele(1).h.ca : la;
    const std::string head = Hex2(la);

    struct Case {
        const char* name;
        int type, cause, fun, inf;
        std::function<void(QWidget*)> edit;
        std::string elements;   // after FUN and INF
        int vsq = 0x81;
    };
    const Case cases[] = {
        {"value and RII", 20, 20, 128, 16,
         [](QWidget* d) {
             SetText(d, "edValue", "2");
             SetText(d, "edRii", "51");
         },
         "02 33"},
        {"time row and SIN", 1, 1, 128, 16,
         [](QWidget* d) {
             SetText(d, "edValue", "2=ON");
             Child<QTimeEdit>(d, "tmTime")->setTime(QTime(10, 20, 30));
             SetText(d, "edMs", "456");
             Child<QCheckBox>(d, "chkIV")->setChecked(true);
             SetText(d, "edSin", "7");
         },
         "02 F8 76 94 0A 07"},
        {"RET and FAN", 2, 1, 128, 64,
         [](QWidget* d) {
             SetText(d, "edValue", "1");
             Child<QTimeEdit>(d, "tmTime")->setTime(QTime(0, 0, 1));
             SetText(d, "edMs", "0");
             Child<QCheckBox>(d, "chkSU")->setChecked(true);
             SetText(d, "edRet", "500");
             SetText(d, "edFan", "7");
             SetText(d, "edSin", "0");
         },
         "01 F4 01 07 00 E8 03 00 80 00"},
        {"measurands", 9, 2, 128, 148,
         [](QWidget* d) {
             SetText(d, "edValue", "3");
             SetText(d, "edMea1", "100");
             SetText(d, "edMea2", "-1 1");
             SetText(d, "edMea3", "5 2");
         },
         "20 03 F9 FF 2A 00", 3},
        {"float value", 4, 1, 128, 73,
         [](QWidget* d) {
             SetText(d, "edValue", "2,5");
             Child<QTimeEdit>(d, "tmTime")->setTime(QTime(23, 59, 59));
             SetText(d, "edMs", "999");
             SetText(d, "edRet", "0");
             SetText(d, "edFan", "258");
         },
         "00 00 20 40 00 00 02 01 5F EA 3B 17"},
        {"identification", 5, 3, 128, 4,
         [](QWidget* d) {
             SetText(d, "edValue", "2");
             SetArea(d, "teIdent", "\"ABCDEFGH\" 01 02 03 04");
         },
         "02 41 42 43 44 45 46 47 48 01 02 03 04"},
        {"date, weekday and time", 6, 8, 255, 0,
         [](QWidget* d) {
             Child<QDateEdit>(d, "deDate")->setDate(QDate(2026, 12, 13));   // a Sunday
             Child<QCheckBox>(d, "chkWT")->setChecked(true);
             Child<QTimeEdit>(d, "tmTime")->setTime(QTime(8, 0, 0));
             SetText(d, "edMs", "0");
         },
         "00 00 00 08 ED 0C 1A"},
        {"generic data bytes", 10, 1, 254, 240,
         [](QWidget* d) { SetArea(d, "teBytes", "01 02 \"AB\" f"); },
         "01 02 41 42 0F"},
        {"type of order, TOV, FAN, ACC", 24, 31, 128, 0,
         [](QWidget* d) {
             SetText(d, "edValue", "2");
             SetText(d, "edTov", "1");
             SetText(d, "edFan", "9");
             SetText(d, "edAcc", "3");
         },
         "02 01 09 00 03"},
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        k = k % 12 + 1;
        p.Action(("aPaTe" + std::to_string(k)).c_str())->trigger();
        TfmSeTe* d = p.editors()->telegramEditor();
        ASSERT_NE(d, nullptr);
        Plain(d);
        ChooseType(d, c.type);
        SetCause(d, c.cause);
        SetText(d, "edFun", QString::number(c.fun));
        SetText(d, "edInf", QString::number(c.inf));
        c.edit(d);
        const size_t from = p.tap.seen.size();
        QTest::mouseClick(Child<QPushButton>(d, "btnSend"), Qt::LeftButton);
        EXPECT_TRUE(p.messages.empty()) << p.messages.front();
        const std::string want = head + " " + Hex2(c.type) + " " + Hex2(c.vsq) + " " + Hex2(c.cause) + " " + Hex2(ca) +
                                 " " + Hex2(c.fun) + " " + Hex2(c.inf) + " " + c.elements;
        std::string got;
        auto sent = [&] {
            for (const std::string& s : p.SentAsdus(from))
                if (s.size() > 5 && s.substr(3, 2) == Hex2(c.type)) got = s;
            return !got.empty();
        };
        ASSERT_TRUE(p.RunUntil(10000, sent)) << "nothing of type " << c.type << " was sent";
        EXPECT_EQ(got, want);
        // The window stays open after Send; OK closes it and keeps the record.
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        EXPECT_TRUE(p.RunUntil(2000, [&] { return p.editors()->telegramEditor() == nullptr; }));
        EXPECT_EQ(int(st.sdef.Tele(k).h.typ), c.type);
    }
}

TEST(SendEditors, DefinedFramesAndAsdusGoOutAsShown) {
    Online p;
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    p.Action("aPaTe10")->trigger();   // type 20, general command
    TfmSeTe* d = p.editors()->telegramEditor();
    ASSERT_NE(d, nullptr);
    Plain(d);
    ChooseType(d, 20);
    SetCause(d, 20);
    SetText(d, "edFun", "128");
    SetText(d, "edInf", "16");
    SetText(d, "edValue", "1");
    SetText(d, "edRii", "17");
    // As an ASDU defined byte for byte: the ASDU the fields would make.
    ChooseType(d, 128);
    auto* raw = Child<QPlainTextEdit>(d, "teRaw");
    EXPECT_FALSE(Child<QComboBox>(d, "cbCause")->isVisibleTo(d));
    const int la = st.com[0].bp.la.a[0];
    const int ca = st.ap.adrMode != 0 ? st.sdef.Tele(10).h.ca : la;
    EXPECT_EQ(raw->toPlainText().trimmed().toStdString(), "14 81 14 " + Hex2(ca) + " 80 10 01 11");
    // The cause octet of the ASDU is taken as the cause.
    SetArea(d, "teRaw", "14 81 14 " + QString::fromStdString(Hex2(ca)) + " 80 10 02 22");
    size_t from = p.tap.seen.size();
    QTest::mouseClick(Child<QPushButton>(d, "btnSend"), Qt::LeftButton);
    ASSERT_TRUE(p.RunUntil(10000, [&] { return !p.SentAsdus(from).empty() && p.SentAsdus(from).back().substr(3, 2) == "14"; }));
    EXPECT_EQ(p.SentAsdus(from).back(), Hex2(la) + " 14 81 14 " + Hex2(ca) + " 80 10 02 22");
    EXPECT_EQ(int(st.sdef.Tele(10).h.urs), 0x14);

    // As a frame: exactly the bytes, no checksum added, logged as defined.
    ChooseType(d, 129);
    SetArea(d, "teRaw", "10 49 05 4E 16");
    from = p.tap.seen.size();
    QTest::mouseClick(Child<QPushButton>(d, "btnSend"), Qt::LeftButton);
    auto frame = [&] {
        for (size_t i = from; i < p.tap.seen.size(); ++i)
            if (p.tap.seen[i].ek == mv::ek::kS1 && ToHex(p.tap.seen[i].b, size_t(p.tap.seen[i].lg)) == "10 49 05 4E 16")
                return true;
        return false;
    };
    EXPECT_TRUE(p.RunUntil(10000, frame));
    EXPECT_EQ(int(st.sdef.Tele(10).byteCount), 5);
    d->close();
}

TEST(SendEditors, ValueFieldStepsAndInvalidEntriesStopOk) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    auto* ed = p.w->findChild<SendEditors*>("sendEditors");
    ed->OpenTelegram(1);   // type 1: DPI 0..3
    TfmSeTe* d = ed->telegramEditor();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Activate(d));
    auto* value = Child<EntryField>(d, "edValue");
    value->setFocus();
    SetText(d, "edValue", "3");
    QTest::keyClick(value, Qt::Key_Up);
    EXPECT_EQ(value->text(), "0") << "wraps to the lower end";
    QTest::keyClick(value, Qt::Key_Down);
    EXPECT_EQ(value->text(), "3");
    QTest::mouseClick(Child<QToolButton>(d, "btnDown"), Qt::LeftButton);
    EXPECT_EQ(value->text(), "2");

    // An entry outside its range keeps the window open and the record as it was.
    SetText(d, "edValue", "4");
    SetText(d, "edName", "Changed");
    QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    EXPECT_NE(ed->telegramEditor(), nullptr);
    EXPECT_TRUE(value->marked());
    EXPECT_NE(st.sdef.Tele(1).h.Name(), "Changed");
    SetText(d, "edValue", "1");
    st.av.setelisav = false;
    QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    EXPECT_TRUE(p.RunUntil(2000, [&] { return ed->telegramEditor() == nullptr; }));
    EXPECT_EQ(st.sdef.Tele(1).h.Name(), "Changed");
    EXPECT_EQ(int(st.sdef.Tele(1).h.value), 1);
    EXPECT_TRUE(st.av.setelisav);
    EXPECT_NE(p.Action("aPaTe1")->text().indexOf("Changed"), -1) << "re-captioned";
}

TEST(SendEditors, OneEditorAtATimeAndF12BackAfterClosing) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    st.set.opt[mv::opt::kF12FilterDialog] = st.set.opt[mv::opt::kShiftFEditTelegram] = st.set.opt[mv::opt::kShiftCtrlFEditList] = 1;
    p.w->SetShortcuts();
    QAction* filter = p.Action("aAFilter");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->shortcut(), QKeySequence(Qt::Key_F12));
    EXPECT_EQ(p.Action("aPaTe3")->shortcut(), QKeySequence(Qt::SHIFT | Qt::Key_F3));
    EXPECT_EQ(p.Action("aPaLi3")->shortcut(), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_F3));
    EXPECT_EQ(p.Action("aPaTe3")->shortcutContext(), Qt::ApplicationShortcut);
    for (int i = 1; i <= 12; ++i) EXPECT_TRUE(p.Action(("aPaLi" + std::to_string(i)).c_str())->isEnabled());

    p.Action("aPaLi5")->trigger();
    auto* ed = p.w->findChild<SendEditors*>("sendEditors");
    ASSERT_NE(ed->listEditor(), nullptr);
    EXPECT_EQ(st.av.ParaSeTeLi, 2);
    EXPECT_TRUE(filter->shortcut().isEmpty());
    // A telegram editor does not open beside it; the list editor stays on list 5.
    p.Action("aPaTe3")->trigger();
    EXPECT_EQ(ed->telegramEditor(), nullptr);
    p.Action("aPaLi7")->trigger();
    EXPECT_EQ(ed->listEditor()->list(), 5);
    QTest::mouseClick(Child<QPushButton>(ed->listEditor(), "btnCancel"), Qt::LeftButton);
    EXPECT_TRUE(p.RunUntil(2000, [&] { return ed->listEditor() == nullptr; }));
    EXPECT_EQ(st.av.ParaSeTeLi, 0);
    EXPECT_EQ(filter->shortcut(), QKeySequence(Qt::Key_F12));
}

// Every field of the telegram editor, for every type and trigger, and of the
// list editor has a label buddy or an accessible name.
// The editor of send telegram 1, opened from its menu item.
TfmSeTe* OpenTelegramOne(Program& p) {
    p.Action("aPaTe1")->trigger();
    return p.w->findChild<SendEditors*>("sendEditors")->telegramEditor();
}

TEST(SendEditors, EveryFieldIsNamed) {
    Program p({});
    ASSERT_TRUE(p.w);
    auto* ed = p.w->findChild<SendEditors*>("sendEditors");
    TfmSeTe* d = OpenTelegramOne(p);
    ASSERT_NE(d, nullptr);
    auto* trigger = Child<QComboBox>(d, "cbTrigger");
    auto* type = Child<QComboBox>(d, "cbType");
    ASSERT_GT(type->count(), 10);
    for (int i = 0; i < type->count(); ++i) {
        SCOPED_TRACE(type->itemText(i).toStdString());
        type->setCurrentIndex(i);
        emit type->activated(i);
        EXPECT_EQ(UnnamedFields(d).join(", ").toStdString(), "");
    }
    for (int i = 0; i < trigger->count(); ++i) {
        SCOPED_TRACE(trigger->itemText(i).toStdString());
        trigger->setCurrentIndex(i);
        EXPECT_EQ(UnnamedFields(d).join(", ").toStdString(), "");
    }
    p.answers.push_back(mv::Answer::Yes);   // should the changes be asked for, they go
    QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    ASSERT_TRUE(p.RunUntil(2000, [&] { return ed->telegramEditor() == nullptr; }));

    p.Action("aPaLi1")->trigger();
    ASSERT_NE(ed->listEditor(), nullptr);
    EXPECT_EQ(UnnamedFields(ed->listEditor()).join(", ").toStdString(), "");
    ed->listEditor()->close();
}

// The telegram editor's buttons read Send, OK, Cancel, Help; Enter in a field
// moves on and sends nothing.
TEST(SendEditors, TelegramEditorButtonsLeadWithSendAndEnterSendsNothing) {
    Program p({});
    ASSERT_TRUE(p.w);
    TfmSeTe* d = OpenTelegramOne(p);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(d));
    int left = -1;
    for (const char* name : {"btnSend", "btnOK", "btnCancel", "btnHelp"}) {
        SCOPED_TRACE(name);
        const int x = Child<QPushButton>(d, name)->mapTo(d, QPoint(0, 0)).x();
        EXPECT_GT(x, left);
        left = x;
    }
    QLineEdit* name = Child<QLineEdit>(d, "edName");
    name->setFocus();
    QTest::keyClick(name, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_NE(QApplication::focusWidget(), name) << "Enter moves to the next field";
    EXPECT_EQ(p.w->findChild<SendEditors*>("sendEditors")->telegramEditor(), d);
    EXPECT_TRUE(p.messages.empty()) << "offline, a send would have said so: " << p.messages.front();
    d->close();
}

// ---------------------------------------------------------------- the list editor

struct ListEditing : Program {
    ListEditing() : Program({}) {}
    // List n from its defaults (the shipped parameters fill some lists).
    TfmSeLi* Open(int n) {
        mv::InitList(core.st, core.st.sdef.List(n), n);
        mv::CountRows(core.st, core.st.sdef.List(n));
        w->findChild<SendEditors*>("sendEditors")->OpenList(n);
        return w->findChild<SendEditors*>("sendEditors")->listEditor();
    }
};

// Types text into the cell and takes it with Enter.
void EnterCell(QTableView* t, int row, int col, const QString& text) {
    t->setFocus();
    t->setCurrentIndex(t->model()->index(row - 1, col));
    QTest::keyClick(t, Qt::Key_F2);
    QWidget* ed = QApplication::focusWidget();
    ASSERT_NE(ed, t);
    auto* le = qobject_cast<QLineEdit*>(ed);
    ASSERT_NE(le, nullptr);
    le->selectAll();
    QTest::keyClicks(le, text);
    QTest::keyClick(le, Qt::Key_Return);
    // The delegate takes the entry on its next round of events.
    QPointer<QWidget> editor(le);
    for (int i = 0; i < 100 && editor && editor->isVisible(); ++i) QTest::qWait(5);
    EXPECT_TRUE(!editor || !editor->isVisible()) << "the cell entry did not close";
}

TEST(SendEditors, ListRowsEditedSavedAndLoadedBack) {
    ListEditing p;
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    TfmSeLi* d = p.Open(3);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Activate(d));
    QTableView* t = d->table();
    EXPECT_EQ(t->model()->rowCount(), mv::kListRows);
    EXPECT_EQ(t->model()->headerData(mv::kColUrs, Qt::Horizontal).toString(), QString::fromStdString(st.Text(1273)).trimmed());

    // Row 1: type 3 with cause 1 fits the cause to the new type's first.
    t->model()->setData(t->model()->index(0, mv::kColAct), Qt::Checked, Qt::CheckStateRole);
    EnterCell(t, 1, mv::kColTyp, "3");
    const mv::T_ListRow& r1 = d->work().Row(1);
    EXPECT_EQ(int(r1.typ), 3);
    EXPECT_EQ(int(r1.urs), 2);
    EnterCell(t, 1, mv::kColInr, "148");
    EnterCell(t, 1, mv::kColData1, "4");
    EnterCell(t, 1, mv::kColData2, "100");
    // Refused entries are not taken.
    EnterCell(t, 1, mv::kColTyp, "12");
    EnterCell(t, 1, mv::kColUrs, "9");
    EXPECT_EQ(int(r1.typ), 3);
    EXPECT_EQ(int(r1.urs), 2);
    EXPECT_EQ(t->model()->data(t->model()->index(0, mv::kColData2)).toString(), "100");
    // Once its editor closed, a refused entry leaves no mark over the value the cell kept.
    for (int col : {mv::kColTyp, mv::kColUrs}) {
        const QModelIndex i = t->model()->index(0, col);
        EXPECT_FALSE(t->model()->data(i, Qt::BackgroundRole).isValid()) << col;
    }
    // Row 2: a double command ON shown by its name.
    t->model()->setData(t->model()->index(1, mv::kColAct), Qt::Checked, Qt::CheckStateRole);
    EnterCell(t, 2, mv::kColTyp, "20");
    EnterCell(t, 2, mv::kColUrs, "20");
    EnterCell(t, 2, mv::kColData1, "2");
    EXPECT_EQ(t->model()->data(t->model()->index(1, mv::kColData1)).toString().toStdString(), st.Text(272));
    SetText(d, "edName", "Feeder 3");
    SetText(d, "edRowsPerPass", "1");

    const std::string file = st.av.DataDir + "list3.txt";
    ASSERT_TRUE(d->SaveFile(QString::fromStdString(file)));
    std::vector<std::string> lines;
    std::string err;
    ASSERT_TRUE(mv::ReadLines(file, mv::limits::kCommandFile, lines));
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    ASSERT_EQ(lines.size(), 3u) << all;
    EXPECT_EQ(lines[0].substr(0, 9), "Feeder 3;");
    EXPECT_EQ(lines[1], "1;3;2;128;148;4;100;");
    EXPECT_EQ(lines[2], "1;20;20;128;0;2;0;");
    EXPECT_EQ(int(st.sdef.List(3).activeRows), 2);
    EXPECT_EQ(int(st.sdef.List(3).h.rowsPerPass), 1);

    // Changed in the window, then loaded back from the file.
    EnterCell(t, 1, mv::kColInr, "1");
    SetText(d, "edName", "Other");
    ASSERT_TRUE(d->LoadFile(QString::fromStdString(file)));
    EXPECT_EQ(int(d->work().Row(1).inr), 148);
    EXPECT_EQ(Child<QLineEdit>(d, "edName")->text(), "Feeder 3");
    EXPECT_EQ(t->currentIndex().row(), 0);
    QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    EXPECT_TRUE(p.RunUntil(2000, [&] { return p.w->findChild<SendEditors*>("sendEditors")->listEditor() == nullptr; }));
    EXPECT_EQ(int(st.sdef.List(3).Row(1).inr), 148);
    EXPECT_EQ(int(st.sdef.List(3).h.editor), 0);
}

TEST(SendEditors, ListFileBeyondOneListAsksForTheNext) {
    ListEditing p;
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    TfmSeLi* d = p.Open(12);
    ASSERT_NE(d, nullptr);
    std::string text;
    for (int i = 1; i <= 401; ++i) text += "1;1;1;128;" + std::to_string(i % 256) + ";2;0;\r\n";
    const std::string file = st.av.DataDir + "long.txt";
    std::ofstream(file, std::ios::binary) << text;
    p.answers = {mv::Answer::Yes};
    ASSERT_TRUE(d->LoadFile(QString::fromStdString(file)));
    ASSERT_EQ(p.questions.size(), 1u);
    EXPECT_EQ(p.questions[0], st.av.Fmt(402, {12, 1}));
    EXPECT_EQ(int(d->work().Row(400).inr), 400 % 256);
    EXPECT_EQ(int(st.sdef.List(1).Row(1).inr), 401 % 256);
    EXPECT_EQ(int(st.sdef.List(1).activeRows), 1);
    EXPECT_EQ(d->work().h.Name(), "long 1");
    EXPECT_NE(p.Action("aPaLi1")->text().indexOf("long 2"), -1);

    // Saving a full list asks whether to go on with the next one.
    p.questions.clear();
    p.answers = {mv::Answer::Yes};
    const std::string out = st.av.DataDir + "both.txt";
    ASSERT_TRUE(d->SaveFile(QString::fromStdString(out)));
    ASSERT_EQ(p.questions.size(), 1u);
    EXPECT_EQ(p.questions[0], st.av.Fmt(404, {12, 1}));
    std::vector<std::string> lines;
    std::string err;
    ASSERT_TRUE(mv::ReadLines(out, mv::limits::kCommandFile, lines));
    EXPECT_EQ(lines.size(), 1u + 400u + 1u);
    d->close();
}

TEST(SendEditors, ListRowsThroughTheSystemClipboard) {
    ListEditing p;
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    TfmSeLi* d = p.Open(2);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Activate(d));
    QTableView* t = d->table();
    // Text another program put there: row lines with Windows line ends, an
    // export line of the log, a line of prose.
    const QString foreign = QStringLiteral(
        "1;9;2;128;148;4;250;\r\n"
        "Hello from a spreadsheet\r\n"
        "0;20;20;160;16;1;7;\r\n");
    QApplication::clipboard()->setText(foreign);
    EXPECT_TRUE(d->CanPaste());
    t->setFocus();
    t->setCurrentIndex(t->model()->index(9, mv::kColTyp));
    QTest::keyClick(t, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(int(d->work().Row(10).typ), 9);
    EXPECT_EQ(int(d->work().Row(10).value2), 250);
    EXPECT_EQ(int(d->work().Row(11).fkt), 160);
    EXPECT_EQ(std::memcmp(&d->work().Row(12), &mv::kDefaultRow, sizeof(mv::T_ListRow)), 0);

    // Copy rows 10 and 11: row text lines separated by CR LF.
    t->selectionModel()->select(QItemSelection(t->model()->index(9, 1), t->model()->index(10, 3)),
                                QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("1;9;2;128;148;4;250;\r\n0;20;20;160;16;1;7;"));
    // Cut: the rows below move up, the cursor goes to the first removed row.
    QTest::keyClick(t, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(std::memcmp(&d->work().Row(10), &mv::kDefaultRow, sizeof(mv::T_ListRow)), 0);
    EXPECT_EQ(t->currentIndex().row(), 9);
    // And back again at row 1.
    t->setCurrentIndex(t->model()->index(0, mv::kColAct));
    QTest::keyClick(t, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(int(d->work().Row(1).typ), 9);
    EXPECT_EQ(int(d->work().Row(2).typ), 20);

    // Text without a readable row cannot be pasted.
    QApplication::clipboard()->setText(QStringLiteral("nothing; to; see"));
    EXPECT_FALSE(d->CanPaste());
    d->close();
    ASSERT_EQ(p.w->findChild<SendEditors*>("sendEditors")->listEditor(), nullptr);

    // Option 9: read-only rows; Copy still works, Cut and Paste do nothing.
    st.set.opt[mv::opt::kListReadOnly] = 1;
    TfmSeLi* ro = p.Open(2);
    ASSERT_NE(ro, nullptr);
    QTableView* rt = ro->table();
    QApplication::clipboard()->setText(foreign);
    rt->setFocus();
    rt->setCurrentIndex(rt->model()->index(0, mv::kColTyp));
    QTest::keyClick(rt, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(rt, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(std::memcmp(&ro->work().Row(1), &st.sdef.List(2).Row(1), sizeof(mv::T_ListRow)), 0);
    EXPECT_FALSE(rt->model()->flags(rt->model()->index(0, mv::kColTyp)) & Qt::ItemIsEditable);
    EXPECT_FALSE(rt->model()->setData(rt->model()->index(0, mv::kColTyp), "9", Qt::EditRole));
    ro->close();
}

// Rows in the forms other programs put on the system clipboard: line ends of
// this system, a last line without an end, prose around them in UTF-8, and
// offered only as "text/plain;charset=utf-8"; then the rows copied out, changed
// in the other program and pasted back.
TEST(SendEditors, ListRowsFromAndToAnotherProgram) {
    ListEditing p;
    ASSERT_TRUE(p.w);
    TfmSeLi* d = p.Open(4);
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Activate(d));
    QTableView* t = d->table();
    const QString a = QStringLiteral("1;9;2;128;148;4;250;"), b = QStringLiteral("0;20;20;160;16;1;7;");
    struct Case {
        const char* name;
        QString text;
    };
    const Case cases[] = {
        {"line feeds only", a + "\n" + b + "\n"},
        {"no end after the last row", a + "\r\n" + b},
        {"prose before, between and after", QStringLiteral("Meßwerte für Abzweig 3 – Übersicht\n") + a +
                                                 QStringLiteral("\n\tÄnderung: Befehl\n") + b + "\nEnde\n"},
    };
    int at = 3;   // each case pastes ten rows further down, below the last
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PutOnClipboardAsAnotherProgram(c.text);
        EXPECT_TRUE(d->CanPaste());
        t->setFocus();
        t->setCurrentIndex(t->model()->index(at - 1, mv::kColTyp));
        QTest::keyClick(t, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(QString::fromStdString(mv::RowLine(d->work().Row(at), ';')), a);
        EXPECT_EQ(QString::fromStdString(mv::RowLine(d->work().Row(at + 1), ';')), b);
        EXPECT_EQ(std::memcmp(&d->work().Row(at + 2), &mv::kDefaultRow, sizeof(mv::T_ListRow)), 0) << "prose is no row";
        at += 10;
    }

    // Out: what the other program reads is plain text, one row a line.
    t->selectionModel()->select(QItemSelection(t->model()->index(2, 0), t->model()->index(3, mv::kColData2)),
                                QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(t, Qt::Key_C, Qt::ControlModifier);
    const QMimeData* out = QApplication::clipboard()->mimeData();
    ASSERT_NE(out, nullptr);
    ASSERT_TRUE(out->hasText());
    const QString read = QString::fromUtf8(out->data(QStringLiteral("text/plain")));
    EXPECT_EQ(read, a + "\r\n" + b);
    // Changed there (INF 148 to 149, the second row switched on) and handed back
    // with that program's line ends, pasted at row 40.
    QString changed = read;
    changed.replace(QStringLiteral(";148;"), QStringLiteral(";149;")).replace(QStringLiteral("\r\n0;"), QStringLiteral("\n1;"));
    PutOnClipboardAsAnotherProgram(changed + "\n");
    t->setCurrentIndex(t->model()->index(39, mv::kColTyp));
    QTest::keyClick(t, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(int(d->work().Row(40).inr), 149);
    EXPECT_EQ(int(d->work().Row(41).active), 1);
    EXPECT_EQ(int(d->work().Row(41).fkt), 160);
    EXPECT_EQ(int(d->work().Row(3).inr), 148) << "the rows copied out stay as they were";
    d->close();
}

TEST(SendEditors, ListSentFromTheEditorMovesItsCursorAfterEachPass) {
    Online p;
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    mv::InitList(st, st.sdef.List(4), 4);
    p.Action("aPaLi4")->trigger();
    TfmSeLi* d = p.editors()->listEditor();
    ASSERT_NE(d, nullptr);
    Plain(d);
    QTableView* t = d->table();
    for (int row : {2, 5}) {
        t->model()->setData(t->model()->index(row - 1, mv::kColAct), Qt::Checked, Qt::CheckStateRole);
        t->model()->setData(t->model()->index(row - 1, mv::kColInr), QString::number(row), Qt::EditRole);
    }
    SetText(d, "edRowsPerPass", "1");
    t->setCurrentIndex(t->model()->index(0, mv::kColInr));
    const size_t from = p.tap.seen.size();
    QTest::mouseClick(Child<QPushButton>(d, "btnSend"), Qt::LeftButton);
    EXPECT_EQ(int(st.sdef.List(4).h.editor), mv::gui::kListEditorToken);
    // One row per pass: row 2 goes out, the cursor moves on to row 5 (the
    // pass ends when the row is handed over, before the line carries it).
    auto row2 = [&] {
        for (const std::string& s : p.SentAsdus(from))
            if (s.size() >= 20 && s.substr(3, 2) == "01" && s.substr(15, 5) == "80 02") return true;
        return false;
    };
    ASSERT_TRUE(p.RunUntil(10000, [&] { return t->currentIndex().row() == 4 && row2(); })) << t->currentIndex().row();
    EXPECT_EQ(t->currentIndex().column(), mv::kColInr);
    d->close();
    EXPECT_EQ(int(st.sdef.List(4).h.editor), 0);
}

}  // namespace
}  // namespace mvtest

namespace mvtest {
namespace {

// Takes the item of `value` in the picker that opens next, with Enter.
void PickItem(int value) {
    OnModal([value](QWidget* w) {
        auto* t = qobject_cast<mv::gui::TfmTyp*>(w);
        ASSERT_NE(t, nullptr);
        QListWidget* l = t->list();
        int row = -1;
        for (int i = 0; i < l->count(); ++i)
            if (mv::PickValue(l->item(i)->text().toStdString()) == value) row = i;
        EXPECT_GE(row, 0) << "no item " << value;
        l->setCurrentRow(std::max(row, 0));
        QTest::keyClick(l, Qt::Key_Return);
    });
}

TEST(SendEditors, PickListsFillTheFieldsAndCells) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    auto* ed = p.w->findChild<SendEditors*>("sendEditors");
    // F12 on the type cell of a list row: the type taken, the cause fitted to it.
    mv::InitList(st, st.sdef.List(6), 6);
    ed->OpenList(6);
    TfmSeLi* l = ed->listEditor();
    ASSERT_NE(l, nullptr);
    ASSERT_TRUE(Activate(l));
    QTableView* t = l->table();
    t->setFocus();
    t->setCurrentIndex(t->model()->index(4, mv::kColTyp));
    PickItem(9);
    QTest::keyClick(t, Qt::Key_F12);
    EXPECT_EQ(int(l->work().Row(5).typ), 9);
    EXPECT_EQ(int(l->work().Row(5).urs), 2);
    // The picker of the types offers no defined frames in the send editors.
    l->close();

    // F12 on the value of a type 24 telegram: the types of order.
    ed->OpenTelegram(12);
    TfmSeTe* d = ed->telegramEditor();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(Activate(d));
    ASSERT_EQ(int(d->work().h.typ), 24);
    auto* value = Child<EntryField>(d, "edValue");
    value->setFocus();
    PickItem(2);
    QTest::keyClick(value, Qt::Key_F12);
    EXPECT_EQ(value->text(), "2");
    // And on INF without information texts: the one item of number 0.
    auto* inf = Child<EntryField>(d, "edInf");
    inf->setFocus();
    SetText(d, "edInf", "9");
    PickItem(0);
    QTest::keyClick(inf, Qt::Key_F12);
    EXPECT_EQ(inf->text(), "0");
    d->close();
}

// An open editor follows a language switch at once and keeps what was typed
// without storing it.
TEST(SendEditors, OpenEditorsFollowTheLanguageAndKeepTheirEntries) {
    ListEditing p;
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    auto* ed = p.w->findChild<SendEditors*>("sendEditors");
    ed->OpenTelegram(3);   // type 3: measurand rows
    TfmSeTe* d = ed->telegramEditor();
    ASSERT_NE(d, nullptr);
    const QString english = d->windowTitle();
    const std::string stored = st.sdef.Tele(3).h.Name();
    const mv::TextTable englishTexts = st.av.TxtList;
    SetText(d, "edName", "Typed, not stored");
    // Measurand rows lead to their first field and show no "&".
    for (QLabel* l : d->findChildren<QLabel*>()) {
        if (l->isVisibleTo(d) && !l->buddy()) {
            EXPECT_FALSE(l->text().contains(QLatin1Char('&'))) << l->text().toStdString();
        }
    }
    p.Action("miGer")->trigger();
    ASSERT_TRUE(p.RunUntil(3000, [&] { return st.set.language == 0 && ed->telegramEditor() != d; }));
    TfmSeTe* g = ed->telegramEditor();
    ASSERT_NE(g, nullptr);
    EXPECT_NE(g->windowTitle(), english);
    EXPECT_TRUE(g->windowTitle().startsWith(mv::gui::Txt(st.av, 1188))) << g->windowTitle().toStdString();
    EXPECT_EQ(Child<QLineEdit>(g, "edName")->text(), "Typed, not stored");
    // Not stored; the stored default name follows the language.
    EXPECT_EQ(stored, mv::ShippedSendName(englishTexts, false, 3));
    EXPECT_EQ(st.sdef.Tele(3).h.Name(), mv::ShippedSendName(st.av.TxtList, false, 3));
    EXPECT_NE(st.sdef.Tele(3).h.Name(), stored);
    EXPECT_EQ(Child<QPushButton>(g, "btnOK")->text(), mv::gui::Txt(st.av, 676));
    QTest::mouseClick(Child<QPushButton>(g, "btnCancel"), Qt::LeftButton);
    EXPECT_TRUE(p.RunUntil(2000, [&] { return ed->telegramEditor() == nullptr; }));

    TfmSeLi* l = p.Open(2);
    ASSERT_NE(l, nullptr);
    SetText(l, "edName", "List typed");
    p.Action("miUsa")->trigger();
    ASSERT_TRUE(p.RunUntil(3000, [&] { return st.set.language == 1 && ed->listEditor() != l; }));
    TfmSeLi* u = ed->listEditor();
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(Child<QLineEdit>(u, "edName")->text(), "List typed");
    EXPECT_EQ(u->table()->model()->headerData(mv::kColUrs, Qt::Horizontal).toString(),
              QString::fromStdString(st.Text(1273)).trimmed());
    QTest::mouseClick(Child<QPushButton>(u, "btnCancel"), Qt::LeftButton);
    EXPECT_TRUE(p.RunUntil(2000, [&] { return ed->listEditor() == nullptr; }));

    // A name the editor holds as shipped follows the language like the stored
    // ones; OK would otherwise store the other language's name.
    for (const bool list : {false, true}) {
        const int n = list ? 5 : 12;   // a default name, the demo's own name
        if (list) {
            ASSERT_NE(p.Open(n), nullptr);
        } else {
            ed->OpenTelegram(n);
        }
        QDialog* before = list ? static_cast<QDialog*>(ed->listEditor()) : ed->telegramEditor();
        ASSERT_NE(before, nullptr);
        const QString shown = Child<QLineEdit>(before, "edName")->text();
        EXPECT_EQ(shown, QString::fromStdString(mv::ShippedSendName(st.av.TxtList, list, n)).trimmed());
        const int to = st.set.language == 0 ? 1 : 0;
        p.Action(to == 0 ? "miGer" : "miUsa")->trigger();
        ASSERT_TRUE(p.RunUntil(3000, [&] {
            QDialog* now = list ? static_cast<QDialog*>(ed->listEditor()) : ed->telegramEditor();
            return st.set.language == to && now != before;
        }));
        QDialog* after = list ? static_cast<QDialog*>(ed->listEditor()) : ed->telegramEditor();
        ASSERT_NE(after, nullptr);
        const QString followed = Child<QLineEdit>(after, "edName")->text();
        EXPECT_EQ(followed, QString::fromStdString(mv::ShippedSendName(st.av.TxtList, list, n)).trimmed());
        EXPECT_NE(followed, shown) << "list " << list;
        QTest::mouseClick(Child<QPushButton>(after, "btnCancel"), Qt::LeftButton);
        EXPECT_TRUE(p.RunUntil(2000, [&] { return !ed->listEditor() && !ed->telegramEditor(); }));
    }
}

}  // namespace
}  // namespace mvtest
