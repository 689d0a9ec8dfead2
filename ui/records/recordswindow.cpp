#include "ui/records/recordswindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableView>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>

#include "foundation/helptopics.h"
#include "foundation/textnumbers.h"
#include "interpret/infotexts.h"
#include "link/disturb.h"
#include "records/recordtexts.h"
#include "ui/kit/entryfield.h"
#include "ui/kit/helpwindow.h"
#include "ui/kit/winplace.h"
#include "ui/records/recordplot.h"
#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"

namespace mv::gui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

}  // namespace

// ---------------------------------------------------------------- list

void RecordListModel::Set(std::vector<RecordEntry> rows) {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
}

void RecordListModel::Retext() {
    emit headerDataChanged(Qt::Horizontal, 0, kRecordListColumns - 1);
    if (!rows_.empty()) emit dataChanged(index(0, 0), index(int(rows_.size()) - 1, kRecordListColumns - 1));
}

int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }
int RecordListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kRecordListColumns; }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= int(rows_.size())) return {};
    const RecordEntry& e = rows_[size_t(index.row())];
    if (role == Qt::TextAlignmentRole)
        return index.column() == 1 || index.column() == 2 || index.column() == 6 ? int(Qt::AlignLeft | Qt::AlignVCenter)
                                                                                 : int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    switch (index.column()) {
    case 0: return int(e.fan);
    case 1: return e.timeKnown ? IsoTime(e.faultUs, false) : QString();
    case 2: return QStringLiteral("LA %1 / CA %2").arg(e.la).arg(e.ca);
    case 3: return e.channels;
    case 4: return e.samples;
    case 5: return QString::number(e.durationMs, 'f', e.durationMs == std::floor(e.durationMs) ? 0 : 3);
    case 6:
        return Txt(av_, e.state == RecordState::Complete     ? txt::rec::kComplete
                        : e.state == RecordState::Incomplete ? txt::rec::kIncomplete
                                                             : txt::rec::kDamaged);
    }
    return {};
}

QVariant RecordListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kRecordListColumns) return {};
    return Txt(av_, txt::rec::kColFault + section);
}

// ---------------------------------------------------------------- export dialog

ComtradeDialog::ComtradeDialog(AppState& st, QWidget* owner, const ComtradeOptions& o, const QString& dir)
    : Dialog(st, owner, "TfmComtrade", txt::rec::kExportCaption, help::kRecords), o_(o), dir_(dir) {
    auto* form = new QFormLayout(body());
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto choice = [&](const char* name, int label, int items, int current) {
        auto* c = new QComboBox(body());
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(CommaList(av(), items));
        c->setCurrentIndex(current);
        SetHint(c, label);
        form->addRow(Label(label, c), c);
        return c;
    };
    cobxRev_ = choice("cobxRev", txt::rec::kRevision, txt::rec::kRevisions, o.rev == 2013 ? 1 : 0);
    cobxFormat_ = choice("cobxFormat", txt::rec::kFormat, txt::rec::kFormats, o.binary ? 1 : 0);
    cobxValues_ = choice("cobxValues", txt::rec::kValues, txt::rec::kValueChoices, o.primary ? 0 : 1);
    edDir_ = new EntryField(body());
    edDir_->setObjectName(QStringLiteral("edDir"));
    edDir_->SetTextMask(250);
    edDir_->setMinimumWidth(320);
    edDir_->setText(dir);
    SetHint(edDir_, txt::rec::kDirectory);
    auto* browse = new QToolButton(body());
    browse->setObjectName(QStringLiteral("btnDir"));
    browse->setText(QStringLiteral("..."));
    browse->setAccessibleName(PlainCaption(T(txt::rec::kDirectory)));
    connect(browse, &QToolButton::clicked, this, [this] {
        const QString d = QFileDialog::getExistingDirectory(this, PlainCaption(T(txt::rec::kDirectory)), edDir_->text());
        if (!d.isEmpty()) edDir_->setText(QDir::cleanPath(d));
    });
    auto* row = new QHBoxLayout;
    row->addWidget(edDir_, 1);
    row->addWidget(browse);
    form->addRow(Label(txt::rec::kDirectory, edDir_), row);
}

