// morvaten-cli test: runs a test plan against a relay and says whether every
// expectation held: a line per step on the terminal, a JUnit XML file for CI
// systems and an HTML report for people.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/session.h"
#include "foundation/paths.h"
#include "link/linesettings.h"
#include "log/logstore.h"
#include "plans/plan.h"
#include "plans/report.h"
#include "plans/runner.h"

namespace mv::cli {

namespace {

// The text printed with --help or after a bad option; kSettingsHelp is joined in as in run.
const std::string kUsage = std::string(
    "usage: morvaten-cli test PLAN [--data DIR] [--param FILE] [--ch1 SETTINGS] [--ch2 SETTINGS]\n"
    "                         [--junit FILE] [--report FILE.html] [--yes] [--quiet]\n"
    "  PLAN           a test plan (TOML): the line to the relay and the steps that check it\n"
    "  --data DIR     data directory (created when it does not exist yet)\n"
    "  --param FILE   parameter file instead of the one the data directory names\n"
    "  --ch1, --ch2   settings of channel 1 or 2 that replace the plan's (its line or its simulation)\n"
    "  --junit FILE   write the result as JUnit XML (one test case per step)\n"
    "  --report FILE  write a report for people as HTML (a PDF report comes from the window program:\n"
    "                 Mode, Run test plan..., Save report)\n"
    "  --yes          answer yes to the run's questions (overwrite a disturbance record the plan fetches)\n"
    "  --quiet        no progress lines\n") +
    kSettingsHelp +
    "  Exit status: 0 every expectation held, 1 one failed (or a port or the log failed),\n"
    "               2 a bad plan, line or option.\n";

const OptionSpec kOptions[] = {
    {"--quiet", nullptr}, {"--yes", nullptr},
    {"--data", "a data directory"}, {"--param", "a parameter file"},
    {"--ch1", "SETTINGS (see --help)"}, {"--ch2", "SETTINGS (see --help)"},
    {"--junit", "a file name for the JUnit XML"}, {"--report", "a file name ending in .html"},
};

// ch keeps the --ch1 and --ch2 strings as typed; Parse only checks them, and ApplyLine uses them
// once the plan is known.
struct Options {
    std::string plan, data, param, ch[2], junit, report;
    bool quiet = false, yes = false;
};

// Only s is lower-cased, so tail must be given in lower case. "Report.HTML" matches ".html", but a
// tail of ".HTML" would never match.
bool EndsWith(const std::string& s, const char* tail) {
    const std::string t(tail);
    if (s.size() < t.size()) return false;
    for (size_t i = 0; i < t.size(); ++i)
        if (std::tolower(uint8_t(s[s.size() - t.size() + i])) != t[i]) return false;
    return true;
}

// Exactly one plan is accepted, and a second plain argument is an error. --help may come without a
// plan.
std::string Parse(int argc, char** argv, Options& o, bool& help) {
    ArgWalker w(argc, argv, {kOptions});
    while (w.Next()) {
        const std::string& v = w.value();
        if (!w.option()) {
            if (!o.plan.empty()) return "unexpected argument '" + w.arg() + "'; one plan at a time";
            o.plan = w.arg();
        } else if (w.Is("--quiet")) {
            o.quiet = true;
        } else if (w.Is("--yes")) {
            o.yes = true;
        } else if (w.Is("--data") || w.Is("--param") || w.Is("--junit")) {
            if (v.empty()) return w.Bad();
            (w.Is("--data") ? o.data : w.Is("--param") ? o.param : o.junit) = v;
        } else if (w.Is("--report")) {
            // A .pdf name gets its own explanation before the generic check for .html or .htm.
            if (EndsWith(v, ".pdf"))
                return w.Bad("a PDF report comes from the window program: Mode, Run test plan..., Save report");
            if (!EndsWith(v, ".html") && !EndsWith(v, ".htm")) return w.Bad();
            o.report = v;
        } else if (w.Is("--ch1") || w.Is("--ch2")) {
            // The settings are parsed into a scratch override only to reject bad syntax early; the
            // string itself is kept.
            ChannelOverride check;
            if (auto e = ParseChannelSettings(v, check); !e.empty()) return w.arg() + ": " + e;
            o.ch[w.Is("--ch1") ? 0 : 1] = v;
        }
    }
    help = w.Help();
    // "no plan given" is reported only when the walker found no error and help was not asked.
    if (w.Error().empty() && !help && o.plan.empty()) return "no plan given";
    return w.Error();
}

// The file is truncated first. The stream state is read after close, so a failure to open, write
// or close gives false.
bool WriteFile(const std::string& name, const std::string& text) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return bool(out);
}

}  // namespace

