#include "ui/shell/qthost.h"

#include <QApplication>
#include <QMetaObject>

#include "foundation/allgvar.h"
#include "foundation/textformat.h"
#include "ui/kit/dialog.h"

namespace mv::gui {

void QtHost::Message(MsgKind kind, const std::string& text) {
    if (recorder_) {
        recorder_(kind, text);
        return;
    }
    static const T_AllgVar none;
    ShowMessage(window_, av_ ? *av_ : none, kind, QString::fromStdString(text));
}

Answer QtHost::Ask(const std::string& text, bool withCancel) {
    if (answerer_) return answerer_(text);
    if (recorder_) {
        recorder_(MsgKind::Information, text);
        return Answer::No;
    }
    static const T_AllgVar none;
    if (modalWatch_) modalWatch_(true);
    const Answer a = AskQuestion(window_, av_ ? *av_ : none, QString::fromStdString(text), withCancel);
    if (modalWatch_) modalWatch_(false);
    return a;
}

void QtHost::AskLater(const std::string& text, std::function<void(Answer)> answered) {
    if (answerer_ || recorder_) {
        answered(Ask(text, false));
        return;
    }
    static const T_AllgVar none;
    mv::gui::AskLater(window_, av_ ? *av_ : none, QString::fromStdString(Printable(text)), std::move(answered));
}

void QtHost::Post(int message, intptr_t param) {
    // Queued: the request runs later on the window thread, whoever posts it.
    QMetaObject::invokeMethod(this, [this, message, param] {
        if (handler_) handler_(message, param);
    }, Qt::QueuedConnection);
}

void QtHost::ProcessEvents() {
    if (process_)
        process_();
    else
        QApplication::processEvents();
}

}  // namespace mv::gui
