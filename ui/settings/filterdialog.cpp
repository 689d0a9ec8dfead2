/*
 * Edits a log or output filter record in a dialog, and saves, loads and deletes named filters. The
 * constructor builds a named-filter combo, two time limits, status and source check lists and nine
 * criterion rows, then fills them from the referenced T_Filter through ShowRecord. TakeOver reads
 * the controls back into that same record. Accept takes the controls over and, when a name is
 * typed, saves the filter under it. FilterDialog gives the dialog a copy of the live filter and
 * copies it back only on OK. Deleting a listed named filter is the exception: it resets the live
 * filter at once.
 */
#include "ui/settings/filterdialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>

#include <cerrno>
#include <climits>
#include <cstring>

#include "foundation/textnumbers.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "ui/shell/appcore.h"
#include "ui/kit/entryfield.h"
#include "ui/kit/taborder.h"
#include "ui/shell/mainwindow.h"
#include "ui/send/typepicker.h"

namespace mv::gui {

namespace {
namespace ft = txt::filter;

// Upper limit per criterion row, indexed by row. Each value field is as wide as its limit has
// digits: 255 gives 3, 2147483647 gives 10.
constexpr qint64 kLargest[9] = {2147483647, 261, 15, 255, 255, 255, 255, 255, 255};

// TDateTime (days since 30 December 1899) and back.
QDateTime FromTDateTime(TDateTime t) {
    // Rounds to whole milliseconds away from zero. Example: t = 1.5 gives 129600000 ms, which is
    // noon on 31 December 1899.
    const qint64 ms = qint64(t * 86400000.0 + (t >= 0 ? 0.5 : -0.5));
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0)).addMSecs(ms);
}
TDateTime ToTDateTime(const QDate& d, const QTime& t) {
    // Whole days from the epoch plus the fraction of a day the time of day makes up.
    return double(QDate(1899, 12, 30).daysTo(d)) + t.msecsSinceStartOfDay() / 86400000.0;
}

}  // namespace

