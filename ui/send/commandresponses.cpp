#include "ui/send/commandresponses.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/helptopics.h"
#include "foundation/textnumbers.h"
#include "link/cmdresp.h"
#include "ui/shell/appcore.h"
#include "ui/kit/celledit.h"
#include "ui/kit/elide.h"
#include "ui/kit/entryfield.h"
#include "ui/shell/mainwindow.h"
#include "ui/send/typepicker.h"

namespace mv::gui {

namespace {

namespace rt = txt::cmdresp;

enum Col { kNr, kCmd, kPos, kNeg, kRsp, kValue, kCols };

struct Range { int lower, upper; };
Range RangeOf(int col) {
    switch (col) {
    case kCmd: return {0, 255};
    case kRsp: return {-1, 255};
    case kValue: return {0, 5};
    default: return {0, 1};
    }
}

// The cells of numbers take an entry field with the column's range.
class RmDelegate : public QStyledItemDelegate {
public:
    RmDelegate(TfmRm* owner) : QStyledItemDelegate(owner), owner_(owner) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const override {
        auto* f = new EntryField(parent);
        f->setObjectName(QStringLiteral("edCell"));
        const Range r = RangeOf(index.column());
        f->SetInteger(3, r.lower, r.upper);
        if (index.column() == kCmd || index.column() == kRsp) f->SetPicker([o = owner_] { o->Pick(); });
        return f;
    }

private:
    TfmRm* owner_;
};

}  // namespace

// ---------------------------------------------------------------- model

RmModel::RmModel(T_RmTab& t, const T_AllgVar& av, QObject* parent) : QAbstractTableModel(parent), t_(t), av_(av) {}

int RmModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kRmRows; }
int RmModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kCols; }

QVariant RmModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const T_RmZeile& z = t_.z[index.row()];
    const int c = index.column();
    if (role == Qt::CheckStateRole && (c == kPos || c == kNeg))
        return (c == kPos ? z.pos : z.neg) ? Qt::Checked : Qt::Unchecked;
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (c) {
        case kNr: return index.row() + 1;
        case kCmd: return int(z.inrCmd);
        case kRsp: return int(z.inrRsp);
        case kValue: return int(z.rspWert);
        default: return {};
        }
    }
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::BackgroundRole && c == kNr) return QApplication::palette().brush(QPalette::Button);
    return {};
}

QVariant RmModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole) return Txt(av_, rt::kHeads + section);
    return {};
}

Qt::ItemFlags RmModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    switch (index.column()) {
    case kNr: return Qt::ItemIsEnabled;
    case kPos:
    case kNeg: return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
    default: return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
    }
}

bool RmModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid()) return false;
    T_RmZeile& z = t_.z[index.row()];
    const int c = index.column();
    if (role == Qt::CheckStateRole && (c == kPos || c == kNeg)) {
        (c == kPos ? z.pos : z.neg) = value.toInt() == Qt::Checked ? 1 : 0;
    } else if (role == Qt::EditRole && (c == kCmd || c == kRsp || c == kValue)) {
        bool ok = false;
        const int v = value.toString().trimmed().toInt(&ok);
        const Range r = RangeOf(c);
        if (!ok || v < r.lower || v > r.upper) return false;
        if (c == kCmd) z.inrCmd = uint8_t(v);
        if (c == kRsp) z.inrRsp = v;
        if (c == kValue) z.rspWert = uint8_t(v);
    } else {
        return false;
    }
    emit dataChanged(index, index);
    return true;
}

void RmModel::Reset() {
    beginResetModel();
    endResetModel();
}

void RmGrid::FinishEditing() {
    if (QWidget* ed = state() == QAbstractItemView::EditingState ? OpenCellEditor(this) : nullptr) {
        commitData(ed);
        closeEditor(ed, QAbstractItemDelegate::NoHint);
    }
}

// ---------------------------------------------------------------- window

