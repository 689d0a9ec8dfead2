// The filter dialog from the main window: a type criterion taken from the
// picker on F12, OK switches the output filter on and F11's action with it; a
// named filter saved, listed, loaded and deleted; the log filter's own caption.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "foundation/clock.h"
#include "foundation/codes.h"
#include "interpret/values.h"
#include "log/filter.h"
#include "ui/kit/dialog.h"
#include "ui/kit/entryfield.h"
#include "ui/settings/filterdialog.h"
#include "ui/send/typepicker.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

// Works in the output filter dialog, opened by aAFilter, with no filter defined. Row 5 gets a type
// from the picker that F12 opens, and OK must store it in st.ap.ofil and enable aAFiltAE.
TEST(TfmFlt, TypeFromThePickerSwitchesTheOutputFilterOn) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    // Without the demo's filter: nothing defined, nothing to switch on.
    st.ap.ofil = {};
    // The cleared filter goes through Normalise before RefreshStatus reads it, so aAFiltAE's
    // enabled state reflects an empty filter.
    mv::Normalise(st.ap.ofil);
    p.w->RefreshStatus();
    ASSERT_FALSE(p.Action("aAFiltAE")->isEnabled());
    // Computed before the dialog opens, so the check inside it compares the field with the type
    // the test expects for picker row 4.
    const int wanted = mv::entry::TypeAt(st.av, 5);
    int help = 0;
    // Registered before the trigger below, which returns only after the modal dialog has closed;
    // the handler runs inside that dialog.
    OnModal([&](QWidget* d) {
        help = static_cast<mv::gui::Dialog*>(d)->helpContext();
        // Widget names count rows from 1 and the filter's rows array from 0, so row 5 here is
        // f.rows[4] below.
        auto* mode = Child<QComboBox>(d, "cbTNr1_5");   // row 5: type identification
        auto* v1 = Child<mv::gui::EntryField>(d, "sfdTNr1_5");
        mode->setCurrentIndex(1);
        v1->setFocus();
        // A second handler, given d as its parent, serves the type picker that F12 opens on top of
        // the filter dialog; Return accepts the list's current row 4.
        OnModal([&](QWidget* picker) {
            auto* l = picker->findChild<QListWidget*>("lbTyp");
            l->setCurrentRow(4);
            QTest::keyClick(l, Qt::Key_Return);
        }, d);
        // When the picker has closed, v1 must already hold the picked type as its number.
        QTest::keyClick(v1, Qt::Key_F12);
        EXPECT_EQ(v1->text().toInt(), wanted);
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    p.Action("aAFilter")->trigger();
    // The help context read inside the dialog tells that it opened as the output filter, not the
    // log filter.
    EXPECT_EQ(help, mv::gui::fltctx::kOutput);
    const mv::T_Filter& f = st.ap.ofil;
    EXPECT_EQ(f.rows[4].mode, 1);
    EXPECT_EQ(f.rows[4].value1, wanted);
    // One row set is enough for restricts and active to be 1, while rowCount stays 9.
    EXPECT_EQ(f.restricts, 1);
    EXPECT_EQ(f.active, 1);
    EXPECT_EQ(f.rowCount, 9);
    EXPECT_TRUE(p.Action("aAFiltAE")->isEnabled());
    // F11's action switches it off again.
    p.Action("aAFiltAE")->trigger();
    EXPECT_EQ(st.ap.ofil.active, 0);
}

// Tab runs row by row as a user reads, and the telegram-number row offers the
// log's newest number also while the online display follows the line.
TEST(TfmFlt, TabOrderByRowsAndTheNewestTelegramNumber) {
    Program p({});
    ASSERT_TRUE(p.w);
    p.w->ShowLogDisplay();
    p.w->ShowOnlineDisplay();
    // The 37 telegrams go straight into the log while the online display is shown, so sfdTNr2 can
    // only read 37 if it asks the log itself.
    const int n = 37;
    for (int i = 0; i < n; ++i) {
        // Each entry is a minimal correct one-byte telegram; only their count matters here.
        mv::T_Telegramm t{};
        t.ta = mv::ta::kFixed;
        t.stat = mv::st::kCorrect;
        t.ek = 1;
        t.lg = 1;
        t.b[0] = 0xE5;
        p.core.log.AppendTelegram(t);
    }
    QStringList order;
    QString upper;
    OnModal([&](QWidget* d) {
        upper = Child<mv::gui::EntryField>(d, "sfdTNr2")->text();
        QWidget* w = Child<QWidget>(d, "chbVon");
        w->setFocus();
        // Five stops from chbVon cover the from row (check box, date, time) and the start of the
        // to row.
        for (int i = 0; i < 5 && w; ++i) {
            order << w->objectName();
            w = w->nextInFocusChain();
            // Skips what Tab would not stop on: no Tab focus, a focus proxy, hidden in d, or no
            // object name, so only the dialog's named fields are recorded.
            while (w && (!(w->focusPolicy() & Qt::TabFocus) || w->focusProxy() || !w->isVisibleTo(d) ||
                         w->objectName().isEmpty()))
                w = w->nextInFocusChain();
        }
        QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    p.Action("aAFilter")->trigger();
    EXPECT_EQ(order.join(QLatin1Char(' ')).toStdString(), "chbVon dtVon tmVon chbBis dtBis");
    EXPECT_EQ(upper.toInt(), n) << "the count of the log now, not of the last page walk";
}

TEST(TfmFlt, AnEmptyLogOffersTheCurrentDayAsItsTimeLimits) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    ASSERT_EQ(p.core.log.telegramCount, 0);
    const double oldest = p.core.log.ctl().oldestTime;   // a packed record: read, not bound
    ASSERT_EQ(oldest, 0.0) << "no time in an empty log";
    int y = 0, m = 0, d = 0;
    // Today() is split into year, month and day to build the QDate that both date edits must show.
    mv::DecodeDate(st.tb.Today(), y, m, d);
    const QDate today(y, m, d);
    QDate from, to;
    QTime fromTime, toTime;
    OnModal([&](QWidget* w) {
        from = Child<QDateEdit>(w, "dtVon")->date();
        to = Child<QDateEdit>(w, "dtBis")->date();
        fromTime = Child<QTimeEdit>(w, "tmVon")->time();
        toTime = Child<QTimeEdit>(w, "tmBis")->time();
        QTest::mouseClick(Child<QPushButton>(w, "btnCancel"), Qt::LeftButton);
    });
    p.Action("aAFilter")->trigger();
    EXPECT_EQ(from, today);
    EXPECT_EQ(to, today);
    EXPECT_EQ(fromTime, QTime(0, 0));
    // The upper limit is the last millisecond of the day, so the whole current day lies inside the
    // range.
    EXPECT_EQ(toTime, QTime(23, 59, 59, 999));
}

TEST(TfmFlt, NamedFilterSavedListedLoadedAndDeleted) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    // Leading blanks of text 1478 are cut before it is appended after the dot to form the filter
    // file's name.
    const std::string file = st.av.DataDir + "E2only." + st.av.Text(1478).substr(st.av.Text(1478).find_first_not_of(' '));
    // Save: sources E2 only, under a typed name; OK writes the file.
    OnModal([&](QWidget* d) {
        auto* src = Child<QListWidget>(d, "chlbTKen");
        // Only item 2 is checked, so the source mask is 1 << 2 = 4, the value expected in
        // lfil.sources.
        for (int i = 0; i < 4; ++i) src->item(i)->setCheckState(i == 2 ? Qt::Checked : Qt::Unchecked);
        auto* name = Child<QComboBox>(d, "cbFlt");
        name->setEditText("E2only");
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    // miLFilter opens the same dialog for the log filter, so this save lands in st.ap.lfil while
    // the file is shared by both dialogs.
    p.Action("miLFilter")->trigger();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 240u);
    EXPECT_EQ(st.ap.lfil.sources, 4);
    EXPECT_EQ(st.ap.lfil.active, 1);

    // Listed and loaded into the output filter dialog by choosing it.
    QStringList names;
    int sourcesShown = -1;
    OnModal([&](QWidget* d) {
        auto* name = Child<QComboBox>(d, "cbFlt");
        // The list starts with an empty entry, which is why the saved name must be found at an
        // index above 0.
        for (int i = 0; i < name->count(); ++i) names << name->itemText(i);
        const int i = name->findText("E2only");
        ASSERT_GT(i, 0);
        name->setCurrentIndex(i);
        // setCurrentIndex does not emit activated, and activated is what loads the chosen filter,
        // so the signal is emitted as a user's choice would.
        emit name->activated(i);
        auto* src = Child<QListWidget>(d, "chlbTKen");
        sourcesShown = 0;
        // Rebuilds the mask from the check boxes, bit k for item k; only item 2 checked gives 4.
        for (int k = 0; k < 4; ++k) sourcesShown |= (src->item(k)->checkState() == Qt::Checked) << k;
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    p.Action("aAFilter")->trigger();
    EXPECT_EQ(names, QStringList({"", "E2only"}));
    EXPECT_EQ(sourcesShown, 4);
    EXPECT_EQ(st.ap.ofil.sources, 4);

    // Deleted with consent: the file goes, the live output filter is reset at once.
    p.answers = {mv::Answer::Yes};
    OnModal([&](QWidget* d) {
        auto* name = Child<QComboBox>(d, "cbFlt");
        EXPECT_EQ(name->currentText(), "E2only");
        QTest::mouseClick(Child<QPushButton>(d, "btnLoe"), Qt::LeftButton);
        // After the delete, only the empty entry is left in the list.
        EXPECT_EQ(name->count(), 1);
        QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    p.Action("aAFilter")->trigger();
    ASSERT_EQ(p.questions.size(), 1u);
    EXPECT_EQ(p.questions[0], st.av.Fmt(1479, {std::string("E2only")}));
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(st.ap.ofil.restricts, 0);
    // The reset output filter restricts nothing and has all four source bits set, 15.
    EXPECT_EQ(st.ap.ofil.sources, 15);
}

// A filter file that cannot be deleted is said with its reason, and the
// dialog keeps the name.
TEST(TfmFlt, FilterFileThatCannotBeDeletedIsSaid) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    const std::string path = st.av.DataDir + "Stuck." + st.av.Text(1478).substr(st.av.Text(1478).find_first_not_of(' '));
    // A directory under the filter file's name cannot be removed as a file, and the report is
    // expected to give strerror(EISDIR) as the reason.
    ASSERT_TRUE(std::filesystem::create_directory(path));   // a folder under the filter's name
    p.messages.clear();
    p.answers = {mv::Answer::Yes};
    QString left;
    OnModal([&](QWidget* d) {
        auto* name = Child<QComboBox>(d, "cbFlt");
        name->setEditText("Stuck");
        QTest::mouseClick(Child<QPushButton>(d, "btnLoe"), Qt::LeftButton);
        left = name->currentText();
        QTest::mouseClick(Child<QPushButton>(d, "btnCancel"), Qt::LeftButton);
    });
    p.Action("aAFilter")->trigger();
    EXPECT_EQ(p.questions.size(), 1u);
    // Exactly one message: text 1701 with the path, then the reason on its own line.
    EXPECT_EQ(p.messages, std::vector<std::string>{st.av.Fmt(1701, {path}) + "\n" + std::strerror(EISDIR)});
    EXPECT_EQ(left, "Stuck");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    // The directory was made by this test and is removed here.
    std::filesystem::remove(path);
}

TEST(TfmFlt, ValuesAboveTheirKindAreRefused) {
    Program p({});
    ASSERT_TRUE(p.w);
    bool refused = false;
    OnModal([&](QWidget* d) {
        auto* fc = Child<mv::gui::EntryField>(d, "sfdTNr1_3");   // function code: 0..15
        fc->setText("16");
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
        // Read straight after the first OK: a refused value keeps the dialog open and marks the
        // field.
        refused = d->isVisible() && fc->marked();
        fc->setText("15");
        // The second OK, with 15, closes the dialog and stores it in rows[2], the zero-based index
        // of sfdTNr1_3.
        QTest::mouseClick(Child<QPushButton>(d, "btnOK"), Qt::LeftButton);
    });
    p.Action("miLFilter")->trigger();
    EXPECT_TRUE(refused);
    EXPECT_EQ(p.core.st.ap.lfil.rows[2].value1, 15);
}

}  // namespace
}  // namespace mvtest
