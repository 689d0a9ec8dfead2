#include "ui/send/sendeditors.h"

#include "app/statefiles.h"
#include "interpret/values.h"
#include "send/sendcore.h"
#include "ui/shell/mainwindow.h"
#include "ui/send/sendlisteditor.h"
#include "ui/send/sendtelegrameditor.h"
#include "ui/send/typepicker.h"

namespace mv::gui {

bool RunPick(QWidget* from, AppState& st, InfoTexts* info, int mode, uint32_t key, int& value) {
    // The list opens to the left of the field that asked, at the top of its window.
    const QPoint at = from ? from->mapToGlobal(QPoint(0, 0)) : QPoint();
    const int top = from ? from->window()->frameGeometry().top() : 0;
    return PickFromList(st.av, info, from, at.x(), top, mode, key, value, pick::kHiddenSend) == pick::kOk;
}

SendEditors::SendEditors(MainWindow& w, AppState& st) : QObject(&w), w_(w), st_(st) {
    setObjectName("sendEditors");
}

bool SendEditors::FrontExisting() {
    QWidget* open = te_ ? static_cast<QWidget*>(te_.data()) : li_ ? static_cast<QWidget*>(li_.data()) : nullptr;
    if (!open) return false;
    open->show();
    open->raise();
    open->activateWindow();
    return true;
}

void SendEditors::Opened(Dialog* editor, int kind) {
    st_.av.ParaSeTeLi = kind;
    // The editors use F12 for their pick lists.
    w_.SetShortcuts();
    // Closed as soon as it is finished, not only when it is deleted later.
    connect(editor, &QDialog::finished, this, [this, editor] {
        if (te_ == editor) te_ = nullptr;
        if (li_ == editor) li_ = nullptr;
        Closed();
    });
    connect(editor, &QObject::destroyed, this, &SendEditors::Closed);
    editor->show();
    editor->raise();
    editor->activateWindow();
}

void SendEditors::Closed() {
    if (te_ || li_) return;
    st_.av.ParaSeTeLi = 0;
    w_.SetShortcuts();
}

void SendEditors::OpenTelegram(int n) {
    if (n < 1 || n > kSendDefs || FrontExisting()) return;
    te_ = new TfmSeTe(st_, &w_, n, info_);
    te_->recaption = [this](int) { w_.RecaptionSendActions(); };
    Opened(te_, 1);
}

void SendEditors::OpenList(int n) {
    if (n < 1 || n > kSendDefs || FrontExisting()) return;
    li_ = new TfmSeLi(st_, &w_, n, info_);
    li_->recaption = [this](int) { w_.RecaptionSendActions(); };
    Opened(li_, 2);
}

void SendEditors::FollowLanguage() {
    // An editor is made anew in the other language on what it holds now, in
    // its place, so nothing typed is lost and nothing is stored. A name it
    // still holds as the shipped set-up named it follows the language, as the
    // stored names did.
    TextTable other;
    const bool haveOther = OtherLanguageTexts(st_, other);
    if (te_) {
        TfmSeTe* old = te_;
        const auto edited = old->Edited();
        if (haveOther) ShippedNameFollowsLanguage(st_, other, false, old->telegram(), edited->h);
        const QRect g = old->geometry();
        te_ = nullptr;
        static_cast<QDialog*>(old)->done(QDialog::Rejected);
        old->deleteLater();
        te_ = new TfmSeTe(st_, &w_, old->telegram(), info_, edited.get());
        te_->recaption = [this](int) { w_.RecaptionSendActions(); };
        Opened(te_, 1);
        te_->setGeometry(g);
    }
    if (li_) {
        TfmSeLi* old = li_;
        const auto edited = old->Edited();
        if (haveOther) ShippedNameFollowsLanguage(st_, other, true, old->list(), edited->h);
        const QRect g = old->geometry();
        li_ = nullptr;
        static_cast<QDialog*>(old)->done(QDialog::Rejected);
        old->deleteLater();
        li_ = new TfmSeLi(st_, &w_, old->list(), info_, edited.get());
        li_->recaption = [this](int) { w_.RecaptionSendActions(); };
        Opened(li_, 2);
        li_->setGeometry(g);
    }
}

void SendEditors::ListPassEnded(intptr_t param) {
    if (param != kListEditorToken) return;
    if (li_ && st_.sdef.List(li_->list()).h.editor == kListEditorToken) {
        li_->PassEnded();
        return;
    }
    // No editor waits for it any more: the record goes.
    for (int n = 1; n <= kSendDefs; ++n)
        if (st_.sdef.List(n).h.editor == kListEditorToken && !(li_ && li_->list() == n)) st_.sdef.List(n).h.editor = 0;
}

SendEditors* WireSendEditors(MainWindow& w, AppState& st, InfoTexts* info) {
    auto* e = new SendEditors(w, st);
    e->SetInfo(info);
    for (int i = 1; i <= kSendDefs; ++i) {
        w.Wire(QStringLiteral("aPaTe%1").arg(i).toLatin1().constData(), [e, i] { e->OpenTelegram(i); });
        w.Wire(QStringLiteral("aPaLi%1").arg(i).toLatin1().constData(), [e, i] { e->OpenList(i); });
    }
    QObject::connect(&w, &MainWindow::LanguageChanged, e, &SendEditors::FollowLanguage);
    w.OnPosted([e](int message, intptr_t param) {
        if (message == msg::kListPassEnded) e->ListPassEnded(param);
    });
    return e;
}

}  // namespace mv::gui
