#include "ui/qthost.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>

namespace mv::gui {

void QtHost::Message(MsgKind kind, const std::string& text) {
    if (recorder_) {
        recorder_(kind, text);
        return;
    }
    QString t = QString::fromStdString(text);
    QString title = QApplication::applicationDisplayName();
    if (kind == MsgKind::Error)
        QMessageBox::critical(window_, title, t);
    else if (kind == MsgKind::Warning)
        QMessageBox::warning(window_, title, t);
    else
        QMessageBox::information(window_, title, t);
}

Answer QtHost::Ask(const std::string& text, bool withCancel) {
    if (recorder_) {
        recorder_(MsgKind::Information, text);
        return Answer::No;
    }
    auto buttons = QMessageBox::Yes | QMessageBox::No;
    if (withCancel) buttons |= QMessageBox::Cancel;
    auto r = QMessageBox::question(window_, QApplication::applicationDisplayName(),
                                   QString::fromStdString(text), buttons);
    return r == QMessageBox::Yes ? Answer::Yes : r == QMessageBox::No ? Answer::No : Answer::Cancel;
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
