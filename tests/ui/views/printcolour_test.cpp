// Printing and export (TfmDruk) and the colour dialogs (TfmFarb, TfmFrbSel),
// driven through their real widgets in the running program.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <sstream>

#include "foundation/codes.h"
#include "log/logstore.h"
#include "ui/kit/entryfield.h"
#include "ui/shell/filecommands.h"
#include "ui/views/printdialog.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> v;
    size_t p = 0;
    for (size_t e; (e = text.find("\r\n", p)) != std::string::npos; p = e + 2) v.push_back(text.substr(p, e - p));
    return v;
}

// A stopped program whose log holds `n` telegrams of the virtual pair's kind.
struct PrintRig : Program {
    std::string out;
    explicit PrintRig(int n) : Program({"offline"}) {
        out = home.dir() + "/out/";
        std::filesystem::create_directories(out);
        const auto b = Hex("68 0C 0C 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 00 16");
        for (int i = 0; i < n; ++i) {
            mv::T_Telegramm t{};
            std::memcpy(t.b, b.data(), b.size());
            t.lg = int16_t(b.size());
            t.ta = mv::ta::kVariable;
            t.stat = mv::st::kCorrect;
            t.ek = mv::ek::kE1;
            t.la = 1;
            core.log.AppendTelegram(t);
        }
    }
    std::unique_ptr<mv::gui::PrintDialog> Open() {
        auto d = std::make_unique<mv::gui::PrintDialog>(core.st, core.log, &core.info, w->view()->font(), w.get());
        d->show();
        return d;
    }
    static void Choose(mv::gui::PrintDialog& d, int target, const QString& name) {
        Child<QRadioButton>(&d, QString("rbAusg%1").arg(target).toLatin1().constData())->click();
        auto* ed = Child<mv::gui::EntryField>(&d, "edFile");
        ed->clear();
        QTest::keyClicks(ed, name);
    }
    static void Ok(mv::gui::PrintDialog& d) { QTest::mouseClick(Child<QPushButton>(&d, "btnOK"), Qt::LeftButton); }
};

TEST(PrintDialog, TextFileWithProgressThenCancelledRun) {
    PrintRig p(250);
    const mv::T_AllgVar& av = p.core.st.av;
    {
        auto d = p.Open();
        PrintRig::Choose(*d, 0, QString::fromStdString(p.out + "all"));
        // The target's extension is given to the typed name.
        EXPECT_EQ(d->WorkingName(), p.out + "all.txt");
        PrintRig::Ok(*d);
        EXPECT_EQ(d->result(), mv::OutputResult::Done);
        EXPECT_FALSE(d->isVisible());
        // Progress went up every 100 telegrams; the buttons gave way to it.
        auto* bar = Child<QProgressBar>(d.get(), "pbDruk");
        EXPECT_TRUE(bar->isVisibleTo(d.get()));
        EXPECT_GT(bar->value(), 0);
        EXPECT_FALSE(Child<QPushButton>(d.get(), "btnOK")->isVisibleTo(d.get()));
    }
    const std::vector<std::string> all = Lines(ReadFile(p.out + "all.txt"));
    ASSERT_GT(all.size(), 250u * 2);
    EXPECT_EQ(all.back(), av.Text(1170));
    // Remembered for the next time.
    EXPECT_EQ(p.core.st.set.prnTarget, 0);
    EXPECT_EQ(av.dtDruk, p.out + "all.txt");

    // Cancel during the output takes effect at the next hundred.
    auto d = p.Open();
    EXPECT_EQ(Child<mv::gui::EntryField>(d.get(), "edFile")->text().toStdString(), "all.txt");
    EXPECT_EQ(Child<QLabel>(d.get(), "lblDir")->text().toStdString(), av.Text(1466) + p.out);
    PrintRig::Choose(*d, 0, QString::fromStdString(p.out + "part"));
    auto* cancel = Child<QPushButton>(d.get(), "btnCancel");
    QTimer::singleShot(0, d.get(), [&] {
        EXPECT_TRUE(d->running());
        cancel->click();
    });
    PrintRig::Ok(*d);
    EXPECT_EQ(d->result(), mv::OutputResult::Cancelled);
    const std::vector<std::string> part = Lines(ReadFile(p.out + "part.txt"));
    ASSERT_FALSE(part.empty());
    EXPECT_EQ(part.back(), av.Text(1171));
    EXPECT_LT(part.size(), all.size());
}