TfmRm::TfmRm(AppState& st, InfoTexts* info, QWidget* mainWindow)
    : Dialog(st, mainWindow, "fmRm", rt::kCaption, help::kCommandResponses), info_(info), copy_(st.rm), changedBefore_(st.av.setelisav) {
    auto* box = new QVBoxLayout(body());
    auto* form = new QFormLayout;
    cbSRm_ = AddChoice(form, "cbSRm", rt::kSwitch);
    cbSRm_->setCurrentIndex(std::clamp<int>(st.rm.ein, 0, 1));
    box->addLayout(form);

    model_ = new RmModel(st_.rm, st_.av, this);
    grid_ = new RmGrid(body());
    grid_->setObjectName("sgRm");
    grid_->setModel(model_);
    grid_->setItemDelegate(new RmDelegate(this));
    grid_->verticalHeader()->hide();
    grid_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grid_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                           QAbstractItemView::AnyKeyPressed);
    grid_->setContextMenuPolicy(Qt::CustomContextMenu);
    grid_->setAccessibleName(PlainCaption(T(rt::kCaption)));
    grid_->installEventFilter(this);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(grid_, &QWidget::customContextMenuRequested, this, &TfmRm::ContextMenu);
    connect(grid_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now, const QModelIndex&) {
                // The number column is not entered: the cursor goes on to the command.
                if (now.isValid() && now.column() == kNr) {
                    grid_->setCurrentIndex(model_->index(now.row(), kCmd));
                    return;
                }
                ShowColumnHint();
            });
    box->addWidget(grid_, 1);

    // Cut, copy and paste by key wherever the grid has the focus.
    const QKeySequence keys[] = {QKeySequence::Cut, QKeySequence::Copy, QKeySequence::Paste};
    const char* names[] = {"miCut", "miCopy", "miPaste"};
    for (int i = 0; i < 3; ++i) {
        auto* a = new QAction(T(txt::dialog::kCut + i), this);
        a->setObjectName(QString::fromLatin1(names[i]));
        a->setShortcut(keys[i]);
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        grid_->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] {
            if (i == 0) Cut();
            if (i == 1) Copy();
            if (i == 2) Paste();
        });
    }

    auto* files = new QHBoxLayout;
    btnLoad_ = new QPushButton(T(rt::kLoad), body());
    btnLoad_->setObjectName("btnLoad");
    btnSave_ = new QPushButton(T(rt::kSave), body());
    btnSave_->setObjectName("btnSave");
    for (QPushButton* b : {btnLoad_, btnSave_}) {
        b->setAutoDefault(false);
        SetHint(b, txt::dialog::kButtonHint);
        files->addWidget(b);
    }
    files->addStretch(1);
    box->addLayout(files);
    connect(btnLoad_, &QPushButton::clicked, this, &TfmRm::CmdLoad);
    connect(btnSave_, &QPushButton::clicked, this, &TfmRm::CmdSave);

    const int row = st_.rm.row >= 1 && st_.rm.row <= kRmRows ? st_.rm.row - 1 : 0;
    const int col = st_.rm.col >= kCmd && st_.rm.col <= kValue ? st_.rm.col : kCmd;
    grid_->setCurrentIndex(model_->index(row, col));
    if (!RestoreFocus(st_.rm.ilo)) grid_->setFocus();
    // Every column in view, and rows enough to work with.
    grid_->resizeColumnsToContents();
    grid_->setMinimumWidth(grid_->horizontalHeader()->length() + grid_->verticalScrollBar()->sizeHint().width() +
                           2 * grid_->frameWidth() + 2);
    grid_->setMinimumHeight(grid_->horizontalHeader()->sizeHint().height() + 8 * grid_->verticalHeader()->defaultSectionSize());
    ShowColumnHint();
}

void TfmRm::showEvent(QShowEvent* e) {
    Dialog::showEvent(e);
    // As high as the main window less the 64 pixels it stands lower.
    if (main_ && !e->spontaneous()) resize(width(), std::max(height(), main_->window()->height() - 64));
}

QPoint TfmRm::Placement(const QRect& mainFrame, int, const QSize&) const {
    // To the right of the main window, a little below its top.
    return QPoint(mainFrame.right() + 1, mainFrame.top() + 64);
}

