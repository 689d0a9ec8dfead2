/*
 * Runs a test plan from a non-modal window. RunPlan loads the plan file named in the field, saves
 * both channels' parameters, applies the plan's line settings, prepares a runner and reopens the
 * ports by going offline and online. A 20 ms timer then calls Poll, which starts the runner only
 * once the deferred port opening has passed, advances it and refreshes the step table. Finished is
 * reached from Poll or StopPlan; it stops the timer, goes offline and restores the saved channel
 * parameters. The runner is kept after a run, so Fill, WriteReport and ShowDeciding can read its
 * results until the next RunPlan replaces it.
 */
#include "ui/testplans/testplanwindow.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QVBoxLayout>

#include <fstream>

#include "foundation/helptopics.h"
#include "foundation/textnumbers.h"
#include "plans/report.h"
#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Row colours of the outcomes: waiting, running, passed, failed, skipped.
QColor OutcomeColour(plan::Outcome o) {
    // Waiting, skipped and any other outcome not listed get an invalid colour, which Fill turns
    // into the default brush, so those rows keep the table's own background.
    switch (o) {
    case plan::Outcome::Running: return QColor(255, 244, 196);
    case plan::Outcome::Passed: return QColor(200, 236, 200);
    case plan::Outcome::Failed: return QColor(246, 196, 196);
    default: return QColor();
    }
}

}  // namespace

// Builds the plan field, the four-column step table, the summary and hint labels and the button
// row. All texts are set afterwards by Recaption, so that a language change can reuse it.
TfmTestPlan::TfmTestPlan(AppCore& core, MainWindow& w)
    : Dialog(core.st, &w, "TfmTestPlan", txt::plan::kCaption, help::kTestPlans, NoButtons), core_(core), w_(w) {
    // Non-modal and deleted on close: the window lives beside the main window and frees itself
    // when it is closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    auto* box = new QVBoxLayout(body());

    auto* top = new QHBoxLayout;
    edPlan_ = new QLineEdit(body());
    edPlan_->setObjectName(QStringLiteral("edPlan"));
    lblPlan_ = new QLabel(body());
    lblPlan_->setObjectName(QStringLiteral("lblPlan"));
    lblPlan_->setBuddy(edPlan_);
    btnOpen_ = new QPushButton(body());
    btnOpen_->setObjectName(QStringLiteral("btnOpen"));
    top->addWidget(lblPlan_);
    top->addWidget(edPlan_, 1);
    top->addWidget(btnOpen_);
    box->addLayout(top);

    // The table starts with no rows; Fill sets the row count from the plan or from the results.
    tbSteps_ = new QTableWidget(0, 4, body());
    tbSteps_->setObjectName(QStringLiteral("tbSteps"));
    tbSteps_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbSteps_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbSteps_->setSelectionMode(QAbstractItemView::SingleSelection);
    tbSteps_->verticalHeader()->setVisible(false);
    tbSteps_->horizontalHeader()->setStretchLastSection(true);
    tbSteps_->setWordWrap(false);
    tbSteps_->setMinimumSize(760, 260);
    box->addWidget(tbSteps_, 1);

    lblSummary_ = new QLabel(body());
    lblSummary_->setObjectName(QStringLiteral("lblSummary"));
    lblHint_ = new QLabel(body());
    lblHint_->setObjectName(QStringLiteral("lblHint"));
    lblHint_->setWordWrap(true);
    box->addWidget(lblSummary_);
    box->addWidget(lblHint_);

    auto* row = new QHBoxLayout;
    auto button = [&](const char* name) {
        auto* b = new QPushButton(body());
        b->setObjectName(QString::fromLatin1(name));
        SetHint(b, txt::dialog::kButtonHint);
        row->addWidget(b);
        return b;
    };
    btnRun_ = button("btnRun");
    btnStop_ = button("btnStop");
    btnSave_ = button("btnSave");
    row->addStretch(1);
    btnClose_ = button("btnClose");
    box->addLayout(row);
    // Nothing runs and there is no result to save until RunPlan has prepared a runner.
    btnStop_->setEnabled(false);
    btnSave_->setEnabled(false);

    connect(btnOpen_, &QPushButton::clicked, this, [this] { ChoosePlan(); });
    connect(btnRun_, &QPushButton::clicked, this, [this] { RunPlan(); });
    connect(btnStop_, &QPushButton::clicked, this, [this] { StopPlan(); });
    connect(btnSave_, &QPushButton::clicked, this, [this] { SaveReport(); });
    connect(btnClose_, &QPushButton::clicked, this, &QWidget::close);
    connect(tbSteps_, &QTableWidget::cellDoubleClicked, this, [this](int r, int) { ShowDeciding(r); });
    // The timer is started by RunPlan and stopped in Finished and in the destructor.
    poll_.setInterval(20);
    connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    // Recaption ends with Fill, which empties the table here because there is no runner yet.
    Recaption();
}