int CmdTest(int argc, char** argv) {
    Options o;
    bool help = false;
    if (std::string e = Parse(argc, argv, o, help); !e.empty()) {
        std::fprintf(stderr, "morvaten-cli test: %s\n%s", e.c_str(), kUsage.c_str());
        return 2;
    }
    if (help) {
        std::fputs(kUsage.c_str(), stdout);
        return 0;
    }
    // The whole plan is read and checked before a port opens.
    plan::Plan p;
    std::vector<plan::PlanError> errs;
    // Every plan error is printed with the plan's file name, then the command exits 2 before any
    // port opens.
    if (!plan::LoadPlanFile(o.plan, p, errs)) {
        for (const plan::PlanError& e : errs) std::fprintf(stderr, "%s\n", plan::FormatError(o.plan, e).c_str());
        return 2;
    }

    ConsoleSession s("test");
    if (int rc = s.CheckPlaces(o.data, o.param); rc >= 0) return rc;
    if (int rc = s.Open(o.data, o.param, o.yes); rc >= 0) return rc;
    // The plan's own channel gets its matching override and the other channel gets the other one.
    // With p.channel 1, --ch2 replaces the plan's line and --ch1 goes to the other channel.
    if (std::string e = plan::ApplyLine(s.st, s.ports, p, o.ch[p.channel], o.ch[1 - p.channel]); !e.empty()) {
        std::fprintf(stderr, "%s\n", plan::FormatError(o.plan, {p.lineSettingsLine, "line: " + e}).c_str());
        // The session is closed before exit status 2, on this path and after a failed Prepare.
        s.Close(false);
        return 2;
    }
    if (int rc = s.CheckPorts(); rc >= 0) return rc;
    plan::PlanRunner runner(s.st, p);
    if (!runner.Prepare(errs)) {
        for (const plan::PlanError& e : errs) std::fprintf(stderr, "%s\n", plan::FormatError(o.plan, e).c_str());
        s.Close(false);
        return 2;
    }
    const std::string line = plan::DescribeLine(s.st, p);
    if (!o.quiet) std::printf("plan %s: %s\n", p.name.c_str(), line.c_str());
    // Each finished step prints one line, with the outcome text indexed by the outcome's value,
    // and flushes so progress shows at once.
    runner.onStepDone = [&](const plan::StepResult& r) {
        if (o.quiet) return;
        static const char* const kOutcome[] = {"WAIT", "RUN ", "PASS", "FAIL", "SKIP"};
        std::printf("%s %10s  %s: %s\n", kOutcome[int(r.outcome)], plan::Seconds(r.endMs - r.startMs).c_str(), r.name.c_str(),
                    r.message.c_str());
        std::fflush(stdout);
    };
    // Nothing from the ring is printed here; shown jumps to head so entries never stay pending.
    s.pt->viewRefresh = [&] {
        OnlineRing& ring = s.core.log.ring;
        ring.shown = ring.head;
    };
    bool started = false;
    // The runner starts on the first tick of Run, and is polled on that tick and every tick after.
    s.afterTick = [&] {
        if (!started) {
            runner.Start();
            started = true;
        }
        runner.Poll();
    };
    // There is no time limit: the loop ends when the runner finishes, or earlier on a signal or a
    // port failure.
    s.Run(-1, [&] { return runner.Finished(); });
    // An unfinished runner is stopped with the reason, so its results and reports still come out.
    if (!runner.Finished())
        runner.Stop(s.Interrupted() ? "stopped by a signal" : "the line's port could not be opened or stopped working");
    // The session closes before the reports are written; the reports only need ctx and the runner.
    const int closed = s.Close(false);

    plan::ReportContext ctx;
    ctx.av = &s.st.av;
    ctx.mea100 = s.st.ap.mea100;
    ctx.line = line;
    ctx.logFile = s.st.av.dtlog;
    // The steps' result sets the status first; a report that cannot be written turns it into 1.
    int rc = runner.Passed() ? 0 : 1;
    if (!o.junit.empty() && !WriteFile(o.junit, plan::JUnitXml(runner, ctx))) {
        std::fprintf(stderr, "morvaten-cli test: --junit: '%s' cannot be written\n", o.junit.c_str());
        rc = 1;
    }
    if (!o.report.empty() && !WriteFile(o.report, plan::HtmlReport(runner, ctx))) {
        std::fprintf(stderr, "morvaten-cli test: --report: '%s' cannot be written\n", o.report.c_str());
        rc = 1;
    }
    // Skipped steps are listed again at the end, then the count of passed steps out of all steps.
    if (!o.quiet) {
        for (const plan::StepResult& r : runner.Results())
            if (r.outcome == plan::Outcome::Skipped) std::printf("SKIP %10s  %s\n", "", r.name.c_str());
        int passed = 0;
        for (const plan::StepResult& r : runner.Results()) passed += r.outcome == plan::Outcome::Passed;
        std::printf("%s: %d of %zu steps passed\n", runner.Passed() ? "passed" : "FAILED", passed, runner.Results().size());
    }
    // A failure on closing the session gives 1 whatever the steps did.
    return closed ? 1 : rc;
}

}  // namespace mv::cli
