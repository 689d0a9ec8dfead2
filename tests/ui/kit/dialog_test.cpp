// The conventions every window follows, on a small window of the test's own:
// captions and choice lists from the texts, the hint of the focused control,
// Enter moving on, focus memory, entry fields with mask, range, invalid mark,
// OK refused while invalid, the pick list on F12 and the right mouse button,
// and message boxes placed over the main window with translated buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "ui/kit/dialog.h"
#include "ui/kit/entryfield.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

// State with the texts of one language, without the rest of the program.
struct TextWorld {
    RecordingHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    explicit TextWorld(const char* file = "KaluText.usa") {
        App();
        EXPECT_TRUE(mv::LoadTextsFrom(st.av, RuntimeDir() + file, host));
    }
};

// Measurand (an integer field), a combo box, a check box and a field with a list.
class Sample : public mv::gui::Dialog {
public:
    Sample(mv::AppState& st, QWidget* main) : Dialog(st, main, "fmSample", 556, 5500) {
        auto* form = new QFormLayout(body());
        num = AddField(form, "edNum", 581);
        num->SetInteger(6, 100, 32767);
        combo = AddChoice(form, "cbMode", 585);
        check = Check("chbFlag", 1348);
        form->addRow(check);
        listed = AddField(form, "edListed", 639);
        listed->SetInteger(3, 0, 255);
        listed->SetPicker([this] { ++picks; });
    }
    bool Accept() override {
        ++accepts;
        return true;
    }
    mv::gui::EntryField* num;
    QComboBox* combo;
    QCheckBox* check;
    mv::gui::EntryField* listed;
    int picks = 0, accepts = 0;
};

TEST(DialogConventions, CaptionsChoicesHintsAndNames) {
    TextWorld w;
    Sample d(w.st, nullptr);
    ASSERT_TRUE(Activate(&d));
    EXPECT_EQ(d.windowTitle().toStdString(), w.st.Text(556).substr(w.st.Text(556).find_first_not_of(' ')));
    EXPECT_EQ(Child<QPushButton>(&d, "btnOK")->text(), mv::gui::Txt(w.st.av, 676));
    EXPECT_EQ(Child<QPushButton>(&d, "btnCancel")->text(), mv::gui::Txt(w.st.av, 677));
    EXPECT_EQ(Child<QPushButton>(&d, "btnHelp")->text(), mv::gui::Txt(w.st.av, 678));
    // Choice list: label text 585, count 586, items from 587; the first chosen.
    ASSERT_EQ(d.combo->count(), 2);
    EXPECT_EQ(d.combo->itemText(1), mv::gui::Txt(w.st.av, 588));
    EXPECT_EQ(d.combo->currentIndex(), 0);
    // Every field is reached by its label's name.
    EXPECT_EQ(d.num->accessibleName(), mv::gui::Txt(w.st.av, 581));
    EXPECT_EQ(d.combo->accessibleName(), mv::gui::Txt(w.st.av, 585));
    auto* numLabel = qobject_cast<QLabel*>(
        qobject_cast<QFormLayout*>(d.body()->layout())->labelForField(d.num));
    ASSERT_NE(numLabel, nullptr);
    EXPECT_EQ(numLabel->buddy(), d.num);

    // The hint of the focused control: an entry field its label + 1, a check box 502.
    struct Case {
        QWidget* w;
        int hint;
    } cases[] = {{d.num, 582}, {d.check, 502}, {d.combo, 502}, {d.listed, 640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w->objectName().toStdString());
        c.w->setFocus();
        QApplication::processEvents();
        // Whole, or elided in the middle with the whole hint as the bar's tooltip.
        const QString hint = mv::gui::Txt(w.st.av, c.hint);
        if (d.hintBar()->toolTip().isEmpty()) {
            EXPECT_EQ(d.hintBar()->currentMessage(), hint);
        } else {
            EXPECT_EQ(d.hintBar()->toolTip(), hint);
            EXPECT_TRUE(d.hintBar()->currentMessage().contains(QChar(0x2026)));
        }
    }
}

