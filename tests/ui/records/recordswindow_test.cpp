// The disturbance records window, driven through its real widgets: the list
// newest first and following a fetch, the plot with cursor, zoom and the
// primary/secondary switch, the exports, delete, replay, both languages and
// accessible names. With MORVATEN_SHOTS=<folder> list and plot are saved there
// in German and English.
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QRadioButton>
#include <QTableView>
#include <QTableWidget>

#include <cmath>
#include <fstream>

#include "disturb/station_fixture.h"
#include "link/disturb.h"
#include "records/comtrade.h"
#include "records/recordtexts.h"
#include "ui/records/recordplot.h"
#include "ui/records/recordswindow.h"
#include "ui/uitest.h"

using namespace mv;
using namespace mv::gui;
using namespace mvtest;

namespace {

struct RecordsProgram : Program {
    RecordsProgram() : Program({}) {
        // The shipped set-up fetches the records of its own simulated relay when
        // online; these tests say themselves when a fetch ends.
        w->SetOnline(false);
        dir = core.st.av.DataDir;
        for (const char* n : {"10300081.dsd", "10300390.dsd"}) Put(n, std::string(MORVATEN_SOURCE_DIR) + "/data/" + n);
    }
    void Put(const std::string& name, const std::string& from) {
        std::filesystem::copy_file(from, dir + name, std::filesystem::copy_options::overwrite_existing);
    }
    TfmDst* Open() {
        Action("aDst")->trigger();
        TfmDst* d = RecordsWindow(*w);
        EXPECT_NE(d, nullptr);
        if (d) EXPECT_TRUE(QTest::qWaitForWindowExposed(d, 2000));
        return d;
    }
    std::string dir;
};

QString Cell(QTableView* t, int row, int col) { return t->model()->index(row, col).data().toString(); }
QString Value(TfmDst* d, int row, int col = 1) {
    QTableWidgetItem* i = d->values()->item(row, col);
    return i ? i->text() : QString();
}

void Shot(QWidget* w, const std::string& name) {
    const char* dir = std::getenv("MORVATEN_SHOTS");
    if (!dir) return;
    QCoreApplication::processEvents();
    w->grab().save(QString::fromStdString(std::string(dir) + "/" + name + ".png"));
}

}  // namespace

