// The whole program without windows on the system clock, as `run` and `test`
// start it: a data directory, start-up, the port table, the main tick and the
// loop that serves devices, timers and posted requests.
#pragma once

#include <memory>
#include <string>

#include "app/coreservices.h"
#include "app/startup.h"
#include "cli/console_host.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "link/portset.h"
#include "link/programtick.h"
#include "link/runloop.h"
#include "send/sendfiles.h"

namespace mv::cli {

class ConsoleSession {
public:
    explicit ConsoleSession(const char* command) : cmd_(command) {}
    ConsoleSession(const ConsoleSession&) = delete;
    ConsoleSession& operator=(const ConsoleSession&) = delete;

    // Prepares --data (created when missing) and checks --param; -1 to go on,
    // otherwise the exit status (the complaint is printed). A directory that
    // this run creates gets the shipped parameter file at Open.
    int CheckPlaces(std::string& data, const std::string& param);
    // Start-up on the data directory (and parameter file): -1 to go on, or the
    // exit status. Files held by another program, a log another program writes
    // and a parameter file that cannot be used (unless yes) end it.
    int Open(const std::string& data, const std::string& param, bool yes);
    // After the channel settings: no port at all is a bad set-up (exit 2, -1 to
    // go on); a slow adapter is said before the run.
    int CheckPorts();
    // Goes online at the deferred start and runs until `stop` holds or ms
    // have passed (ms < 0: until SIGINT, SIGTERM, SIGHUP or a closed standard
    // output); afterTick runs after every tick. On a real line the triggered
    // commands stay off unless yes.
    void Run(int64_t ms, const std::function<bool()>& stop);
    // Offline, the log finalised; 1 when telegrams could not be logged or
    // standard output was closed, else 0.
    int Close(bool printCounters);
    // A channel that was asked for could not open or closed on an error.
    bool PortFailed() const { return portFailed_; }
    bool Interrupted() const;

    ConsoleHost host;
    SystemClock clock;
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    CoreServices core{st};
    PortSet ports{clock};
    std::unique_ptr<ProgramTick> pt;
    std::unique_ptr<RunLoop> loop;
    std::function<void()> afterTick;

private:
    const char* cmd_;
    InstanceLock lock_;
    FilesHold hold_;
    AutomationPoll polled_;
    bool dataCreated_ = false, yes_ = false;
    int wanted_[2] = {0, 0};
    bool portFailed_ = false, allPortsDown_ = false;
};

}  // namespace mv::cli
