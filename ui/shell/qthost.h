// The window program's host: message boxes over the main window, posted
// requests delivered through the Qt event loop.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "foundation/host.h"

namespace mv { struct T_AllgVar; }

namespace mv::gui {

class QtHost : public QObject, public IHost {
    Q_OBJECT
public:
    explicit QtHost(QObject* parent = nullptr) : QObject(parent) {}
    void setWindow(QWidget* w) { window_ = w; }
    // The texts whose standard button captions the boxes use.
    void setTexts(const T_AllgVar* av) { av_ = av; }
    void setHandler(std::function<void(int, intptr_t)> h) { handler_ = std::move(h); }
    // Takes the messages and questions instead of message boxes (tests);
    // questions are then answered "no".
    void setRecorder(std::function<void(MsgKind, const std::string&)> r) { recorder_ = std::move(r); }
    // Answers the questions instead of boxes (tests).
    void setAnswerer(std::function<Answer(const std::string&)> a) { answerer_ = std::move(a); }
    // What an active wait lets run; the event loop alone when unset.
    void setProcess(std::function<void()> p) { process_ = std::move(p); }

    // Told before a question's box opens (true) and after it closed (false):
    // the window keeps its tick going while a box waits inside one.
    void setModalWatch(std::function<void(bool)> w) { modalWatch_ = std::move(w); }

    void Message(MsgKind kind, const std::string& text) override;
    Answer Ask(const std::string& text, bool withCancel) override;
    // A yes/no question that does not wait: `answered` runs when it is answered.
    void AskLater(const std::string& text, std::function<void(Answer)> answered);
    void Post(int message, intptr_t param) override;
    void ProcessEvents() override;

private:
    QPointer<QWidget> window_;
    const T_AllgVar* av_ = nullptr;
    std::function<void(int, intptr_t)> handler_;
    std::function<void()> process_;
    std::function<void(MsgKind, const std::string&)> recorder_;
    std::function<Answer(const std::string&)> answerer_;
    std::function<void(bool)> modalWatch_;
};

}  // namespace mv::gui