TEST(RecordsWindow, ListsTheRecordsNewestFirstAndPlotsTheSelected) {
    RecordsProgram p;
    ModalGuard guard;
    // A third record, cut off during its transfer, at the newest time.
    auto img = FileBytes(p.dir + "10300390.dsd");
    img.resize(img.size() - 300);
    img[89 + 4] = uint8_t((img[89 + 4] & 0xE0) | 28);   // 28 November
    WriteBytes(p.dir + "10300007.dsd", img);
    TfmDst* d = p.Open();
    ASSERT_NE(d, nullptr);
    QTableView* list = d->list();
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(Cell(list, 0, 0), "7");
    EXPECT_EQ(Cell(list, 1, 0), "390");
    EXPECT_EQ(Cell(list, 2, 0), "81");
    EXPECT_EQ(Cell(list, 2, 1), "2026-11-03 14:27:31.412");
    EXPECT_EQ(Cell(list, 2, 2), "LA 5 / CA 5");
    EXPECT_EQ(Cell(list, 2, 3), "8");
    EXPECT_EQ(Cell(list, 2, 4), "200");
    EXPECT_EQ(Cell(list, 2, 5), "199");
    EXPECT_EQ(Cell(list, 2, 6), "complete");
    EXPECT_EQ(Cell(list, 0, 6), "incomplete");
    EXPECT_EQ(list->model()->headerData(1, Qt::Horizontal).toString(), "Time of fault");
    // The newest is selected; what is wrong with it is listed.
    ASSERT_NE(d->record(), nullptr);
    EXPECT_EQ(d->entry()->fan, 7);
    EXPECT_EQ(d->record()->fan, 390);   // the file's name and the fault its records carry may differ
    EXPECT_TRUE(d->problems()->isVisibleTo(d));
    EXPECT_GE(d->problems()->count(), 2);
    EXPECT_TRUE(d->problems()->item(d->problems()->count() - 1)->text().contains("did not complete"));

    // Keyboard: down the list to fault 81.
    ASSERT_TRUE(Activate(d));
    list->setFocus();
    EXPECT_EQ(list->currentIndex().row(), 0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 2);
    ASSERT_EQ(d->record()->fan, 81);
    EXPECT_FALSE(d->problems()->isVisibleTo(d));
    const DisturbanceRecord& r = *d->record();
    // The cursor stands at the fault: every channel's value there, primary.
    EXPECT_EQ(d->plot()->window().cursor, 0);
    EXPECT_EQ(Value(d, 0), ValueText(r.channels[0].Value(0, true), "A"));
    EXPECT_EQ(Value(d, 0, 2), QStringLiteral("\u2014"));   // no whole cycle before the cursor yet
    EXPECT_EQ(Value(d, 8), "OFF");                          // the first tag, going
    // Shift+Right moves it sample by sample; the RMS of the last cycle appears.
    d->plot()->setFocus();
    for (int i = 0; i < 40; ++i) QTest::keyClick(d->plot(), Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(d->plot()->window().cursor, 40);
    EXPECT_TRUE(d->cursorLabel()->text().contains("40.000 ms"));
    EXPECT_TRUE(d->cursorLabel()->text().contains("2026-11-03 14:27:31.452000"));   // absolute time
    double rms = 0;
    ASSERT_TRUE(CycleRms(r, r.channels[5], 40, 50, true, rms));
    EXPECT_EQ(Value(d, 5, 2), ValueText(rms, "V"));
    // Secondary values by the switch.
    QTest::mouseClick(d->findChild<QRadioButton*>("rbSecondary"), Qt::LeftButton);
    EXPECT_EQ(Value(d, 5), ValueText(r.channels[5].Value(40, false), "V"));
    EXPECT_FALSE(d->plot()->look().primary);
    // Zoom with + and the wheel keeps the cursor in view; Home shows all again.
    const double full = d->plot()->window().Width();
    QTest::keyClick(d->plot(), Qt::Key_Plus);
    QTest::keyClick(d->plot(), Qt::Key_Plus);
    EXPECT_NEAR(d->plot()->window().Width(), full / 2.25, 1e-6);
    EXPECT_LE(d->plot()->window().s0, 40);
    EXPECT_GE(d->plot()->window().s1, 40);
    const double before = d->plot()->window().s0;
    QTest::keyClick(d->plot(), Qt::Key_Right);
    EXPECT_GT(d->plot()->window().s0, before);
    QTest::keyClick(d->plot(), Qt::Key_Home);
    EXPECT_DOUBLE_EQ(d->plot()->window().Width(), full);
    // A click places the cursor where it lands.
    const PlotGeometry g(d->plot()->rect(), r, d->plot()->look().font);
    const int x = int(g.XOf(120, d->plot()->window()));
    QTest::mouseClick(d->plot(), Qt::LeftButton, {}, QPoint(x, g.Strip(0).center().y()));
    EXPECT_NEAR(d->plot()->window().cursor, 120, 1);
    EXPECT_TRUE(UnnamedFields(d).isEmpty()) << UnnamedFields(d).join(", ").toStdString();
    Shot(d, "records-en");
}

TEST(RecordsWindow, ExportsComtradePicturesAndAsksBeforeOverwriting) {
    RecordsProgram p;
    ModalGuard guard;
    TfmDst* d = p.Open();
    ASSERT_NE(d, nullptr);
    d->SelectRow(1);   // fault 81
    ASSERT_EQ(d->record()->fan, 81);
    const std::string out = p.dir + "export";
    std::filesystem::create_directory(out);
    ComtradeOptions o;
    o.rev = 2013;
    o.binary = true;
    ASSERT_TRUE(d->ExportComtrade(o, QString::fromStdString(out)));
    EXPECT_TRUE(std::filesystem::exists(out + "/10300081.cfg"));
    EXPECT_EQ(std::filesystem::file_size(out + "/10300081.dat"), size_t(200 * (8 + 16 + 2)));
    ASSERT_FALSE(p.messages.empty());
    EXPECT_TRUE(QString::fromStdString(p.messages.back()).startsWith("Written:"));
    // Once more: the question, answered no, leaves the files as they are.
    const auto cfg = FileBytes(out + "/10300081.cfg");
    o.rev = 1999;
    o.binary = false;
    EXPECT_FALSE(d->ExportComtrade(o, QString::fromStdString(out)));
    ASSERT_EQ(p.questions.size(), 1u);
    EXPECT_NE(p.questions[0].find("exist already"), std::string::npos);
    EXPECT_EQ(FileBytes(out + "/10300081.cfg"), cfg);
    // Through the button and its dialog, answered yes: ASCII 1999 now.
    p.answers.push_back(Answer::Yes);
    OnModal([&](QWidget* m) {
        auto* dir = Child<QLineEdit>(m, "edDir");
        ASSERT_NE(dir, nullptr);
        EXPECT_EQ(dir->text().toStdString(), p.dir);
        dir->setText(QString::fromStdString(out));
        EXPECT_TRUE(UnnamedFields(m).isEmpty()) << UnnamedFields(m).join(", ").toStdString();
        Shot(m, "comtrade-dialog-en");
        QTest::keyClick(m, Qt::Key_Return);
    });
    QTest::mouseClick(Child<QPushButton>(d, "btnComtrade"), Qt::LeftButton);
    EXPECT_EQ(p.questions.size(), 2u);
    const auto again = FileBytes(out + "/10300081.cfg");
    EXPECT_NE(std::string(again.begin(), again.end()).find(",1999\r\n"), std::string::npos);

    ASSERT_TRUE(d->ExportPicture(QString::fromStdString(out + "/81.png"), false));
    QImage png(QString::fromStdString(out + "/81.png"));
    EXPECT_EQ(png.width(), 1600);
    EXPECT_GT(png.height(), 8 * 100);
    ASSERT_TRUE(d->ExportPicture(QString::fromStdString(out + "/81.pdf"), true));
    const auto pdf = FileBytes(out + "/81.pdf");
    ASSERT_GT(pdf.size(), 1000u);
    EXPECT_EQ(std::string(pdf.begin(), pdf.begin() + 4), "%PDF");
    // A file that cannot be written is said.
    EXPECT_FALSE(d->ExportPicture(QString::fromStdString(out + "/no/such/81.png"), false));
    EXPECT_NE(p.messages.back().find("could not be written"), std::string::npos);
}

TEST(RecordsWindow, DeleteAndReplayToTheControlSystem) {
    RecordsProgram p;
    ModalGuard guard;
    TfmDst* d = p.Open();
    ASSERT_NE(d, nullptr);
    d->SelectRow(0);
    ASSERT_EQ(d->record()->fan, 390);
    // The shipped set-up makes channel 2 a simulated relay: the record is offered there.
    QTest::mouseClick(Child<QPushButton>(d, "btnReplay"), Qt::LeftButton);
    ASSERT_FALSE(p.messages.empty());
    EXPECT_EQ(p.messages.back(), p.core.st.av.Fmt(txt::rec::kOffered, {390, 2}));
    const T_ComVar& ch2 = *p.core.st.ch[1];
    EXPECT_EQ(ch2.asdu23.fid[0].fan, 390);
    EXPECT_EQ(ch2.asdux.b[6], 23);
    EXPECT_EQ(ch2.asdux.stat, st::kCorrect);
    // Without a secondary channel the user is told what to do.
    p.core.st.ch[1]->se.sim = mv::Role::kNone;
    QTest::mouseClick(Child<QPushButton>(d, "btnReplay"), Qt::LeftButton);
    EXPECT_EQ(p.messages.back(), p.core.st.Text(txt::rec::kNoSecondary));

    // Delete asks; no keeps the file, yes removes it and the list follows.
    QTest::mouseClick(Child<QPushButton>(d, "btnDelete"), Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(p.dir + "10300390.dsd"));
    p.answers.push_back(Answer::Yes);
    QTest::mouseClick(Child<QPushButton>(d, "btnDelete"), Qt::LeftButton);
    EXPECT_FALSE(std::filesystem::exists(p.dir + "10300390.dsd"));
    ASSERT_EQ(d->list()->model()->rowCount(), 1);
    EXPECT_EQ(d->record()->fan, 81);
    ASSERT_EQ(p.questions.size(), 2u);
    EXPECT_EQ(p.questions[1], "Delete the disturbance record 10300390.dsd?");
}

TEST(RecordsWindow, AFinishedFetchUpdatesTheListAndOpensTheWindowWhenWanted) {
    RecordsProgram p;
    ModalGuard guard;
    // Not wanted: a finished fetch opens nothing.
    SetRecordOptions(p.core.st.ap, {50, false});
    ASSERT_TRUE(p.core.transfer.onRecorded);
    p.core.transfer.onRecorded(81, true);
    EXPECT_EQ(RecordsWindow(*p.w), nullptr);
    // Wanted: the window opens with the new record selected.
    SetRecordOptions(p.core.st.ap, {50, true});
    p.core.transfer.onRecorded(81, true);
    TfmDst* d = RecordsWindow(*p.w);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->record(), nullptr);
    EXPECT_EQ(d->record()->fan, 81);
    // Open already: a new record joins the list and is selected.
    p.Put("10300500.dsd", std::string(MORVATEN_SOURCE_DIR) + "/data/10300390.dsd");
    p.core.transfer.onRecorded(500, true);
    EXPECT_EQ(d->list()->model()->rowCount(), 3);
    EXPECT_EQ(d->entry()->fan, 500);
}

