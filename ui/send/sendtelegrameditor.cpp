/*
 * Edits one send telegram through a working copy, work_, which starts as the edited telegram or as
 * a copy of stored telegram n. Build creates the fixed controls once. Show fills them from work_
 * and then calls BuildElements, which makes the element rows for the type in shownType_. OnType
 * carries entries across a type change. TakeElements reads the element rows back into work_, and
 * Store adds the head, type and cause, then copies work_ into st_.sdef.Tele(n_). Edited runs Store
 * and undoes every side effect, so Changed can compare what Store would write with what is stored.
 */
#include "ui/send/sendtelegrameditor.h"

#include <QApplication>
#include <QFontDatabase>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "foundation/helptopics.h"
#include "foundation/textfile.h"
#include "foundation/textnumbers.h"
#include "interpret/formatter.h"
#include "interpret/values.h"
#include "send/sendcore.h"
#include "send/sendfiles.h"
#include "ui/kit/entryfield.h"
#include "ui/kit/taborder.h"
#include "ui/send/sendeditors.h"
#include "ui/send/sendheadfields.h"

namespace mv::gui {

namespace {

namespace tt = txt::teledit;

// Day 0 of h.date, which counts days from this date; h.date 2 is 1900-01-01. It is also the date
// edit's minimum, which shows the blank special text.
const QDate kDateBase(1899, 12, 30);

// QString::fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// A fixed-font text area for hex bytes: no wrapping, and Tab moves focus instead of inserting a
// tab. The minimum width fits 16 "00 " groups plus 30 pixels; with a 21-pixel group that is 16 ×
// 21 + 30 = 366.
QPlainTextEdit* HexArea(QWidget* parent, const char* name, int lines) {
    auto* t = new QPlainTextEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    t->setFont(f);
    t->setTabChangesFocus(true);
    t->setLineWrapMode(QPlainTextEdit::NoWrap);
    // The height is the lines times the line spacing, plus both frames and 8 pixels. Seven
    // 15-pixel lines with a 1-pixel frame give 105 + 2 + 8 = 115.
    const int h = QFontMetrics(f).lineSpacing() * lines + 2 * t->frameWidth() + 8;
    t->setFixedHeight(h);
    t->setMinimumWidth(QFontMetrics(f).horizontalAdvance(QStringLiteral("00 ")) * 16 + 30);
    return t;
}

// toLatin1 turns characters outside Latin-1 into '?', so the hex parser gets them as plain bytes.
std::string Latin1(const QString& s) { return s.toLatin1().toStdString(); }

}  // namespace

// The stored telegram is set idle before the copy, so a copy of it also starts idle; a telegram
// passed in as edited keeps its own state.
TfmSeTe::TfmSeTe(AppState& st, QWidget* mainWindow, int n, InfoTexts* info, const T_SendTelegram* edited)
    : SendEditorBase(st, mainWindow, "fmSeTe", txt::send::kTelegram, n, help::kSendTelegram, tt::kLoad, tt::kSave), n_(n),
      info_(info), work_(std::make_unique<T_SendTelegram>()) {
    // The telegram rests while it is edited.
    st_.sdef.Tele(n_).h.state = sd::kIdle;
    *work_ = edited ? *edited : st_.sdef.Tele(n_);
    Build();
    Show();
}

TfmSeTe::~TfmSeTe() = default;

int TfmSeTe::Channel() const { return head_->Channel(); }

// Combo indexes start at 0 and pick positions at 1, so index 0 is position 1; TypeAt turns the
// position into the type number.
int TfmSeTe::Type() const {
    const int p = type_->currentIndex() + 1;
    return entry::TypeAt(st_.av, p);
}

// FaultsEditable is always false, so the faults area is always read-only and gets the read-only
// hint.
bool TfmSeTe::FaultsEditable() const { return false; }

void TfmSeTe::Build() {
    auto* box = new QVBoxLayout(body());
    form_ = new QFormLayout;
    form_->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    box->addLayout(form_);
    head_ = new SendHeadFields(*this, form_, SendHeadFields::Telegram);

    type_ = new QComboBox(body());
    type_->setObjectName("cbType");
    // One item per pick position 1..maxpicktyp, which keeps index + 1 equal to the position, as
    // Type and Show expect.
    for (int p = 1; p <= st_.av.maxpicktyp; ++p) type_->addItem(Q(entry::TypeItem(st_.av, p, true)).trimmed());
    type_->setMaxVisibleItems(24);
    SetHint(type_, txt::edit::kHintType);
    form_->addRow(Label(tt::kType, type_), type_);
    // activated fires only on a user's choice, so setCurrentIndex in Show doesn't run OnType.
    connect(type_, &QComboBox::activated, this, [this] { OnType(); });

    cause_ = new QComboBox(body());
    cause_->setObjectName("cbCause");
    SetHint(cause_, txt::edit::kHintCause);
    form_->addRow(Label(tt::kCause, cause_), cause_);

    fun_ = new EntryField(body());
    fun_->setObjectName("edFun");
    fun_->SetInteger(3, 0, 255);
    fun_->setMaximumWidth(60);
    inf_ = new EntryField(body());
    inf_->setObjectName("edInf");
    inf_->SetInteger(3, 0, 255);
    inf_->setMaximumWidth(60);
    SetHint(fun_, tt::kFunInf + 1);
    SetHint(inf_, tt::kFunInf + 1);
    funRow_ = FieldRow(body(), {fun_, inf_});
    QLabel* funLabel = Label(tt::kFunInf, fun_);
    // The label's buddy is fun_, so inf_ gets the label text without '&' plus " (INF)" as its
    // spoken name.
    inf_->setAccessibleName(funLabel->text().remove(QLatin1Char('&')) + QStringLiteral(" (INF)"));
    form_->addRow(funLabel, funRow_);
    // The key packs the type in the low byte, then the cause, FUN and INF. Type 1, cause 3, FUN
    // 160 and INF 20 give 0x14A00301.
    auto key = [this] {
        return uint32_t(Type()) | uint32_t(cause_->currentData().toInt()) << 8 | uint32_t(fun_->Number() & 0xFF) << 16 |
               uint32_t(inf_->Number() & 0xFF) << 24;
    };
    // The field changes only when RunPick reports a choice; a cancelled pick leaves the entry as
    // it was.
    fun_->SetPicker([this, key] {
        int v = 0;
        if (RunPick(fun_, st_, info_, 3, key(), v)) fun_->SetNumber(v);
    });
    inf_->SetPicker([this, key] {
        int v = 0;
        if (RunPick(inf_, st_, info_, 4, key(), v)) inf_->SetNumber(v);
    });

    // Seven hex lines for the bytes of a raw type. BuildElements shows this row only for raw
    // types, in place of the cause and FUN/INF rows.
    raw_ = HexArea(body(), "teRaw", 7);
    raw_->setAccessibleName(T(tt::kType));
    form_->addRow(raw_);

    // The element rows have a form of their own, so BuildElements can empty and refill it without
    // touching the head rows.
    elemBox_ = new QWidget(body());
    elemBox_->setObjectName("elements");
    elemForm_ = new QFormLayout(elemBox_);
    elemForm_->setContentsMargins(0, 0, 0, 0);
    elemForm_->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    box->addWidget(elemBox_);
    box->addStretch(1);

    // The yes role puts Send before OK (Send, OK, Cancel, Help); OK stays the
    // default button, so Enter never sends.
    QPushButton* send = buttons()->addButton(T(txt::send::kSend), QDialogButtonBox::YesRole);
    send->setObjectName("btnSend");
    SetHint(send, txt::dialog::kButtonHint);
    connect(send, &QPushButton::clicked, this, &TfmSeTe::CmdSend);
    // A new channel brings other addresses, modes and recorded disturbances.
    connect(head_, &SendHeadFields::channelChanged, this, [this] {
        // Only the faults area reads data from the channel, so a rebuild happens only while one is
        // shown.
        if (faults_) BuildElements();
    });
}

// The type's cause text is a string of cause codes. Each character becomes an item whose data is
// its code; FitCause then picks which cause to keep from h.urs.
void TfmSeTe::FillCauses() {
    const int p = entry::TypePosition(st_.av, Type());
    cause_->clear();
    for (char c : st_.av.Text(txt::receiver::kCauses + p)) {
        // The cast through uint8_t keeps codes above 127 from turning negative.
        const int k = uint8_t(c);
        cause_->addItem(Q(entry::CauseItem(st_.av, k, p)).trimmed(), k);
    }
    const int keep = FitCause(st_.av, p, work_->h.urs, 0);
    // findData gives -1 when the kept cause isn't listed; max turns that into the first item.
    cause_->setCurrentIndex(std::max(0, cause_->findData(keep)));
}

// The order matters: FillCauses reads Type(), so the type index must be set first, and
// BuildElements builds from shownType_.
void TfmSeTe::Show() {
    const T_SendHead& h = work_->h;
    head_->Read(h);
    int p = entry::TypePosition(st_.av, h.typ);
    // Position 0 means the type isn't in the list; the first item is shown instead.
    type_->setCurrentIndex(p > 0 ? p - 1 : 0);
    FillCauses();
    fun_->SetNumber(h.fkt);
    inf_->SetNumber(h.inr);
    shownType_ = Type();
    // The hex text is refreshed only for raw types; for other types raw_ keeps its old text,
    // hidden.
    if (IsRawType(shownType_)) raw_->setPlainText(Q(HexText(work_->data, work_->byteCount)));
    BuildElements();
    // The name field gets focus when the saved focus index can't be restored.
    if (!RestoreFocus(h.focus)) head_->name->setFocus();
}

// Nothing happens when the type is unchanged. When the new type is raw, the current content is
// gathered into work_ under the old type and handed to RawBytes. That content is the old raw text
// or the cause and FUN/INF, plus the element rows.
void TfmSeTe::OnType() {
    const int now = Type();
    if (now == shownType_) return;
    if (IsRawType(now)) {
        // The bytes the fields shown so far would send.
        TakeElements(false);
        T_SendHead& h = work_->h;
        if (IsRawType(shownType_)) {
            StoreRawBytes(*work_, ParseHexText(Latin1(raw_->toPlainText()), kDataBytes));
        } else {
            h.urs = uint8_t(cause_->currentData().toInt());
            h.fkt = uint8_t(fun_->Number());
            h.inr = uint8_t(inf_->Number());
        }
        // h.typ still names the old type here, so RawBytes reads the fields as they were entered.
        // It is set to now only after the bytes are stored.
        h.typ = uint8_t(shownType_);
        head_->Write(h);
        const std::vector<uint8_t> bytes = RawBytes(st_, Channel(), *work_, now);
        StoreRawBytes(*work_, bytes);
        raw_->setPlainText(Q(HexText(bytes.data(), int(bytes.size()))));
    } else {
        // For a type that isn't raw, only the element entries are taken back; the raw text isn't
        // parsed.
        TakeElements(false);
    }
    work_->h.typ = uint8_t(now);
    // FillCauses keeps h.urs where the new type allows that cause, and falls back to the first
    // cause otherwise.
    FillCauses();
    // The name follows the type chosen.
    const QString item = type_->currentText();
    // An item "A = B" sets the name to "B", cut to kNameMax characters. Without '=' the name
    // stays.
    const int eq = item.indexOf(QLatin1Char('='));
    if (eq >= 0) head_->name->setText(item.mid(eq + 1).trimmed().left(kNameMax));
    shownType_ = now;
    BuildElements();
}

// removeRow deletes the row widgets, so every element pointer is reset. TakeElements then sees
// only rows that exist for the current type.
void TfmSeTe::BuildElements() {
    while (elemForm_->rowCount() > 0) elemForm_->removeRow(0);
    value_ = ms_ = sin_ = ret_ = fan_ = rii_ = tov_ = acc_ = nullptr;
    iv_ = su_ = wt_ = nullptr;
    time_ = nullptr;
    date_ = nullptr;
    hex_ = faults_ = nullptr;
    mea_.clear();

    const int type = shownType_;
    const bool raw = IsRawType(type);
    form_->setRowVisible(cause_, !raw);
    form_->setRowVisible(funRow_, !raw);
    form_->setRowVisible(raw_, raw);

    T_SendTelegram& w = *work_;
    T_SendHead& h = w.h;
    QWidget* box = elemBox_;
    // Makes an integer entry with its label and range. The label's text becomes the spoken name,
    // and the hint is text r.label + 1.
    auto field = [&](const ElemRow& r, const char* name, int digits, int lo, int hi, int value) {
        auto* f = new EntryField(box);
        f->setObjectName(QString::fromLatin1(name));
        f->SetInteger(digits, lo, hi);
        f->setMaximumWidth(90);
        f->SetNumber(value);
        SetHint(f, r.label + 1);
        auto* l = new QLabel(Q(ElementLabel(st_.av, r)), box);
        l->setBuddy(f);
        f->setAccessibleName(PlainCaption(l->text()));
        elemForm_->addRow(l, f);
        return f;
    };
    auto label = [&](const ElemRow& r, QWidget* buddy) {
        auto* l = new QLabel(Q(ElementLabel(st_.av, r)), box);
        l->setBuddy(buddy);
        buddy->setAccessibleName(PlainCaption(l->text()));
        return l;
    };

    // One row per ElemRow of the type. Each kind sets its own pointer, which TakeElements uses to
    // know what to read back.
    for (const ElemRow& r : ElementRows(st_.av, type)) {
        switch (r.kind) {
        case Elem::Value: {
            const int d = ValueDescriptor(st_.av, type);
            value_ = new EntryField(box);
            value_->setObjectName("edValue");
            value_->setMaximumWidth(140);
            // The entry counts as valid only when ParseValue accepts the text for descriptor d.
            value_->SetCheck([this, d](const QString& s) { return ParseValue(st_.av, d, s.toStdString()).first; });
            value_->setText(Q(ShowValue(st_.av, uint32_t(h.value), d)));
            const std::string& desc = st_.av.Text(d);
            // The hint is the descriptor text without its first character; a text of one character
            // or none gives an empty hint.
            SetHintText(value_, Q(desc.size() > 1 ? desc.substr(1) : std::string()).trimmed());
            // The filter gives Up and Down their stepping in eventFilter.
            value_->installEventFilter(this);
            // Only type 24 gets a pick list for its value.
            if (type == 24)
                value_->SetPicker([this, d] {
                    int v = 0;
                    if (RunPick(value_, st_, info_, 5, uint32_t(Type()), v)) value_->setText(Q(ShowValue(st_.av, uint32_t(v), d)));
                });
            auto* up = new QToolButton(box);
            up->setObjectName("btnUp");
            up->setArrowType(Qt::UpArrow);
            up->setFocusPolicy(Qt::NoFocus);
            auto* down = new QToolButton(box);
            down->setObjectName("btnDown");
            down->setArrowType(Qt::DownArrow);
            down->setFocusPolicy(Qt::NoFocus);
            // The arrows take no focus, so clicking them leaves the cursor in the value field.
            connect(up, &QToolButton::clicked, this, [this] { StepValue(+1); });
            connect(down, &QToolButton::clicked, this, [this] { StepValue(-1); });
            elemForm_->addRow(label(r, value_), FieldRow(box, {value_, up, down}));
            break;
        }
        case Elem::Time: {
            iv_ = new QCheckBox(T(txt::asdu::kIv), box);
            iv_->setObjectName("chkIV");
            iv_->setChecked(h.iv != 0);
            su_ = new QCheckBox(T(txt::asdu::kSu), box);
            su_->setObjectName("chkSU");
            su_->setChecked(h.su != 0);
            time_ = new QTimeEdit(box);
            time_->setObjectName("tmTime");
            time_->setDisplayFormat(QStringLiteral("HH:mm:ss"));
            // Midnight stands for the current time of day.
            time_->setSpecialValueText(QStringLiteral("--:--:--"));
            time_->setTime(QTime(0, 0).addSecs(SecondsOfDay(h.time)));
            time_->setAccessibleName(PlainCaption(Q(ElementLabel(st_.av, r))));
            ms_ = new EntryField(box);
            ms_->setObjectName("edMs");
            ms_->SetInteger(3, 0, 999);
            ms_->setMaximumWidth(50);
            // Stored milliseconds outside 0..999 are clamped so they fit the field's range.
            ms_->SetNumber(std::clamp<int>(int(h.ms), 0, 999));
            SetHint(ms_, txt::edit::kMs + 1);
            auto* msLabel = new QLabel(T(txt::edit::kMs), box);
            msLabel->setBuddy(ms_);
            ms_->setAccessibleName(T(txt::edit::kMs));
            SetHint(iv_, r.label);
            SetHint(su_, r.label);
            elemForm_->addRow(label(r, iv_), FieldRow(box, {iv_, su_, time_, ms_, msLabel}));
            break;
        }
        // SIN, RII and ACC share the low byte of h.data2, RET and TOV share h.data3, and FAN uses
        // h.data4.
        case Elem::Sin: sin_ = field(r, "edSin", 3, 0, 255, h.data2 & 0xFF); break;
        case Elem::Rii: rii_ = field(r, "edRii", 3, 0, 255, h.data2 & 0xFF); break;
        case Elem::Acc: acc_ = field(r, "edAcc", 3, 0, 255, h.data2 & 0xFF); break;
        case Elem::Ret: ret_ = field(r, "edRet", 5, 0, 65535, h.data3 & 0xFFFF); break;
        case Elem::Tov: tov_ = field(r, "edTov", 3, 0, 255, h.data3 & 0xFF); break;
        case Elem::Fan: fan_ = field(r, "edFan", 5, 0, 65535, h.data4 & 0xFFFF); break;
        case Elem::Measurands: {
            auto* row = new QWidget(box);
            auto* hl = new QHBoxLayout(row);
            hl->setContentsMargins(0, 0, 0, 0);
            QLabel* first = nullptr;
            EntryField* firstField = nullptr;
            // Three measurand fields start at r.first; with r.first 3 they are edMea4..edMea6,
            // with labels kMeasurand + 3..5.
            for (int k = r.first; k < r.first + 3; ++k) {
                auto* f = new EntryField(row);
                f->setObjectName(QStringLiteral("edMea%1").arg(k + 1));
                f->setMaxLength(7);
                f->setMaximumWidth(70);
                // Valid only when ParseMeasurand accepts the text; the parsed number is thrown
                // away here.
                f->SetCheck([](const QString& s) {
                    int16_t v;
                    return ParseMeasurand(s.toStdString(), v);
                });
                f->setText(Q(MeasurandText(w.Measurand(k))));
                SetHint(f, txt::edit::kMeasurandHint);
                auto* l = new QLabel(T(txt::edit::kMeasurand + k), row);
                l->setBuddy(f);
                f->setAccessibleName(l->text());
                if (!first) first = l;
                if (!firstField) firstField = f;
                hl->addWidget(l);
                hl->addWidget(f);
                // mea_ keeps the fields in creation order; TakeElements stores field i with
                // SetMeasurand(i).
                mea_ << f;
            }
            hl->addStretch(1);
            // The row's label leads to its first field (and shows no "&").
            auto* rowLabel = new QLabel(Q(ElementLabel(st_.av, r)), box);
            rowLabel->setBuddy(firstField);
            elemForm_->addRow(rowLabel, row);
            break;
        }
        case Elem::Ident:
            // DefaultIdent runs on the working copy before its 12 ident bytes are shown.
            DefaultIdent(w);
            hex_ = HexArea(box, "teIdent", 2);
            hex_->setPlainText(Q(HexText(w.Ident(), 12)));
            SetHint(hex_, txt::dialog::kButtonHint);
            elemForm_->addRow(label(r, hex_), hex_);
            break;
        case Elem::Bytes:
            hex_ = HexArea(box, "teBytes", 4);
            // A stored byte count outside 0..kMaxByteCount is clamped before it sets how many
            // bytes are shown.
            hex_->setPlainText(Q(HexText(w.data, std::clamp<int>(int(w.byteCount), 0, kMaxByteCount))));
            SetHint(hex_, txt::dialog::kButtonHint);
            elemForm_->addRow(label(r, hex_), hex_);
            break;
        case Elem::Date: {
            date_ = new QDateEdit(box);
            date_->setObjectName("deDate");
            date_->setMinimumDate(kDateBase);
            date_->setMaximumDate(QDate(2099, 12, 31));
            // The first day stands for the current date.
            date_->setSpecialValueText(QStringLiteral(" "));
            date_->setCalendarPopup(true);
            // h.date below 1 shows the base date, the blank meaning today. Otherwise the whole
            // days are added, so 2.5 shows 1900-01-01.
            date_->setDate(h.date >= 1 ? kDateBase.addDays(qint64(h.date)) : kDateBase);
            SetHint(date_, txt::edit::kDate + 1);
            wt_ = new QCheckBox(T(txt::edit::kWeekday), box);
            wt_->setObjectName("chkWT");
            wt_->setChecked(h.wt != 0);
            elemForm_->addRow(label(r, date_), FieldRow(box, {date_, wt_}));
            break;
        }
        case Elem::Faults: {
            faults_ = HexArea(box, "teFaults", 8);
            faults_->setMinimumWidth(520);
            faults_->setReadOnly(!FaultsEditable());
            // A negative channel means none is set; the area then shows the no-faults text.
            const int c = Channel();
            FormatEnv env;
            env.av = &st_.av;
            env.time = LocaleTime(st_.av.lang);
            const std::vector<std::string> lines =
                c >= 0 ? FaultLines(env, st_.ch[c]->asdu23) : std::vector<std::string>();
            QStringList out;
            for (const std::string& l : lines) out << Q(l);
            faults_->setPlainText(out.isEmpty() ? T(txt::edit::kNoFaults) : out.join(QLatin1Char('\n')));
            SetHint(faults_, FaultsEditable() ? txt::edit::kFaultsEditable : txt::edit::kFaultsReadOnly);
            elemForm_->addRow(label(r, faults_), faults_);
            break;
        }
        }
    }
    // The rows are made anew for each type, after the buttons: Tab runs from
    // the head through them to the buttons.
    TabInOrder(QList<QWidget*>{raw_} + TabStopsBelow(elemBox_) + ButtonsAsShown(buttons()));
    AlignLabels();
    adjustSize();
}

// The widest label hint across both forms becomes every label's minimum width.
void TfmSeTe::AlignLabels() {
    // The head and the element rows are two forms (the rows change with the
    // type); one label column width keeps their fields under each other.
    QList<QWidget*> labels;
    int width = 0;
    for (QFormLayout* f : {form_, elemForm_})
        for (int r = 0; r < f->rowCount(); ++r)
            if (QLayoutItem* i = f->itemAt(r, QFormLayout::LabelRole); i && i->widget()) {
                labels << i->widget();
                width = std::max(width, i->widget()->sizeHint().width());
            }
    for (QWidget* l : labels) l->setMinimumWidth(width);
}

// Invalid entry fields keep their old value in work_, are marked when mark is set and make the
// result false. Fields that don't exist count as neither valid nor failed.
bool TfmSeTe::TakeElements(bool mark) {
    T_SendTelegram& w = *work_;
    T_SendHead& h = w.h;
    bool ok = true;
    auto valid = [&](EntryField* f) {
        if (!f) return false;
        if (f->IsValid()) return true;
        if (mark) f->Mark(true);
        ok = false;
        return false;
    };
    if (value_ && valid(value_)) h.value = int32_t(ParseValue(st_.av, ValueDescriptor(st_.av, shownType_), value_->text().toStdString()).second);
    if (time_) {
        h.iv = iv_->isChecked() ? 1 : 0;
        h.su = su_->isChecked() ? 1 : 0;
        if (valid(ms_)) h.ms = int32_t(ms_->Number());
        // The seconds come from the time edit. The milliseconds come from ms_ when it is valid,
        // otherwise from the h.ms already stored.
        h.time = EditorTime(time_->time().msecsSinceStartOfDay() / 1000, h.ms);
    }
    if (date_) {
        // A date at or before the base date stores 0, meaning today; 1900-01-01 stores 2.0.
        h.date = date_->date() <= kDateBase ? 0.0 : double(kDateBase.daysTo(date_->date()));
        h.wt = wt_->isChecked() ? 1 : 0;
    }
    for (EntryField* f : {sin_, rii_, acc_})
        if (f && valid(f)) h.data2 = int32_t(f->Number());
    for (EntryField* f : {ret_, tov_})
        if (f && valid(f)) h.data3 = int32_t(f->Number());
    if (fan_ && valid(fan_)) h.data4 = int32_t(fan_->Number());
    for (int i = 0; i < mea_.size(); ++i) {
        int16_t v;
        if (valid(mea_[i]) && ParseMeasurand(mea_[i]->text().toStdString(), v)) w.SetMeasurand(i, v);
    }
    if (hex_) {
        const std::string text = Latin1(hex_->toPlainText());
        // The object name tells the two hex areas apart: teIdent holds 12 ident bytes, any other
        // area raw data up to kDataBytes.
        if (hex_->objectName() == QLatin1String("teIdent"))
            StoreIdent(w, ParseHexText(text, 12));
        else
            StoreRawBytes(w, ParseHexText(text, kDataBytes));
    }
    return ok;
}

// A type chosen in the combo but not yet applied is applied first, so the fields checked are the
// ones for that type.
bool TfmSeTe::Validate() {
    // The type and cause choice first, then every entry field.
    if (Type() != shownType_) OnType();
    return CheckFields();
}

// The head, focus and type go into work_ first, then the cause and FUN/INF or the raw bytes. The
// result replaces stored telegram n, and setelisav is set only when it differs from what was
// stored.
void TfmSeTe::Store() {
    T_SendTelegram& w = *work_;
    T_SendHead& h = w.h;
    head_->Write(h);
    h.focus = FocusIndex();
    h.typ = uint8_t(shownType_);
    if (IsRawType(shownType_)) {
        StoreRawBytes(w, ParseHexText(Latin1(raw_->toPlainText()), kDataBytes));
        // The cause octet of a defined ASDU is its third byte.
        if (shownType_ == 128 && w.byteCount >= 3) h.urs = w.data[2];
    } else {
        h.urs = uint8_t(cause_->currentData().toInt());
        h.fkt = uint8_t(fun_->Number());
        h.inr = uint8_t(inf_->Number());
        // Invalid element entries keep their earlier values; Store neither marks them nor fails.
        TakeElements(false);
    }
    T_SendTelegram& t = st_.sdef.Tele(n_);
    if (TelegramChanged(w, t)) st_.av.setelisav = true;
    t = w;
    if (recaption) recaption(n_);
    // A trigger of 4 or 5 sets st_.av.anstzeit.
    if (h.trigger == 4 || h.trigger == 5) st_.av.anstzeit = true;
}

// Saves work_, the stored telegram, both flags and recaption, runs Store, copies the result, then
// puts all of them back. Nothing stays stored and no caption changes.
std::unique_ptr<T_SendTelegram> TfmSeTe::Edited() {
    // What Store would write, without writing it.
    auto saved = std::make_unique<T_SendTelegram>(*work_);
    auto stored = std::make_unique<T_SendTelegram>(st_.sdef.Tele(n_));
    const bool had = st_.av.setelisav;
    auto keep = recaption;
    recaption = nullptr;
    const bool anst = st_.av.anstzeit;
    Store();
    auto edited = std::make_unique<T_SendTelegram>(*work_);
    st_.sdef.Tele(n_) = *stored;
    *work_ = *saved;
    recaption = keep;
    st_.av.setelisav = had;
    st_.av.anstzeit = anst;
    return edited;
}

// Compares the telegram Store would write with the one stored now.
bool TfmSeTe::Changed() { return TelegramChanged(*Edited(), st_.sdef.Tele(n_)); }

// Nothing is stored unless every entry passes Validate.
bool TfmSeTe::Accept() {
    if (!Validate()) return false;
    Store();
    return true;
}

// Send first stores the entries, then starts the stored telegram's head, so what goes out always
// matches what is stored.
void TfmSeTe::CmdSend() {
    if (!Validate()) return;
    Store();
    Start(st_, st_.sdef.Tele(n_).h);
}

// Steps from the value in the field when it parses. Otherwise it steps from the stored value,
// fitted to descriptor d.
void TfmSeTe::StepValue(int dir) {
    if (!value_) return;
    const int d = ValueDescriptor(st_.av, shownType_);
    const auto [ok, v] = ParseValue(st_.av, d, value_->text().toStdString());
    const uint32_t from = ok ? v : FitValue(st_.av, d, uint32_t(work_->h.value));
    value_->setText(Q(ShowValue(st_.av, mv::StepValue(st_.av, d, from, dir), d)));
}

// Up and Down without modifiers step the value and are consumed; every other key goes to the base
// class.
bool TfmSeTe::eventFilter(QObject* o, QEvent* e) {
    if (o == value_ && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) && k->modifiers() == Qt::NoModifier) {
            StepValue(k->key() == Qt::Key_Up ? +1 : -1);
            return true;
        }
    }
    return SendEditorBase::eventFilter(o, e);
}

