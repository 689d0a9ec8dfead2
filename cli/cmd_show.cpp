// morvaten-cli show / export: a telegram log written the way the print dialog's
// text-file and log-file targets write it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/console_host.h"
#include "cli/options.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "foundation/textnumbers.h"
#include "interpret/infotexts.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "view/logsource.h"
#include "view/output.h"

namespace mv::cli {

namespace {

// This macro holds option help shared by both usage texts; it is undefined right after them so it
// does not leak further.
#define MV_FORMAT_HELP \
    "  --format 3..7   the view's formats: 3 logical (default), 4 compact, 5 new logical\n" \
    "                  (one line per telegram), 6 byte listing, 7 CSV (one row per\n" \
    "                  information object; time and link columns always on)\n" \
    "  --no-time, --no-link   without the time column, without the link column\n" \
    "  --info FILE     information texts that name functions, points and measurands\n" \
    "  --filter FILE   an output filter saved by the window (NAME or NAME.flt)\n" \
    "  --lang ger|usa  language of the texts (usa)\n"

// The text printed for show with --help, or after a bad option.
const char* const kShowUsage =
    "usage: morvaten-cli show LOG [--format 3..7] [--no-time] [--no-link] [--info FILE]\n"
    "                             [--filter FILE] [--lang ger|usa]\n"
    "  Prints the telegrams of a log (MorvatenLog.lg3 in the data directory) as text.\n"
    MV_FORMAT_HELP
    "  Exit status: 0 done, 1 output failed, 2 bad options or a damaged log (what\n"
    "  could be read is printed, what was skipped is named).\n";
const char* const kExportUsage =
    "usage: morvaten-cli export LOG OUT [--target text|csv|log|pcapng] [--tz ZONE] [--format 3..7]\n"
    "                                   [--no-time] [--no-link] [--info FILE] [--filter FILE]\n"
    "                                   [--lang ger|usa]\n"
    "  --target text   the telegrams as 'show' prints them (default)\n"
    "  --target csv    the same as text with --format 7\n"
    "  --target log    a new log file of the telegrams the filter passes\n"
    "  --target pcapng a capture for Wireshark (link type 250; Decode As rtacser.data\n"
    "                  -> IEC 60870-5-103)\n"
    "  --tz ZONE       pcapng: the time zone the log was written in (e.g. Europe/Berlin;\n"
    "                  the log keeps local time without a zone); default: this machine's\n"
    MV_FORMAT_HELP
    "  OUT is written whole or not at all; exit status as 'show'.\n";
#undef MV_FORMAT_HELP

// This extends OutputChoice, which holds the format, time, link, info and lang choices that
// TakeOutputOption fills.
struct Options : OutputChoice {
    std::string log, out, filter, tz;
    bool csv = false;   // --target csv: text in format 7 whatever --format says
    // --target csv also stores Text here; the csv flag is what forces format 7.
    OutTarget target = OutTarget::Text;
};

// This prints the complaint, adds the matching usage text only when asked, and always yields exit
// status 2.
int Fail(const char* cmd, const std::string& what, bool usage, bool exportMode) {
    std::fprintf(stderr, "morvaten-cli %s: %s\n", cmd, what.c_str());
    if (usage) std::fputs(exportMode ? kExportUsage : kShowUsage, stderr);
    return 2;
}

const OptionSpec kFilterOption[] = {{"--filter", "a filter file"}};
// These two options are offered only in export mode; see the span chosen in Parse.
const OptionSpec kTargetOptions[] = {{"--target", "text, csv, log or pcapng"}, {"--tz", "a time zone such as Europe/Berlin or UTC"}};

// Parses the options; "" on success, otherwise the complaint.
std::string Parse(int argc, char** argv, bool exportMode, Options& o, bool& help) {
    help = false;
    int positional = 0;
    // For show, an empty span is passed, so --target and --tz are not options at all there.
    ArgWalker w(argc, argv, {kOutputOptions, kFilterOption, exportMode ? std::span<const OptionSpec>(kTargetOptions) : std::span<const OptionSpec>()});
    while (w.Next()) {
        const std::string& v = w.value();
        if (!w.option()) {
            // The first plain argument is LOG and, in export mode only, the second is OUT. Any
            // further one is rejected, as is a second one for show.
            if (positional == 0) o.log = w.arg();
            else if (positional == 1 && exportMode) o.out = w.arg();
            else return "unexpected argument '" + w.arg() + "'";
            ++positional;
        } else if (std::string err; TakeOutputOption(w, o, err)) {
            if (!err.empty()) return err;
        } else if (w.Is("--filter")) {
            if (v.empty()) return w.Bad();
            o.filter = v;
        } else if (w.Is("--target")) {
            // Only these four words are accepted; csv selects the Text target plus the csv flag.
            if (v != "text" && v != "csv" && v != "log" && v != "pcapng") return w.Bad();
            o.target = v == "log" ? OutTarget::Log : v == "pcapng" ? OutTarget::Pcapng : OutTarget::Text;
            o.csv = v == "csv";
        } else if (w.Is("--tz")) {
            // The zone must be known to the system's zone database; it is stored here and applied
            // later in RunLogOutput.
            if (!KnownTimeZone(v)) return w.Bad("no such time zone in the system's zone database");
            o.tz = v;
        }
    }
    help = w.Help();
    // Help or a walker error returns before the LOG/OUT checks, so `show --help` works without a
    // log.
    if (help || !w.Error().empty()) return w.Error();
    // This is applied after every option, so `--target csv --format 4` still writes format 7.
    if (o.csv) o.format = 7;
    if (o.log.empty()) return exportMode ? "no log file given (LOG OUT)" : "no log file given (LOG)";
    if (exportMode && o.out.empty()) return "no output file given (LOG OUT)";
    return {};
}

// The name is tried as given first. If that fails and the name has no '.', NAME.flt is tried, so
// "alarm" falls back to "alarm.flt". A name with a dot gets no second try.
bool LoadFilter(const std::string& name, T_Filter& f) {
    if (LoadFilterFile(name, f)) return true;
    return name.find('.') == std::string::npos && LoadFilterFile(name + ".flt", f);
}

}  // namespace

// Shared by show and export.
int RunLogOutput(int argc, char** argv, bool exportMode) {
    const char* cmd = exportMode ? "export" : "show";
    Options o;
    bool help;
    // Help is tested before err because Parse returns the walker's error alongside help. --help
    // therefore prints usage and exits 0.
    std::string err = Parse(argc, argv, exportMode, o, help);
    if (help) {
        std::fputs(exportMode ? kExportUsage : kShowUsage, stdout);
        return 0;
    }
    if (!err.empty()) return Fail(cmd, err, true, exportMode);

    // The log keeps local wall-clock time; the capture's UTC stamps follow the
    // zone it was written in, which the user names when it is not this machine's.
    if (!o.tz.empty()) {
        // TZ is set for the whole process before the clock and the log are created, so later
        // local-to-UTC conversions use the named zone.
        setenv("TZ", (":" + o.tz).c_str(), 1);
        tzset();
    }
    ConsoleHost host;
    SystemClock clock;
    TimeBase tb(clock, &host);
    AppState st(host, tb);
    InfoTexts info;
    // An empty reason means nothing further is printed here and the status is still 2.
    if (std::string why; !LoadCommandTexts(st, o.lang, o.info, info, why))
        return why.empty() ? 2 : Fail(cmd, why, false, exportMode);

    LogStore log(st);
    LogSource source;
    // Each way the log can fail to open ends with status 2 and its own message.
    switch (source.Open(log, o.log)) {
    case LogSourceError::None: break;
    case LogSourceError::Missing: return Fail(cmd, st.Text(txt::log::kReadFailed) + o.log, false, exportMode);
    case LogSourceError::NotALog: return Fail(cmd, "'" + o.log + "' is not a telegram log", false, exportMode);
    case LogSourceError::NothingReadable:
        return Fail(cmd, "'" + o.log + "' is a damaged telegram log with no readable block", false, exportMode);
    }
    // These notes go only to stderr; they do not change the exit status.
    if (log.heldElsewhere)
        std::fprintf(stderr, "morvaten-cli %s: note: '%s' is being written by %s (process %d); it is read as far as "
                     "it is on disk\n", cmd, o.log.c_str(), log.writer.program.empty() ? "another program" : log.writer.program.c_str(),
                     log.writer.pid);
    else if (log.openResult == mv::LogOpen::Recovered && !log.ctlRebuilt)
        std::fprintf(stderr, "morvaten-cli %s: note: '%s' was not closed properly; it was read from its blocks\n", cmd,
                     o.log.c_str());
    // A damaged header is only a warning; reading continues without the header's parameters.
    if (!log.headerInRange)
        std::fprintf(stderr, "morvaten-cli %s: warning: the header of '%s' is damaged; its parameters were not used\n",
                     cmd, o.log.c_str());
    if (!o.filter.empty()) {
        // The filter replaces the output filter in st.ap.ofil and is then switched on and
        // normalised before any output.
        if (!LoadFilter(o.filter, st.ap.ofil))
            return Fail(cmd, "cannot read the filter file '" + o.filter + "'", false, exportMode);
        st.ap.ofil.active = 1;
        Normalise(st.ap.ofil);
    }
    st.set.ausgFormat = o.format;
    // Format 7 forces the time and link columns on, whatever --no-time or --no-link says.
    st.set.zeit = o.time || o.format == 7;
    st.set.link = o.link || o.format == 7;
    st.set.ausgOnl = 0;

    FormatEnv env;
    // Information texts are passed only when --info was given; otherwise a null pointer is passed.
    SetupFormatEnv(env, st, o.info.empty() ? nullptr : &info, log.ctl().oldestNr);
    OutputOptions opt;
    opt.target = exportMode ? o.target : OutTarget::Text;
    opt.shownName = o.log;
    OutputResult r;
    if (exportMode) {
        // Writing the output over the log being read is refused with status 2, before anything is
        // written.
        if (SameFile(o.out, o.log)) {
            st.Show(MsgKind::Error, txt::view::kTargetIsLog);
            return 2;
        }
        r = Output(st, log, env, o.out, opt);
    } else {
        r = OutputText(st, log, env, stdout, opt);
        // A failed flush of standard output counts as failed output, giving status 1.
        if (std::fflush(stdout) != 0) r = OutputResult::Failed;
    }
    // The reader is closed before any exit status is decided, on every path below.
    log.CloseReader();
    // Refused ends with status 2, Failed with status 1. Only after both come the damage check and
    // status 0.
    if (r == OutputResult::Refused) return 2;
    if (r == OutputResult::Failed) {
        std::fprintf(stderr, "morvaten-cli %s: cannot write %s\n", cmd,
                     exportMode ? ("'" + o.out + "'").c_str() : "to standard output");
        return 1;
    }
    // A damaged log is bad input: what could be read was written, the rest is named.
    if (std::string skipped = SkippedReport(log, r == OutputResult::Done); !skipped.empty()) {
        std::fprintf(stderr, "morvaten-cli %s: error: '%s' is damaged: %s\n", cmd, o.log.c_str(), skipped.c_str());
        return 2;
    }
    return 0;
}

// show is RunLogOutput with export mode off.
int CmdShow(int argc, char** argv) { return RunLogOutput(argc, argv, false); }

}  // namespace mv::cli
