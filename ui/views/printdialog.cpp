#include "ui/views/printdialog.h"

#include <QApplication>
#include <algorithm>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/helptopics.h"
#include "foundation/paths.h"
#include "foundation/textnumbers.h"
#include "log/logstore.h"
#include "ui/shell/appcore.h"
#include "ui/kit/entryfield.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/viewarea.h"
#include "ui/kit/palette.h"

namespace mv::gui {

namespace {

namespace pd = txt::print;

// The page on printing and export.
inline constexpr int kHelpContext = help::kOutput;

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

std::string DirOf(const std::string& name) {
    const size_t s = name.rfind('/');
    return s == std::string::npos ? std::string() : name.substr(0, s + 1);
}
std::string FileOf(const std::string& name) {
    const size_t s = name.rfind('/');
    return s == std::string::npos ? name : name.substr(s + 1);
}

// The printer's canvas: the main window's font at 10 points, half an inch at
// top and bottom, a third of an inch at the left, lines in their colour pair.
class PrinterPages : public PageSink {
public:
    PrinterPages(QPrinter& printer, const QFont& font, const QPalette& desktop) : printer_(printer), desktop_(desktop) {
        if (!painter_.begin(&printer_)) return;
        QFont f = font;
        f.setPointSize(10);
        painter_.setFont(f);
        const QFontMetrics m(f, &printer_);
        line_ = m.height();
        charWidth_ = std::max({m.horizontalAdvance(QLatin1Char('0')), m.horizontalAdvance(QLatin1Char('W')), 1});
        ascent_ = m.ascent();
        top_ = printer_.logicalDpiY() / 2;
        bottom_ = painter_.device()->height() - printer_.logicalDpiY() / 2;
        left_ = printer_.logicalDpiX() / 3;
        width_ = painter_.device()->width() - 2 * left_;
        y_ = top_;
        ok_ = true;
    }
    ~PrinterPages() override {
        if (painter_.isActive()) painter_.end();
    }
    bool ok() const { return ok_; }
    bool PageFull() const override { return y_ + line_ > bottom_; }
    int Columns() const override { return std::max(1, width_ / charWidth_); }
    void NewPage() override {
        if (!aborted_) printer_.newPage();
        y_ = top_;
    }
    void Line(const std::string& text, T_FarbIndex pair) override {
        if (aborted_ || !ok_) return;
        // The page itself is the background of the view: only other backgrounds are filled.
        if (pair.hg != 0 && pair.hg != 15 && !text.empty())
            painter_.fillRect(QRect(left_, y_, width_, line_), PaletteColour(pair.hg, desktop_));
        painter_.setPen(PaletteColour(pair.fg, desktop_));
        painter_.drawText(left_, y_ + ascent_, Q(text));
        y_ += line_;
    }
    void Abort() override {
        aborted_ = true;
        printer_.abort();
    }

private:
    QPrinter& printer_;
    QPalette desktop_;
    QPainter painter_;
    int line_ = 1, ascent_ = 0, top_ = 0, bottom_ = 0, left_ = 0, width_ = 0, y_ = 0, charWidth_ = 1;
    bool ok_ = false, aborted_ = false;
};

}  // namespace

PrintDialog::PrintDialog(AppState& st, LogStore& log, InfoTexts* info, const QFont& font, QWidget* mainWindow)
    : Dialog(st, mainWindow, "TfmDruk", pd::kCaption, kHelpContext), log_(log), info_(info), font_(font) {
    auto* box = new QVBoxLayout(body());

    auto* group = new QGroupBox(T(pd::kTargets), body());
    group->setObjectName("rgrAusg");
    auto* gl = new QVBoxLayout(group);
    // The three targets of the text list, then a line capture for Wireshark.
    const QStringList items = CommaList(av(), pd::kTargetItems).mid(0, 3) << T(pd::kCapture);
    for (int i = 0; i < 4; ++i) {
        target_[i] = new QRadioButton(i < items.size() ? items[i] : QString(), group);
        target_[i]->setObjectName(QStringLiteral("rbAusg%1").arg(i));
        SetHint(target_[i], txt::dialog::kButtonHint);
        gl->addWidget(target_[i]);
        connect(target_[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on) TargetChosen();
        });
    }
    box->addWidget(group);