bool ComtradeDialog::Accept() {
    const QString d = edDir_->text().trimmed();
    if (d.isEmpty() || !QDir(d).exists()) {
        edDir_->Mark(true);
        edDir_->setFocus();
        return false;
    }
    o_.rev = cobxRev_->currentIndex() == 1 ? 2013 : 1999;
    o_.binary = cobxFormat_->currentIndex() == 1;
    o_.primary = cobxValues_->currentIndex() == 0;
    dir_ = d;
    return true;
}

// ---------------------------------------------------------------- window

TfmDst::TfmDst(AppCore& core, MainWindow* main) : QWidget(nullptr), core_(core), st_(core.st), main_(main) {
    setObjectName(QStringLiteral("TfmDst"));
    setAttribute(Qt::WA_DeleteOnClose);
    SetHelpState(this, &st_.av);
    SetHelpContext(this, help::kRecords);   // F1 wherever the focus is

    model_ = new RecordListModel(st_.av, this);
    tbList_ = new QTableView(this);
    tbList_->setObjectName(QStringLiteral("tbList"));
    tbList_->setModel(model_);
    tbList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tbList_->setSelectionMode(QAbstractItemView::SingleSelection);
    tbList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbList_->verticalHeader()->hide();
    tbList_->horizontalHeader()->setStretchLastSection(true);
    tbList_->setTabKeyNavigation(false);
    connect(tbList_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { Selected(); });

    auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    rbPrimary_ = new QRadioButton(this);
    rbPrimary_->setObjectName(QStringLiteral("rbPrimary"));
    rbSecondary_ = new QRadioButton(this);
    rbSecondary_->setObjectName(QStringLiteral("rbSecondary"));
    auto* values = new QButtonGroup(this);
    values->addButton(rbPrimary_);
    values->addButton(rbSecondary_);
    rbPrimary_->setChecked(true);
    connect(rbPrimary_, &QRadioButton::toggled, this, [this](bool on) { SetPrimary(on); });
    btnComtrade_ = button("btnComtrade");
    btnPng_ = button("btnPng");
    btnPdf_ = button("btnPdf");
    btnDelete_ = button("btnDelete");
    btnReplay_ = button("btnReplay");
    btnClose_ = button("btnClose");
    btnHelp_ = button("btnHelp");
    connect(btnComtrade_, &QPushButton::clicked, this, &TfmDst::ChooseComtrade);
    connect(btnPng_, &QPushButton::clicked, this, [this] { ChoosePicture(false); });
    connect(btnPdf_, &QPushButton::clicked, this, [this] { ChoosePicture(true); });
    connect(btnDelete_, &QPushButton::clicked, this, &TfmDst::DeleteSelected);
    connect(btnReplay_, &QPushButton::clicked, this, &TfmDst::ReplaySelected);
    connect(btnClose_, &QPushButton::clicked, this, &QWidget::close);
    connect(btnHelp_, &QPushButton::clicked, this, [this] { ShowHelp(this, help::kRecords); });

    lblProblems_ = new QLabel(this);
    lblProblems_->setObjectName(QStringLiteral("lblProblems"));
    lbProblems_ = new QListWidget(this);
    lbProblems_->setObjectName(QStringLiteral("lbProblems"));
    lbProblems_->setWordWrap(true);
    lblProblems_->setBuddy(lbProblems_);

    plot_ = new RecordPlot(this);
    plot_->setObjectName(QStringLiteral("pbPlot"));
    connect(plot_, &RecordPlot::CursorMoved, this, &TfmDst::ShowCursor);
    lblCursor_ = new QLabel(this);
    lblCursor_->setObjectName(QStringLiteral("lblCursor"));
    lblCursor_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblCursor_->setWordWrap(true);
    tbValues_ = new QTableWidget(0, 3, this);
    tbValues_->setObjectName(QStringLiteral("tbValues"));
    tbValues_->verticalHeader()->hide();
    tbValues_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tbValues_->setSelectionMode(QAbstractItemView::NoSelection);
    tbValues_->setTabKeyNavigation(false);
    // The cursor table is as wide as its texts: no value or heading is cut.
    tbValues_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tbValues_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    // Top: the list with its problems and commands; below: the plot beside the
    // cursor's values.
    auto* top = new QWidget(this);
    auto* tl = new QVBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(tbList_, 3);
    tl->addWidget(lblProblems_);
    tl->addWidget(lbProblems_, 1);
    // The values switch above the commands: in one row they made the window
    // wider than a small screen.
    auto* switchRow = new QHBoxLayout;
    switchRow->addWidget(rbPrimary_);
    switchRow->addWidget(rbSecondary_);
    switchRow->addStretch(1);
    tl->addLayout(switchRow);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    for (QPushButton* b : {btnComtrade_, btnPng_, btnPdf_, btnDelete_, btnReplay_}) row->addWidget(b);
    tl->addLayout(row);

    auto* side = new QWidget(this);
    auto* sl = new QVBoxLayout(side);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(lblCursor_);
    sl->addWidget(tbValues_, 1);
    auto* bottom = new QSplitter(Qt::Horizontal, this);
    bottom->setObjectName(QStringLiteral("splPlot"));
    bottom->addWidget(plot_);
    bottom->addWidget(side);
    bottom->setStretchFactor(0, 4);
    bottom->setStretchFactor(1, 1);
    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("splMain"));
    split->addWidget(top);
    split->addWidget(bottom);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 3);

    auto* box = new QVBoxLayout(this);
    box->addWidget(split, 1);
    auto* end = new QHBoxLayout;
    end->addStretch(1);
    end->addWidget(btnClose_);
    end->addWidget(btnHelp_);
    box->addLayout(end);

    // Keyboard order: list, values switch, commands, plot, cursor values, close, help.
    setTabOrder(tbList_, rbPrimary_);
    setTabOrder(rbPrimary_, btnComtrade_);
    setTabOrder(btnComtrade_, btnPng_);
    setTabOrder(btnPng_, btnPdf_);
    setTabOrder(btnPdf_, btnDelete_);
    setTabOrder(btnDelete_, btnReplay_);
    setTabOrder(btnReplay_, plot_);
    setTabOrder(plot_, tbValues_);
    setTabOrder(tbValues_, lbProblems_);
    setTabOrder(lbProblems_, btnClose_);
    setTabOrder(btnClose_, btnHelp_);

    last_.primary = true;
    Recaption();
    resize(1000, 720);
}