// The timer stops first, then the runner is dropped, then the channel parameters are put back if a
// run still has them replaced.
TfmTestPlan::~TfmTestPlan() {
    poll_.stop();
    runner_.reset();
    RestoreChannels();
}

// Sets every visible text in the current language. TestPlanWindow connects it to LanguageChanged.
// The field's accessible name is taken from the label text through PlainCaption.
void TfmTestPlan::Recaption() {
    setWindowTitle(T(txt::plan::kCaption));
    lblPlan_->setText(T(txt::plan::kPlanLabel));
    edPlan_->setAccessibleName(PlainCaption(lblPlan_->text()));
    btnOpen_->setText(T(txt::plan::kOpen));
    btnRun_->setText(T(txt::plan::kRun));
    btnStop_->setText(T(txt::plan::kStop));
    btnSave_->setText(T(txt::plan::kSaveReport));
    btnClose_->setText(T(txt::plan::kClose));
    lblHint_->setText(T(txt::plan::kHint));
    tbSteps_->setHorizontalHeaderLabels({T(txt::plan::kColStep), T(txt::plan::kColResult), T(txt::plan::kColTime),
                                         T(txt::plan::kColDetails)});
    tbSteps_->setAccessibleName(T(txt::plan::kCaption));
    Fill();
}

// Opens in the program's examples folder when the field is empty, otherwise in the folder of the
// named file. A cancelled dialog leaves the field unchanged.
void TfmTestPlan::ChoosePlan() {
    QFileDialog d(this, PlainCaption(T(txt::plan::kOpen)));
    d.setObjectName(QStringLiteral("odlgPlan"));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptOpen);
    d.setFileMode(QFileDialog::ExistingFile);
    d.setNameFilters(NameFilters(st_.av, txt::plan::kPlanFilter));
    const QFileInfo cur(edPlan_->text());
    d.setDirectory(edPlan_->text().isEmpty() ? Q(st_.av.ProgDir + "examples") : cur.absolutePath());
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) edPlan_->setText(d.selectedFiles().front());
}

// Refuses a second run while one is going. Each failure path drops the runner and puts the channel
// parameters back before the errors are shown, so a refused run leaves the channels as they were.
bool TfmTestPlan::RunPlan() {
    if (Running()) return false;
    const std::string file = edPlan_->text().toStdString();
    std::vector<plan::PlanError> errs;
    // Builds one message: the cannot-run line with the file name, then one formatted line per
    // error. It returns false so that each failure path can return it directly.
    auto refuse = [&](const std::vector<plan::PlanError>& list) {
        QString text = Q(st_.av.Fmt(txt::plan::kCannotRun, {file}));
        for (const plan::PlanError& e : list) text += QLatin1Char('\n') + Q(plan::FormatError(file, e));
        st_.host.Message(MsgKind::Error, text.toStdString());   // as every message of the program
        return false;
    };
    // The previous run's results are dropped here, so from this point the table and the report
    // belong to the new plan.
    runner_.reset();
    RestoreChannels();
    if (!plan::LoadPlanFile(file, plan_, errs)) return refuse(errs);
    // The plan's line for this run; the channels get their own settings back afterwards.
    saved_[0] = st_.com[0].bp;
    saved_[1] = st_.com[1].bp;
    // haveSaved_ marks saved_ as holding the originals. RestoreChannels clears it, so the
    // originals are written back only once.
    haveSaved_ = true;
    // ApplyLine returns an empty string on success. Any other text becomes a single error tied to
    // the plan's line-settings line.
    if (std::string e = plan::ApplyLine(st_, w_.ports(), plan_, "", ""); !e.empty()) {
        RestoreChannels();
        return refuse({{plan_.lineSettingsLine, "line: " + e}});
    }
    runner_ = std::make_unique<plan::PlanRunner>(st_, plan_);
    // Prepare can reject the plan after the line has been applied, so this path also has to
    // restore the channels.
    if (!runner_->Prepare(errs)) {
        runner_.reset();
        RestoreChannels();
        return refuse(errs);
    }
    // line_ keeps the description of the line for the report; Context reads it.
    line_ = plan::DescribeLine(st_, plan_);
    // The ports open anew with the plan's settings.
    w_.SetOnline(false);
    w_.SetOnline(true);
    // With started_ false, Poll waits for the ports before it starts the runner.
    started_ = false;
    // During a run only Stop and Close act, and the plan file cannot be changed.
    btnRun_->setEnabled(false);
    btnStop_->setEnabled(true);
    btnSave_->setEnabled(false);
    btnOpen_->setEnabled(false);
    edPlan_->setEnabled(false);
    poll_.start();
    Fill();
    return true;
}

