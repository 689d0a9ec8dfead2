#include "ui/send/sendheadfields.h"

#include <QFontMetrics>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>

#include <algorithm>

#include "foundation/codes.h"
#include "foundation/textfile.h"
#include "foundation/textnumbers.h"
#include "send/sendcore.h"
#include "ui/kit/dialog.h"
#include "ui/kit/entryfield.h"

namespace mv::gui {

namespace {

namespace ht = txt::sendhead;

bool PopupKey(const QKeyEvent* k) { return k->key() == Qt::Key_F10 && k->modifiers() == Qt::ShiftModifier; }

}  // namespace

// A row of several controls: the first one's label stands for the row.
QWidget* FieldRow(QWidget* parent, std::initializer_list<QWidget*> parts) {
    auto* w = new QWidget(parent);
    auto* h = new QHBoxLayout(w);
    h->setContentsMargins(0, 0, 0, 0);
    for (QWidget* p : parts) h->addWidget(p);
    h->addStretch(1);
    return w;
}

// ---------------------------------------------------------------- the window

SendEditorBase::SendEditorBase(AppState& st, QWidget* mainWindow, const char* name, int caption, int number,
                               int helpContext, int loadText, int saveText)
    : Dialog(st, mainWindow, name, caption, helpContext), load_(loadText), save_(saveText) {
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle(T(caption) + QStringLiteral(" %1 ").arg(number) + T(ht::kCaptionTail));
}

QMenu* SendEditorBase::FilePopup() {
    if (!popup_) {
        popup_ = new QMenu(this);
        popup_->setObjectName("pmFile");
        popup_->addAction(T(load_), this, [this] { AskLoad(); })->setObjectName("aLoad");
        popup_->addAction(T(save_), this, [this] { AskSave(); })->setObjectName("aSave");
    }
    return popup_;
}

QString SendEditorBase::OpenName(const QString& proposed) {
    return QFileDialog::getOpenFileName(this, T(load_), QString::fromStdString(st_.av.DataDir) + proposed + "." + T(txt::files::kTextExt),
                                        FileFilter(st_.av, txt::files::kTextFilter));
}

QString SendEditorBase::SaveName(const QString& proposed) {
    return QFileDialog::getSaveFileName(this, T(save_), QString::fromStdString(st_.av.DataDir) + proposed + "." + T(txt::files::kTextExt),
                                        FileFilter(st_.av, txt::files::kTextFilter));
}

bool SendEditorBase::ReadFile(const QString& path, std::vector<std::string>& lines) {
    const FileCheck c = ReadLines(path.toStdString(), limits::kCommandFile, lines);
    if (c) return true;
    st_.host.Message(MsgKind::Error, DescribeFileCheck(st_.av, path.toStdString(), c));
    return false;
}

bool SendEditorBase::WriteFile(const QString& path, const std::vector<std::string>& lines) {
    std::string err;
    if (WriteLines(path.toStdString(), lines, err)) return true;
    st_.host.Message(MsgKind::Error, err + " " + path.toStdString());
    return false;
}

void SendEditorBase::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        FinishEdit();
        if (!Changed() || st_.host.Ask(st_.Text(ht::kDiscard), false) == Answer::Yes) reject();
        e->accept();
        return;
    }
    if (PopupKey(e)) {
        FilePopup()->popup(mapToGlobal(rect().center()));
        e->accept();
        return;
    }
    Dialog::keyPressEvent(e);
}

bool SendEditorBase::event(QEvent* e) {
    // Shift+F10 opens this window's popup even where an edit action of the
    // main window has the key.
    if (e->type() == QEvent::ShortcutOverride && PopupKey(static_cast<QKeyEvent*>(e))) {
        e->accept();
        return true;
    }
    return Dialog::event(e);
}

QPoint SendEditorBase::Placement(const QRect& mainFrame, int, const QSize&) const {
    // At the right edge of the main window; kept on the screen by moving left.
    return QPoint(mainFrame.right() + 1, mainFrame.top() + 64);
}

// ---------------------------------------------------------------- the head