QString TfmDst::T(int n) const { return Txt(st_.av, n); }

void TfmDst::Recaption() {
    setWindowTitle(PlainCaption(T(txt::rec::kCaption)));
    tbList_->setAccessibleName(PlainCaption(T(txt::rec::kCaption)));
    tbList_->setToolTip(T(txt::rec::kHintList));
    tbList_->setAccessibleDescription(T(txt::rec::kHintList));
    model_->Retext();
    tbList_->resizeColumnsToContents();
    rbPrimary_->setText(T(txt::rec::kPrimary));
    rbSecondary_->setText(T(txt::rec::kSecondary));
    for (QRadioButton* b : {rbPrimary_, rbSecondary_}) b->setToolTip(T(txt::rec::kHintValues));
    const std::pair<QPushButton*, int> buttons[] = {{btnComtrade_, txt::rec::kBtnComtrade}, {btnPng_, txt::rec::kBtnPng},
                                                    {btnPdf_, txt::rec::kBtnPdf},           {btnDelete_, txt::rec::kBtnDelete},
                                                    {btnReplay_, txt::rec::kBtnReplay},     {btnClose_, txt::rec::kBtnClose},
                                                    {btnHelp_, txt::rec::kBtnHelp}};
    for (auto [b, n] : buttons) {
        b->setText(T(n));
        b->setAccessibleName(PlainCaption(T(n)));
    }
    lblProblems_->setText(T(txt::rec::kProblems));
    lbProblems_->setAccessibleName(PlainCaption(T(txt::rec::kProblems)));
    plot_->setAccessibleName(PlainCaption(T(txt::rec::kCaption)));
    plot_->setAccessibleDescription(T(txt::rec::kHintPlot));
    plot_->setToolTip(QString());
    tbValues_->setAccessibleName(T(txt::rec::kColValue));
    tbValues_->setHorizontalHeaderLabels({T(txt::rec::kColChannel), T(txt::rec::kColValue), T(txt::rec::kRms)});
    PlotLook look = plot_->look();
    look.font = font();
    look.timeAxis = T(txt::rec::kTimeAxis);
    look.sampleAxis = T(txt::rec::kSampleAxis);
    plot_->SetLook(look);
    if (rec_) {
        lbProblems_->clear();
        for (const RecordProblem& p : rec_->problems) lbProblems_->addItem(Q(ProblemText(st_.av, p)));
        ShowCursor(plot_->window().cursor);
    } else {
        lblCursor_->setText(T(txt::rec::kNoRecords));
    }
}

