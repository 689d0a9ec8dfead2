/*
 * Shows the object image as a table in a window of its own and keeps it in step with the main
 * window. ObjModel formats each row of the image once into a cache, together with the object keys
 * that a click on the number column hands to ClickObject. TfmObj holds the grid, the auto-fit
 * checkbox and the buttons, refreshes on the main tick and stores its place and column widths when
 * closed. ObjImageSwitch, a child of the main window, opens or closes the single TfmObj behind the
 * aStObj action, brings it back at start when it was open at the last end and forwards the tick.
 */
#include "ui/views/objectimage.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/helptopics.h"
#include "foundation/textnumbers.h"
#include "ui/shell/appcore.h"
#include "ui/kit/dialog.h"
#include "ui/kit/helpwindow.h"
#include "ui/shell/mainwindow.h"
#include "ui/kit/winplace.h"

namespace mv::gui {

namespace {

namespace ot = txt::objimage;

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Columns whose texts stand in the middle of their cells.
bool Centred(int column) { return column == 0 || column == 2 || column >= 8; }

}  // namespace

// ---------------------------------------------------------------- model

ObjModel::ObjModel(const ObjImage& oi, const ObjSelection& sel, QObject* parent)
    : QAbstractTableModel(parent), oi_(oi), sel_(sel) {
    // Reload sets rows_ and cols_ before the view can ask for any data.
    Reload();
}

// A flat table: only the invalid root index has rows or columns.
int ObjModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int ObjModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : cols_; }

const ObjModel::Row& ObjModel::RowAt(int row) const {
    // Rows are formatted whole, once, when the view first asks for one of their
    // cells; what they show is what a click on them refers to.
    auto it = cache_.constFind(row);
    if (it == cache_.constEnd()) {
        // Past 4096 cached rows the whole cache is dropped at once, which bounds its size; rows
        // are formatted again on demand.
        if (cache_.size() > 4096) cache_.clear();
        Row r;
        r.cells.reserve(cols_);
        // CellText counts rows from 1, and row 0 holds the headings read by headerData, hence row
        // + 1.
        for (int c = 0; c < cols_; ++c) r.cells << Q(oi_.CellText(c, row + 1));
        // Only rows within the image's count carry keys; other rows stay invalid, so Key reports
        // false for them.
        if (row >= 0 && row < oi_.sv.anz) {
            r.cax = oi_.sv.ot[size_t(row)].cax;
            r.oax = oi_.sv.ot[size_t(row)].oax;
            r.valid = true;
        }
        it = cache_.insert(row, r);
    }
    return *it;
}

QString ObjModel::Cell(int column, int row) const {
    const Row& r = RowAt(row);
    return column >= 0 && column < r.cells.size() ? r.cells.at(column) : QString();
}

// Gives false for rows outside the model and for rows without an object; for rows in range, cax
// and oax are written either way.
bool ObjModel::Key(int row, uint32_t& cax, uint32_t& oax) const {
    if (row < 0 || row >= rows_) return false;
    const Row& r = RowAt(row);
    cax = r.cax;
    oax = r.oax;
    return r.valid;
}