// Example: with OpenUhr at tick 100, Poll returns through tick 101 and starts the runner at the
// first tick of 102 or later, provided the program is online.
void TfmTestPlan::Poll() {
    if (!runner_) return;
    if (!started_) {
        // After the deferred start has opened the ports.
        if (st_.av.Tick <= st_.av.OpenUhr + 1 || !st_.set.online) return;
        runner_->Start();
        started_ = true;
    }
    runner_->Poll();
    // Once the start delay has passed, a closed port on the plan's channel ends the run with a
    // reason instead of leaving it waiting.
    if (!st_.ch[plan_.channel]->se.open && st_.av.Tick > st_.av.OpenUhr + 1 && !runner_->Finished())
        runner_->Stop("the line's port could not be opened or stopped working");
    Fill();
    if (runner_->Finished()) Finished();
}

// A run stopped before the ports were ready is started first, so the runner's Stop is only reached
// after its Start.
void TfmTestPlan::StopPlan() {
    if (!Running()) return;
    if (!started_) {
        runner_->Start();
        started_ = true;
    }
    runner_->Stop();
    Fill();
    Finished();
}

// Called from Poll and StopPlan. Save becomes available because the runner and its results stay
// until the next RunPlan.
void TfmTestPlan::Finished() {
    poll_.stop();
    // Offline: the log display keeps what the run logged, for a look at the deciding telegrams.
    w_.SetOnline(false);
    RestoreChannels();
    btnRun_->setEnabled(true);
    btnStop_->setEnabled(false);
    btnSave_->setEnabled(true);
    btnOpen_->setEnabled(true);
    edPlan_->setEnabled(true);
}

// Does nothing when no values are saved, so the several callers need not track whether a run
// applied its line.
void TfmTestPlan::RestoreChannels() {
    if (!haveSaved_) return;
    st_.com[0].bp = saved_[0];
    st_.com[1].bp = saved_[1];
    haveSaved_ = false;
}

// Before the runner has results, the rows list the plan's steps as pending; afterwards they show
// the results. Example: 5 results with 3 passed give the plan name followed by the summary filled
// with 3 and 5.
void TfmTestPlan::Fill() {
    if (!runner_) {
        tbSteps_->setRowCount(0);
        lblSummary_->clear();
        return;
    }
    const auto& res = runner_->Results();
    const bool before = res.empty();
    const int rows = before ? int(plan_.steps.size()) : int(res.size());
    tbSteps_->setRowCount(rows);
    int passed = 0;
    for (int r = 0; r < rows; ++r) {
        const plan::Outcome o = before ? plan::Outcome::Pending : res[size_t(r)].outcome;
        passed += o == plan::Outcome::Passed;
        QString cells[4];
        cells[0] = Q(before ? plan_.steps[size_t(r)].name : res[size_t(r)].name);
        // The outcome texts follow kOutcome in the order of the Outcome values, so the text number
        // is kOutcome plus the outcome's value.
        cells[1] = T(txt::plan::kOutcome + int(o));
        // Time and details are shown only for steps that passed or failed.
        if (!before && (o == plan::Outcome::Passed || o == plan::Outcome::Failed)) {
            cells[2] = Q(plan::Seconds(res[size_t(r)].endMs - res[size_t(r)].startMs));
            cells[3] = Q(res[size_t(r)].message);
        }
        for (int c = 0; c < 4; ++c) {
            // Items are reused from poll to poll and their text is set only when it changes, so
            // the 20 ms refresh does not rewrite unchanged cells.
            QTableWidgetItem* it = tbSteps_->item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                tbSteps_->setItem(r, c, it);
            }
            if (it->text() != cells[c]) it->setText(cells[c]);
            it->setToolTip(c == 3 ? cells[3] : QString());
            const QColor bg = OutcomeColour(o);
            it->setBackground(bg.isValid() ? QBrush(bg) : QBrush());
        }
    }
    // Only the first three columns fit their contents; the details column stretches as the last
    // section.
    tbSteps_->resizeColumnToContents(0);
    tbSteps_->resizeColumnToContents(1);
    tbSteps_->resizeColumnToContents(2);
    lblSummary_->setText(before ? Q(plan_.name)
                                : Q(plan_.name) + QStringLiteral(" - ") + Q(st_.av.Fmt(txt::plan::kSummary, {passed, rows})));
}

