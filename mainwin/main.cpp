// Morvaten, the window program.
#include <QApplication>

#include <string>
#include <vector>

#include "foundation/clock.h"
#include "foundation/paths.h"
#include "foundation/startup.h"
#include "foundation/statefiles.h"
#include "foundation/state.h"
#include "log/logstore.h"
#include "mainwin/mainwindow.h"
#include "mainwin/qthost.h"
#include "send/senditems.h"

namespace {

// The log of the start lives here, in main().
class SetupSteps : public mv::ISetupSteps {
public:
    explicit SetupSteps(mv::LogStore& log) : log_(log) {}
    // Forwards the start-up's request to open a log to the log store built in main().
    void OpenLog(const std::string& name) override { log_.OpenLog(name, false); }

private:
    mv::LogStore& log_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);   // takes the toolkit's own arguments out of argv
    QApplication::setApplicationDisplayName(QStringLiteral("Morvaten"));

    mv::gui::QtHost host;
    mv::SystemClock clock;
    mv::TimeBase tb(clock, &host);
    mv::AppState st(host, tb);
    st.av.ProgDir = mv::ExecutableDir();
    st.dirs = mv::PlatformDirs::FromEnvironment();
    st.av.numfmt = mv::SystemNumberFormat();

    // The log store, the send items and the setup steps are wired into st before StartUp, which
    // may reach them through st. They live on main's stack, so they outlast app.exec().
    mv::LogStore log(st);
    st.log = &log;
    mv::SendItems items(st);
    items.Attach();
    SetupSteps setup(log);
    st.setup = &setup;

    mv::InstanceLock lock;
    // Only Run continues. A missing text file ends with kExitNoTexts, and NoSlot ends with 0
    // before any window exists.
    switch (mv::StartUp(st, lock)) {
    case mv::StartOutcome::NoTexts: return mv::kExitNoTexts;
    case mv::StartOutcome::NoSlot: return 0;
    case mv::StartOutcome::Run: break;
    }
    tb.SynchroniseOnEdge();

    mv::gui::MainWindow w(st);
    // The host learns of the window only once it is built. Before this point the host has none.
    host.setWindow(&w);
    // argv[0], the program path, is left out, so args holds only the user's arguments.
    std::vector<std::string> args(argv + 1, argv + argc);
    mv::CommandLine cl = mv::ParseCommandLine(st, args);
    mv::AfterArguments(st, cl);
    w.show();
    int rc = app.exec();

    // These steps run in this order only after the event loop returns. None of them runs on the
    // early returns above.
    log.CloseLog(mv::FileName(st, mv::ftxt::kLog));
    mv::WriteSettings(st);
    mv::WriteRegistryDataDir(st, st.av.DataDir);
    return rc;
}
