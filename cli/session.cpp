#include "cli/session.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cli/commands.h"
#include "app/commandlines.h"
#include "foundation/paths.h"
#include "foundation/textnumbers.h"
#include "link/portdiag.h"
#include "log/logstore.h"
#include "send/commandguard.h"
#include "send/sendfiles.h"

namespace mv::cli {

namespace {
volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_pipe = 0;
void OnSignal(int sig) {
    g_stop = 1;
    if (sig == SIGPIPE) g_pipe = 1;
}
}  // namespace

int ConsoleSession::CheckPlaces(std::string& data, const std::string& param) {
    if (!data.empty()) {
        int err = 0;
        struct stat before {};
        dataCreated_ = ::stat(data.c_str(), &before) != 0;
        const DirState ds = PrepareDataDirectory(data, err);
        char real[PATH_MAX];
        if (ds != DirState::Ready || !realpath(data.c_str(), real)) {
            const std::string why = err ? std::string(": ") + std::strerror(err) : std::string();
            std::string what = ds == DirState::NotADirectory ? "is not a directory"
                               : ds == DirState::CannotCreate ? "cannot be created" + why
                                                              : "is not writable" + why;
            std::fprintf(stderr, "morvaten-cli %s: --data: '%s' %s; it takes a directory this user may write in\n", cmd_,
                         data.c_str(), what.c_str());
            return 2;
        }
        data = real;
    }
    if (!param.empty() && !FileExists(param)) {
        std::fprintf(stderr, "morvaten-cli %s: --param: '%s' does not exist\n", cmd_, param.c_str());
        return 2;
    }
    return -1;
}

int ConsoleSession::Open(const std::string& data, const std::string& param, bool yes) {
    host.yes = yes;
    yes_ = yes;
    st.av.ProgDir = ProgramDir();
    st.dirs = PlatformDirs::FromEnvironment();
    switch (StartUp(st, lock_, &hold_, data)) {
    case StartOutcome::NoTexts: return kExitNoTexts;
    case StartOutcome::NoSlot:
        std::fprintf(stderr, "morvaten-cli %s: two copies of the program run already\n", cmd_);
        return 1;
    case StartOutcome::FilesInUse:
        std::fprintf(stderr, "morvaten-cli %s: error: the files of this instance in '%s' are in use by %s (process %d); "
                     "it ends without touching them\n", cmd_, st.av.DataDir.c_str(),
                     hold_.files.holderProgram.empty() ? "another program" : hold_.files.holderProgram.c_str(),
                     hold_.files.holderPid);
        return 2;
    case StartOutcome::Run: break;
    }
    tb.SynchroniseOnEdge();
    // Only a data directory that this run created gets the shipped parameter file.
    const bool copied = !dataCreated_ || CopyDefaultsTo(st, st.av.DataDir, false);
    CommandLine cl = ParseCommandLine(st, {}, false);
    if (!param.empty()) {
        st.av.dtSeTeLi = CompleteName(st.av, param);
        cl.paramGiven = true;
    }
    // A parameter file of its own makes the shipped one that could not be copied no matter.
    const bool paramsOk = AfterArguments(st, cl) && (copied || !param.empty());
    LogStore& log = core.log;
    if (log.heldElsewhere) {
        std::fprintf(stderr, "morvaten-cli %s: error: the log '%s' is being written by %s (process %d); "
                     "it ends without touching it\n", cmd_, st.av.dtlog.c_str(),
                     log.writer.program.empty() ? "another program" : log.writer.program.c_str(), log.writer.pid);
        return 2;
    }
    if (!paramsOk || st.paramDefaults) {
        // A run on a set-up nobody chose is only made when asked for.
        const char* why = !copied && param.empty() ? "the shipped parameter file could not be copied into the data directory"
                          : !paramsOk ? "the parameter file could not be used"
                                      : "there is no parameter file";
        if (!paramsOk && !yes) {
            std::fprintf(stderr, "morvaten-cli %s: error: %s; running on built-in defaults needs --yes\n", cmd_, why);
            log.CloseLog(FileName(st, txt::files::kLog));
            return 2;
        }
        std::fprintf(stderr, "morvaten-cli %s: note: %s; running on built-in defaults\n", cmd_, why);
    }
    ports.texts = &st.av;
    std::string perr;
    if (!ports.LoadAndScan(st.av.DataDir, st.av.pnr, perr) && !perr.empty())
        std::fprintf(stderr, "morvaten-cli %s: port table: %s\n", cmd_, perr.c_str());
    pt = std::make_unique<ProgramTick>(st, core.engine, ports);
    pt->automation = [this] { PollAutomationFiles(st, nullptr, &polled_); };
    pt->deferredStart = [this] {
        // A trigger never commands a device on a real line unless --yes said so.
        const CommandLines noAnswers;
        for (int ch = 0; ch < 2; ++ch) {
            if (!st.com[ch].se.open) continue;
            const std::string line = ports.PortName(st.com[ch].bp.cnr);
            if (GuardChannel(st, ch, line, noAnswers) == LineGuard::Free) continue;
            if (yes_)
                HoldCommands(st, ch, false);
            else
                host.Message(MsgKind::Information, HeldNote(st, ch, line));
        }
    };
    loop = std::make_unique<RunLoop>(st, *pt, clock, [this](int& m, intptr_t& p) { return host.TakePosted(m, p); });
    host.onProcess = [this] { loop->Serve(0); };
    return -1;
}

int ConsoleSession::CheckPorts() {
    if (st.com[0].bp.cnr == 0 && st.com[1].bp.cnr == 0) {
        st.Show(MsgKind::Error, txt::tick::kNoPortConfigured);
        core.log.CloseLog(FileName(st, txt::files::kLog));
        return 2;
    }
    // A slow adapter spoils the time stamps without failing; say so before the run
    // (what keeps a port from opening comes with the failure itself).
    for (int ch = 0; ch < 2; ++ch) {
        wanted_[ch] = st.com[ch].bp.cnr;
        std::vector<PortFinding> slow;
        const std::string device = ports.PortName(wanted_[ch]);
        if (device.rfind("/dev/", 0) == 0)
            for (const PortFinding& f : DiagnosePort(device, DiagEnv::Current()))
                if (f.issue == PortIssue::Latency) slow.push_back(f);
        if (!slow.empty())
            std::fprintf(stderr, "morvaten-cli %s: --ch%d: %s\n", cmd_, ch + 1, DescribeFindings(st.av, slow).c_str());
    }
    return -1;
}

bool ConsoleSession::Interrupted() const { return g_stop != 0; }

void ConsoleSession::Run(int64_t ms, const std::function<bool()>& stop) {
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // A hang-up and a reader that went away (| head) end the run as SIGTERM does:
    // the log closed whole.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);

    // Online at the deferred start, as the window does it.
    st.set.online = 1;
    pt->ScheduleDeferredStart();
    loop->afterTick = [this] {
        if (st.av.Tick <= st.av.OpenUhr + 1) return;   // the deferred start is still ahead
        // A channel that could not open, or that closed on an error while online
        // (the device went away), is down; the run goes on while one still runs.
        int asked = 0, down = 0;
        for (int ch = 0; ch < 2; ++ch) {
            if (wanted_[ch] == 0) continue;
            ++asked;
            if (st.com[ch].bp.cnr == 0 || !st.com[ch].se.open) ++down;
        }
        portFailed_ = portFailed_ || down > 0;
        allPortsDown_ = asked > 0 && down == asked;
        if (afterTick) afterTick();
    };
    loop->Run(ms, [&] { return g_stop != 0 || allPortsDown_ || (stop && stop()); });
}

int ConsoleSession::Close(bool printCounters) {
    pt->SetOnline(false);
    if (pt->viewRefresh) pt->viewRefresh();
    LogStore& log = core.log;
    log.CloseLog(FileName(st, txt::files::kLog));
    if (printCounters) {
        // The counters of the window's statistics table, so that a run can be checked
        // against what it logged.
        std::printf("counters:");
        static const char* const kSource[] = {"E1", "S1", "E2", "S2"};
        for (int s = 0; s < 4; ++s)
            std::printf(" %s %u (%u faulty)%s", kSource[s], unsigned(log.counters[size_t(2 * s)]),
                        unsigned(log.counters[size_t(2 * s + 1)]), s < 3 ? "," : "\n");
        std::fflush(stdout);
    }
    if (g_pipe) {
        std::fprintf(stderr, "morvaten-cli %s: standard output was closed; the run ended and its log was closed\n", cmd_);
        return 1;
    }
    if (st.av.logerr) {
        // Telegrams were lost: a run that could not keep them has failed.
        std::fprintf(stderr, "morvaten-cli %s: error: %s%s\n", cmd_, st.Text(txt::log::kWriteFailed).c_str(), st.av.dtlog.c_str());
        return 1;
    }
    return 0;
}

}  // namespace mv::cli
