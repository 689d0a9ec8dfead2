// What the window tests share: one application, a private home with its own
// configuration and data folders, the program as main() builds it, and a way
// to act inside a modal window's own event loop.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/hex.h"
#include "foundation/services.h"
#include "ui/shell/appcore.h"
#include "ui/shell/mainwindow.h"
#include "ui/shell/viewarea.h"

namespace mvtest {

// One application for the whole run; never destroyed, since static
// destruction at exit would come after the toolkit's own clean-up.
inline QApplication& App() {
    static int argc = 1;
    static char name[] = "test_ui";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // A warning of Qt's on stderr is a fault of the program: it fails the
        // test that caused it.
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            std::fprintf(stderr, "%s\n", qPrintable(msg));
            // What the test platform itself says of every window (the offscreen
            // plugin has no window manager), or of a test without a private home.
            if (msg.startsWith(QLatin1String("This plugin does not support ")) ||
                msg.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
                return;
            if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg)
                ADD_FAILURE() << "Qt warned: " << msg.toStdString();
        });
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A private home: configuration, data and lock folders of its own, English.
class Home {
public:
    Home() : dir_(MakeTempDir("mainwin")) {
        // Without a doubled slash: the paths show in windows and messages.
        const std::string base = dir_.substr(0, dir_.find_last_not_of('/') + 1);
        for (const char* d : {"/cfg", "/xdg", "/rt"}) {
            std::filesystem::create_directories(base + d);
            std::filesystem::permissions(base + d, std::filesystem::perms::owner_all);
        }
        Set("HOME", base);
        Set("XDG_CONFIG_HOME", base + "/cfg");
        Set("XDG_DATA_HOME", base + "/xdg");
        Set("XDG_RUNTIME_DIR", base + "/rt");
        Set("LC_ALL", "C");
    }
    ~Home() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
        std::filesystem::remove_all(dir_);
    }
    const std::string& dir() const { return dir_; }

private:
    void Set(const std::string& name, const std::string& v) {
        const char* old = std::getenv(name.c_str());
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        ::setenv(name.c_str(), v.c_str(), 1);
    }
    std::string dir_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The program as main() builds it, started with `args`.
struct Program {
    Home home;
    mv::gui::AppCore core{RuntimeDir()};
    std::unique_ptr<mv::gui::MainWindow> w;
    std::vector<std::string> messages;   // what would have been message boxes
    std::vector<std::string> questions;  // questions asked, in order
    std::deque<mv::Answer> answers;      // answers to them; "no" when none is left

    explicit Program(const std::vector<std::string>& args) {
        App();
        core.host.setRecorder([this](mv::MsgKind, const std::string& t) { messages.push_back(t); });
        core.host.setAnswerer([this](const std::string& q) {
            questions.push_back(q);
            if (answers.empty()) return mv::Answer::No;
            const mv::Answer a = answers.front();
            answers.pop_front();
            return a;
        });
        if (core.Start() != mv::StartOutcome::Run) {
            ADD_FAILURE() << "the program did not start";
            return;
        }
        w = std::make_unique<mv::gui::MainWindow>(core);
        core.host.setWindow(w.get());
        core.ApplyArguments(args);
        w->Start();
        w->show();
    }
    ~Program() {
        if (w) w->close();
        // The windows that closed with the main window go now, while the
        // program state they point at is still there.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        w.reset();
        core.Finish();
    }
    // Runs the event loop until `done` holds or ms have passed.
    bool RunUntil(int ms, const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (done()) return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    }
    // The text of the view's picture.
    QString Shown() const { return w->view()->PageText(); }
    QString MenuText(const char* name) const {
        QMenu* m = w->findChild<QMenu*>(QString::fromLatin1(name));
        return m ? m->menuAction()->text() : QString();
    }
    QAction* Action(const char* name) const { return w->findChild<QAction*>(QString::fromLatin1(name)); }
};


// Closes the open modal windows from the top down to `last` (every one when
// null), failing the test with the name of each.
inline void CloseModals(QWidget* last = nullptr) {
    QList<QWidget*> closed;
    while (QWidget* m = QApplication::activeModalWidget()) {
        if (closed.contains(m)) break;   // it would not close
        closed << m;
        ADD_FAILURE() << "modal window left open: " << m->metaObject()->className() << " \""
                      << m->windowTitle().toStdString() << "\"";
        if (auto* d = qobject_cast<QDialog*>(m))
            d->reject();
        else
            m->close();
        if (m == last) break;
    }
}

// Runs `act` on the next modal window (other than `outer`) as soon as it is
// open, inside that window's event loop; what opened it returns when it closes.
// A window that never opens fails the test after `ms`.
inline void OnModal(std::function<void(QWidget*)> act, QWidget* outer = nullptr, int ms = 10000) {
    auto* t = new QTimer;
    auto* clock = new QElapsedTimer;
    clock->start();
    t->setInterval(5);
    QObject::connect(t, &QTimer::timeout, [t, clock, act, outer, ms] {
        QWidget* w = QApplication::activeModalWidget();
        const bool timeout = clock->elapsed() > ms;
        if ((!w || w == outer || !w->isVisible()) && !timeout) return;
        t->stop();
        t->deleteLater();
        delete clock;
        if (w && w != outer) {
            QTest::qWaitForWindowExposed(w, 1000);   // laid out before it is used
            act(w);
            // A window that act left open (a failed assertion inside it, a
            // question it raised) would keep the test waiting for ever.
            QTimer::singleShot(ms, w, [w] {
                if (w->isVisible() && w->isModal()) CloseModals(w);
            });
        }
        else
            ADD_FAILURE() << "no modal window opened";
    });
    t->start();
}

