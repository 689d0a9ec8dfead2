// morvaten-cli run: both channels online without windows, driven by the same
// main tick, station engine, log store and triggers as the window program.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/console_host.h"
#include "cli/options.h"
#include "app/commandlines.h"
#include "app/coreservices.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/paths.h"
#include "app/startup.h"
#include "foundation/state.h"
#include "interpret/formatter.h"
#include "interpret/infotexts.h"
#include "link/channelparams.h"
#include "link/cmdresp.h"
#include "link/disturb.h"
#include "link/engine.h"
#include "link/portdiag.h"
#include "link/portset.h"
#include "link/programtick.h"
#include "link/runloop.h"
#include "log/logstore.h"
#include "send/commandguard.h"
#include "send/sendcore.h"
#include "send/senditems.h"
#include "send/sendfiles.h"

namespace mv::cli {

namespace {

const char* const kUsage =
    "usage: morvaten-cli run [--data DIR] [--param FILE] [--ch1 SETTINGS] [--ch2 SETTINGS]\n"
    "                        [--seconds N] [--format 3..7] [--quiet] [--yes] [--start T<n>|L<n>]...\n"
    "  --data DIR     data directory (created when it does not exist yet)\n"
    "  --param FILE   parameter file instead of the one the data directory names\n"
    "  --seconds N    end after N seconds (0..2147483); without it, on SIGINT or SIGTERM\n"
    "  --format 3..7  format of the telegrams shown on standard output; --quiet shows none\n"
    "  --start T<n>|L<n>  start send telegram or send list n (1..12) once online\n"
    "  --yes          answer yes to every question of the run (otherwise: no). A run can meet:\n"
    "                   - a disturbance record of the same fault number is already in the data\n"
    "                     directory: overwrite it with the one being fetched?\n"
    "                   - a --start item's station has no link established: send anyway?\n"
    "                   - a send list file picked up from the data directory holds more rows\n"
    "                     than the list: load the rest into the next list?\n"
    "                   - the parameter file cannot be used: run on built-in defaults?\n"
    "                 and lets triggers send their commands (general command, generic write or\n"
    "                 command) on a real line; without it they stay off there, with a note\n"
    "  SETTINGS: comma-separated key=value of\n"
    "            port=NUMBER|/dev/path|tcp://HOST:PORT|rfc2217://HOST:PORT,\n"
    "            function=monitor|primary|secondary|free, addresses=1 2 3 (or 1,2,3),\n"
    "            baud=N, parity=none|odd|even|mark|space, timeout=MS, repeats=N,\n"
    "            poll=MS, delay=MS (send delay), vwe5=0..2, rts=0..3, lres=0|1\n"
    "  Port 0 switches the channel off; ports 63 and 64 are the built-in virtual\n"
    "  null-modem pair; other numbers are lines of the port table ports1.txt.\n"
    "  At the end a line 'counters: E1 n (f faulty), S1 n (f faulty), E2 …, S2 …' gives\n"
    "  the telegrams received (E) and sent (S) on each channel and the faulty among them.\n"
    "  Exit status: 0 done, 1 a port or the log failed (or standard output closed), 2 bad options,\n"
    "  data directory or parameter file, or its files or log in use by another program.\n";

volatile sig_atomic_t g_stop = 0;
volatile sig_atomic_t g_pipe = 0;
void OnSignal(int sig) {
    g_stop = 1;
    if (sig == SIGPIPE) g_pipe = 1;
}

// One channel's overrides, applied after the parameter file.
struct ChannelOverride {
    bool given = false;
    int port = -1;             // number; -1 unchanged
    std::string device;        // a path instead of a number
    int fkt = -1, baud = -1, parity = -1, timeout = -1, repeats = -1, poll = -1, delay = -1, vwe5 = -1, rts = -1,
        lres = -1;
    bool haveAddresses = false;
    std::vector<int> addresses;
};

struct Options {
    std::string data, param;
    ChannelOverride ch[2];
    long seconds = -1;
    int format = 3;
    bool quiet = false, yes = false;
    std::vector<int> starts;
};

constexpr const char* kSettingKeys = "port, function, addresses, baud, parity, timeout, repeats, poll, delay, vwe5, rts, lres";

// "" on success, otherwise what is wrong with the settings text.
std::string ParseSettings(const std::string& text, ChannelOverride& o) {
    o.given = true;
    std::vector<std::string> parts;
    size_t p = 0;
    while (p <= text.size()) {
        size_t q = text.find(',', p);
        if (q == std::string::npos) q = text.size();
        parts.push_back(text.substr(p, q - p));
        p = q + 1;
    }
    std::string lastKey;
    auto addAddresses = [&](const std::string& v) -> std::string {
        size_t i = 0;
        while (i < v.size()) {
            while (i < v.size() && v[i] == ' ') ++i;
            size_t j = i;
            while (j < v.size() && v[j] != ' ') ++j;
            if (j > i) {
                long long a;
                if (!ParseNumber(v.substr(i, j - i), 0, 254, a)) return "link address '" + v.substr(i, j - i) + "' is not 0..254";
                if (o.addresses.size() >= 31) return "at most 31 link addresses";
                o.addresses.push_back(int(a));
            }
            i = j;
        }
        return {};
    };
    for (const std::string& part : parts) {
        const size_t eq = part.find('=');
        if (eq == std::string::npos) {
            // Comma-separated addresses continue the addresses key.
            if (lastKey == "addresses" && !part.empty()) {
                if (auto e = addAddresses(part); !e.empty()) return e;
                continue;
            }
            return "'" + part + "' is not key=value; the keys are " + std::string(kSettingKeys);
        }
        const std::string key = part.substr(0, eq), v = part.substr(eq + 1);
        lastKey = key;
        long long n = 0;
        auto num = [&](long lo, long hi, int& field) {
            if (!ParseNumber(v, lo, hi, n)) return false;
            field = int(n);
            return true;
        };
        auto range = [&](long lo, long hi) {
            return key + " '" + v + "' is not allowed; it takes a number from " + std::to_string(lo) + " to " + std::to_string(hi);
        };
        // A channel parameter within its range of the one table.
        auto param = [&](Param p, int& field) {
            const ParamRange& r = RangeOf(p);
            return num(long(r.lo), long(r.hi), field) ? std::string() : range(long(r.lo), long(r.hi));
        };
        if (key == "port") {
            NetAddress na;
            if ((!v.empty() && v[0] == '/') || ParseNetAddress(v, na)) {
                o.device = v;
                o.port = -1;
            } else if (IsNetAddress(v)) {
                return "port " + v + " is not tcp://HOST:PORT or rfc2217://HOST:PORT";
            } else if (!num(0, long(RangeOf(Param::kPort).hi), o.port)) {
                return "port '" + v + "' is not allowed; it takes a number from 0 to 64, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT";
            }
        } else if (key == "function") {
            static const char* const names[] = {"monitor", "primary", "secondary", "free"};
            o.fkt = -1;
            for (int i = 0; i < 4; ++i)
                if (v == names[i]) o.fkt = i;
            if (o.fkt < 0) return "function '" + v + "' is not allowed; it takes monitor, primary, secondary or free";
        } else if (key == "addresses") {
            o.haveAddresses = true;
            o.addresses.clear();
            if (auto e = addAddresses(v); !e.empty()) return e;
        } else if (key == "baud") {
            if (auto e = param(Param::kBaud, o.baud); !e.empty()) return e;
        } else if (key == "parity") {
            static const char* const names[] = {"none", "odd", "even", "mark", "space"};
            o.parity = -1;
            for (int i = 0; i < 5; ++i)
                if (v == names[i]) o.parity = i;
            if (o.parity < 0) return "parity '" + v + "' is not allowed; it takes none, odd, even, mark or space";
        } else if (key == "timeout") {
            if (auto e = param(Param::kQzt, o.timeout); !e.empty()) return e;
        } else if (key == "repeats") {
            if (auto e = param(Param::kWh, o.repeats); !e.empty()) return e;
        } else if (key == "poll") {
            if (auto e = param(Param::kZztpoll, o.poll); !e.empty()) return e;
        } else if (key == "delay") {
            if (auto e = param(Param::kSverz, o.delay); !e.empty()) return e;
        } else if (key == "vwe5") {
            if (auto e = param(Param::kVwe5, o.vwe5); !e.empty()) return e;
        } else if (key == "rts") {
            if (auto e = param(Param::kRts, o.rts); !e.empty()) return e;
        } else if (key == "lres") {
            if (auto e = param(Param::kLres, o.lres); !e.empty()) return e;
        } else {
            return "unknown setting '" + key + "'; the keys are " + std::string(kSettingKeys);
        }
    }
    return {};
}

const OptionSpec kOptions[] = {
    {"--quiet", nullptr}, {"--yes", nullptr},
    {"--data", "a data directory"}, {"--param", "a parameter file"},
    {"--ch1", "SETTINGS (see --help)"}, {"--ch2", "SETTINGS (see --help)"},
    {"--seconds", "a whole number of seconds from 0 to 2147483"}, {"--format", "3..7"},
    {"--start", "T1..T12 or L1..L12"},
};

std::string Parse(int argc, char** argv, Options& o, bool& help) {
    help = false;
    ArgWalker w(argc, argv, {kOptions});
    while (w.Next()) {
        const std::string& v = w.value();
        if (!w.option()) {
            return "unexpected argument '" + w.arg() + "'; the options are " + w.Names();
        } else if (w.Is("--quiet")) {
            o.quiet = true;
        } else if (w.Is("--yes")) {
            o.yes = true;
        } else if (w.Is("--data")) {
            if (v.empty()) return w.Bad();
            o.data = v;
        } else if (w.Is("--param")) {
            if (v.empty()) return w.Bad();
            o.param = v;
        } else if (w.Is("--ch1") || w.Is("--ch2")) {
            if (auto e = ParseSettings(v, o.ch[w.Is("--ch1") ? 0 : 1]); !e.empty()) return w.arg() + ": " + e;
        } else if (w.Is("--seconds")) {
            if (!ParseNumber(v, 0, INT_MAX / 1000, o.seconds)) return w.Bad();
        } else if (w.Is("--format")) {
            if (!ParseNumber(v, 3, 7, o.format)) return w.Bad();
        } else if (w.Is("--start")) {
            const int item = ParseStartItem(v);
            if (item == 0) return w.Bad();
            o.starts.push_back(item);
        }
    }
    help = w.Help();
    return w.Error();
}

void Apply(AppState& st, PortSet& ports, int ch, const ChannelOverride& o, std::string& err) {
    if (!o.given) return;
    T_BetriebsPar& bp = st.com[ch].bp;
    if (!o.device.empty()) {
        bp.cnr = ports.NumberFor(o.device);
        if (bp.cnr == 0) err = "no port number left for " + o.device;
    } else if (o.port >= 0) {
        bp.cnr = o.port;
    }
    if (o.fkt >= 0) bp.fkt = o.fkt;
    if (o.baud > 0) {
        bp.baud = o.baud;
        for (int i = 0; i < 40; ++i)
            if (BaudOfIndex(st.av.TxtList, i) == o.baud) bp.BaudI = i;
    }
    if (o.parity >= 0) bp.pari = uint8_t(o.parity);
    if (o.timeout >= 0) bp.qzt = o.timeout;
    if (o.repeats >= 0) bp.wh = o.repeats;
    if (o.poll >= 0) bp.zztpoll = o.poll;
    if (o.delay >= 0) bp.sverz = o.delay;
    if (o.vwe5 >= 0) bp.vwe5 = o.vwe5;
    if (o.rts >= 0) bp.rts = uint8_t(o.rts);
    if (o.lres >= 0) bp.lres = o.lres;
    if (o.haveAddresses) {
        std::memset(bp.la.a, 255, sizeof bp.la.a);
        for (size_t i = 0; i < o.addresses.size(); ++i) bp.la.a[i] = uint8_t(o.addresses[i]);
        bp.la.anz = int32_t(o.addresses.size());
    }
}

}  // namespace

int CmdRun(int argc, char** argv) {
    Options o;
    bool help = false;
    if (std::string e = Parse(argc, argv, o, help); !e.empty()) {
        std::fprintf(stderr, "morvaten-cli run: %s\n%s", e.c_str(), kUsage);
        return 2;
    }
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    bool dataCreated = false;
    if (!o.data.empty()) {
        int err = 0;
        struct stat before {};
        dataCreated = ::stat(o.data.c_str(), &before) != 0;
        const DirState ds = PrepareDataDirectory(o.data, err);
        char real[PATH_MAX];
        if (ds != DirState::Ready || !realpath(o.data.c_str(), real)) {
            const std::string why = err ? std::string(": ") + std::strerror(err) : std::string();
            std::string what = ds == DirState::NotADirectory ? "is not a directory"
                               : ds == DirState::CannotCreate ? "cannot be created" + why
                                                              : "is not writable" + why;
            std::fprintf(stderr, "morvaten-cli run: --data: '%s' %s; it takes a directory this user may write in\n",
                         o.data.c_str(), what.c_str());
            return 2;
        }
        o.data = real;
    }
    if (!o.param.empty() && !FileExists(o.param)) {
        std::fprintf(stderr, "morvaten-cli run: --param: '%s' does not exist\n", o.param.c_str());
        return 2;
    }

    // The engine's active wait serves due timers, devices and posted requests
    // through the host (never the main tick itself).
    ConsoleHost host;
    host.yes = o.yes;
    SystemClock clock;
    TimeBase tb(clock, &host);
    AppState st(host, tb);
    st.av.ProgDir = ProgramDir();
    st.dirs = PlatformDirs::FromEnvironment();

    CoreServices core(st);
    LogStore& log = core.log;
    StationEngine& engine = core.engine;

    InstanceLock lock;
    FilesHold hold;
    switch (StartUp(st, lock, &hold, o.data)) {
    case StartOutcome::NoTexts: return kExitNoTexts;
    case StartOutcome::NoSlot:
        std::fprintf(stderr, "morvaten-cli run: two copies of the program run already\n");
        return 1;
    case StartOutcome::FilesInUse:
        std::fprintf(stderr, "morvaten-cli run: error: the files of this instance in '%s' are in use by %s (process %d); "
                     "it ends without touching them\n", st.av.DataDir.c_str(),
                     hold.files.holderProgram.empty() ? "another program" : hold.files.holderProgram.c_str(),
                     hold.files.holderPid);
        return 2;
    case StartOutcome::Run: break;
    }
    tb.SynchroniseOnEdge();
    // Only a data directory that this run created gets the shipped parameter file.
    const bool copied = !dataCreated || CopyDefaultsTo(st, st.av.DataDir, false);
    CommandLine cl = ParseCommandLine(st, {}, false);
    if (!o.param.empty()) {
        st.av.dtSeTeLi = CompleteName(st.av, o.param);
        cl.paramGiven = true;
    }
    // A parameter file of its own makes the shipped one that could not be copied no matter.
    const bool paramsOk = AfterArguments(st, cl) && (copied || !o.param.empty());
    if (log.heldElsewhere) {
        std::fprintf(stderr, "morvaten-cli run: error: the log '%s' is being written by %s (process %d); "
                     "it ends without touching it\n", st.av.dtlog.c_str(),
                     log.writer.program.empty() ? "another program" : log.writer.program.c_str(), log.writer.pid);
        return 2;
    }
    if (!paramsOk || st.paramDefaults) {
        // A run on a set-up nobody chose is only made when asked for.
        const char* why = !copied && o.param.empty() ? "the shipped parameter file could not be copied into the data directory"
                          : !paramsOk ? "the parameter file could not be used"
                                      : "there is no parameter file";
        if (!paramsOk && !o.yes) {
            std::fprintf(stderr, "morvaten-cli run: error: %s; running on built-in defaults needs --yes\n", why);
            log.CloseLog(FileName(st, ftxt::kLog));
            return 2;
        }
        std::fprintf(stderr, "morvaten-cli run: note: %s; running on built-in defaults\n", why);
    }

    PortSet ports(clock);
    ports.texts = &st.av;
    std::string perr;
    if (!ports.LoadAndScan(st.av.DataDir, st.av.pnr, perr) && !perr.empty())
        std::fprintf(stderr, "morvaten-cli run: port table: %s\n", perr.c_str());
    for (int ch = 0; ch < 2; ++ch) {
        std::string err;
        Apply(st, ports, ch, o.ch[ch], err);
        if (!err.empty()) {
            std::fprintf(stderr, "morvaten-cli run: --ch%d: %s\n", ch + 1, err.c_str());
            return 2;
        }
    }
    if (st.com[0].bp.cnr == 0 && st.com[1].bp.cnr == 0) {
        st.Show(MsgKind::Error, ptxt::kNoPortConfigured);
        log.CloseLog(FileName(st, ftxt::kLog));
        return 2;
    }
    const int wanted[2] = {st.com[0].bp.cnr, st.com[1].bp.cnr};
    // A slow adapter spoils the time stamps without failing; say so before the run
    // (what keeps a port from opening comes with the failure itself).
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<PortFinding> slow;
        const std::string device = ports.PortName(wanted[ch]);
        if (device.rfind("/dev/", 0) == 0)
            for (const PortFinding& f : DiagnosePort(device, DiagEnv::Current()))
                if (f.issue == PortIssue::Latency) slow.push_back(f);
        if (!slow.empty())
            std::fprintf(stderr, "morvaten-cli run: --ch%d: %s\n", ch + 1, DescribeFindings(st.av, slow).c_str());
    }

