// Morvaten, the window program.
#include <QApplication>
#include <QSessionManager>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/platformdirs.h"
#include "foundation/version.h"
#include "app/startup.h"
#include "ui/shell/appcore.h"
#include "ui/shell/endsignals.h"
#include "ui/shell/mainwindow.h"

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that they need no display.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(mv::WindowUsage(), stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("morvaten %s\n", mv::ProgramVersion());
            return 0;
        }
    }
    QApplication app(argc, argv);   // takes the toolkit's own arguments out of argv
    // No application display name: the platform would add it to the title of
    // every dialog, whose title is its own caption.
    QApplication::setApplicationVersion(QString::fromLatin1(mv::ProgramVersion()));

    mv::gui::AppCore core(mv::ExecutableDir());
    switch (core.Start()) {
    case mv::StartOutcome::NoTexts: return mv::kExitNoTexts;
    case mv::StartOutcome::NoSlot:
    case mv::StartOutcome::FilesInUse: return 0;
    case mv::StartOutcome::Run: break;
    }

    mv::gui::MainWindow w(core);
    core.host.setWindow(&w);
    core.ApplyArguments(std::vector<std::string>(argv + 1, argv + argc));
    w.Start();
    w.show();
    // A kill, Ctrl+C, a hang-up or the desktop's logout end the program as
    // closing it does: log closed, settings and names written.
    mv::gui::WatchEndSignals(&w, [&w] { w.EndWithoutQuestion(); });
#ifndef QT_NO_SESSIONMANAGER
    QObject::connect(&app, &QGuiApplication::commitDataRequest, &w, [&w](QSessionManager&) { w.EndWithoutQuestion(); });
#endif
    int rc = app.exec();

    core.Finish();
    return rc;
}
