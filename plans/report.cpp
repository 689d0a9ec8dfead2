/*
 * Turns a finished or stopped PlanRunner into two texts: JUnit XML, with one test case per
 * StepResult, and a self-contained HTML page with a header table and one row per result. Both walk
 * r.Results() in order and take the plan from r.plan(). Every plan or relay string passes through
 * Esc before it goes into markup or an attribute. Durations come from the results' millisecond
 * offsets through Seconds, and each step's deciding telegrams are decoded through the program's
 * formatter; ReportContext::av must be set, since every label is looked up through it.
 */
#include "plans/report.h"

#include <cmath>
#include <cstdio>

#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/textformat.h"
#include "foundation/textnumbers.h"
#include "interpret/formatter.h"
#include "interpret/infotexts.h"

namespace mv::plan {

namespace {

// Text for XML and HTML: the five special characters, and control characters
// that XML 1.0 cannot carry at all.
std::string Esc(std::string_view s) {
    std::string o;
    o.reserve(s.size());
    for (char c : Printable(s)) {
        switch (c) {
        case '&': o += "&amp;"; break;
        case '<': o += "&lt;"; break;
        case '>': o += "&gt;"; break;
        case '"': o += "&quot;"; break;
        case '\'': o += "&apos;"; break;
        case '\r': break;
        // Carriage returns were dropped above, and every other byte below 0x20 except newline and
        // tab becomes '?', so "a<b\r\n" comes out as "a&lt;b\n".
        default: o += (uint8_t(c) < 0x20 && c != '\n' && c != '\t') ? '?' : c; break;
        }
    }
    return o;
}

// The whole part of dt gives the date through DecodeDate and the fraction gives the time of day,
// rounded to milliseconds and printed to the second with no zone; a fraction of 0.5 gives 43200000
// ms and so "T12:00:00".
std::string Stamp(double dt) {
    int y, m, d;
    DecodeDate(dt, y, m, d);
    const long long ms = std::llround((dt - std::floor(dt)) * 86400000.0);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02lld:%02lld:%02lld", y, m, d, ms / 3600000 % 24, ms / 60000 % 60,
                  ms / 1000 % 60);
    return buf;
}

const std::string& T(const ReportContext& c, int n) { return c.av->Text(n); }

// The run's length is taken as the latest endMs of any result, because each endMs counts from the
// run's start, not from its step's.
uint32_t TotalMs(const PlanRunner& r) {
    uint32_t end = 0;
    for (const StepResult& s : r.Results()) end = std::max(end, s.endMs);
    return end;
}

}  // namespace

// Whole seconds, then three-digit milliseconds, so 65007 gives "65.007 s"; JUnitXml cuts the
// trailing " s" to get a bare number.
std::string Seconds(uint32_t ms) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%u.%03u s", ms / 1000, ms % 1000);
    return buf;
}

// Port and baud come from the plan's channel. The other channel (1 - p.channel) is named only when
// the plan has simulator settings and that channel runs as a secondary station. Channels are shown
// counted from 1, so plan channel 0 shows as 1 and its other channel as 2.
std::string DescribeLine(const AppState& st, const Plan& p) {
    const T_BetriebsPar& bp = st.com[p.channel].bp;
    std::string s = "channel " + std::to_string(p.channel + 1) + ", port " + std::to_string(bp.cnr) + ", " +
                    std::to_string(bp.baud) + " baud, station " + std::to_string(p.address);
    const T_BetriebsPar& other = st.com[1 - p.channel].bp;
    if (!p.simSettings.empty() && other.fkt == fn::kSecondary)
        s += "; simulated relay on channel " + std::to_string(2 - p.channel) + ", port " + std::to_string(other.cnr);
    return s;
}

