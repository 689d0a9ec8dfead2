// A test plan: the line to a relay and the steps that check it (send, expect,
// interrogation completeness, clock after a time sync, a disturbance record).
// Plans are TOML files; every bad line and value is reported with its line
// number before anything is sent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mv::plan {

// A number the telegram must carry, or a closed range of them.
struct ValueMatch {
    bool given = false;
    double lo = 0, hi = 0;
    bool Holds(double v) const { return !given || (v >= lo && v <= hi); }
};

// One telegram the relay is to send (or not to send) while a step runs.
struct Expectation {
    int line = 0;                // in the plan file
    int typ = -1, cot = -1, ca = -1, fun = -1, inf = -1;   // -1: any
    int sin = -1;
    ValueMatch value;            // the type's main value (see ObjectValue)
    int element = 1;             // which measurand of types 3 and 9
    int timeTag = -1;            // 1 a valid time tag, 0 none, -1 either
    enum class Count { Once, AtLeast, None } count = Count::Once;
    int atLeast = 1;
    double within = 0;           // seconds; 0: the step's
    std::string Describe() const;
};

// An ASDU written out in the plan.
struct AsduSpec {
    int typ = 0, cot = 0, ca = -1, fun = 0, inf = 0;   // ca -1: the line's
    int32_t value = 0;       // DPI, DCO, SCN, TOO, COL by type
    int32_t data2 = 0;       // SIN, RII or ACC
    int32_t data3 = 0;       // RET or TOV
    int32_t data4 = 0;       // FAN
    bool raw = false;        // `data` given: the elements byte for byte
    std::vector<uint8_t> data;
    bool noReply = false;    // send/no reply instead of send/confirm
};

enum class Action { None, WaitLink, Pause, SendTelegram, SendList, Send, Interrogation, TimeSync, Fetch };

struct Step {
    int line = 0;
    std::string name;
    Action action = Action::None;
    int item = 0;              // send telegram 1..12 or list 1..12
    double seconds = 0;        // wait_link / pause
    AsduSpec asdu;             // send
    // general_interrogation
    int scn = 0;
    std::string texts;         // information-text file (resolved path), "" none
    int textsLine = 0;
    int giFun = -1;            // only the points of this function type
    bool unknownFails = false;
    // time_sync
    int toleranceMs = 10;
    int nextTags = 0;          // time-tagged telegrams to check after the confirmation
    // fetch_disturbance
    int fan = -1;              // -1: the first of the relay's list
    int fetchFun = 255;
    double within = 5;         // time-out of the action and of the expectations
    std::vector<Expectation> expect;
    int repeat = 1;
    bool stopOnFailure = true;
};

struct Plan {
    std::string file;          // as given
    std::string name;
    std::string lineSettings;  // as --ch1/--ch2 take them; "" keeps the channel
    int lineSettingsLine = 0;
    int channel = 0;           // 0 EmSe1, 1 EmSe2
    int address = 1;           // the relay's link address
    int ca = -1;               // its common address; -1 = the link address
    std::string simSettings;   // the program's other channel (a simulated relay)
    int simSettingsLine = 0;
    bool ownItems = false;     // the channel's send telegrams and lists start by their triggers
    std::vector<Step> steps;
    int CommonAddress() const { return ca >= 0 ? ca : address; }
};

struct PlanError {
    int line = 0;              // 0: the file as a whole
    std::string text;
};

// "file:line: text" as compilers write it.
std::string FormatError(const std::string& file, const PlanError& e);

// Reads a plan from its text; file names in it are taken relative to `dir`
// (with a trailing '/'). False with every complaint in errs.
bool ParsePlan(std::string_view text, const std::string& file, const std::string& dir, Plan& out,
               std::vector<PlanError>& errs);
// The same from a file.
[[nodiscard]] bool LoadPlanFile(const std::string& path, Plan& out, std::vector<PlanError>& errs);

const char* ActionName(Action a);

}  // namespace mv::plan