// Gathers what the report needs besides the runner: pointers into the program state and the core's
// info, the line description from RunPlan and the log file name.
plan::ReportContext TfmTestPlan::Context() const {
    plan::ReportContext c;
    c.av = &st_.av;
    c.mea100 = st_.ap.mea100;
    c.info = &core_.info;
    c.line = line_;
    c.logFile = st_.av.dtlog;
    return c;
}

bool TfmTestPlan::WriteReport(const QString& file) {
    // Without a runner there is nothing to report, and no message is shown.
    if (!runner_) return false;
    const std::string html = plan::HtmlReport(*runner_, Context());
    bool ok;
    if (file.endsWith(QStringLiteral(".pdf"), Qt::CaseInsensitive)) {
        // The program's print path: the same page as the HTML report, set for A4.
        QTextDocument doc;
        doc.setHtml(Q(html));
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
        doc.print(&printer);
        // QTextDocument::print returns no result, so a PDF counts as written when the file is not
        // empty.
        ok = QFileInfo(file).size() > 0;
    } else {
        std::ofstream out(file.toStdString(), std::ios::binary | std::ios::trunc);
        out << html;
        out.close();
        // After close, the stream tests false if opening, writing or closing failed.
        ok = bool(out);
    }
    if (!ok) st_.host.Message(MsgKind::Error, (T(txt::plan::kWriteFailed) + file).toStdString());
    return ok;
}

// Suggests the plan's base name with .html in the data folder. Example: a plan named
// brake.test.plan suggests brake.test.html. The default suffix adds .html to a name typed without
// one, so .pdf has to be typed to get a PDF.
void TfmTestPlan::SaveReport() {
    QFileDialog d(this, PlainCaption(T(txt::plan::kSaveReport)));
    d.setObjectName(QStringLiteral("sdlgReport"));
    d.setOption(QFileDialog::DontUseNativeDialog);
    d.setAcceptMode(QFileDialog::AcceptSave);
    d.setFileMode(QFileDialog::AnyFile);
    d.setNameFilters(NameFilters(st_.av, txt::plan::kReportFilter));
    d.setDefaultSuffix(QStringLiteral("html"));
    d.setDirectory(Q(st_.av.DataDir));
    d.selectFile(QFileInfo(edPlan_->text()).completeBaseName() + QStringLiteral(".html"));
    if (d.exec() == QDialog::Accepted && !d.selectedFiles().isEmpty()) WriteReport(d.selectedFiles().front());
}

bool TfmTestPlan::ShowDeciding(int row) {
    // Rows beyond the results, such as the pending rows before a start, give false. So do steps
    // with no deciding telegram.
    if (!runner_ || row < 0 || row >= int(runner_->Results().size())) return false;
    const auto& d = runner_->Results()[size_t(row)].deciding;
    if (d.empty()) return false;
    // The number of the last deciding telegram goes to the main window.
    return w_.ShowTelegramInLog(d.back().nr);
}

void TfmTestPlan::closeEvent(QCloseEvent* e) {
    // Closing mid-run stops the plan first, so the ports go offline and the channels are restored
    // before the window goes.
    if (Running()) StopPlan();
    Dialog::closeEvent(e);
}

TfmTestPlan* TestPlanWindow(MainWindow& w, AppCore& core) {
    // An existing window found under the name TfmTestPlan is raised and returned instead of a
    // second one being made.
    if (auto* open = w.findChild<TfmTestPlan*>(QStringLiteral("TfmTestPlan"))) {
        open->raise();
        open->activateWindow();
        return open;
    }
    auto* t = new TfmTestPlan(core, w);
    QObject::connect(&w, &MainWindow::LanguageChanged, t, &TfmTestPlan::Recaption);
    QObject::connect(t, &QDialog::finished, t, [t] { t->deleteLater(); });
    t->show();
    return t;
}

}  // namespace mv::gui