TEST(RecordsWindow, BothLanguagesAndTheGeneralParameters) {
    RecordsProgram p;
    ModalGuard guard;
    // The options live in the general parameters.
    OnModal([&](QWidget* m) {
        auto* hz = Child<QComboBox>(m, "cobxLineHz");
        auto* open = Child<QCheckBox>(m, "chbDstOpen");
        ASSERT_TRUE(hz && open);
        EXPECT_EQ(hz->currentText(), "50 Hz");
        hz->setCurrentIndex(1);
        open->setChecked(true);
        QTest::mouseClick(Child<QPushButton>(m, "btnOK"), Qt::LeftButton);
    });
    p.Action("miAllg")->trigger();
    EXPECT_EQ(GetRecordOptions(p.core.st.ap).lineHz, 60);
    EXPECT_TRUE(GetRecordOptions(p.core.st.ap).openOnFetch);
    EXPECT_DOUBLE_EQ(LineHz(p.core.st.ap), 60.0);

    TfmDst* d = p.Open();
    ASSERT_NE(d, nullptr);
    d->SelectRow(1);
    EXPECT_EQ(d->windowTitle(), "Disturbance records");
    EXPECT_EQ(p.Action("aDst")->text(), "Disturbance records");
    p.Action("miGer")->trigger();
    ASSERT_TRUE(p.RunUntil(2000, [&] { return d->windowTitle() == QStringLiteral("Störschriebe"); }));
    EXPECT_EQ(p.Action("aDst")->text(), QStringLiteral("Störschriebe"));
    EXPECT_EQ(d->list()->model()->headerData(1, Qt::Horizontal).toString(), "Zeit des Fehlers");
    EXPECT_EQ(Child<QPushButton>(d, "btnReplay")->text(), "An die &Leittechnik ausspielen");
    EXPECT_EQ(d->values()->horizontalHeaderItem(2)->text(), "Effektivwert");
    EXPECT_TRUE(UnnamedFields(d).isEmpty()) << UnnamedFields(d).join(", ").toStdString();
    Shot(d, "records-de");
}