// One telegram may give several lines, and each line ends with a newline; with no deciding
// telegrams the result is empty.
std::string DecodedTelegrams(const StepResult& s, const ReportContext& c) {
    EntryFormatter fmt(*c.av, OutputSettings{}, c.mea100, c.info);
    std::string out;
    for (const T_Telegramm& t : s.deciding)
        for (const std::string& line : fmt.Lines(t)) out += line + "\n";
    return out;
}

std::string JUnitXml(const PlanRunner& r, const ReportContext& c) {
    const Plan& p = r.plan();
    int failures = 0, skipped = 0;
    for (const StepResult& s : r.Results()) {
        failures += s.outcome == Outcome::Failed;
        // Pending results count as skipped too, so a stopped run still adds up; the errors
        // attribute is always written as 0.
        skipped += s.outcome == Outcome::Skipped || s.outcome == Outcome::Pending;
    }
    const std::string tests = std::to_string(r.Results().size());
    const std::string secs = Seconds(TotalMs(r));
    // Seconds gives "1.234 s", but the attribute wants a bare number, so the last two characters
    // are cut.
    const std::string time = secs.substr(0, secs.size() - 2);
    std::string classname = p.file;
    // The class name is the plan file's name without directory and extension, so "plans/gi.toml"
    // gives "gi"; because of k > 0, a name whose only dot is its first character, like ".plan", is
    // kept whole.
    if (size_t k = classname.rfind('/'); k != std::string::npos) classname = classname.substr(k + 1);
    if (size_t k = classname.rfind('.'); k != std::string::npos && k > 0) classname = classname.substr(0, k);

    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    x += "<testsuites name=\"Morvaten test plan\" tests=\"" + tests + "\" failures=\"" + std::to_string(failures) +
         "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\" time=\"" + time + "\">\n";
    x += "  <testsuite name=\"" + Esc(p.name) + "\" tests=\"" + tests + "\" failures=\"" + std::to_string(failures) +
         "\" errors=\"0\" skipped=\"" + std::to_string(skipped) + "\" time=\"" + time + "\" timestamp=\"" +
         Stamp(r.StartedAt()) + "\">\n";
    x += "    <properties>\n";
    auto prop = [&](const char* k, const std::string& v) {
        x += "      <property name=\"" + std::string(k) + "\" value=\"" + Esc(v) + "\"/>\n";
    };
    prop("plan", p.file);
    prop("line", c.line);
    prop("identification", r.Identification());
    prop("log", c.logFile);
    x += "    </properties>\n";
    for (const StepResult& s : r.Results()) {
        // An end before the start gives a time of zero, not a wrapped unsigned difference.
        const std::string st = Seconds(s.endMs >= s.startMs ? s.endMs - s.startMs : 0);
        x += "    <testcase classname=\"" + Esc(classname) + "\" name=\"" + Esc(s.name) + "\" time=\"" +
             st.substr(0, st.size() - 2) + "\"";
        if (s.outcome == Outcome::Passed) {
            x += ">\n      <system-out>" + Esc(s.message) + "</system-out>\n    </testcase>\n";
        } else if (s.outcome == Outcome::Failed) {
            // The failure's type is the step's action name. The message goes into the attribute,
            // and again, followed by the decoded deciding telegrams, into the element's text.
            x += ">\n      <failure message=\"" + Esc(s.message) + "\" type=\"" +
                 ActionName(p.steps[size_t(s.step)].action) + "\">" + Esc(s.message + "\n" + DecodedTelegrams(s, c)) +
                 "</failure>\n    </testcase>\n";
        } else {
            // Every other outcome, whether skipped, pending or still running, is written as
            // skipped with the same fixed reason.
            x += ">\n      <skipped message=\"an earlier step failed or the run was stopped\"/>\n    </testcase>\n";
        }
    }
    x += "  </testsuite>\n</testsuites>\n";
    return x;
}

