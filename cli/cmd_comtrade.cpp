// morvaten-cli comtrade: a disturbance record (.dsd) written as COMTRADE, the
// same files the disturbance-record window exports.
#include <cstdio>
#include <filesystem>
#include <string>

#include "cli/commands.h"
#include "cli/console_host.h"
#include "cli/options.h"
#include "foundation/clock.h"
#include "foundation/state.h"
#include "foundation/textnumbers.h"
#include "interpret/infotexts.h"
#include "records/comtrade.h"
#include "records/record.h"
#include "records/recordtexts.h"

namespace mv::cli {

namespace {

// Converts a disturbance record into a COMTRADE file pair from the command line. Parse turns the
// arguments into Options; CmdComtrade then loads the information texts, reads and names the
// record, reports each of its problems, checks the target files and writes the .cfg and .dat. Help
// and option errors return before any host, clock or state is built. A damaged record is still
// written, and its problems make the exit status 2 after the two paths are printed.
const char* const kUsage =
    "usage: morvaten-cli comtrade FILE.dsd [--out DIR] [--rev 1999|2013] [--format ascii|binary]\n"
    "                                      [--values primary|secondary] [--frequency 50|60] [--info FILE]\n"
    "                                      [--lang ger|usa] [--yes]\n"
    "  writes NAME.cfg and NAME.dat (NAME: the record's file name without .dsd) into DIR\n"
    "  (default: the directory of FILE). Existing files are overwritten only with --yes.\n"
    "  --info FILE  information texts naming the channels, tags, station and device\n"
    "  Exit status: 0 written; 1 the files could not be written; 2 bad options, no record,\n"
    "  or a damaged record (what is sound was written, what was wrong is listed).\n";

// What is written, and what names it.
const OptionSpec kFileOptions[] = {
    {"--out", "a directory"}, {"--rev", "1999 or 2013"}, {"--format", "ascii or binary"},
    {"--values", "primary or secondary"}, {"--frequency", "50 or 60"},
};
const OptionSpec kTextOptions[] = {
    {"--info", "an information-text file"}, {"--lang", "ger or usa"}, {"--yes", nullptr},
};

// Members not set by an option keep their defaults; ct starts as ComtradeOptions gives it, and
// lang stays English unless --lang ger is given.
struct Options {
    std::string file, out, info;
    ComtradeOptions ct;
    Lang lang = Lang::English;
    bool yes = false;
};

// Returns an empty string on success, otherwise the message for Fail; help is set from the walker.
// A repeated option overrides the earlier one.
std::string Parse(int argc, char** argv, Options& o, bool& help) {
    ArgWalker w(argc, argv, {kFileOptions, kTextOptions});
    int positional = 0;
    while (w.Next()) {
        const std::string& v = w.value();
        if (!w.option()) {
            // Only one positional argument is taken: with "a.dsd b.dsd", the first finds
            // positional at 0 and is kept, and the second finds 1 and is rejected.
            if (positional++ > 0) return "unexpected argument '" + w.arg() + "'";
            o.file = w.arg();
        } else if (w.Is("--out")) {
            if (v.empty()) return w.Bad();
            o.out = v;
        } else if (w.Is("--rev")) {
            // Each value must match one of the listed spellings exactly, so "--rev 2000" goes to
            // w.Bad().
            if (v != "1999" && v != "2013") return w.Bad();
            o.ct.rev = v == "2013" ? 2013 : 1999;
        } else if (w.Is("--format")) {
            if (v != "ascii" && v != "binary") return w.Bad();
            o.ct.binary = v == "binary";
        } else if (w.Is("--values")) {
            if (v != "primary" && v != "secondary") return w.Bad();
            o.ct.primary = v == "primary";
        } else if (w.Is("--frequency")) {
            if (v != "50" && v != "60") return w.Bad();
            o.ct.lineHz = v == "60" ? 60 : 50;
        } else if (w.Is("--info")) {
            if (v.empty()) return w.Bad();
            o.info = v;
        } else if (w.Is("--lang")) {
            if (v != "ger" && v != "usa") return w.Bad();
            // "usa" selects English, the same as the default.
            o.lang = v == "ger" ? Lang::German : Lang::English;
        } else if (w.Is("--yes")) {
            o.yes = true;
        }
    }
    help = w.Help();
    // Help wins over any error: the caller prints the usage and returns 0 when help is set,
    // whatever the error text.
    if (help || !w.Error().empty()) return w.Error();
    // The record is required only once help has been ruled out.
    if (o.file.empty()) return "no record given (FILE.dsd)";
    return {};
}

// Always returns 2; the usage text is added only for option errors, not for failures with the
// record or its texts.
int Fail(const std::string& what, bool usage) {
    std::fprintf(stderr, "morvaten-cli comtrade: %s\n", what.c_str());
    if (usage) std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int CmdComtrade(int argc, char** argv) {
    Options o;
    bool help = false;
    const std::string err = Parse(argc, argv, o, help);
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!err.empty()) return Fail(err, true);

    ConsoleHost host;
    host.yes = o.yes;
    SystemClock clock;
    TimeBase tb(clock, &host);
    AppState st(host, tb);
    InfoTexts info;
    // A failure without a reason returns 2 with no message printed here.
    if (std::string why; !LoadCommandTexts(st, o.lang, o.info, info, why)) return why.empty() ? 2 : Fail(why, false);

    DisturbanceRecord r;
    std::string why;
    if (!ReadDisturbanceRecord(o.file, r, why)) {
        // When the reader gives no reason but found problems, the text of the first problem serves
        // as the reason.
        const std::string reason = why.empty() && !r.problems.empty() ? ProblemText(st.av, r.problems[0]) : why;
        return Fail(Printable(st.av.Fmt(txt::rec::kNotARecord, {o.file, reason})), false);
    }
    NameRecord(r, o.info.empty() ? nullptr : &info);
    // Problems are also listed for a record that was read; they decide the final status of 2.
    for (const RecordProblem& p : r.problems)
        std::fprintf(stderr, "morvaten-cli comtrade: %s: %s\n", Printable(o.file).c_str(),
                     Printable(ProblemText(st.av, p)).c_str());
    // A record without a time axis cannot be exported, so nothing is written and the status is 2.
    if (!ComtradeWritable(r)) return Fail(Printable(st.Text(txt::rec::kNoTimeAxis)), false);

    namespace fs = std::filesystem;
    const fs::path src(o.file);
    // For "rec/f7.dsd" without --out, dir is "rec" and base is "rec/f7", giving rec/f7.cfg and
    // rec/f7.dat.
    const fs::path dir = o.out.empty() ? src.parent_path() : fs::path(o.out);
    const std::string base = (dir / src.stem()).string();
    // host.yes, set from --yes, goes with the question; any answer other than Yes leaves both
    // files as they are.
    if (ComtradeExists(base) && host.Ask(st.av.Fmt(txt::rec::kOverwrite, {base}), false) != Answer::Yes) {
        std::fprintf(stderr, "morvaten-cli comtrade: '%s.cfg' or '.dat' exists; not overwritten (--yes overwrites)\n",
                     Printable(base).c_str());
        return 2;
    }
    // The station and device names use the information texts only when --info was given.
    o.ct.station = StationName(r, o.info.empty() ? nullptr : &info);
    o.ct.device = DeviceName(r, o.info.empty() ? nullptr : &info);
    std::string werr;
    if (!WriteComtrade(r, o.ct, base, werr)) {
        std::fprintf(stderr, "morvaten-cli comtrade: %s\n", Printable(st.av.Fmt(txt::rec::kWriteFailed, {werr})).c_str());
        return 1;
    }
    std::printf("%s\n%s\n", ComtradeCfgPath(base).c_str(), ComtradeDatPath(base).c_str());
    // The paths are printed even for a damaged record, which then ends with status 2.
    return r.problems.empty() ? 0 : 2;
}

}  // namespace mv::cli