    auto* form = new QFormLayout;
    pcbDruk_ = new QComboBox(body());
    pcbDruk_->setObjectName("pcbDruk");
    for (const QString& p : QPrinterInfo::availablePrinterNames()) pcbDruk_->addItem(p);
    // Always there, so that printing works on a machine without printers.
    pcbDruk_->addItem(T(pd::kPdf));
    SetHint(pcbDruk_, txt::dialog::kButtonHint);
    connect(pcbDruk_, &QComboBox::currentIndexChanged, this, [this] { TargetChosen(); });
    lblDruk_ = Label(pd::kPrinter, pcbDruk_, "lblDruk");
    form->addRow(lblDruk_, pcbDruk_);

    edFile_ = new EntryField(body());
    edFile_->setObjectName("edFile");
    edFile_->SetTextMask(1024);
    SetHint(edFile_, pd::kHintName);
    connect(edFile_, &QLineEdit::returnPressed, this, [this] { Browse(); });
    btnFile_ = new QToolButton(body());
    btnFile_->setObjectName("btnFile");
    btnFile_->setText(QStringLiteral("..."));
    btnFile_->setAccessibleName(T(pd::kSaveTitle));
    SetHint(btnFile_, pd::kHintName);
    connect(btnFile_, &QToolButton::clicked, this, [this] { Browse(); });
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(edFile_, 1);
    nameRow->addWidget(btnFile_);
    lblName_ = Label(pd::kName, edFile_, "lblName");
    form->addRow(lblName_, nameRow);
    box->addLayout(form);

    lblDir_ = new QLabel(body());
    lblDir_->setObjectName("lblDir");
    lblDir_->setWordWrap(true);
    box->addWidget(lblDir_);
    auto* note = new QLabel(QStringLiteral("\n%1\n%2\n%3").arg(T(pd::kNote1), T(pd::kNote2), T(pd::kNote3)), body());
    note->setObjectName("lblHinweis");
    box->addWidget(note);
    progress_ = new QProgressBar(body());
    progress_->setObjectName("pbDruk");
    progress_->setRange(0, 100);
    progress_->setAccessibleName(T(pd::kRunning));
    progress_->hide();
    box->addWidget(progress_);

    // The working name starts from the name last used.
    const int format = st.set.ausgFormat;
    const int t = std::clamp<int>(st.set.prnTarget, 0, 3);
    work_ = DefaultName(st.av.dtDruk, st.av.DataDir, OutTarget(t), format, st.tb.clock().Wall());
    edFile_->setText(Q(FileOf(work_)));
    lblDir_->setText(T(pd::kDirectory) + QLatin1Char(' ') + Q(DirOf(work_)));
    const int printer = st.set.prnIndex;
    pcbDruk_->setCurrentIndex(printer >= 0 && printer < pcbDruk_->count() ? printer : PdfIndex());
    target_[t]->setChecked(true);
    TargetChosen();
    // Wide enough for the hints in the status bar to be read whole.
    int hint = 0;
    for (int n : {txt::dialog::kButtonHint, pd::kHintName}) hint = std::max(hint, fontMetrics().horizontalAdvance(T(n)));
    setMinimumWidth(hint + 40);
    if (t == 1) pcbDruk_->setFocus();
    else edFile_->setFocus();
}

int PrintDialog::PdfIndex() const { return pcbDruk_->count() - 1; }

OutTarget PrintDialog::Target() const {
    for (int i = 0; i < 4; ++i)
        if (target_[i]->isChecked()) return OutTarget(i);
    return OutTarget::Text;
}

bool PrintDialog::PdfChosen() const { return Target() == OutTarget::Printer && pcbDruk_->currentIndex() == PdfIndex(); }

std::string PrintDialog::Extension() const {
    if (PdfChosen()) return ".pdf";
    return TargetExtension(Target(), st_.set.ausgFormat);
}

void PrintDialog::TargetChosen() {
    const bool printer = Target() == OutTarget::Printer;
    // A PDF file needs a name like the file targets.
    const bool named = !printer || PdfChosen();
    lblDruk_->setEnabled(printer);
    pcbDruk_->setEnabled(printer);
    lblDir_->setEnabled(named);
    lblName_->setEnabled(named);
    edFile_->setEnabled(named);
    btnFile_->setEnabled(named);
    if (!edFile_->text().isEmpty()) edFile_->setText(Q(ChangeExtension(S(edFile_->text()), Extension())));
}

