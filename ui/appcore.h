// The program's state and core services, built in the order the start needs
// them. main() owns one; the window tests build their own.
#pragma once

#include <string>
#include <vector>

#include "foundation/clock.h"
#include "app/startup.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "link/cmdresp.h"
#include "link/disturb.h"
#include "link/engine.h"
#include "log/logstore.h"
#include "ui/qthost.h"
#include "send/senditems.h"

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
    LogStore log{st};
    SendItems items{st};
    CommandResponses cmdresp{st};
    DisturbanceTransfer transfer{st};
    StationEngine engine{st};

private:
    LogSetupSteps setup_{log};
    InstanceLock lock_;
};

}  // namespace mv::gui