const RecordEntry* TfmDst::entry() const {
    const int row = tbList_->currentIndex().row();
    return row >= 0 && row < int(model_->rows().size()) ? &model_->rows()[size_t(row)] : nullptr;
}

void TfmDst::Reload(int select) {
    const RecordEntry* was = entry();
    const int keep = select >= 0 ? select : was ? was->fan : -1;
    model_->Set(ListRecords(st_.av.DataDir));
    tbList_->resizeColumnsToContents();
    int row = model_->rows().empty() ? -1 : 0;
    for (size_t i = 0; i < model_->rows().size(); ++i)
        if (model_->rows()[i].fan == keep) row = int(i);
    SelectRow(row);
}

void TfmDst::SelectRow(int row) {
    if (row < 0) {
        tbList_->setCurrentIndex({});
        Selected();
        return;
    }
    tbList_->setCurrentIndex(model_->index(row, 0));
    tbList_->selectRow(row);
    Selected();
}

void TfmDst::Selected() {
    const RecordEntry* e = entry();
    const bool any = e != nullptr;
    for (QPushButton* b : {btnComtrade_, btnPng_, btnPdf_, btnDelete_, btnReplay_}) b->setEnabled(any);
    if (!any) {
        rec_.reset();
        recPath_.clear();
        plot_->SetRecord(nullptr);
        tbValues_->setRowCount(0);
        lbProblems_->clear();
        lblCursor_->setText(T(txt::rec::kNoRecords));
        lbProblems_->hide();
        lblProblems_->hide();
        return;
    }
    // The record shown stays as it is (zoom, cursor) unless its file changed.
    if (rec_ && recPath_ == e->path && recModified_ == e->modifiedNs) {
        btnComtrade_->setEnabled(ComtradeWritable(*rec_));
        return;
    }
    lbProblems_->clear();
    auto r = std::make_unique<DisturbanceRecord>();
    std::string err;
    if (!ReadDisturbanceRecord(e->path, *r, err) && !err.empty())
        lbProblems_->addItem(Q(st_.av.Fmt(txt::rec::kNotARecord, {e->file, err})));
    NameRecord(*r, &core_.info);
    for (const RecordProblem& p : r->problems) lbProblems_->addItem(Q(ProblemText(st_.av, p)));
    lbProblems_->setVisible(lbProblems_->count() > 0);
    lblProblems_->setVisible(lbProblems_->count() > 0);
    btnComtrade_->setEnabled(ComtradeWritable(*r));
    rec_ = std::move(r);
    recPath_ = e->path;
    recModified_ = e->modifiedNs;
    plot_->SetRecord(rec_.get());
    tbValues_->setRowCount(int(rec_->channels.size() + rec_->tags.size()));
    int i = 0;
    for (const RecordChannel& c : rec_->channels) {
        tbValues_->setItem(i++, 0, new QTableWidgetItem(Q(c.name)));
    }
    for (const RecordTag& g : rec_->tags) tbValues_->setItem(i++, 0, new QTableWidgetItem(Q(g.name)));
    // The cursor starts at the fault, or at the first sample.
    int at = 0;
    if (rec_->HasTimeAxis() && rec_->faultTimeKnown)
        at = std::clamp(int(std::lround(rec_->SampleAt(0))), 0, std::max(rec_->samples - 1, 0));
    if (rec_->samples > 0) plot_->PlaceCursor(at);
    else ShowCursor(-1);
    tbValues_->resizeColumnToContents(0);
}