TfmFlt::TfmFlt(AppState& st, QWidget* mainWindow, T_Filter& f, int helpContext, InfoTexts* info)
    : Dialog(st, mainWindow, "TfmFlt", helpContext == fltctx::kOutput ? ft::kCaptionOut : ft::kCaptionLog,
             helpContext),
      f_(f), info_(info) {
    auto* grid = new QGridLayout(body());
    int line = 0;
    // Named filters.
    cbFlt_ = new QComboBox(body());
    cbFlt_->setObjectName(QStringLiteral("cbFlt"));
    // Editable without insertion: a typed name stays only in the edit text until Accept saves a
    // filter under it.
    cbFlt_->setEditable(true);
    cbFlt_->setInsertPolicy(QComboBox::NoInsert);
    cbFlt_->setMinimumContentsLength(16);
    SetHint(cbFlt_, ft::kFltHint);
    auto* btnLoe = new QPushButton(T(ft::kLoe), body());
    btnLoe->setObjectName(QStringLiteral("btnLoe"));
    SetHint(btnLoe, ft::kLoeHint);
    auto* btnLS = new QToolButton(body());
    btnLS->setObjectName(QStringLiteral("btnLoadSave"));
    btnLS->setText(QStringLiteral("..."));
    btnLS->setAccessibleName(PlainCaption(T(ft::kLoad) + QLatin1Char('/') + T(ft::kSave)));
    btnLS->setPopupMode(QToolButton::InstantPopup);
    auto* pm = new QMenu(btnLS);
    pm->setObjectName(QStringLiteral("pmLoadSave"));
    QAction* aLoad = pm->addAction(T(ft::kLoad));
    aLoad->setObjectName(QStringLiteral("miLoad"));
    QAction* aSave = pm->addAction(T(ft::kSave));
    aSave->setObjectName(QStringLiteral("miSave"));
    btnLS->setMenu(pm);
    SetHint(btnLS, txt::dialog::kButtonHint);
    auto* btnReset = new QPushButton(T(ft::kReset), body());
    btnReset->setObjectName(QStringLiteral("btnReset"));
    SetHint(btnReset, txt::dialog::kButtonHint);
    auto* named = new QHBoxLayout;
    named->addWidget(cbFlt_, 1);
    named->addWidget(btnLS);
    named->addWidget(btnLoe);
    named->addWidget(btnReset);
    grid->addWidget(Label(ft::kFlt, cbFlt_, "lblFlt"), line, 0);
    grid->addLayout(named, line++, 1, 1, 4);

    // Time limits.
    chbVon_ = Check("chbVon", ft::kVon);
    chbBis_ = Check("chbBis", ft::kBis);
    dtVon_ = new QDateEdit(body());
    dtBis_ = new QDateEdit(body());
    tmVon_ = new QTimeEdit(body());
    tmBis_ = new QTimeEdit(body());
    dtVon_->setObjectName(QStringLiteral("dtVon"));
    dtBis_->setObjectName(QStringLiteral("dtBis"));
    tmVon_->setObjectName(QStringLiteral("tmVon"));
    tmBis_->setObjectName(QStringLiteral("tmBis"));
    // Milliseconds are shown because the stored times carry them.
    for (QTimeEdit* t : {tmVon_, tmBis_}) t->setDisplayFormat(QStringLiteral("HH:mm:ss.zzz"));
    for (QDateEdit* d : {dtVon_, dtBis_}) d->setCalendarPopup(true);
    dtVon_->setAccessibleName(PlainCaption(T(ft::kVon)));
    tmVon_->setAccessibleName(PlainCaption(T(ft::kVon)));
    dtBis_->setAccessibleName(PlainCaption(T(ft::kBis)));
    tmBis_->setAccessibleName(PlainCaption(T(ft::kBis)));
    for (QWidget* w : {static_cast<QWidget*>(dtVon_), static_cast<QWidget*>(dtBis_), static_cast<QWidget*>(tmVon_),
                       static_cast<QWidget*>(tmBis_)})
        SetHint(w, txt::dialog::kButtonHint);
    grid->addWidget(chbVon_, line, 0);
    grid->addWidget(dtVon_, line, 1);
    grid->addWidget(tmVon_, line++, 2);
    grid->addWidget(chbBis_, line, 0);
    grid->addWidget(dtBis_, line, 1);
    grid->addWidget(tmBis_, line++, 2);
    // Tab runs as a user reads: the from row, then the to row.
    TabInOrder({cbFlt_, btnLS, btnLoe, btnReset, chbVon_, dtVon_, tmVon_, chbBis_, dtBis_, tmBis_});

    // Status and sources.
    chlbStat_ = CheckList(body(), "chlbStat", CommaList(st.av, ft::kStatItems));
    chlbTKen_ = CheckList(body(), "chlbTKen", CommaList(st.av, ft::kKenItems));
    SetHint(chlbStat_, txt::dialog::kButtonHint);
    SetHint(chlbTKen_, txt::dialog::kButtonHint);
    grid->addWidget(Label(ft::kTStat, chlbStat_, "lblTStat"), line, 0, Qt::AlignTop);
    grid->addWidget(chlbStat_, line, 1);
    grid->addWidget(Label(ft::kTKen, chlbTKen_, "lblTKen"), line, 2, Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(chlbTKen_, line++, 3, 1, 2);

    // The criterion rows: row 1 and eight more of the same shape.
    grid->addWidget(new QLabel(T(ft::kMode), body()), line, 1);
    grid->addWidget(new QLabel(T(ft::kJoin), body()), line++, 3);
    const QStringList modes = ChoiceItems(st.av, ft::kMode), joins = ChoiceItems(st.av, ft::kJoin);
    // Row r holds criterion kind r + 5, so kinds 5 to 13. The first row's object names have no
    // suffix; the others end in "_2" to "_9".
    for (int r = 0; r < 9; ++r) {
        const int kind = r + 5;
        const QString sfx = r == 0 ? QString() : QStringLiteral("_%1").arg(r + 1);
        Row& row = rows_[size_t(r)];
        row.mode = new QComboBox(body());
        row.mode->setObjectName(QStringLiteral("cbTNr1") + sfx);
        row.mode->addItems(modes);
        // Made in the order they stand, so Tab runs along the row.
        row.v1 = new EntryField(body());
        row.v1->setObjectName(QStringLiteral("sfdTNr1") + sfx);
        row.join = new QComboBox(body());
        row.join->setObjectName(QStringLiteral("cbTNr2") + sfx);
        row.join->addItems(joins);
        row.v2 = new EntryField(body());
        row.v2->setObjectName(QStringLiteral("sfdTNr2") + sfx);
        const qint64 top = kLargest[r];
        const bool listed = kind == 9 || kind == 10;
        QString hint = QString::fromStdString(st.av.Text(ft::kValueHint)) + QString::number(top);
        // Only kinds 9 and 10 get the extra list hint text.
        if (listed) hint += QString::fromStdString(st.av.Text(ft::kListHint));
        auto* label = Label(ft::kRowLabel + kind, row.mode, r == 0 ? "lblTNr" : nullptr);
        const QString name = PlainCaption(label->text());
        for (EntryField* v : {row.v1, row.v2}) {
            v->SetInteger(int(QString::number(top).size()), 0, top);
            SetHintText(v, hint);
            v->setAccessibleName(name);
            // Kinds 9, 10, 12 and 13 get a picker. Pick maps the kind to the picker's mode and
            // key.
            if (kind == 9 || kind == 10 || kind == 12 || kind == 13) v->SetPicker([this, r, v] { Pick(r, v); });
        }
        row.join->setAccessibleName(name + QLatin1Char(' ') + PlainCaption(T(ft::kJoin)));
        SetHint(row.mode, txt::dialog::kButtonHint);
        SetHint(row.join, txt::dialog::kButtonHint);
        grid->addWidget(label, line, 0);
        grid->addWidget(row.mode, line, 1);
        grid->addWidget(row.v1, line, 2);
        grid->addWidget(row.join, line, 3);
        grid->addWidget(row.v2, line++, 4);
    }
    grid->setColumnStretch(2, 1);
    grid->setColumnStretch(4, 1);

    connect(btnReset, &QPushButton::clicked, this, &TfmFlt::Reset);
    connect(btnLoe, &QPushButton::clicked, this, &TfmFlt::DeleteNamed);
    connect(aLoad, &QAction::triggered, this, &TfmFlt::LoadFile);
    connect(aSave, &QAction::triggered, this, &TfmFlt::SaveFile);
    connect(cbFlt_, &QComboBox::activated, this, [this](int i) {
        // Index 0 is the empty entry; choosing it loads nothing.
        if (i > 0) LoadNamed(cbFlt_->itemText(i));
    });

    FillNames(QString());
    // 255 means no named filter. An index past the list is ignored too.
    if (f_.namedIndex != 255 && f_.namedIndex < cbFlt_->count()) cbFlt_->setCurrentIndex(f_.namedIndex);
    ShowRecord();
    RestoreFocus(f_.focusIndex);
}

QString TfmFlt::Ext() const { return T(ft::kExt); }

void TfmFlt::FillNames(const QString& select) {
    const QString keep = select;
    cbFlt_->clear();
    cbFlt_->addItem(QString());
    for (const std::string& n : ListNamedFilters(st_.av.DataDir, Ext().toStdString()))
        cbFlt_->addItem(QString::fromStdString(n));
    // An empty name or one no longer listed selects the empty entry 0.
    const int i = keep.isEmpty() ? 0 : cbFlt_->findText(keep);
    cbFlt_->setCurrentIndex(i < 0 ? 0 : i);
}

void TfmFlt::ShowRecord() {
    const LogStore* log = st_.logstore;
    for (int r = 0; r < 9; ++r) {
        const T_FilterRow& fr = f_.rows[r];
        Row& row = rows_[size_t(r)];
        // A stored mode or join outside its combo falls back to entry 0.
        row.mode->setCurrentIndex(fr.mode >= 0 && fr.mode < row.mode->count() ? fr.mode : 0);
        row.join->setCurrentIndex(fr.join >= 0 && fr.join < row.join->count() ? fr.join : 0);
        row.v1->SetNumber(fr.value1);
        row.v2->SetNumber(fr.value2);
    }
    // Row 1 switched off offers the whole span of the log.
    // The count is the log's now: the one of the last page walk is stale
    // while the online display follows the line.
    if (f_.rows[0].mode == 0) {
        rows_[0].v1->SetNumber(1);
        // newestTime 0 counts as an empty log and gives 0. Otherwise the count runs from oldest to
        // newest number inclusive; for example, 3 to 10 gives 8.
        const int32_t count = !log || log->ctl().newestTime == 0   // an empty log
                                  ? 0
                                  : int32_t((uint32_t(log->ctl().newestNr) - uint32_t(log->ctl().oldestNr) + 1u) &
                                            uint32_t(kNrMask));
        rows_[0].v2->SetNumber(count);
    }
    // A limit that is switched off shows the log's oldest or newest time. A limit that is on, or a
    // missing log, shows the stored time.
    TDateTime from = f_.fromOn || !log ? f_.timeFrom : log->ctl().oldestTime;
    TDateTime to = f_.toOn || !log ? f_.timeTo : log->ctl().newestTime;
    // An empty log or a limit never set has no time (day 0, 1899): the current day is offered.
    const TDateTime today = st_.tb.Today();
    if (from <= 0) from = today;
    // One millisecond short of a whole day: the upper limit becomes 23:59:59.999 today.
    if (to <= 0) to = today + (86400000.0 - 1.0) / 86400000.0;
    const QDateTime a = FromTDateTime(from), b = FromTDateTime(to);
    chbVon_->setChecked(f_.fromOn != 0);
    chbBis_->setChecked(f_.toOn != 0);
    dtVon_->setDate(a.date());
    tmVon_->setTime(a.time());
    dtBis_->setDate(b.date());
    tmBis_->setTime(b.time());
    const uint8_t stat[2] = {f_.errorFree, f_.faulty};
    for (int i = 0; i < chlbStat_->count() && i < 2; ++i)
        chlbStat_->item(i)->setCheckState(stat[i] ? Qt::Checked : Qt::Unchecked);
    // A stored 0 is shown as all four sources (15, bits 0 to 3).
    const int sources = f_.sources == 0 ? 15 : f_.sources;
    for (int i = 0; i < chlbTKen_->count() && i < 4; ++i)
        chlbTKen_->item(i)->setCheckState((sources >> i) & 1 ? Qt::Checked : Qt::Unchecked);
}

void TfmFlt::TakeOver() {
    f_.focusIndex = FocusIndex();
    for (int r = 0; r < 9; ++r) {
        T_FilterRow& fr = f_.rows[r];
        const Row& row = rows_[size_t(r)];
        fr.mode = row.mode->currentIndex();
        fr.value1 = int32_t(row.v1->Number());
        fr.join = row.join->currentIndex();
        fr.value2 = int32_t(row.v2->Number());
    }
    f_.fromOn = chbVon_->isChecked();
    f_.timeFrom = ToTDateTime(dtVon_->date(), tmVon_->time());
    f_.toOn = chbBis_->isChecked();
    f_.timeTo = ToTDateTime(dtBis_->date(), tmBis_->time());
    f_.errorFree = chlbStat_->count() > 0 && chlbStat_->item(0)->checkState() == Qt::Checked;
    f_.faulty = chlbStat_->count() > 1 && chlbStat_->item(1)->checkState() == Qt::Checked;
    int sources = 0;
    for (int i = 0; i < chlbTKen_->count() && i < 4; ++i)
        if (chlbTKen_->item(i)->checkState() == Qt::Checked) sources |= 1 << i;
    f_.sources = sources;
    const int sel = cbFlt_->currentIndex();
    // The named index is kept only when the edit text still equals the selected item and the index
    // is below 255. Example: choose "A", then type "B", and 255 is stored.
    f_.namedIndex = uint8_t(sel > 0 && cbFlt_->currentText() == cbFlt_->itemText(sel) && sel < 255 ? sel : 255);
    Normalise(f_);
}

bool TfmFlt::Accept() {
    TakeOver();
    const QString name = cbFlt_->currentText().trimmed();
    // With no name typed, nothing is saved and the dialog closes.
    if (name.isEmpty()) return true;
    if (!ValidFilterName(name.toStdString())) {
        // An invalid name puts the focus back on the combo and keeps the dialog open.
        cbFlt_->setFocus();
        return false;
    }
    if (!SaveNamedFilter(st_.av.DataDir, name.toStdString(), Ext().toStdString(), f_)) {
        st_.host.Message(MsgKind::Error, FilterFilePath(st_.av.DataDir, name.toStdString(), Ext().toStdString()));
        return false;
    }
    // Refilled so a newly saved name is listed, and its index becomes the stored one, capped at
    // 255.
    FillNames(name);
    f_.namedIndex = uint8_t(std::min(cbFlt_->currentIndex(), 255));
    return true;
}

bool TfmFlt::LoadNamed(const QString& name) {
    // On failure, the controls are not refreshed and the combo is not refilled.
    if (!LoadNamedFilter(st_.av.DataDir, name.toStdString(), Ext().toStdString(), f_)) return false;
    ShowRecord();
    FillNames(name);
    return true;
}

void TfmFlt::Reset() {
    // Only the dialog's record is reset. The live filter changes on OK, or at once through
    // DeleteNamed.
    f_ = T_Filter{};
    f_.namedIndex = 255;
    Normalise(f_);
    cbFlt_->setCurrentIndex(0);
    cbFlt_->setEditText(QString());
    ShowRecord();
}

void TfmFlt::DeleteNamed() {
    const QString name = cbFlt_->currentText().trimmed();
    if (name.isEmpty()) return;
    if (st_.host.Ask(st_.av.Fmt(ft::kDeleteAsk, {name.toStdString()}), false) != Answer::Yes) return;
    // Checked before deleting, because FillNames afterwards no longer lists the name.
    const bool listed = cbFlt_->findText(name) > 0;
    if (!DeleteNamedFilter(st_.av.DataDir, name.toStdString(), Ext().toStdString())) {
        // errno is saved at once, before FilterFilePath or other calls can change it.
        const int err = errno;
        const std::string path = FilterFilePath(st_.av.DataDir, name.toStdString(), Ext().toStdString());
        // A name without a file has nothing to delete; a file that stays is said, and kept in the dialog.
        if (!path.empty() && err != ENOENT) {
            st_.Show(MsgKind::Error, ft::kNotDeleted, {path}, std::string("\n") + std::strerror(err));
            return;
        }
    }
    FillNames(QString());
    Reset();
    // The live filter that named it is reset at once, even if the dialog is cancelled.
    if (listed) (helpContext() == fltctx::kOutput ? st_.ap.ofil : st_.ap.lfil) = f_;
}

bool TfmFlt::SaveAs(const QString& path) {
    if (!InvalidFields().isEmpty()) return false;
    TakeOver();
    f_.recLen = 240;
    const QFileInfo fi(path);
    const std::string dir = fi.absolutePath().toStdString() + "/";
    const std::string name = fi.completeBaseName().toStdString();
    // A path without a suffix takes the dialog's own extension.
    const std::string ext = fi.suffix().isEmpty() ? Ext().toStdString() : fi.suffix().toStdString();
    if (!SaveNamedFilter(dir, name, ext, f_)) return false;
    // The name is selected only when the file went into DataDir, since the combo lists only files
    // there.
    FillNames(QDir(fi.absolutePath()) == QDir(QString::fromStdString(st_.av.DataDir)) ? fi.completeBaseName() : QString());
    return true;
}

void TfmFlt::LoadFile() {
    const QString typed = cbFlt_->currentText().trimmed();
    const QString path = QFileDialog::getOpenFileName(
        this, T(ft::kLoad), QString::fromStdString(st_.av.DataDir) + (typed.isEmpty() ? QStringLiteral("Filter") : typed),
        NameFilters(st_.av, ft::kFileFilter).value(0));
    if (path.isEmpty()) return;
    // A failed load returns without refreshing the controls.
    if (!LoadFilterFile(path.toStdString(), f_)) return;
    ShowRecord();
    const QFileInfo fi(path);
    FillNames(QDir(fi.absolutePath()) == QDir(QString::fromStdString(st_.av.DataDir)) ? fi.completeBaseName() : QString());
}

void TfmFlt::SaveFile() {
    if (!InvalidFields().isEmpty()) return;
    const QString typed = cbFlt_->currentText().trimmed();
    QString path = QFileDialog::getSaveFileName(
        this, T(ft::kSave), QString::fromStdString(st_.av.DataDir) + (typed.isEmpty() ? QStringLiteral("Filter") : typed),
        NameFilters(st_.av, ft::kFileFilter).value(0));
    if (path.isEmpty()) return;
    // The dialog's extension is added to a path without a suffix, so SaveAs gets a full file name.
    if (QFileInfo(path).suffix().isEmpty()) path += QLatin1Char('.') + Ext();
    SaveAs(path);
}

void TfmFlt::Pick(int r, EntryField* field) {
    const int kind = r + 5;
    // Only the low 8 bits of the field form the key.
    const uint32_t v = uint32_t(field->Number()) & 0xFF;
    uint32_t key = 0;
    int mode = pick::kType;
    switch (kind) {
    case 9: key = v; mode = pick::kType; break;
    case 10: key = v << 8; mode = pick::kCause; break;
    case 12: key = v << 16; mode = pick::kFunType; break;
    default:
        // Kind 13 puts the information number in bits 24 to 31 and row 7's function type in bits
        // 16 to 23. Example: v 5 with row 7 at 160 gives key 0x05A00000.
        key = (v << 24) | ((uint32_t(rows_[7].v1->Number()) & 0xFF) << 16);
        mode = pick::kInfoNr;
        break;
    }
    // The field's top-left corner on screen. The picker's right edge and top are placed there.
    const QPoint g = field->mapToGlobal(QPoint(0, 0));
    int value = 0;
    // The field changes only when the user confirms a choice.
    if (PickFromList(st_.av, info_, field, g.x(), g.y(), mode, key, value, pick::kHiddenFilter) == pick::kOk)
        field->SetNumber(value);
}

namespace {
void FilterDialog(MainWindow& w, AppCore& core, bool output) {
    AppState& st = core.st;
    T_Filter copy = output ? st.ap.ofil : st.ap.lfil;
    TfmFlt d(st, &w, copy, output ? fltctx::kOutput : fltctx::kLog, &core.info);
    if (d.exec() == QDialog::Accepted) {
        // On OK, active follows restricts of the edited copy.
        copy.active = copy.restricts != 0;
        (output ? st.ap.ofil : st.ap.lfil) = copy;
    }
    // Runs after Cancel as well, because a delete may have changed the live filter even then.
    w.RefreshStatus();
    w.PostViewCommand(0);
}
}  // namespace

void OutputFilterDialog(MainWindow& w, AppCore& core) { FilterDialog(w, core, true); }
void LogFilterDialog(MainWindow& w, AppCore& core) { FilterDialog(w, core, false); }

}  // namespace mv::gui
