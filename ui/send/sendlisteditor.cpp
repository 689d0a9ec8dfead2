#include "ui/send/sendlisteditor.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/helptopics.h"
#include "foundation/textfile.h"
#include "foundation/textnumbers.h"
#include "interpret/values.h"
#include "send/sendcore.h"
#include "send/sendedit.h"
#include "send/sendfiles.h"
#include "ui/kit/celledit.h"
#include "ui/kit/elide.h"
#include "ui/kit/entryfield.h"
#include "ui/send/sendeditors.h"
#include "ui/send/sendheadfields.h"

namespace mv::gui {

namespace {

namespace lt = txt::listedit;

constexpr int kColWidth[kListCols] = {40, 38, 42, 42, 42, 42, 200, 96, 96};
constexpr int kDesignInfoWidth = 200;
constexpr int kMinInfoWidth = 100;

int PickMode(int col) {
    switch (col) {
    case kColTyp: return 1;
    case kColUrs: return 2;
    case kColFkt: return 3;
    case kColInr: return 4;
    default: return 0;
    }
}

}  // namespace

// ---------------------------------------------------------------- model

SendListModel::SendListModel(AppState& st, T_SendList& work, QObject* parent)
    : QAbstractTableModel(parent), st_(st), work_(work) {}

void SendListModel::Refresh() {
    badRow_ = badCol_ = -1;
    emit dataChanged(index(0, 0), index(kListRows - 1, kListCols - 1));
}

int SendListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kListRows; }
int SendListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kListCols; }

QVariant SendListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const T_ListRow& r = work_.Row(index.row() + 1);
    const int col = index.column();
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (col == kColNr) return index.row() + 1;
        if (col == kColAct) return {};
        return QString::fromStdString(RowCell(st_.av, info_, r, col));
    case Qt::CheckStateRole:
        if (col == kColAct) return r.active ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::TextAlignmentRole:
        if (col == kColText || col == kColData1 || col == kColData2) return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::BackgroundRole:
        if (index.row() == badRow_ && col == badCol_) return QColor(255, 200, 200);
        if (col == kColNr || col == kColText) return QApplication::palette().color(QPalette::AlternateBase);
        return {};
    case Qt::ForegroundRole:
        if (index.row() == badRow_ && col == badCol_) return QColor(Qt::black);
        return {};
    default: return {};
    }
}

void SendListModel::ClearMark() {
    if (badRow_ < 0) return;
    const QModelIndex i = index(badRow_, badCol_);
    badRow_ = badCol_ = -1;
    emit dataChanged(i, i);
}

bool SendListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || readOnly_) return false;
    T_ListRow& r = work_.Row(index.row() + 1);
    const int col = index.column();
    bool ok;
    if (col == kColAct && role == Qt::CheckStateRole) {
        r.active = value.toInt() == Qt::Checked ? 1 : 0;
        ok = true;
    } else if (role == Qt::EditRole) {
        ok = SetRowCell(st_.av, r, col, value.toString().toStdString());
    } else {
        return false;
    }
    if (!ok) {
        badRow_ = index.row();
        badCol_ = col;
        emit dataChanged(index, index);
        emit refused(index, value.toString());
        return false;
    }
    if (index.row() == badRow_ && col == badCol_) badRow_ = badCol_ = -1;
    // A type edit may fit the cause and Data1 of the row.
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), kListCols - 1));
    return true;
}

Qt::ItemFlags SendListModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    const int col = index.column();
    if (readOnly_ || col == kColNr || col == kColText) return f;
    if (col == kColAct) return f | Qt::ItemIsUserCheckable;
    return f | Qt::ItemIsEditable;
}

QVariant SendListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kListCols)
        return QString::fromStdString(st_.av.Text(lt::kColumns + section)).trimmed();
    if (o == Qt::Vertical && role == Qt::DisplayRole) return section + 1;
    return {};
}

// ---------------------------------------------------------------- view

bool SendListView::event(QEvent* e) {
    // F12 and the clipboard keys belong to this table, not to the main window.
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_F12 && k->modifiers() == Qt::NoModifier) || k->matches(QKeySequence::Copy) ||
            k->matches(QKeySequence::Cut) || k->matches(QKeySequence::Paste)) {
            e->accept();
            return true;
        }
    }
    return QTableView::event(e);
}