void TfmDst::SetPrimary(bool primary) {
    PlotLook look = plot_->look();
    look.primary = primary;
    plot_->SetLook(look);
    if (rbPrimary_->isChecked() != primary) (primary ? rbPrimary_ : rbSecondary_)->setChecked(true);
    last_.primary = primary;
    ShowCursor(plot_->window().cursor);
}

void TfmDst::ShowCursor(int k) {
    if (!rec_ || k < 0 || k >= rec_->samples) {
        lblCursor_->setText(rec_ ? QString() : T(txt::rec::kNoRecords));
        for (int i = 0; i < tbValues_->rowCount(); ++i)
            for (int c = 1; c < 3; ++c) tbValues_->setItem(i, c, new QTableWidgetItem());
        return;
    }
    const bool primary = rbPrimary_->isChecked();
    const DisturbanceRecord& r = *rec_;
    const QString rel = r.HasTimeAxis() ? QString::number(r.TimeMs(k), 'f', 3) : QString::number(k);
    lblCursor_->setText(Q(st_.av.Fmt(txt::rec::kCursor, {S(rel), r.HasTimeAxis() ? S(AbsoluteTime(r, k)) : std::string()})));
    int i = 0;
    auto put = [&](int row, int col, const QString& text) {
        auto* item = new QTableWidgetItem(text);
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        tbValues_->setItem(row, col, item);
    };
    const double hz = LineHz(st_.ap);
    for (const RecordChannel& c : r.channels) {
        const bool p = primary && c.PrimaryKnown();
        const QString unit = Q(c.unit);
        put(i, 1, c.Has(k) ? ValueText(c.Value(k, p), unit) : QStringLiteral("\u2014"));
        double rms = 0;
        put(i, 2, CycleRms(r, c, k, hz, p, rms) ? ValueText(rms, unit) : QStringLiteral("\u2014"));
        ++i;
    }
    for (const RecordTag& g : r.tags) {
        put(i, 1, T(txt::asdu::kDpiNames + g.DpiAt(k)));
        put(i, 2, QString());
        ++i;
    }
    FitValues();
}

void TfmDst::FitValues() {
    int w = 2 * tbValues_->frameWidth() + tbValues_->verticalScrollBar()->sizeHint().width() + 4;
    for (int c = 0; c < tbValues_->columnCount(); ++c) w += tbValues_->horizontalHeader()->sectionSize(c);
    tbValues_->setMinimumWidth(w);
}

// Through the host: a message box over the main window, as every message of the program.
void TfmDst::Tell(MsgKind kind, const QString& text) { st_.host.Message(kind, S(text)); }

void TfmDst::ChooseComtrade() {
    if (!rec_) return;
    if (!ComtradeWritable(*rec_)) {
        Tell(MsgKind::Warning, T(txt::rec::kNoTimeAxis));
        return;
    }
    ComtradeOptions o = last_;
    o.primary = rbPrimary_->isChecked();
    ComtradeDialog d(st_, this, o, lastDir_.isEmpty() ? Q(st_.av.DataDir) : lastDir_);
    if (d.exec() != QDialog::Accepted) return;
    last_ = d.options();
    lastDir_ = d.directory();
    ExportComtrade(last_, lastDir_);
}

bool TfmDst::ExportComtrade(const ComtradeOptions& opts, const QString& dir) {
    const RecordEntry* e = entry();
    if (!rec_ || !e) return false;
    if (!ComtradeWritable(*rec_)) {
        Tell(MsgKind::Warning, T(txt::rec::kNoTimeAxis));
        return false;
    }
    const std::string base = (std::filesystem::path(S(dir)) / std::filesystem::path(e->file).stem()).string();
    if (ComtradeExists(base) && st_.host.Ask(st_.av.Fmt(txt::rec::kOverwrite, {base}), false) != Answer::Yes) return false;
    ComtradeOptions o = opts;
    o.lineHz = LineHz(st_.ap);
    o.station = StationName(*rec_, &core_.info);
    o.device = DeviceName(*rec_, &core_.info);
    std::string err;
    int clipped = 0;
    if (!WriteComtrade(*rec_, o, base, err, &clipped)) {
        Tell(MsgKind::Error, Q(st_.av.Fmt(txt::rec::kWriteFailed, {err})));
        return false;
    }
    Tell(MsgKind::Information, Q(st_.av.Fmt(txt::rec::kWritten, {ComtradeCfgPath(base) + ", " + ComtradeDatPath(base)})));
    return true;
}