std::string HtmlReport(const PlanRunner& r, const ReportContext& c) {
    const Plan& p = r.plan();
    int passed = 0;
    for (const StepResult& s : r.Results()) passed += s.outcome == Outcome::Passed;
    // True only for a finished run in which every result passed; it sets the colour of the summary
    // cell.
    const bool ok = r.Passed();
    std::string h = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + Esc(T(c, txt::plan::kReportTitle)) + ": " +
                    Esc(p.name) + "</title>\n<style>\n"
                    "body{font-family:sans-serif;margin:1.5em;color:#222}\n"
                    "table{border-collapse:collapse;width:100%}\n"
                    "td,th{border:1px solid #bbb;padding:4px 6px;text-align:left;vertical-align:top}\n"
                    "th{background:#eee}\n"
                    ".passed{background:#d8f0d8}.failed{background:#f6d0d0}.skipped{background:#eee;color:#777}\n"
                    "pre{font-size:8pt;margin:4px 0 0 0;white-space:pre-wrap}\n"
                    "</style></head><body>\n";
    h += "<h1>" + Esc(T(c, txt::plan::kReportTitle)) + ": " + Esc(p.name) + "</h1>\n<table>\n";
    auto row = [&](int label, const std::string& v) {
        // An empty value, such as a run without a log file, shows the translated text for none
        // instead of an empty cell.
        h += "<tr><th>" + Esc(T(c, label)) + "</th><td>" + Esc(v.empty() ? T(c, txt::plan::kNone) : v) + "</td></tr>\n";
    };
    row(txt::plan::kPlanFile, p.file);
    row(txt::plan::kLine, c.line);
    row(txt::plan::kIdent, r.Identification());
    row(txt::plan::kStarted, Stamp(r.StartedAt()));
    row(txt::plan::kDuration, Seconds(TotalMs(r)));
    row(txt::plan::kLogFile, c.logFile);
    h += "<tr><th>" + Esc(T(c, txt::plan::kColResult)) + "</th><td class=\"" + (ok ? "passed" : "failed") + "\">" +
         Esc(c.av->Fmt(txt::plan::kSummary, {passed, int(r.Results().size())})) + "</td></tr>\n</table>\n";
    h += "<h2>" + Esc(T(c, txt::plan::kColStep)) + "</h2>\n<table>\n<tr><th>#</th><th>" + Esc(T(c, txt::plan::kColStep)) + "</th><th>" +
         Esc(T(c, txt::plan::kColResult)) + "</th><th>" + Esc(T(c, txt::plan::kColTime)) + "</th><th>" + Esc(T(c, txt::plan::kColDetails)) +
         "</th></tr>\n";
    int n = 0;
    for (const StepResult& s : r.Results()) {
        // Indexed by the outcome's numeric value, as is the outcome text kOutcome + o below, so
        // both must follow the order of Outcome's enumerators.
        static const char* const cls[] = {"skipped", "skipped", "passed", "failed", "skipped"};
        const int o = int(s.outcome);
        h += "<tr class=\"" + std::string(cls[o]) + "\"><td>" + std::to_string(++n) + "</td><td>" + Esc(s.name) + "</td><td>" +
             Esc(T(c, txt::plan::kOutcome + o)) + "</td><td>";
        // Only steps that ran show a time: their start offset in the run plus their duration, e.g.
        // "12.000 s + 0.350 s".
        if (s.outcome == Outcome::Passed || s.outcome == Outcome::Failed)
            h += Esc(Seconds(s.startMs)) + " + " + Esc(Seconds(s.endMs - s.startMs));
        h += "</td><td>" + Esc(s.message) + "</td></tr>\n";
        // The deciding telegrams below their step across the width of the
        // table, so that the decoded lines read as the log display shows them.
        if (!s.deciding.empty())
            h += "<tr class=\"" + std::string(cls[o]) + "\"><td></td><td colspan=\"4\"><b>" + Esc(T(c, txt::plan::kDeciding)) +
                 "</b><pre>" + Esc(DecodedTelegrams(s, c)) + "</pre></td></tr>\n";
    }
    h += "</table>\n</body></html>\n";
    return h;
}

}  // namespace mv::plan