void SendListView::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F12 && e->modifiers() == Qt::NoModifier) {
        if (pick) pick(currentIndex());
        e->accept();
        return;
    }
    if (e->matches(QKeySequence::Copy) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Paste)) {
        if (clipboardKey) clipboardKey(e);
        e->accept();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && state() != EditingState) {
        // Enter moves between the cells like Tab.
        const QModelIndex next = moveCursor(MoveNext, Qt::NoModifier);
        if (next.isValid()) setCurrentIndex(next);
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

void SendListView::contextMenuEvent(QContextMenuEvent* e) {
    const QModelIndex i = indexAt(viewport()->mapFromGlobal(e->globalPos()));
    if (i.isValid() && PickMode(i.column()) != 0 && pick) {
        setCurrentIndex(i);
        pick(i);
        e->accept();
        return;
    }
    if (menu) menu->popup(e->globalPos());
    e->accept();
}

QModelIndex SendListView::moveCursor(CursorAction action, Qt::KeyboardModifiers mods) {
    const QModelIndex cur = currentIndex();
    // Right from the last column goes on in the first column of the next row.
    if (cur.isValid() && (action == MoveRight || action == MoveNext) && cur.column() == model()->columnCount() - 1 &&
        cur.row() + 1 < model()->rowCount())
        return model()->index(cur.row() + 1, kColAct);
    return QTableView::moveCursor(action, mods);
}

void SendListView::FinishEdit() {
    QWidget* ed = state() == EditingState ? OpenCellEditor(this) : nullptr;
    if (!ed) return;
    commitData(ed);
    closeEditor(ed, QAbstractItemDelegate::NoHint);
}

// ---------------------------------------------------------------- the editor

TfmSeLi::TfmSeLi(AppState& st, QWidget* mainWindow, int n, InfoTexts* info, const T_SendList* edited)
    : SendEditorBase(st, mainWindow, "fmSeLi", txt::send::kListName, n, help::kSendList, lt::kLoad, lt::kSave), n_(n),
      info_(info), work_(std::make_unique<T_SendList>()) {
    // Opening resets the list; the editor works on a copy.
    ResetList(st_, st_.sdef.List(n_), 255);
    *work_ = edited ? *edited : st_.sdef.List(n_);
    Build();
    Show();
}

TfmSeLi::~TfmSeLi() { st_.sdef.List(n_).h.editor = 0; }

void TfmSeLi::done(int r) {
    SendEditorBase::done(r);
    // Closed: no pass end is reported to this window any more.
    if (!isVisible()) st_.sdef.List(n_).h.editor = 0;
}

void TfmSeLi::Build() {
    auto* box = new QVBoxLayout(body());
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    box->addLayout(form);
    head_ = new SendHeadFields(*this, form, SendHeadFields::List);

    model_ = new SendListModel(st_, *work_, this);
    model_->SetInfo(info_);
    model_->SetReadOnly(st_.set.opt[opt::kListReadOnly] != 0);
    table_ = new SendListView(body());
    table_->setObjectName("tbList");
    table_->setAccessibleName(T(txt::send::kListName).trimmed());
    table_->setModel(model_);
    table_->verticalHeader()->hide();
    table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 6);
    table_->setSelectionBehavior(QAbstractItemView::SelectItems);
    table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    table_->setTabKeyNavigation(true);
    for (int c = 0; c < kListCols; ++c) table_->setColumnWidth(c, kColWidth[c]);
    table_->horizontalHeader()->setStretchLastSection(false);
    table_->setMinimumHeight(220);
    box->addWidget(table_, 1);
    table_->pick = [this](const QModelIndex& i) { Pick(i); };
    table_->clipboardKey = [this](QKeyEvent* e) {
        if (e->matches(QKeySequence::Copy)) Copy();
        else if (e->matches(QKeySequence::Cut)) Cut();
        else Paste();
    };
    connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now) { ShowHint(now); });
    connect(model_, &SendListModel::refused, this, [this](const QModelIndex& i, const QString&) {
        QApplication::beep();
        table_->setCurrentIndex(i);
    });
    // The mark of a refused entry lasts while its cell is being edited: once
    // the editor is closed the cell shows the value it kept, which is valid.
    connect(table_->itemDelegate(), &QAbstractItemDelegate::closeEditor, model_, &SendListModel::ClearMark);

    // The edit popup of the table.
    editMenu_ = new QMenu(this);
    auto action = [this](int text, QKeySequence::StandardKey key, const char* name, void (TfmSeLi::*fn)()) {
        QAction* a = editMenu_->addAction(T(text));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WidgetShortcut);   // the table's own keys do the work
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, fn);
        return a;
    };
    aCut_ = action(txt::dialog::kCut, QKeySequence::Cut, "aCut", &TfmSeLi::Cut);
    aCopy_ = action(txt::dialog::kCopy, QKeySequence::Copy, "aCopy", &TfmSeLi::Copy);
    aPaste_ = action(txt::dialog::kPaste, QKeySequence::Paste, "aPaste", &TfmSeLi::Paste);
    table_->setContextMenuPolicy(Qt::DefaultContextMenu);
    table_->menu = editMenu_;
    connect(editMenu_, &QMenu::aboutToShow, this, [this] {
        const bool sel = table_->selectionModel()->hasSelection();
        aCut_->setEnabled(sel && !model_->readOnly());
        aCopy_->setEnabled(sel);
        aPaste_->setEnabled(CanPaste() && !model_->readOnly());
    });

    QPushButton* send = buttons()->addButton(T(txt::send::kSend), QDialogButtonBox::ActionRole);
    send->setObjectName("btnSend");
    SetHint(send, txt::dialog::kButtonHint);
    connect(send, &QPushButton::clicked, this, &TfmSeLi::CmdSend);

    // Width: the information-text column takes what the window gains or loses.
    designWidth_ = 0;
    for (int w : kColWidth) designWidth_ += w;
    const QMargins m = box->contentsMargins();
    designWidth_ += 2 * table_->frameWidth() + table_->verticalScrollBar()->sizeHint().width() + m.left() + m.right();
    infoWidth_ = kDesignInfoWidth;
    const int stored = st_.set.liWidth;
    int width = designWidth_;
    if (stored >= 450 && stored <= 1000) {
        infoWidth_ = std::max(kMinInfoWidth, kDesignInfoWidth + stored - designWidth_);
        width = stored;
    }
    table_->setColumnWidth(kColText, infoWidth_);
    openWidth_ = width;
    resize(width, 600);
}

