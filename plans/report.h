// What a test run leaves for others: a JUnit XML file for CI systems (one test
// case per step, the deciding telegrams in a failure's text) and an HTML
// report for people (plan, line, relay identification, each step with its
// result, times and deciding telegrams decoded as the log display shows them).
#pragma once

#include <string>

#include "foundation/allgvar.h"
#include "foundation/textnumbers.h"
#include "plans/runner.h"

namespace mv {
struct InfoTexts;
}

namespace mv::plan {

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