TEST(PrintDialog, PdfPrinterAlwaysThereAndCurrentLogRefused) {
    PrintRig p(150);
    auto d = p.Open();
    auto* printers = Child<QComboBox>(d.get(), "pcbDruk");
    ASSERT_GE(printers->count(), 1);
    EXPECT_EQ(printers->itemText(d->PdfIndex()).toStdString(), p.core.st.av.Text(1318));
    PrintRig::Choose(*d, 1, QString::fromStdString(p.out + "paper"));
    printers->setCurrentIndex(d->PdfIndex());
    EXPECT_TRUE(Child<mv::gui::EntryField>(d.get(), "edFile")->isEnabled());
    EXPECT_EQ(d->WorkingName(), p.out + "paper.pdf");
    PrintRig::Ok(*d);
    EXPECT_EQ(d->result(), mv::OutputResult::Done);
    const std::string pdf = ReadFile(p.out + "paper.pdf");
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_GT(pdf.size(), 2000u);
    EXPECT_EQ(p.core.st.set.prnTarget, 1);
    EXPECT_EQ(p.core.st.set.prnIndex, d->PdfIndex());

    // The working log itself is never a target: the window says so and stays.
    auto again = p.Open();
    PrintRig::Choose(*again, 2, QString::fromStdString(p.core.st.av.dtlog));
    PrintRig::Ok(*again);
    EXPECT_TRUE(again->isVisible());
    ASSERT_EQ(p.messages.size(), 1u);
    EXPECT_EQ(p.messages[0], p.core.st.av.Text(1315));
    again->reject();
}

TEST(PrintDialog, MenuItemOpensIt) {
    PrintRig p(0);
    QAction* a = p.Action("miLogDrucken");
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->isEnabled());
    bool opened = false;
    OnModal([&](QWidget* m) {
        opened = m->objectName() == "TfmDruk";
        QTest::mouseClick(Child<QPushButton>(m, "btnCancel"), Qt::LeftButton);
    });
    a->trigger();
    EXPECT_TRUE(opened);
}

TEST(PrintDialog, NamesOfTheInformationTextsAndACaptureForWireshark) {
    PrintRig p(3);
    ModalGuard guard;
    const mv::AppState& st = p.core.st;
    const std::string names = p.home.dir() + "relay.txt";
    std::ofstream(names) << "1;160;16;0;Auto-recloser on\n";
    p.w->files().OpenInfoTextFile(names);
    ASSERT_EQ(p.core.info.txt.anz, 1);
    // Through the menu item, as a user prints.
    OnModal([&](QWidget* m) {
        auto* d = qobject_cast<mv::gui::PrintDialog*>(m);
        ASSERT_NE(d, nullptr);
        PrintRig::Choose(*d, 0, QString::fromStdString(p.out + "named"));
        PrintRig::Ok(*d);
    });
    p.Action("miLogDrucken")->trigger();
    const std::string text = ReadFile(p.out + "named.txt");
    EXPECT_NE(text.find("Auto-recloser on"), std::string::npos) << text;

    // The fourth target: a capture; choosing it gives the name its extension.
    std::string field;
    OnModal([&](QWidget* m) {
        auto* d = qobject_cast<mv::gui::PrintDialog*>(m);
        ASSERT_NE(d, nullptr);
        PrintRig::Choose(*d, 0, QString::fromStdString(p.out + "line.txt"));
        auto* capture = Child<QRadioButton>(d, "rbAusg3");
        EXPECT_EQ(capture->text().toStdString(), st.av.Text(1535));
        capture->click();
        field = Child<mv::gui::EntryField>(d, "edFile")->text().toStdString();
        PrintRig::Ok(*d);
    });
    p.Action("miLogDrucken")->trigger();
    EXPECT_EQ(field, p.out + "line.pcapng");
    const std::string pcap = ReadFile(p.out + "line.pcapng");
    ASSERT_GE(pcap.size(), 4u);
    EXPECT_EQ(pcap.substr(0, 4), std::string("\x0A\x0D\x0D\x0A", 4)) << "a section header block first";
    EXPECT_EQ(st.set.prnTarget, 3);
    EXPECT_EQ(st.av.dtDruk, p.out + "line.pcapng");
    // Remembered: the next dialog starts on the capture.
    auto again = p.Open();
    EXPECT_TRUE(Child<QRadioButton>(again.get(), "rbAusg3")->isChecked());
    EXPECT_EQ(Child<mv::gui::EntryField>(again.get(), "edFile")->text().toStdString(), "line.pcapng");
    again->reject();
}

