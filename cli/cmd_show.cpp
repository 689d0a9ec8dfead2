// morvaten-cli show / export: a telegram log written the way the print dialog's
// text-file and log-file targets write it.
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "cli/commands.h"
#include "cli/console_host.h"
#include "cli/options.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "interpret/infotexts.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "view/logsource.h"
#include "view/output.h"

namespace mv::cli {

namespace {

const char* const kShowUsage =
    "usage: morvaten-cli show LOG [--format 3..7] [--no-time] [--no-link] [--info FILE]\n"
    "                             [--filter FILE] [--lang ger|usa]\n";
const char* const kExportUsage =
    "usage: morvaten-cli export LOG OUT [--target text|log|pcapng] [--format 3..7] [--no-time] [--no-link]\n"
    "                                   [--info FILE] [--filter FILE] [--lang ger|usa]\n";

struct Options : OutputChoice {
    std::string log, out, filter;
    OutTarget target = OutTarget::Text;
};

int Fail(const char* cmd, const std::string& what, bool usage, bool exportMode) {
    std::fprintf(stderr, "morvaten-cli %s: %s\n", cmd, what.c_str());
    if (usage) std::fputs(exportMode ? kExportUsage : kShowUsage, stderr);
    return 2;
}

const OptionSpec kFilterOption[] = {{"--filter", "a filter file"}};
const OptionSpec kTargetOption[] = {{"--target", "text, log or pcapng"}};

// Parses the options; "" on success, otherwise the complaint.
std::string Parse(int argc, char** argv, bool exportMode, Options& o, bool& help) {
    help = false;
    int positional = 0;
    ArgWalker w(argc, argv, {kOutputOptions, kFilterOption, exportMode ? std::span<const OptionSpec>(kTargetOption) : std::span<const OptionSpec>()});
    while (w.Next()) {
        const std::string& v = w.value();
        if (!w.option()) {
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
            if (v != "text" && v != "log" && v != "pcapng") return w.Bad();
            o.target = v == "log" ? OutTarget::Log : v == "pcapng" ? OutTarget::Pcapng : OutTarget::Text;
        }
    }
    help = w.Help();
    if (help || !w.Error().empty()) return w.Error();
    if (o.log.empty()) return exportMode ? "no log file given (LOG OUT)" : "no log file given (LOG)";
    if (exportMode && o.out.empty()) return "no output file given (LOG OUT)";
    return {};
}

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
    std::string err = Parse(argc, argv, exportMode, o, help);
    if (help) {
        std::fputs(exportMode ? kExportUsage : kShowUsage, stdout);
        return 0;
    }
    if (!err.empty()) return Fail(cmd, err, true, exportMode);

    ConsoleHost host;
    SystemClock clock;
    TimeBase tb(clock, &host);
    AppState st(host, tb);
    st.av.ProgDir = ProgramDir();
    if (!LoadTexts(st.av, o.lang, host)) return 2;
    st.av.numfmt = SystemNumberFormat();

    InfoTexts info;
    if (!o.info.empty() && !LoadInfoTexts(info, o.info, st.av, host))
        return Fail(cmd, "cannot read the information-text file '" + o.info + "'", false, exportMode);

    LogStore log(st);
    LogSource source;
    switch (source.Open(log, o.log)) {
    case LogSourceError::None: break;
    case LogSourceError::Missing: return Fail(cmd, st.Text(1203) + o.log, false, exportMode);
    case LogSourceError::NotALog: return Fail(cmd, "'" + o.log + "' is not a telegram log", false, exportMode);
    case LogSourceError::NothingReadable:
        return Fail(cmd, "'" + o.log + "' is a damaged telegram log with no readable block", false, exportMode);
    }
    if (log.openResult == 1)
        std::fprintf(stderr, "morvaten-cli %s: note: '%s' was not closed properly or its control block is damaged; "
                     "it was read from its blocks\n", cmd, o.log.c_str());
    if (!log.headerInRange)
        std::fprintf(stderr, "morvaten-cli %s: warning: the header of '%s' is damaged; its parameters were not used\n",
                     cmd, o.log.c_str());
    if (!o.filter.empty()) {
        if (!LoadFilter(o.filter, st.ap.ofil))
            return Fail(cmd, "cannot read the filter file '" + o.filter + "'", false, exportMode);
        st.ap.ofil.active = 1;
        Normalise(st.ap.ofil);
    }
    st.set.ausgFormat = o.format;
    st.set.zeit = o.time || o.format == 7;
    st.set.link = o.link || o.format == 7;
    st.set.ausgOnl = 0;

    FormatEnv env;
    SetupFormatEnv(env, st, o.info.empty() ? nullptr : &info, log.ctl().oldestNr);
    OutputOptions opt;
    opt.target = exportMode ? o.target : OutTarget::Text;
    opt.shownName = o.log;
    OutputResult r;
    if (exportMode) {
        if (SameFile(o.out, o.log)) {
            st.Show(MsgKind::Error, 1315);
            return 2;
        }
        r = Output(st, log, env, o.out, opt);
    } else {
        r = OutputText(st, log, env, stdout, opt);
        if (std::fflush(stdout) != 0) r = OutputResult::Failed;
    }
    log.CloseReader();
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

int CmdShow(int argc, char** argv) { return RunLogOutput(argc, argv, false); }

}  // namespace mv::cli