SendHeadFields::SendHeadFields(Dialog& dlg, QFormLayout* form, Kind kind)
    : QObject(&dlg), dlg_(dlg), st_(dlg.state()), kind_(kind), form_(form) {
    QWidget* body = dlg.body();
    name = dlg.AddField(form, "edName", ht::kName);
    name->SetTextMask(kNameMax);
    // Wide enough to show the longest name it takes.
    const QFontMetrics fm(name->font());
    name->setMinimumWidth(fm.horizontalAdvance(QString(kNameMax, QLatin1Char('M'))) * 3 / 4 + 16);

    trigger = new QComboBox(body);
    trigger->setObjectName("cbTrigger");
    trigger->addItems(ChoiceItems(st_.av, ht::kTrigger));
    Dialog::SetHint(trigger, ht::kTrigger + 1);
    trigPar = new EntryField(body);
    trigPar->setObjectName("edTrigPar");
    trigPar->setMaximumWidth(60);
    trigParLabel_ = dlg.Label(ht::kTypePar, trigPar, "lbTrigPar");
    form->addRow(dlg.Label(ht::kTrigger, trigger), FieldRow(body, {trigger, trigParLabel_, trigPar}));
    connect(trigger, &QComboBox::currentIndexChanged, this, &SendHeadFields::OnTrigger);

    sender = dlg.AddField(form, "edSender", ht::kSender);
    sender->SetInteger(1, 0, 2);
    sender->setMaximumWidth(60);
    connect(sender, &QLineEdit::textChanged, this, &SendHeadFields::OnSender);

    count = dlg.AddField(form, "edCount", kind == List ? ht::kPasses : ht::kCount);
    count->SetInteger(6, 0, 100000);
    count->setMaximumWidth(100);
    if (kind == List) {
        rowsPerPass = dlg.AddField(form, "edRowsPerPass", ht::kRowsPerPass);
        rowsPerPass->SetInteger(7, 0, 1000000);
        rowsPerPass->setMaximumWidth(100);
    }
    wait = dlg.AddField(form, "edWait", ht::kWait);
    wait->SetInteger(7, 0, 1000000);
    wait->setMaximumWidth(100);

    mode = new QComboBox(body);
    mode->setObjectName("cbMode");
    form->addRow(dlg.Label(ht::kModes, mode, "lbMode"), mode);
    Dialog::SetHint(mode, ht::kModes + 1);
    if (kind == List) {
        dtrHold = dlg.AddField(form, "edDtrHold", ht::kDtrHold);
        dtrHold->SetInteger(5, 0, 10000);
        dtrHold->setMaximumWidth(100);
    }

    linkAdr = new QComboBox(body);
    linkAdr->setObjectName("cbLinkAdr");
    Dialog::SetHint(linkAdr, ht::kLinkAdr + 1);
    ca = new EntryField(body);
    ca->setObjectName("edCa");
    ca->SetInteger(3, 0, 255);
    ca->setMaximumWidth(60);
    Dialog::SetHint(ca, ht::kCa + 1);
    QLabel* caLabel = dlg.Label(ht::kCa, ca, "lbCa");
    const bool separate = st_.ap.adrMode != 0;
    linkLabel_ = dlg.Label(separate ? ht::kLinkAdr : ht::kLinkIsCa, linkAdr, "lbLinkAdr");
    form->addRow(linkLabel_, FieldRow(body, {linkAdr, caLabel, ca}));
    // Without its own common address the ASDU carries the link address.
    ca->setVisible(separate);
    caLabel->setVisible(separate);
    ca->setEnabled(separate);
}

int SendHeadFields::Channel() const { return ChannelOfSender(int(sender->Number()) * 2); }

bool SendHeadFields::Secondary() const {
    const int c = Channel();
    return c >= 0 && st_.ch[c]->bp.fkt == fn::kSecondary;
}

void SendHeadFields::OnTrigger() {
    const bool minute = trigger->currentIndex() >= 4;
    trigParLabel_->setText(dlg_.T(minute ? ht::kMinutePar : ht::kTypePar));
    trigPar->setAccessibleName(PlainCaption(trigParLabel_->text()));
    trigPar->SetInteger(3, 0, minute ? 59 : 255);
    Dialog::SetHint(trigPar, (minute ? ht::kMinutePar : ht::kTypePar) + 1);
}