QVariant ObjModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rows_) return {};
    switch (role) {
    case Qt::DisplayRole: return Cell(index.column(), index.row());
    case Qt::TextAlignmentRole:
        return int((Centred(index.column()) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    case Qt::BackgroundRole: {
        // The number column and the selected object's row in the colour of fixed cells.
        uint32_t cax, oax;
        // Key is consulted only when something is selected; with no selection only column 0 is
        // tinted.
        const bool selected = sel_.any && Key(index.row(), cax, oax) && cax == sel_.cax && oax == sel_.oax;
        if (index.column() == 0 || selected) return QApplication::palette().brush(QPalette::Button);
        return {};
    }
    default: return {};
    }
}

QVariant ObjModel::headerData(int section, Qt::Orientation o, int role) const {
    // Only horizontal headers exist, and their texts are row 0 of the image's cell texts.
    if (o != Qt::Horizontal) return {};
    if (role == Qt::DisplayRole) return Q(oi_.CellText(section, 0));
    if (role == Qt::TextAlignmentRole)
        return int((Centred(section) ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

// Resets the whole model and drops the cache, so rows cached before the change are formatted
// again.
void ObjModel::Reload() {
    beginResetModel();
    rows_ = oi_.sv.anz;
    cols_ = oi_.ColumnCount();
    cache_.clear();
    endResetModel();
}

void ObjModel::SelectionChanged() {
    // Only the background depends on the selection, so the whole table is marked changed for that
    // role alone. Nothing is emitted for an empty table, where the last index would be invalid.
    if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1), {Qt::BackgroundRole});
}

// ---------------------------------------------------------------- window

TfmObj::TfmObj(AppCore& core, MainWindow& main)
    : QWidget(nullptr), core_(core), st_(core.st), oi_(core.obj), main_(&main) {
    // No parent: the window may lie behind or beside the main window.
    setObjectName("fmObj");
    setAttribute(Qt::WA_DeleteOnClose);
    SetHelpState(this, &st_.av);

    QFont font = this->font();
    font.setPointSize(st_.set.tf.fontSize);

    model_ = new ObjModel(oi_, sel_, this);
    grid_ = new QTableView(this);
    grid_->setObjectName("grid");
    grid_->setModel(model_);
    grid_->setFont(font);
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setWordWrap(false);
    grid_->verticalHeader()->hide();
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The grid uses the telegram font size from the settings, and the row height follows it with a
    // minimum of 20 pixels. Example: a font 15 pixels high gives 24-pixel rows.
    grid_->verticalHeader()->setDefaultSectionSize(std::max(20, QFontMetrics(font).height() + 9));
    grid_->horizontalHeader()->setFont(font);
    grid_->horizontalHeader()->setHighlightSections(false);
    grid_->horizontalHeader()->setMinimumSectionSize(4);
    // The event filter turns Enter in the grid into a move to the next control.
    grid_->installEventFilter(this);
    connect(grid_, &QTableView::clicked, this, &TfmObj::RowClicked);

    chkAuto_ = new QCheckBox(this);
    chkAuto_->setObjectName("chkAuto");
    chkAuto_->setChecked(st_.set.objAuto != 0);
    // Checking the box refreshes at once; unchecking changes nothing until the next refresh.
    connect(chkAuto_, &QCheckBox::toggled, this, [this](bool on) {
        if (on) Refresh();
    });
    auto button = [this](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        // With autoDefault off, no button becomes the default when it gets focus.
        b->setAutoDefault(false);
        return b;
    };
    btnCopy_ = button("btnCopy");
    btnClear_ = button("btnClear");
    btnExit_ = button("btnExit");
    btnHelp_ = button("btnHelp");
    connect(btnCopy_, &QPushButton::clicked, this, &TfmObj::Copy);
    connect(btnClear_, &QPushButton::clicked, this, &TfmObj::ClearTable);
    connect(btnExit_, &QPushButton::clicked, this, &QWidget::close);
    SetHelpContext(this, help::kObjectImage);
    connect(btnHelp_, &QPushButton::clicked, this, [this] { ShowHelp(this, help::kObjectImage); });
    // F1 anywhere in the window clicks the help button.
    auto* f1 = new QAction(this);
    f1->setShortcut(QKeySequence::HelpContents);
    f1->setShortcutContext(Qt::WindowShortcut);
    connect(f1, &QAction::triggered, btnHelp_, &QPushButton::click);
    addAction(f1);

    auto* box = new QVBoxLayout(this);
    box->addWidget(grid_, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(chkAuto_);
    row->addStretch(1);
    for (QPushButton* b : {btnCopy_, btnClear_, btnExit_, btnHelp_}) row->addWidget(b);
    box->addLayout(row);
    Recaption();

    // Without widths of its own the grid fits its columns once, when it first
    // has rows: the default widths are too narrow for the headings in most fonts.
    fitOnce_ = chkAuto_->isChecked() || !LoadObjWidths(st_.set, widths_);
    // This makes the first Tick apply widths_ to the grid.
    widthsMarked_ = true;
    resize(760, 420);
}

void TfmObj::Recaption() {
    const T_AllgVar& av = st_.av;
    grid_->setToolTip(Txt(av, ot::kGridHint));
    chkAuto_->setText(Txt(av, ot::kAuto));
    chkAuto_->setToolTip(Txt(av, ot::kAutoHint));
    const std::pair<QPushButton*, int> buttons[] = {
        {btnCopy_, ot::kCopy}, {btnClear_, ot::kClear}, {btnExit_, ot::kExit}, {btnHelp_, ot::kHelp}};
    for (auto [b, n] : buttons) {
        b->setText(Txt(av, n));
        b->setToolTip(Txt(av, n + 1));
    }
}

// Reloads the model. When auto-fit is on or the one-time fit is pending, it restarts from the
// default widths and measures the visible rows. fitOnce_ stays set while the table is empty, so
// the single fit happens on the first refresh that has rows. Refreshed is given the tick of this
// refresh.
void TfmObj::Refresh() {
    const QString caption = Q(oi_.Caption());
    setWindowTitle(caption);
    grid_->setAccessibleName(caption);
    model_->Reload();
    if (chkAuto_->isChecked() || fitOnce_) {
        widths_ = kObjDefaultWidths;
        FitWidths();
        widthsMarked_ = true;
        fitOnce_ = fitOnce_ && model_->rowCount() == 0;
    }
    grid_->viewport()->update();
    oi_.Refreshed(st_.av.Tick);
}

// Each column becomes the widest of its current width, its heading and its visible cells, each
// plus a margin of the font size. Example: with font size 10 and a heading 62 pixels wide, the
// column is at least 72 pixels.
void TfmObj::FitWidths() {
    // Only the rows in view are measured, as only they are drawn.
    const int rows = model_->rowCount();
    const int rowHeight = grid_->verticalHeader()->defaultSectionSize();
    int first = std::max(0, grid_->rowAt(0));
    int last = grid_->rowAt(grid_->viewport()->height() - 1);
    // rowAt gives -1 when the bottom of the viewport lies past the last row. The last row is then
    // estimated from the viewport height and capped at the table's last row.
    if (last < 0) last = std::min(rows - 1, first + std::max(1, grid_->viewport()->height() / rowHeight));
    const QFontMetrics cell(grid_->font());
    const QFontMetrics head(grid_->horizontalHeader()->font());
    const int margin = st_.set.tf.fontSize;
    for (int c = 0; c < model_->columnCount() && c < kObjColumns; ++c) {
        int w = std::max(widths_[size_t(c)], head.horizontalAdvance(model_->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString()) + margin);
        for (int r = first; r <= last && r < rows; ++r) w = std::max(w, cell.horizontalAdvance(model_->Cell(c, r)) + margin);
        widths_[size_t(c)] = w;
    }
}

// Each column counts one extra pixel for the grid line, plus 20 pixels overall. Example: 10
// columns summing to 700 give 710 + 20 = 730, so a grid 600 wide widens the window by 130.
void TfmObj::ApplyWidths() {
    widthsMarked_ = false;
    int sum = 0;
    for (int c = 0; c < model_->columnCount() && c < kObjColumns; ++c) {
        grid_->setColumnWidth(c, widths_[size_t(c)]);
        sum += widths_[size_t(c)] + 1;   // and the grid line
    }
    // Widen the window so that every column fits, within the screen.
    const int want = sum + 20;
    if (grid_->width() < want) {
        int w = width() + want - grid_->width();
        resize(w, height());
        FitOnScreen(*this);
    }
}

void TfmObj::Tick() {
    // A minimised window does no work. Widths waiting from the constructor or from a refresh are
    // applied before any due refresh.
    if (isMinimized()) return;
    if (widthsMarked_) ApplyWidths();
    if (oi_.RefreshDue(st_.av.Tick)) Refresh();
}

void TfmObj::RowClicked(const QModelIndex& index) {
    // Only the number column acts, like the fixed cells of the grid it stands for.
    if (!index.isValid() || index.column() != 0) return;
    uint32_t cax, oax;
    if (!model_->Key(index.row(), cax, oax)) return;
    // ClickObject returns a negative value when the click leads to no view. Otherwise the
    // selection has changed, the rows are repainted, and the main window shows that view and comes
    // to the front.
    const int view = ClickObject(st_, oi_, sel_, cax, oax);
    if (view < 0) return;
    model_->SelectionChanged();
    if (!main_) return;
    main_->RefreshStatus();
    main_->PostViewCommand(view);
    main_->raise();
    main_->activateWindow();
}

void TfmObj::Copy() {
    QGuiApplication::clipboard()->setText(Q(oi_.ClipboardText()));
}

void TfmObj::ClearTable() {
    // Empties the image and reloads the now empty table.
    oi_.Clear();
    Refresh();
}

bool TfmObj::eventFilter(QObject* o, QEvent* e) {
    // Enter in the grid moves on to the next control.
    if (o == grid_ && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QWidget::eventFilter(o, e);
}

void TfmObj::CloseKeepingFlag() {
    // keepFlag_ makes closeEvent record the window as open, so it comes back at the next start.
    keepFlag_ = true;
    close();
}

// Each close empties the image and stores the open flag, the auto-fit state, the window place and
// the widths the grid shows; columns the model lacks keep the default widths. The menu action's
// check follows the flag.
void TfmObj::closeEvent(QCloseEvent* e) {
    oi_.Clear();
    st_.set.objOpen = keepFlag_ ? 1 : 0;
    if (main_)
        if (QAction* a = main_->Action("aStObj")) a->setChecked(st_.set.objOpen != 0);
    st_.set.objAuto = chkAuto_->isChecked() ? 1 : 0;
    RecordWindowPlace(*this, st_.set.wpObj);
    ObjWidths now = kObjDefaultWidths;
    for (int c = 0; c < kObjColumns && c < model_->columnCount(); ++c) now[size_t(c)] = grid_->columnWidth(c);
    StoreObjWidths(st_.set, now);
    e->accept();
}

// ---------------------------------------------------------------- wiring

namespace {

// Keeps the one window of the object image for the main window.
class ObjImageSwitch : public QObject {
public:
    // As a direct child of the main window, SwitchOf finds it by name. It filters the main
    // window's events to catch that window's first showing.
    ObjImageSwitch(MainWindow& w, AppCore& core) : QObject(&w), main_(w), core_(core) {
        setObjectName("objImageSwitch");
        w.installEventFilter(this);
    }

    // The open flag decides. When it is set and a window exists, that window is closed, and its
    // closeEvent clears the flag. When it is set but no window exists, the flag and the image are
    // cleared here. When it is clear, it is set and the window is shown.
    void Toggle() {
        if (core_.st.set.objOpen) {
            if (win_) {
                win_->close();
            } else {
                core_.st.set.objOpen = 0;
                core_.obj.Clear();
                Check();
            }
        } else {
            core_.st.set.objOpen = 1;
            Show();
        }
    }

    // A window is created only while the flag is set; an existing window is refreshed and brought
    // forward either way. The destroyed connection updates the menu check once the window deletes
    // itself after closing.
    void Show() {
        AppState& st = core_.st;
        const bool created = !win_;
        if (created) {
            if (!st.set.objOpen) return;
            win_ = new TfmObj(core_, main_);
            connect(win_, &QObject::destroyed, this, [this] { Check(); });
        }
        // Offline and with an empty image, the image is first rebuilt from the log under a wait
        // cursor.
        if (core_.obj.sv.anz == 0 && !st.set.online) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            core_.log.RebuildObjectImage();
            QApplication::restoreOverrideCursor();
        }
        if (created) {
            if (st.set.wpObj.state != 0)
                PlaceWindow(*win_, st.set.wpObj);
            else   // never placed: over the telegram display, below the statistics
                win_->move(main_.frameGeometry().topLeft() + QPoint(40, 120));
            FitOnScreen(*win_);
        }
        win_->Refresh();
        win_->show();
        win_->raise();
        win_->grid()->setFocus();
        Check();
    }

    void Tick() {
        if (win_) win_->Tick();
    }

    // At program end: closed, but switched on again for the next start.
    void AtEnd() {
        if (win_) win_->CloseKeepingFlag();
    }

    TfmObj* window() const { return win_; }

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        // The main window's first showing is the end of its start: the window
        // of the object image comes back when it was open at the last end.
        if (o == &main_ && e->type() == QEvent::Show && !shown_) {
            shown_ = true;
            if (core_.st.set.objOpen) Show();
        }
        // Always false, so the main window still receives every event.
        return false;
    }

private:
    void Check() {
        // Mirrors the open flag in the check mark of the menu action.
        if (QAction* a = main_.Action("aStObj")) a->setChecked(core_.st.set.objOpen != 0);
    }

    MainWindow& main_;
    AppCore& core_;
    // The QPointer turns null once the window deletes itself, which lets Show and Toggle create a
    // new one.
    QPointer<TfmObj> win_;
    bool shown_ = false;
};

ObjImageSwitch* SwitchOf(MainWindow& w) { return w.findChild<ObjImageSwitch*>("objImageSwitch", Qt::FindDirectChildrenOnly); }

}  // namespace

// Connects the switch to the action, the main tick, program end and language change. The action's
// check starts from the stored flag.
void WireObjectImage(MainWindow& w, AppCore& core) {
    auto* s = new ObjImageSwitch(w, core);
    if (QAction* a = w.Action("aStObj")) {
        a->setCheckable(true);
        a->setChecked(core.st.set.objOpen != 0);
    }
    w.Wire("aStObj", [s] { s->Toggle(); });
    w.tick().objectTick = [s] { s->Tick(); };
    QObject::connect(&w, &MainWindow::Closing, s, [s] { s->AtEnd(); });
    QObject::connect(&w, &MainWindow::LanguageChanged, s, [s] {
        if (TfmObj* o = s->window()) o->Recaption(), o->Refresh();
    });
}

void ShowObjectImage(MainWindow& w) {
    // Does nothing until WireObjectImage has created the switch.
    if (ObjImageSwitch* s = SwitchOf(w)) s->Show();
}

TfmObj* ObjectImageWindow(MainWindow& w) {
    ObjImageSwitch* s = SwitchOf(w);
    // Null when there is no switch or no open window.
    return s ? s->window() : nullptr;
}

}  // namespace mv::gui