QSize TfmSeLi::sizeHint() const {
    // The window opens as wide as its columns (or its stored width), not as
    // narrow as the fields above the table.
    const QSize s = SendEditorBase::sizeHint();
    return QSize(std::max(s.width(), openWidth_), std::max(s.height(), 600));
}

void TfmSeLi::Show() {
    head_->Read(work_->h);
    model_->Refresh();
    const int row = std::clamp<int>(int(work_->edRow), 1, kListRows);
    const int col = std::clamp<int>(int(work_->edCol), kColAct, kListCols - 1);
    table_->setCurrentIndex(model_->index(row - 1, col));
    table_->scrollTo(table_->currentIndex());
    if (!RestoreFocus(work_->h.focus)) table_->setFocus();
}

void TfmSeLi::resizeEvent(QResizeEvent* e) {
    SendEditorBase::resizeEvent(e);
    if (!isVisible()) return;
    // The information text takes what the other columns leave of the table.
    int others = 0;
    for (int c = 0; c < kListCols; ++c)
        if (c != kColText) others += table_->columnWidth(c);
    infoWidth_ = std::max(kMinInfoWidth, table_->viewport()->width() - others);
    table_->setColumnWidth(kColText, infoWidth_);
    st_.set.liWidth = width();
}

void TfmSeLi::ShowHint(const QModelIndex& i) {
    if (!i.isValid()) return;
    const std::string h = ColumnHint(st_.av, st_.ap, work_->Row(i.row() + 1), i.column());
    const QString s = QString::fromStdString(h).trimmed();
    SetHintText(table_, s);
    if (table_->hasFocus()) gui::ShowHint(hintBar(), s);
}

bool TfmSeLi::Validate() {
    table_->FinishEdit();
    return CheckFields();
}

void TfmSeLi::Store() {
    T_SendList& w = *work_;
    head_->Write(w.h);
    w.h.focus = FocusIndex();
    const QModelIndex cur = table_->currentIndex();
    if (cur.isValid()) {
        w.edRow = cur.row() + 1;
        w.edCol = cur.column();
    }
    T_SendList& l = st_.sdef.List(n_);
    if (ListChanged(w, l)) st_.av.setelisav = true;
    l = w;
    CountRows(st_, l);
    w.activeRows = l.activeRows;
    w.lastActive = l.lastActive;
    if (recaption) recaption(kSendDefs + n_);
}