void TfmRm::ShowColumnHint() {
    const int c = grid_->currentIndex().column();
    const int n = c == kCmd ? rt::kHintCmd : c == kRsp ? rt::kHintRsp : c == kValue ? rt::kHintValue : txt::dialog::kButtonHint;
    SetHintText(grid_, T(n));
    if (grid_->hasFocus()) ShowHint(hintBar(), T(n));
}

bool TfmRm::eventFilter(QObject* o, QEvent* e) {
    if (o == grid_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        const QModelIndex cur = grid_->currentIndex();
        if (k->key() == Qt::Key_F12 && (cur.column() == kCmd || cur.column() == kRsp)) {
            Pick();
            return true;
        }
        // From the response value the cursor goes on to the next row's command.
        const bool onward = k->key() == Qt::Key_Tab || k->key() == Qt::Key_Right || k->key() == Qt::Key_Return ||
                            k->key() == Qt::Key_Enter;
        if (onward && cur.column() == kValue && k->modifiers() == Qt::NoModifier) {
            if (cur.row() + 1 < kRmRows) grid_->setCurrentIndex(model_->index(cur.row() + 1, kCmd));
            return true;
        }
    }
    return Dialog::eventFilter(o, e);
}

void TfmRm::ContextMenu(const QPoint& at) {
    const QModelIndex idx = grid_->indexAt(at);
    if (idx.isValid()) grid_->setCurrentIndex(idx);
    // On the information numbers the right button opens their list.
    if (idx.isValid() && (idx.column() == kCmd || idx.column() == kRsp)) {
        Pick();
        return;
    }
    QMenu m(this);
    for (QAction* a : grid_->actions()) m.addAction(a);
    grid_->actions().at(2)->setEnabled(CanPaste());
    m.exec(grid_->viewport()->mapToGlobal(at));
    grid_->actions().at(2)->setEnabled(true);
}

void TfmRm::Pick() {
    grid_->FinishEditing();
    const QModelIndex cur = grid_->currentIndex();
    if (!cur.isValid() || (cur.column() != kCmd && cur.column() != kRsp)) return;
    const T_RmZeile& z = st_.rm.z[cur.row()];
    const bool cmd = cur.column() == kCmd;
    const int inr = cmd ? z.inrCmd : std::max<int>(0, z.inrRsp);
    const uint32_t key = (cmd ? 20u : 1u) | (uint32_t(inr) << 24);
    const QRect cell = grid_->visualRect(cur);
    const QPoint at = grid_->viewport()->mapToGlobal(cell.topLeft());
    int value = 0;
    // The list stands left of the column, from the top of the grid.
    if (PickFromList(st_.av, info_, this, at.x(), grid_->mapToGlobal(QPoint(0, 0)).y(), pick::kInfoNr, key, value, 0) ==
        pick::kOk)
        model_->setData(cur, QString::number(value), Qt::EditRole);
}

void TfmRm::SelectedRows(int& first, int& last) const {
    // The selection alone; the cursor may stand outside it (keyboard, Ctrl+click).
    const QModelIndexList sel = grid_->selectionModel()->selectedIndexes();
    if (sel.isEmpty()) {
        first = last = std::max(grid_->currentIndex().row(), 0);
        return;
    }
    first = last = sel.front().row();
    for (const QModelIndex& i : sel) {
        first = std::min(first, i.row());
        last = std::max(last, i.row());
    }
}

void TfmRm::Copy() {
    grid_->FinishEditing();
    int first, last;
    SelectedRows(first, last);
    QGuiApplication::clipboard()->setText(QString::fromStdString(RmRowsText(st_.rm, first + 1, last + 1, st_.av.tz)));
}

void TfmRm::Cut() {
    Copy();
    int first, last;
    SelectedRows(first, last);
    CutRmRows(st_.rm, first + 1, last + 1);
    model_->Reset();
    grid_->setCurrentIndex(model_->index(first, kCmd));
}

bool TfmRm::CanPaste() const {
    return CanPasteRm(QGuiApplication::clipboard()->text().toStdString(), st_.av.tz);
}

