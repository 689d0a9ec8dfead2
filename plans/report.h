// What a test run leaves for others: a JUnit XML file for CI systems (one test
// case per step, the deciding telegrams in a failure's text) and an HTML
// report for people (plan, line, relay identification, each step with its
// result, times and deciding telegrams decoded as the log display shows them).
#pragma once

#include <string>

#include "foundation/allgvar.h"
#include "plans/runner.h"

namespace mv {
struct InfoTexts;
}

namespace mv::plan {

// Program texts of the test-plan window and report (one block, in order).
namespace ptx {
inline constexpr int kBase = 1654;
inline constexpr int kMenu = kBase, kCaption = kBase + 1, kPlanLabel = kBase + 2, kOpen = kBase + 3, kRun = kBase + 4,
                     kStop = kBase + 5, kSaveReport = kBase + 6, kClose = kBase + 7, kColStep = kBase + 8,
                     kColResult = kBase + 9, kColTime = kBase + 10, kColDetails = kBase + 11;
// Outcomes in the order of plan::Outcome (waiting, running, passed, failed, skipped).
inline constexpr int kOutcome = kBase + 12;
inline constexpr int kCannotRun = kBase + 17, kPlanFilter = kBase + 18, kReportFilter = kBase + 19;
inline constexpr int kReportTitle = kBase + 20, kPlanFile = kBase + 21, kLine = kBase + 22, kIdent = kBase + 23,
                     kStarted = kBase + 24, kLogFile = kBase + 25, kSummary = kBase + 26, kDeciding = kBase + 27,
                     kHint = kBase + 28, kNone = kBase + 29, kWriteFailed = kBase + 30, kDuration = kBase + 31;
inline constexpr int kLast = kDuration;
}  // namespace ptx

// What a report says about the run besides the runner's results.
struct ReportContext {
    const T_AllgVar* av = nullptr;
    int32_t mea100 = 3413;
    InfoTexts* info = nullptr;   // names of the objects in decoded telegrams
    std::string line;            // the line as the run used it
    std::string logFile;
};

// "channel 1, port 63, 19200 baud, primary, station 1"
std::string DescribeLine(const AppState& st, const Plan& p);
std::string JUnitXml(const PlanRunner& r, const ReportContext& c);
std::string HtmlReport(const PlanRunner& r, const ReportContext& c);
// The deciding telegrams of a step as the log display shows them.
std::string DecodedTelegrams(const StepResult& s, const ReportContext& c);
// "1.234 s"
std::string Seconds(uint32_t ms);

}  // namespace mv::plan