    ProgramTick pt(st, engine, ports);
    EntryFormatter fmt(st.av, OutputSettings{o.format, true, true}, st.ap.mea100);
    pt.viewRefresh = [&] {
        OnlineRing& r = log.ring;
        while (r.shown != r.head) {
            const T_Telegramm& t = r.slot[size_t(r.shown)];
            r.shown = (r.shown + 1) % OnlineRing::kSlots;
            if (o.quiet) continue;
            for (const std::string& line : fmt.Lines(t)) std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
    };
    AutomationPoll polled;
    pt.automation = [&] { PollAutomationFiles(st, nullptr, &polled); };
    pt.deferredStart = [&] {
        // A trigger never commands a device on a real line unless --yes said so.
        const CommandLines noAnswers;
        for (int ch = 0; ch < 2; ++ch) {
            if (!st.com[ch].se.open) continue;
            const std::string line = ports.PortName(st.com[ch].bp.cnr);
            if (GuardChannel(st, ch, line, noAnswers) == LineGuard::Free) continue;
            if (o.yes)
                HoldCommands(st, ch, false);
            else
                host.Message(MsgKind::Information, HeldNote(st, ch, line));
        }
    };

    RunLoop loop(st, pt, clock, [&](int& m, intptr_t& p) { return host.TakePosted(m, p); });
    host.onProcess = [&] { loop.Serve(0); };

    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    // A hang-up and a reader that went away (| head) end the run as SIGTERM does:
    // the log closed whole.
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);