void TfmDst::Title(QPainter& p, const QRect& area) const {
    const RecordEntry* e = entry();
    if (!rec_ || !e) return;
    const QString when = rec_->faultTimeKnown ? IsoTime(rec_->faultTime.us, false) : QString();
    p.setPen(Qt::black);
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
               Q(st_.av.Fmt(txt::rec::kTitle, {int(rec_->fan), S(when), StationName(*rec_, &core_.info)})) + QStringLiteral("   ") +
                   (rbPrimary_->isChecked() ? PlainCaption(T(txt::rec::kPrimary)) : PlainCaption(T(txt::rec::kSecondary))));
}

void TfmDst::ChoosePicture(bool pdf) {
    const RecordEntry* e = entry();
    if (!rec_ || !e) return;
    const QString suggested = (lastDir_.isEmpty() ? Q(st_.av.DataDir) : lastDir_) + QLatin1Char('/') +
                              Q(std::filesystem::path(e->file).stem().string()) + (pdf ? QStringLiteral(".pdf") : QStringLiteral(".png"));
    const QString name = QFileDialog::getSaveFileName(this, PlainCaption(T(pdf ? txt::rec::kBtnPdf : txt::rec::kBtnPng)), suggested,
                                                      FileFilter(st_.av, pdf ? txt::rec::kPdfFilter : txt::rec::kPngFilter));
    if (name.isEmpty()) return;
    lastDir_ = QFileInfo(name).absolutePath();
    ExportPicture(name, pdf);
}