// Pixels of exactly colour c in the view as it is painted now.
int PixelsOf(QWidget* view, QColor c) {
    const QImage img = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) n += (line[x] & 0xFFFFFF) == (c.rgb() & 0xFFFFFF);
    }
    return n;
}

TEST(ColourDialogs, ChangedColoursArePaintedByTheView) {
    Program p({"online"});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    // The demo relay's measurands (type 9) are on screen.
    ASSERT_TRUE(p.RunUntil(15000, [&] { return p.Shown().contains("TYP=9="); })) << p.Shown().toStdString();
    QWidget* view = p.w->view();
    const QColor yellow(255, 255, 0), lightYellow(255, 255, 183);
    EXPECT_EQ(PixelsOf(view, yellow), 0);
    EXPECT_EQ(PixelsOf(view, lightYellow), 0);

    // E1 on yellow: its sample line shows it at once, the view after OK.
    OnModal([&](QWidget* m) {
        auto* hg = Child<QComboBox>(m, "cbHg1");
        hg->setCurrentIndex(5 - 1);   // yellow
        QLabel* sample = Child<QLabel>(m, "lbE1");
        EXPECT_EQ(sample->palette().color(QPalette::Window), yellow);
        QTest::mouseClick(Child<QPushButton>(m, "btnOK"), Qt::LeftButton);
    });
    p.Action("miTelSize")->trigger();
    EXPECT_EQ(st.set.tf.Pair(mv::kPairE1), (mv::T_FarbIndex{2, 5}));
    EXPECT_TRUE(p.RunUntil(3000, [&] { return PixelsOf(view, yellow) > 100; }));

    // Cancel keeps the block as it was.
    OnModal([&](QWidget* m) {
        Child<QComboBox>(m, "cbFg1")->setCurrentIndex(3 - 1);
        QTest::mouseClick(Child<QPushButton>(m, "btnCancel"), Qt::LeftButton);
    });
    p.Action("miTelSize")->trigger();
    EXPECT_EQ(st.set.tf.Pair(mv::kPairE1), (mv::T_FarbIndex{2, 5}));

    // Type 9 on light yellow, text colour left to the source: the first item
    // of a list is "no colour".
    st.av.setelisav = false;
    OnModal([&](QWidget* m) {
        auto* lines = Child<QListWidget>(m, "lbTyp");
        ASSERT_EQ(lines->count(), 256);
        lines->setCurrentRow(9);
        EXPECT_TRUE(lines->item(9)->text().endsWith(QString::fromStdString(st.av.Text(79))));
        Child<QComboBox>(m, "cbHg")->setCurrentIndex(14);
        EXPECT_EQ(lines->item(9)->background().color(), lightYellow);
        QTest::mouseClick(Child<QPushButton>(m, "btnOK"), Qt::LeftButton);
    });
    p.Action("miFrbTyp")->trigger();
    EXPECT_EQ(st.av.pft->frb[9], (mv::T_FarbIndex{0, 14}));
    EXPECT_EQ(st.av.pft->itu, 9);
    EXPECT_TRUE(st.av.setelisav) << "the tables are saved with the parameters";
    EXPECT_TRUE(p.RunUntil(6000, [&] { return PixelsOf(view, lightYellow) > 100; }));

    // The table per cause is the other one.
    OnModal([&](QWidget* m) {
        Child<QListWidget>(m, "lbTyp")->setCurrentRow(2);
        Child<QComboBox>(m, "cbFg")->setCurrentIndex(19);
        QTest::mouseClick(Child<QPushButton>(m, "btnOK"), Qt::LeftButton);
    });
    p.Action("miFrbUrs")->trigger();
    EXPECT_EQ(st.av.pfu->frb[2], (mv::T_FarbIndex{19, 0}));
    EXPECT_EQ(st.av.pft->frb[2], (mv::T_FarbIndex{0, 0}));
}

}  // namespace
}  // namespace mvtest