void SendHeadFields::FillModes(int selected) {
    const bool secondary = Secondary();
    const int list = !secondary ? ht::kModes : kind_ == List ? ht::kDtrOptions : ht::kModesSecondary;
    mode->clear();
    mode->addItems(ChoiceItems(st_.av, list));
    if (QLabel* l = dlg_.findChild<QLabel*>("lbMode")) {
        l->setText(dlg_.T(list));
        mode->setAccessibleName(PlainCaption(l->text()));
    }
    // A secondary sends with function code 8 whatever the mode: its first choice.
    if (secondary && kind_ == Telegram) selected = 0;
    mode->setCurrentIndex(std::clamp(selected, 0, std::max(0, mode->count() - 1)));
    if (dtrHold) form_->setRowVisible(dtrHold, secondary);
}

void SendHeadFields::FillAddresses(int index, int la) {
    linkAdr->clear();
    const int c = Channel();
    if (c < 0) {
        linkAdr->addItem(QString::number(la));
        return;
    }
    const T_LinkAdr& a = st_.ch[c]->bp.la;
    const int anz = std::clamp<int>(int(a.anz), 0, 31);
    for (int i = 0; i < anz; ++i) linkAdr->addItem(QString::number(a.a[i]));
    linkAdr->addItem(QStringLiteral("255"));
    linkAdr->setCurrentIndex(index >= 0 && index <= anz ? index : 0);
}

void SendHeadFields::OnSender() {
    if (!sender->IsValid() || Channel() == channel_) return;
    channel_ = Channel();
    FillModes(kind_ == List && Secondary() ? 0 : mode->currentIndex());
    FillAddresses(linkAdr->currentIndex(), keptLa_);
    emit channelChanged();
}

void SendHeadFields::Read(const T_SendHead& h) {
    name->setText(QString::fromStdString(h.Name()));
    trigger->setCurrentIndex(std::clamp<int>(int(h.trigger), 0, std::max(0, trigger->count() - 1)));
    OnTrigger();
    trigPar->SetNumber(h.trigger >= 4 ? h.minutePar : h.typePar);
    keptLa_ = h.la;
    channel_ = ChannelOfSender(h.sender);
    sender->SetNumber(h.sender / 2);
    count->SetNumber(h.count);
    if (rowsPerPass) rowsPerPass->SetNumber(h.rowsPerPass);
    wait->SetNumber(h.waitMs);
    if (dtrHold) dtrHold->SetNumber(h.dtrHold);
    const bool dtr = kind_ == List && Secondary();
    FillModes(dtr ? h.dtrOption : h.mode);
    FillAddresses(h.laIndex, h.la);
    ca->SetNumber(h.ca);
}

void SendHeadFields::Write(T_SendHead& h) const {
    h.SetName(name->text().toStdString());
    h.trigger = trigger->currentIndex();
    if (h.trigger >= 4)
        h.minutePar = uint16_t(trigPar->Number());
    else
        h.typePar = uint16_t(trigPar->Number());
    h.sender = int32_t(sender->Number() * 2);
    h.count = int32_t(count->Number());
    if (rowsPerPass) h.rowsPerPass = int32_t(rowsPerPass->Number());
    h.waitMs = int32_t(wait->Number());
    const int m = std::max(0, mode->currentIndex());
    if (kind_ == List && Secondary()) {
        // The DTR choice; a secondary does not use the mode itself.
        h.dtrOption = int16_t(m);
        h.mode = m;
    } else {
        h.mode = m;
    }
    if (dtrHold) h.dtrHold = uint16_t(dtrHold->Number());
    const int c = Channel();
    h.laIndex = std::max(0, linkAdr->currentIndex());
    if (c >= 0) {
        const T_LinkAdr& a = st_.ch[c]->bp.la;
        const int anz = std::clamp<int>(int(a.anz), 0, 31);
        h.la = h.laIndex >= anz ? 255 : a.a[h.laIndex];
    }
    if (st_.ap.adrMode != 0) h.ca = uint8_t(ca->Number());
}

}  // namespace mv::gui