void TfmRm::Paste() {
    grid_->FinishEditing();
    const std::string text = QGuiApplication::clipboard()->text().toStdString();
    if (!CanPasteRm(text, st_.av.tz)) {
        QApplication::beep();
        return;
    }
    const QModelIndex cur = grid_->currentIndex();
    const int at = cur.isValid() ? cur.row() : 0;
    PasteRmRows(st_.rm, at + 1, text, st_.av.tz);
    model_->Reset();
    grid_->setCurrentIndex(model_->index(at, cur.isValid() ? std::max<int>(cur.column(), kCmd) : kCmd));
}

bool TfmRm::LoadFrom(const std::string& path) {
    std::vector<std::string> lines;
    std::string err;
    if (!ReadTextLines(st_.av, path, lines, err)) {
        ShowMessage(main_, st_.av, MsgKind::Error, QString::fromStdString(err));
        return false;
    }
    if (!LoadRmTable(st_.rm, lines, st_.av.tz)) return false;   // fewer than two lines: nothing changes
    st_.av.setelisav = true;
    model_->Reset();
    cbSRm_->setCurrentIndex(std::clamp<int>(st_.rm.ein, 0, 1));
    grid_->setCurrentIndex(model_->index(0, kCmd));
    return true;
}

bool TfmRm::SaveTo(const std::string& path) {
    grid_->FinishEditing();
    std::string err;
    T_RmTab t = st_.rm;
    t.ein = cbSRm_->currentIndex() == 1 ? 1 : 0;
    if (SaveRmTableFile(t, path, st_.av.tz, err)) return true;
    ShowMessage(main_, st_.av, MsgKind::Error, QString::fromStdString(err));
    return false;
}

namespace {
std::string AskFile(QWidget* parent, const T_AllgVar& av, bool save, int title) {
    QFileDialog d(parent, Txt(av, title));
    d.setObjectName(save ? "sdlgRm" : "odlgRm");
    d.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    d.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    d.setDefaultSuffix(Txt(av, txt::files::kTextExt));
    const QStringList filters = NameFilters(av, txt::files::kTextFilter);
    if (!filters.isEmpty()) d.setNameFilters(filters);
    d.setDirectory(QString::fromStdString(av.DataDir));
    d.selectFile(Txt(av, rt::kName) + "." + Txt(av, txt::files::kTextExt));
    if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
    return d.selectedFiles().front().toStdString();
}
}  // namespace

void TfmRm::CmdLoad() {
    const std::string path = AskFile(this, st_.av, false, rt::kLoad);
    if (!path.empty()) LoadFrom(path);
}

void TfmRm::CmdSave() {
    const std::string path = AskFile(this, st_.av, true, rt::kSave);
    if (!path.empty()) SaveTo(path);
}

void TfmRm::done(int r) {
    // The cell editor closed by leaving it goes now, so that it does not count
    // as a field of the window (its entry was taken or refused by the table).
    grid_->FinishEditing();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    Dialog::done(r);
}

bool TfmRm::Accept() {
    grid_->FinishEditing();
    T_RmTab& t = st_.rm;
    t.ein = cbSRm_->currentIndex() == 1 ? 1 : 0;
    t.ilo = FocusIndex();
    const QModelIndex cur = grid_->currentIndex();
    t.row = cur.isValid() ? cur.row() + 1 : 1;
    t.col = cur.isValid() ? cur.column() : kCmd;
    st_.av.setelisav = true;
    return true;
}

void TfmRm::reject() {
    // The window worked on the live table: the copy goes back.
    // A table loaded meanwhile goes too, so nothing is left to save.
    grid_->FinishEditing();
    st_.rm = copy_;
    st_.av.setelisav = changedBefore_;
    Dialog::reject();
}

// ---------------------------------------------------------------- wiring

void WireCommandResponses(MainWindow& w, AppCore& core) {
    w.Wire("miBRm", [&w, &core] {
        TfmRm d(core.st, &core.info, &w);
        d.exec();
    });
}

}  // namespace mv::gui
