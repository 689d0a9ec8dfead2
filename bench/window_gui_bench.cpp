// File, Open log with a full 2 GB ring: from the Open button of the file dialog
// to the first page of the log on the screen, in the window program as main()
// builds it (off screen), with the object image window closed (argument 0) and
// open (1: the image is rebuilt from the whole log on loading). The screen's
// mark is the window's own (MORVATEN_TELEGRAM_SHOWN_FD): the first paint that
// shows a telegram's line. Before each round the window starts anew on an empty
// log; the 2 GB ring is read from the page cache after the first round.
// With the image open, image_p50_ms is when the rebuilt image stands too.
#include <benchmark/benchmark.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchgui.h"
#include "bench/benchlog.h"
#include "bench/benchwindow.h"
#include "ui/shell/appcore.h"
#include "ui/shell/filecommands.h"
#include "ui/shell/mainwindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sets NAME=VALUE entries in this process's environment.
void SetEnvironment(const std::vector<std::string>& env) {
    for (const std::string& e : env) {
        const size_t eq = e.find('=');
        ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
}

// The entries while it lives; the values before it afterwards.
class ScopedEnvironment {
public:
    explicit ScopedEnvironment(const std::vector<std::string>& env) {
        for (const std::string& e : env) {
            const std::string name = e.substr(0, e.find('='));
            const char* old = std::getenv(name.c_str());
            saved_.push_back(old ? name + "=" + old : name);
        }
        SetEnvironment(env);
    }
    ~ScopedEnvironment() {
        for (const std::string& e : saved_) {
            if (e.find('=') == std::string::npos)
                ::unsetenv(e.c_str());
            else
                SetEnvironment({e});
        }
    }

private:
    std::vector<std::string> saved_;
};

// The window program in a private home, started offline on the home's empty log.
struct Window {
    bench::WindowHome home{"logopen"};
    bench::ShownMark mark;
    std::unique_ptr<ScopedEnvironment> env;
    std::unique_ptr<mv::gui::AppCore> core;
    std::unique_ptr<mv::gui::MainWindow> w;

    Window() {
        // The configuration folder stays the run's: the toolkit writes the file
        // dialog's settings at the end of the run, to the folder it saw first.
        std::vector<std::string> entries;
        for (const std::string& e : home.Env())
            if (e.rfind("XDG_CONFIG_HOME=", 0) != 0) entries.push_back(e);
        entries.push_back(mark.Env(true));
        mark.Started();
        env = std::make_unique<ScopedEnvironment>(entries);
        core = std::make_unique<mv::gui::AppCore>(bench::kBin + "/");
        // What would be message boxes and questions: none is expected; a question is answered no.
        core->host.setRecorder([](mv::MsgKind, const std::string&) {});
        core->host.setAnswerer([](const std::string&) { return mv::Answer::No; });
        if (core->Start() != mv::StartOutcome::Run) return;
        w = std::make_unique<mv::gui::MainWindow>(*core);
        core->host.setWindow(w.get());
        core->ApplyArguments({home.data(), "offline"});
        w->Start();
        w->show();
        Run(500);
    }
    ~Window() {
        if (w) w->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The program's end writes its files only after a start that ran.
        const bool started = w != nullptr;
        w.reset();
        if (started) core->Finish();
        core.reset();
        env.reset();
    }
    static void Run(int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
};

// File, Open log through the menu's action; the file dialog gets the name and
// is accepted as the Open button does. Returns the moment of the acceptance.
Clock::time_point OpenThroughDialog(mv::gui::MainWindow& w, const std::string& name) {
    Clock::time_point accepted{};
    QTimer pick;
    pick.setInterval(5);
    QObject::connect(&pick, &QTimer::timeout, [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d || !d->isVisible()) return;
        pick.stop();
        d->selectFile(QString::fromStdString(name));
        accepted = Clock::now();
        static_cast<QDialog*>(d)->accept();   // what the Open button does
    });
    pick.start();
    w.Action("miLogOp")->trigger();
    return accepted;
}

void LogOpenFirstPage(benchmark::State& state) {
    const std::string ring = bench::FullLog(2000);
    // A copy the window may write (it closes what it opened, finalised).
    const std::string dir = bench::TempDir("logopen-ring");
    const std::string log = dir + "/ring2000.lg3";
    std::error_code ec;
    std::filesystem::copy_file(ring, log, ec);
    if (ec) {
        std::filesystem::remove_all(dir);
        return state.SkipWithError("cannot copy the 2 GB ring");
    }
    std::vector<double> took, image;
    for (auto _ : state) {
        state.PauseTiming();
        std::string fault;
        {
            Window win;
            if (!win.w) {
                fault = "the window program did not start";
            } else if (!win.mark.Wait(0).empty()) {
                fault = "a telegram on the screen before the log was opened";
            } else {
                win.core->st.set.objOpen = int(state.range(0));
                // The mark is taken where the window writes it: work the window
                // does on its own thread after the paint (the image's rebuild)
                // would otherwise count as the page's wait.
                std::string line;
                Clock::time_point shown{};
                std::atomic<bool> done{false};
                std::thread watch([&] {
                    line = win.mark.Wait(60000);
                    shown = Clock::now();
                    done = true;
                });
                const Clock::time_point t0 = OpenThroughDialog(*win.w, log);
                while (!done && Clock::now() - t0 < std::chrono::seconds(60))
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                watch.join();
                // The image follows the page; the round ends when it is built.
                while (state.range(0) && win.core->obj.sv.anz == 0 && Clock::now() - t0 < std::chrono::seconds(60))
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                if (state.range(0)) image.push_back(std::chrono::duration<double>(Clock::now() - t0).count() * 1e3);
                const double s = std::chrono::duration<double>(shown - t0).count();
                if (t0 == Clock::time_point{} || line.empty())
                    fault = "no page of the log on the screen";
                else if (state.range(0) && win.core->obj.sv.anz == 0)
                    fault = "the object image was not built";
                else
                    took.push_back(s * 1e3), state.SetIterationTime(s);
            }
        }
        state.ResumeTiming();
        if (!fault.empty()) {
            state.SkipWithError(fault.c_str());
            break;
        }
    }
    std::filesystem::remove_all(dir);
    if (took.empty()) return;
    std::sort(took.begin(), took.end());
    state.counters["p50_ms"] = took[took.size() / 2];
    state.counters["max_ms"] = took.back();
    state.counters["min_ms"] = took.front();
    if (!image.empty()) {
        std::sort(image.begin(), image.end());
        state.counters["image_p50_ms"] = image[image.size() / 2];
    }
}
BENCHMARK(LogOpenFirstPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
    // A home for the whole run, for what the toolkit writes between the rounds
    // and at its end; removed after the application.
    const bench::WindowHome session("gui-run");
    SetEnvironment(session.Env());
    return bench::GuiBenchMain(argc, argv);
}
