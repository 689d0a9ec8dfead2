// morvaten-cli run: both channels online without windows, driven by the same
// main tick, station engine, log store and triggers as the window program.
#include <climits>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/session.h"
#include "interpret/formatter.h"
#include "link/engine.h"
#include "link/linesettings.h"
#include "log/logstore.h"
#include "send/commandguard.h"
#include "send/sendcore.h"

namespace mv::cli {

namespace {

// The text is built as a std::string so that kSettingsHelp can be joined into it. The --seconds
// limit of 2147483 is the INT_MAX / 1000 bound that Parse enforces: with a 32-bit int, 2147483 *
// 1000 = 2147483000 still fits.
const std::string kUsage = std::string(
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
    "                 command) on a real line; without it they stay off there, with a note\n") +
    kSettingsHelp +
    "  At the end a line 'counters: E1 n (f faulty), S1 n (f faulty), E2 …, S2 …' gives\n"
    "  the telegrams received (E) and sent (S) on each channel and the faulty among them.\n"
    "  Exit status: 0 done, 1 a port or the log failed (or standard output closed), 2 bad options,\n"
    "  data directory or parameter file, or its files or log in use by another program.\n";

// Parse fills these settings and CmdRun reads them; each field keeps its default when its option
// is absent.
struct Options {
    std::string data, param;
    // Index 0 holds the --ch1 settings and index 1 the --ch2 settings; ApplyChannelSettings later
    // applies them in that order.
    ChannelOverride ch[2];
    // -1 means no time limit, which CmdRun passes to Run as -1; any parsed value is 0 or more.
    long seconds = -1;
    int format = 3;
    bool quiet = false, yes = false;
    // Each --start appends the item code from ParseStartItem, so repeated and duplicate items are
    // kept in command-line order; 0 is rejected and never stored.
    std::vector<int> starts;
};

// The two flags carry a null description; the other entries give the wording of the value each
// option expects.
const OptionSpec kOptions[] = {
    {"--quiet", nullptr}, {"--yes", nullptr},
    {"--data", "a data directory"}, {"--param", "a parameter file"},
    {"--ch1", "SETTINGS (see --help)"}, {"--ch2", "SETTINGS (see --help)"},
    {"--seconds", "a whole number of seconds from 0 to 2147483"}, {"--format", "3..7"},
    {"--start", "T1..T12 or L1..L12"},
};

// Returns "" on success, otherwise the first complaint, and stops at that option. A later --data
// or --param replaces an earlier one. The walker's own errors and --help are read only after the
// loop.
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
            // A second --ch1 or --ch2 parses into the same override slot as the first.
            if (auto e = ParseChannelSettings(v, o.ch[w.Is("--ch1") ? 0 : 1]); !e.empty()) return w.arg() + ": " + e;
        } else if (w.Is("--seconds")) {
            // The upper bound keeps the later conversion to milliseconds within int range and
            // matches the usage text.
            if (!ParseNumber(v, 0, INT_MAX / 1000, o.seconds)) return w.Bad();
        } else if (w.Is("--format")) {
            if (!ParseNumber(v, 3, 7, o.format)) return w.Bad();
        } else if (w.Is("--start")) {
            const int item = ParseStartItem(v);
            if (item == 0) return w.Bad();
            o.starts.push_back(item);
        }
    }
    // w.Error() is empty when the walker met no problem, so a clean parse returns "".
    help = w.Help();
    return w.Error();
}

}  // namespace

// The steps run in a fixed order: parse, check the places, open the session, apply both channel
// overrides, check the ports, install the callbacks, run, close. Any session check that returns a
// status of 0 or more ends the command with that status.
int CmdRun(int argc, char** argv) {
    Options o;
    bool help = false;
    if (std::string e = Parse(argc, argv, o, help); !e.empty()) {
        std::fprintf(stderr, "morvaten-cli run: %s\n%s", e.c_str(), kUsage.c_str());
        return 2;
    }
    if (help) {
        std::fputs(kUsage.c_str(), stdout);
        return 0;
    }
    ConsoleSession s("run");
    // A negative result means carry on; 0 or more is the exit status to return at once.
    if (int rc = s.CheckPlaces(o.data, o.param); rc >= 0) return rc;
    if (int rc = s.Open(o.data, o.param, o.yes); rc >= 0) return rc;
    AppState& st = s.st;
    // Both channels are configured before CheckPorts, so the ports are checked with their final
    // settings.
    for (int ch = 0; ch < 2; ++ch) {
        std::string err;
        ApplyChannelSettings(st, s.ports, ch, o.ch[ch], err);
        if (!err.empty()) {
            std::fprintf(stderr, "morvaten-cli run: --ch%d: %s\n", ch + 1, err.c_str());
            return 2;
        }
    }
    if (int rc = s.CheckPorts(); rc >= 0) return rc;

    EntryFormatter fmt(st.av, OutputSettings{o.format, true, true}, st.ap.mea100);
    // This drains the online ring from shown up to head, wrapping modulo kSlots, so the last slot
    // is followed by slot 0. shown advances even under --quiet so the reader keeps up with the
    // ring.
    s.pt->viewRefresh = [&] {
        OnlineRing& r = s.core.log.ring;
        while (r.shown != r.head) {
            const T_Telegramm& t = r.slot[size_t(r.shown)];
            r.shown = (r.shown + 1) % OnlineRing::kSlots;
            if (o.quiet) continue;
            for (const std::string& line : fmt.Lines(t)) std::printf("%s\n", line.c_str());
        }
        // The flush makes each batch visible at once to a program reading through a pipe.
        std::fflush(stdout);
    };
    // This is a copy, so items can drop out as they are started while o.starts stays intact.
    std::vector<int> startsLeft = o.starts;
    // 0 means the wait has not begun; the first tick that has items stamps it.
    uint32_t startsFrom = 0;
    s.afterTick = [&] {
        if (startsLeft.empty()) return;
        // A start waits up to 10 s for its station's link, as the operator would
        // before pressing it; then it is made (and asks question 871 if still down).
        if (startsFrom == 0) startsFrom = st.av.Tick;
        // The unsigned difference of ticks stays correct across a wrap of Tick. Once 10 seconds'
        // worth of ticks have passed, mayWait is false and every item left is started whatever its
        // link state.
        const bool mayWait = st.av.Tick - startsFrom < TicksOf(st.av, 10);
        std::vector<int> waiting;
        for (int item : startsLeft) {
            // Items whose station link is still down are kept, in order, for the next tick; the
            // others are started now and leave the list.
            if (mayWait && StationLinkDown(st, item)) waiting.push_back(item);
            else StartItem(st, item);
        }
        startsLeft = waiting;
    };
    // Seconds become milliseconds in 64 bits, for example 30 gives 30000. -1 runs until a signal.
    // The null argument gives no other end condition.
    s.Run(o.seconds >= 0 ? int64_t(o.seconds) * 1000 : -1, nullptr);
    // A failure on closing wins; otherwise a port failure during the run gives 1.
    if (int rc = s.Close(true); rc != 0) return rc;
    return s.PortFailed() ? 1 : 0;
}

}  // namespace mv::cli