// The suggested name is the load-name text followed by the telegram number.
void TfmSeTe::AskLoad() {
    const QString path = OpenName(T(tt::kLoadName) + QString::number(n_));
    if (!path.isEmpty()) LoadFile(path);
}

// The entries must pass Validate before a name is asked for; an empty name field falls back to the
// load-name text plus the number.
void TfmSeTe::AskSave() {
    if (!Validate()) return;
    QString name = head_->name->text().trimmed();
    if (name.isEmpty()) name = T(tt::kLoadName) + QString::number(n_);
    const QString path = SaveName(name);
    if (!path.isEmpty()) SaveFile(path);
}

// A failed read leaves work_ untouched. A good one replaces work_ and marks the set as changed,
// though nothing is stored until Store runs.
bool TfmSeTe::LoadFile(const QString& path) {
    std::vector<std::string> lines;
    if (!ReadFile(path, lines)) return false;
    ReadTelegramLines(st_, lines, *work_);
    Show();
    st_.av.setelisav = true;
    return true;
}

// Saving stores the entries first, so the file holds exactly the stored telegram, written with the
// time zone in st_.av.tz.
bool TfmSeTe::SaveFile(const QString& path) {
    if (!Validate()) return false;
    Store();
    return WriteFile(path, TelegramLines(st_.sdef.Tele(n_), st_.av.tz));
}

}  // namespace mv::gui