TEST(DialogConventions, EnterMovesOnAndOkIsRefusedWhileAFieldIsInvalid) {
    TextWorld w;
    Sample d(w.st, nullptr);
    ASSERT_TRUE(Activate(&d));
    d.num->setFocus();
    // The picture mask takes digits only.
    QTest::keyClicks(d.num, "4a2");
    EXPECT_EQ(d.num->text(), "42");
    // Enter moves to the next control instead of closing.
    QTest::keyClick(d.num, Qt::Key_Return);
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.combo->hasFocus());
    EXPECT_TRUE(d.num->marked()) << "42 is below 100 and is marked when left";

    // OK while 42 stands: refused, the field gets the focus again.
    QTest::mouseClick(Child<QPushButton>(&d, "btnOK"), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(d.accepts, 0);
    EXPECT_TRUE(d.num->hasFocus());
    // Corrected, the mark goes at once and OK closes.
    d.num->selectAll();
    QTest::keyClicks(d.num, "3413");
    EXPECT_FALSE(d.num->marked());
    d.listed->setFocus();
    d.listed->setText("7");
    QTest::mouseClick(Child<QPushButton>(&d, "btnOK"), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.accepts, 1);
    // Focus memory: the last control before OK was the listed field.
    ASSERT_GE(d.FocusControls().indexOf(d.listed), 0);
    EXPECT_EQ(d.FocusIndex(), d.FocusControls().indexOf(d.listed));

    Sample again(w.st, nullptr);
    ASSERT_TRUE(Activate(&again));
    EXPECT_TRUE(again.RestoreFocus(d.FocusIndex()));
    EXPECT_TRUE(again.listed->hasFocus());
    EXPECT_FALSE(again.RestoreFocus(99));
}

TEST(DialogConventions, RangeEdgesAndThePickList) {
    TextWorld w;
    Sample d(w.st, nullptr);
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"100", true}, {"32767", true}, {"99", false}, {"32768", false}, {"", false}, {" 500 ", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        d.num->setText(c.text);
        EXPECT_EQ(d.num->IsValid(), c.valid);
    }
    ASSERT_TRUE(Activate(&d));
    // F12 and the right mouse button open the list where the field has one ...
    d.listed->setFocus();
    QTest::keyClick(d.listed, Qt::Key_F12);
    QContextMenuEvent rc(QContextMenuEvent::Mouse, QPoint(3, 3), d.listed->mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(d.listed, &rc);
    EXPECT_EQ(d.picks, 2);
    // ... and nowhere else.
    EXPECT_FALSE(d.num->HasPicker());
}

TEST(MessageBoxes, PlacedOverTheMainWindowWithTranslatedButtons) {
    struct Case {
        const char* file;
        int yes, no;   // columns of the caption in text 1468
    } cases[] = {{"KaluText.ger", 2, 3}, {"KaluText.usa", 2, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TextWorld w(c.file);
        QMainWindow main;
        main.setWindowTitle("Morvaten main");
        main.setGeometry(100, 80, 900, 600);
        main.show();
        const std::string row = w.st.Text(1468);
        const QString yes = QString::fromStdString(row.substr(size_t(c.yes) * 10, 10)).trimmed();
        const QString no = QString::fromStdString(row.substr(size_t(c.no) * 10, 10)).trimmed();
        QString seenTitle, seenYes, seenNo;
        QPoint seenAt;
        OnModal([&](QWidget* box) {
            auto* mb = qobject_cast<QMessageBox*>(box);
            ASSERT_NE(mb, nullptr);
            seenTitle = mb->windowTitle();
            seenYes = mb->button(QMessageBox::Yes)->text();
            seenNo = mb->button(QMessageBox::No)->text();
            seenAt = mb->pos();
            mb->button(QMessageBox::Yes)->click();
        });
        EXPECT_EQ(mv::gui::AskQuestion(&main, w.st.av, "Continue?"), mv::Answer::Yes);
        EXPECT_EQ(seenTitle, "Morvaten main");
        EXPECT_EQ(seenYes, yes);
        EXPECT_EQ(seenNo, no);
        const QRect f = main.frameGeometry();
        EXPECT_EQ(seenAt, QPoint(f.left() + f.width() / 5, f.top() + f.height() / 4));
    }
}

}  // namespace
}  // namespace mvtest
