// The program's state and core services, built in the order the start needs
// them. main() owns one; the window tests build their own.
#pragma once

#include <string>
#include <vector>

#include "app/coreservices.h"
#include "app/startup.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "interpret/infotexts.h"
#include "ui/shell/qthost.h"

namespace mv::gui {

class AppCore {
public:
    // progDir: the directory with the language files and the defaults.
    explicit AppCore(const std::string& progDir);
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    // Texts, instance slot, data directory, settings, language, defaults.
    StartOutcome Start();
    // The command line (without the program name) and the files it names.
    void ApplyArguments(const std::vector<std::string>& args);
    // After the window closed: log, settings, names and registry entry.
    void Finish();

    QtHost host;
    SystemClock clock;
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    CoreServices services{st};
    LogStore& log = services.log;
    SendItems& items = services.items;
    CommandResponses& cmdresp = services.cmdresp;
    DisturbanceTransfer& transfer = services.transfer;
    StationEngine& engine = services.engine;
    InfoTexts info;            // the loaded information texts
    ObjImage& obj = services.obj;

private:
    InstanceLock lock_;
    FilesHold hold_;
};

}  // namespace mv::gui