// While it lives, no modal window stays open longer than `ms`: one that does
// (a question nobody answers, a dialog that refused to close) is closed and
// fails the test, so that the test ends instead of waiting for ever.
class ModalGuard {
public:
    explicit ModalGuard(int ms = 8000) {
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, [] { CloseModals(); });
        timer_.start(ms);
    }

private:
    QTimer timer_;
};

// Picks `name` in the next file dialog as a user does: the dialog's own
// widgets, never a native one; its folder, the file name typed, then the
// accepting button. The dialog's title goes to *title.
inline void ChooseFile(const std::string& name, QString* title = nullptr) {
    OnModal([name, title](QWidget* m) {
        auto* d = qobject_cast<QFileDialog*>(m);
        if (!d) {
            ADD_FAILURE() << "not a file dialog: " << m->metaObject()->className();
            m->close();
            return;
        }
        if (title) *title = d->windowTitle();
        const QFileInfo fi(QString::fromStdString(name));
        d->setDirectory(fi.absolutePath());
        auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* box = d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!edit || !box) {
            ADD_FAILURE() << "the file dialog is a native one";
            d->reject();
            return;
        }
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, fi.fileName());
        QPushButton* ok = box->button(d->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                                  : QDialogButtonBox::Open);
        if (!ok || !ok->isEnabled()) {
            ADD_FAILURE() << "the file dialog does not take " << name;
            d->reject();
            return;
        }
        QTest::mouseClick(ok, Qt::LeftButton);
    });
}

// Shows `w` as the active window, so that focus and keys reach it.
inline bool Activate(QWidget* w) {
    w->show();
    QApplication::setActiveWindow(w);
    return QTest::qWaitForWindowActive(w, 2000);
}

// Text put on the system clipboard the way another program offers it: only as
// UTF-8 plain text, with nothing of this program's own formats.
inline void PutOnClipboardAsAnotherProgram(const QString& text) {
    auto* m = new QMimeData;
    m->setData(QStringLiteral("text/plain;charset=utf-8"), text.toUtf8());
    QGuiApplication::clipboard()->setMimeData(m);
}

// Everything the log takes while this lives, kept for the test and handed on
// to the log store (which feeds the object image).
class LogTap : public mv::ILogSink {
public:
    explicit LogTap(mv::AppState& st) : st_(st), next_(st.log) { st_.log = this; }
    ~LogTap() override { st_.log = next_; }
    LogTap(const LogTap&) = delete;
    LogTap& operator=(const LogTap&) = delete;
    void AppendTelegram(mv::T_Telegramm& t) override {
        seen.push_back(t);
        if (next_) next_->AppendTelegram(t);
    }
    void SourceCounters(int ek, int32_t& telegrams, int32_t& faulty) override {
        if (next_)
            next_->SourceCounters(ek, telegrams, faulty);
        else
            telegrams = faulty = 0;
    }
    std::vector<mv::T_Telegramm> seen;

private:
    mv::AppState& st_;
    mv::ILogSink* next_;
};

// Input fields of `w` shown to the user that a screen reader could not name:
// neither an accessible name of their own nor a label that is their buddy.
// The parts inside a combo box, spin box or table are the owner's business.
inline QStringList UnnamedFields(QWidget* w) {
    QSet<QWidget*> labelled;
    for (QLabel* l : w->findChildren<QLabel*>())
        if (l->buddy()) labelled.insert(l->buddy());
    auto inside = [w](QWidget* c) {
        for (QWidget* p = c->parentWidget(); p && p != w; p = p->parentWidget())
            if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p) || qobject_cast<QAbstractItemView*>(p))
                return true;
        return false;
    };
    QStringList out;
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!c->isVisibleTo(w) || inside(c)) continue;
        auto* check = qobject_cast<QAbstractButton*>(c);
        const bool field = qobject_cast<QLineEdit*>(c) || qobject_cast<QComboBox*>(c) ||
                           qobject_cast<QAbstractSpinBox*>(c) || qobject_cast<QPlainTextEdit*>(c) ||
                           qobject_cast<QAbstractItemView*>(c) || (check && check->isCheckable());
        if (!field || !c->accessibleName().trimmed().isEmpty() || labelled.contains(c)) continue;
        if (check && !check->text().remove(QLatin1Char('&')).trimmed().isEmpty()) continue;
        out << (c->objectName().isEmpty() ? QString::fromLatin1(c->metaObject()->className()) : c->objectName());
    }
    return out;
}

// A child of `w` by object name, failing the test when it is missing.
template <class T>
T* Child(QWidget* w, const char* name) {
    T* c = w ? w->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    EXPECT_NE(c, nullptr) << name;
    return c;
}

}  // namespace mvtest