bool TfmDst::ExportPicture(const QString& file, bool pdf) {
    if (!rec_) return false;
    PlotLook look = plot_->look();
    bool ok = false;
    if (pdf) {
        // The print path: the printer's PDF output, a landscape page.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setDocName(Q(FaultFileName(rec_->fan)));
        QPainter p;
        if (p.begin(&printer)) {
            QFont f = font();
            f.setPointSizeF(8);
            look.font = f;
            p.setFont(f);
            const QRect page(0, 0, p.device()->width(), p.device()->height());
            const int head = QFontMetrics(f, &printer).height() * 2;
            Title(p, QRect(page.left(), page.top(), page.width(), head));
            PaintRecord(p, page.adjusted(0, head, 0, 0), *rec_, plot_->window(), look);
            ok = p.end();
        }
    } else {
        const int strips = int(rec_->channels.size()), tags = int(rec_->tags.size());
        const QFontMetrics fm(look.font);
        const int head = fm.height() * 2;
        QImage img(1600, std::clamp(head + strips * 110 + tags * (fm.height() + 4) + 3 * fm.height() + 10, 400, 6000),
                   QImage::Format_RGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        p.setFont(look.font);
        Title(p, QRect(8, 0, img.width() - 16, head));
        PaintRecord(p, QRect(0, head, img.width(), img.height() - head), *rec_, plot_->window(), look);
        p.end();
        ok = img.save(file, "PNG");
    }
    if (!ok) Tell(MsgKind::Error, Q(st_.av.Fmt(txt::rec::kWriteFailed, {S(file)})));
    return ok;
}

void TfmDst::DeleteSelected() {
    const RecordEntry* e = entry();
    if (!e) return;
    const std::string path = e->path;
    const int fan = e->fan;
    for (int ch = 0; ch < 2; ++ch)
        if (core_.transfer.FaultInTransfer(ch) == fan) {
            Tell(MsgKind::Warning, Q(st_.av.Fmt(txt::rec::kBusy, {ch + 1})));
            return;
        }
    if (st_.host.Ask(st_.av.Fmt(txt::rec::kAskDelete, {e->file}), false) != Answer::Yes) return;
    std::error_code ec;
    if (!std::filesystem::remove(path, ec)) {
        Tell(MsgKind::Error, Q(st_.av.Fmt(txt::rec::kDeleteFailed, {path, ec ? ec.message() : std::string()})));
        return;
    }
    const int row = tbList_->currentIndex().row();
    rec_.reset();
    recPath_.clear();
    model_->Set(ListRecords(st_.av.DataDir));
    tbList_->resizeColumnsToContents();
    SelectRow(std::min(row, int(model_->rows().size()) - 1));
}

void TfmDst::ReplaySelected() {
    const RecordEntry* e = entry();
    if (!e) return;
    for (int ch = 0; ch < 2; ++ch) {
        switch (core_.transfer.OfferFault(ch, e->fan)) {
        case DisturbanceTransfer::Offer::Offered:
            Tell(MsgKind::Information, Q(st_.av.Fmt(txt::rec::kOffered, {int(e->fan), ch + 1})));
            return;
        case DisturbanceTransfer::Offer::Busy:
            Tell(MsgKind::Warning, Q(st_.av.Fmt(txt::rec::kBusy, {ch + 1})));
            return;
        case DisturbanceTransfer::Offer::NoRecord:
            Tell(MsgKind::Error, Q(st_.av.Fmt(txt::rec::kNotARecord, {e->file, ProblemText(st_.av, {RecordFault::NoHeader})})));
            return;
        case DisturbanceTransfer::Offer::NotSecondary: break;
        }
    }
    Tell(MsgKind::Warning, T(txt::rec::kNoSecondary));
}

void TfmDst::closeEvent(QCloseEvent* e) {
    plot_->SetRecord(nullptr);
    e->accept();
}

// ---------------------------------------------------------------- wiring

namespace {

// Keeps the one records window of the main window.
class RecordsSwitch : public QObject {
public:
    RecordsSwitch(MainWindow& w, AppCore& core) : QObject(&w), main_(w), core_(core) {
        setObjectName(QStringLiteral("recordsSwitch"));
    }
    ~RecordsSwitch() override { core_.transfer.onRecorded = {}; }
    TfmDst* Show(int select) {
        if (!win_) {
            win_ = new TfmDst(core_, &main_);
            const QRect m = main_.frameGeometry();
            win_->move(m.topLeft() + QPoint(m.width() / 8, m.height() / 8));
            FitOnScreen(*win_);
            win_->Reload(select);
        } else {
            win_->Reload(select);
        }
        win_->show();
        win_->raise();
        win_->activateWindow();
        win_->list()->setFocus();
        return win_;
    }
    // A recording ended: the list follows; a completed one opens the window when wanted.
    void Recorded(uint16_t fan, bool complete) {
        if (win_) win_->Reload(complete ? fan : -1);
        else if (complete && GetRecordOptions(core_.st.ap).openOnFetch) Show(fan);
    }
    TfmDst* window() const { return win_; }

private:
    MainWindow& main_;
    AppCore& core_;
    QPointer<TfmDst> win_;
};

RecordsSwitch* SwitchOf(MainWindow& w) {
    return w.findChild<RecordsSwitch*>(QStringLiteral("recordsSwitch"), Qt::FindDirectChildrenOnly);
}

}  // namespace

void WireRecords(MainWindow& w, AppCore& core) {
    auto* s = new RecordsSwitch(w, core);
    w.Wire("aDst", [s] { s->Show(-1); });
    core.transfer.onRecorded = [s](uint16_t fan, bool complete) { s->Recorded(fan, complete); };
    QObject::connect(&w, &MainWindow::Closing, s, [s] {
        if (TfmDst* d = s->window()) d->close();
    });
    QObject::connect(&w, &MainWindow::LanguageChanged, s, [s] {
        if (TfmDst* d = s->window()) d->Recaption();
    });
}

TfmDst* RecordsWindow(MainWindow& w) {
    RecordsSwitch* s = SwitchOf(w);
    return s ? s->window() : nullptr;
}

TfmDst* ShowRecords(MainWindow& w, int select) {
    RecordsSwitch* s = SwitchOf(w);
    return s ? s->Show(select) : nullptr;
}

}  // namespace mv::gui