std::unique_ptr<T_SendList> TfmSeLi::Edited() {
    table_->FinishEdit();
    auto copy = std::make_unique<T_SendList>(*work_);
    head_->Write(copy->h);
    return copy;
}

bool TfmSeLi::Changed() { return ListChanged(*Edited(), st_.sdef.List(n_)); }

bool TfmSeLi::Accept() {
    table_->FinishEdit();
    work_->h.editor = 0;
    Store();
    return true;
}

void TfmSeLi::CmdSend() {
    if (!Validate()) return;
    work_->h.editor = kListEditorToken;
    Store();
    T_SendList& l = st_.sdef.List(n_);
    l.curRow = work_->edRow;
    StartList(st_, n_);
}

void TfmSeLi::FinishEdit() { table_->FinishEdit(); }

void TfmSeLi::AskLoad() {
    const QString path = OpenName(T(lt::kLoadName) + QString::number(n_));
    if (!path.isEmpty()) LoadFile(path);
}

void TfmSeLi::AskSave() {
    if (!Validate()) return;
    QString name = QString::fromStdString(work_->h.Name()).trimmed();
    if (name.isEmpty()) name = T(lt::kSaveName) + QString::number(n_);
    const QString path = SaveName(name);
    if (!path.isEmpty()) SaveFile(path);
}

bool TfmSeLi::LoadFile(const QString& path) {
    std::vector<std::string> lines;
    if (!ReadFile(path, lines)) return false;
    const int filled = LoadListLines(st_, *work_, n_, lines, path.toStdString());
    if (recaption)
        for (int i = 1, k = n_; i < filled; ++i) {
            k = k % kSendDefs + 1;
            recaption(kSendDefs + k);
        }
    Show();
    table_->setCurrentIndex(model_->index(0, kColAct));
    return true;
}

bool TfmSeLi::SaveFile(const QString& path) {
    if (!Validate()) return false;
    Store();
    return WriteFile(path, ListFileLines(st_, st_.sdef.List(n_), n_));
}

// ---------------------------------------------------------------- clipboard and pick lists

void TfmSeLi::SelectedRows(int& from, int& to) const {
    from = kListRows + 1;
    to = 0;
    for (const QModelIndex& i : table_->selectionModel()->selectedIndexes()) {
        from = std::min(from, i.row() + 1);
        to = std::max(to, i.row() + 1);
    }
}

void TfmSeLi::Copy() {
    int from, to;
    SelectedRows(from, to);
    if (to == 0) return;
    QApplication::clipboard()->setText(QString::fromStdString(RowsText(*work_, from, to, st_.av.tz)));
}

void TfmSeLi::Cut() {
    if (model_->readOnly()) return;
    int from, to;
    SelectedRows(from, to);
    if (to == 0) return;
    Copy();
    RemoveRows(*work_, from, to);
    model_->Refresh();
    table_->clearSelection();
    table_->setCurrentIndex(model_->index(from - 1, kColAct));
}

bool TfmSeLi::CanPaste() const {
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return false;
    for (const std::string& line : SplitLines(text.toStdString()))
        if (ReadRow(line, st_.av.tz)) return true;
    return false;
}

void TfmSeLi::Paste() {
    if (model_->readOnly()) return;
    const QModelIndex cur = table_->currentIndex();
    const int at = cur.isValid() ? cur.row() + 1 : 1;
    if (PasteRows(*work_, at, QApplication::clipboard()->text().toStdString(), st_.av.tz) > 0) model_->Refresh();
}

void TfmSeLi::Pick(const QModelIndex& i) {
    const int mode = i.isValid() ? PickMode(i.column()) : 0;
    if (mode == 0 || model_->readOnly()) return;
    T_ListRow& r = work_->Row(i.row() + 1);
    const uint32_t key = uint32_t(r.typ) | uint32_t(r.urs) << 8 | uint32_t(r.fkt) << 16 | uint32_t(r.inr) << 24;
    int value = 0;
    if (!RunPick(table_, st_, info_, mode, key, value)) return;
    if (model_->setData(i, QString::number(value), Qt::EditRole)) {
        FitRowToType(st_.av, r);
        model_->Refresh();
    }
}

void TfmSeLi::PassEnded() {
    const int row = RowAfterPass(*work_, work_->edRow);
    work_->edRow = row;
    const int col = std::clamp<int>(int(work_->edCol), kColAct, kListCols - 1);
    table_->setCurrentIndex(model_->index(row - 1, col));
    table_->scrollTo(table_->currentIndex());
}

}  // namespace mv::gui