    // Online at the deferred start, as the window does it.
    st.set.online = 1;
    pt.ScheduleDeferredStart();
    std::vector<int> startsLeft = o.starts;
    uint32_t startsFrom = 0;
    bool portFailed = false, allPortsDown = false;
    loop.afterTick = [&] {
        if (st.av.Tick <= st.av.OpenUhr + 1) return;   // the deferred start is still ahead
        // A channel that could not open, or that closed on an error while online
        // (the device went away), is down; the run goes on while one still runs.
        int asked = 0, down = 0;
        for (int ch = 0; ch < 2; ++ch) {
            if (wanted[ch] == 0) continue;
            ++asked;
            if (st.com[ch].bp.cnr == 0 || !st.com[ch].se.open) ++down;
        }
        portFailed = portFailed || down > 0;
        allPortsDown = asked > 0 && down == asked;
        if (startsLeft.empty()) return;
        // A start waits up to 10 s for its station's link, as the operator would
        // before pressing it; then it is made (and asks question 871 if still down).
        if (startsFrom == 0) startsFrom = st.av.Tick;
        const bool mayWait = st.av.Tick - startsFrom < TicksOf(st.av, 10);
        std::vector<int> waiting;
        for (int item : startsLeft) {
            if (mayWait && StationLinkDown(st, item)) waiting.push_back(item);
            else StartItem(st, item);
        }
        startsLeft = waiting;
    };
    loop.Run(o.seconds >= 0 ? int64_t(o.seconds) * 1000 : -1, [&] { return g_stop != 0 || allPortsDown; });

    pt.SetOnline(false);
    pt.viewRefresh();
    log.CloseLog(FileName(st, ftxt::kLog));
    // The counters of the window's statistics table, so that a run can be checked
    // against what it logged.
    std::printf("counters:");
    static const char* const kSource[] = {"E1", "S1", "E2", "S2"};
    for (int s = 0; s < 4; ++s)
        std::printf(" %s %u (%u faulty)%s", kSource[s], unsigned(log.counters[size_t(2 * s)]),
                    unsigned(log.counters[size_t(2 * s + 1)]), s < 3 ? "," : "\n");
    std::fflush(stdout);
    if (g_pipe) {
        std::fprintf(stderr, "morvaten-cli run: standard output was closed; the run ended and its log was closed\n");
        return 1;
    }
    if (st.av.logerr) {
        // Telegrams were lost: a run that could not keep them has failed.
        std::fprintf(stderr, "morvaten-cli run: error: %s%s\n", st.Text(1202).c_str(), st.av.dtlog.c_str());
        return 1;
    }
    return portFailed ? 1 : 0;
}

}  // namespace mv::cli