std::string PrintDialog::WorkingName() const {
    std::string typed = S(edFile_->text().trimmed());
    std::string name = typed.find('/') != std::string::npos ? typed : DirOf(work_) + typed;
    name = DefaultName(name, st_.av.DataDir, Target(), st_.set.ausgFormat, st_.tb.clock().Wall());
    return ChangeExtension(name, Extension());
}

void PrintDialog::Browse() {
    if (running_ || !edFile_->isEnabled()) return;
    const std::string typed = S(edFile_->text().trimmed());
    std::string dir = DirOf(typed);
    if (dir.empty()) dir = DirOf(work_);
    const int filter = Target() == OutTarget::Pcapng ? pd::kCaptureFilter : pd::kSaveFilter;
    const QString picked =
        QFileDialog::getSaveFileName(this, T(pd::kSaveTitle), Q(dir + FileOf(typed)), FileFilter(av(), filter));
    if (picked.isEmpty()) return;
    edFile_->setText(picked);
    // A chosen file starts the output at once, as OK would.
    accept();
}

bool PrintDialog::Accept() {
    const std::string name = WorkingName();
    if (Target() != OutTarget::Printer || PdfChosen()) {
        st_.av.dtDruk = name;
        work_ = name;
    }
    if (Target() != OutTarget::Printer && SameFile(name, st_.av.dtlog)) {
        st_.Show(MsgKind::Warning, txt::view::kTargetIsLog);
        return false;
    }
    st_.set.prnTarget = int32_t(Target());
    st_.set.prnIndex = pcbDruk_->currentIndex();
    return Run(name);
}

bool PrintDialog::Run(const std::string& name) {
    hintBar()->showMessage(T(pd::kRunning));
    // Only cancel stays, in the place of OK.
    for (const char* b : {"btnOK", "btnHelp"})
        if (auto* w = findChild<QPushButton*>(QLatin1String(b))) w->hide();
    progress_->setValue(0);
    progress_->show();
    for (QWidget* w : {static_cast<QWidget*>(pcbDruk_), static_cast<QWidget*>(edFile_), static_cast<QWidget*>(btnFile_)})
        w->setEnabled(false);
    for (QRadioButton* r : target_) r->setEnabled(false);
    running_ = true;
    cancel_ = false;

    FormatEnv env;
    SetupFormatEnv(env, st_, info_, log_.ctl().oldestNr);
    OutputOptions opt;
    opt.target = Target();
    opt.progress = [this](int percent) {
        if (progress_->value() != percent) progress_->setValue(percent);
        QApplication::processEvents();
        return cancel_;
    };
    if (opt.target == OutTarget::Printer)
        result_ = Print(PdfChosen() ? name : std::string(), env, opt);
    else
        result_ = Output(st_, log_, env, name, opt);
    running_ = false;
    hintBar()->clearMessage();
    if (result_ == OutputResult::Failed)
        st_.Show(MsgKind::Error, pd::kNotWritten, {}, opt.target == OutTarget::Printer && !PdfChosen()
                                                          ? S(pcbDruk_->currentText())
                                                          : name);
    return true;
}

OutputResult PrintDialog::Print(const std::string& pdf, FormatEnv& env, const OutputOptions& opt) {
    QPrinter printer(QPrinter::HighResolution);
    if (pdf.empty()) {
        printer.setPrinterName(pcbDruk_->currentText());
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(Q(pdf));
    }
    printer.setDocName(Q(FileOf(st_.av.dtlog)));
    PrinterPages pages(printer, font_, main_ ? main_->palette() : palette());
    if (!pages.ok()) return OutputResult::Failed;
    return OutputPages(st_, log_, env, pages, opt);
}

void PrintDialog::reject() {
    // During the output the cancel button stops it (every 100 telegrams).
    if (running_) {
        cancel_ = true;
        return;
    }
    Dialog::reject();
}

void ShowPrintDialog(MainWindow& w, AppCore& core) {
    PrintDialog d(core.st, core.log, &core.info, w.view()->font(), &w);
    d.exec();
}

void WirePrint(MainWindow& w, AppCore& core) {
    w.Wire("miLogDrucken", [&w, &core] { ShowPrintDialog(w, core); });
}

}  // namespace mv::gui
