// Runs a test plan on the program's own engine: it sees every telegram the log
// takes, sends through the channel's send items (a plan's own telegram is one
// more item of the channel) and decides each step from what the relay sends.
// Poll() after every main tick moves it on; nothing here waits or sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/records.h"
#include "foundation/state.h"
#include "plans/plan.h"

namespace mv {
class PortSet;
}

namespace mv::plan {

enum class Outcome { Pending, Running, Passed, Failed, Skipped };

// One run of one step (a step with repeat = 3 gives three).
struct StepResult {
    int step = 0;              // index into Plan::steps
    int pass = 1;              // 1..repeat
    std::string name;          // with "(2/3)" for repeated steps
    Outcome outcome = Outcome::Pending;
    uint32_t startMs = 0;      // since the start of the run
    uint32_t endMs = 0;
    std::string message;       // what was found (passed) or what was missing (failed)
    std::vector<T_Telegramm> deciding;   // what was sent and what decided, in log order
};

// Writes the plan's line (and its simulation channel) into the channel
// parameters: settings given on the command line win over the plan's.
// "" on success, otherwise what is wrong.
std::string ApplyLine(AppState& st, PortSet& ports, const Plan& p, const std::string& lineOverride,
                      const std::string& simOverride);

// The main value of an ASDU's first object (DPI, DCO, SCN, COL, TOO, the
// measurand `element` of types 3 and 9, the float of type 4); false when the
// type has none or the frame is too short.
bool ObjectValue(const T_Telegramm& t, int element, double& v);
// Offset of the object's time tag in b (4 or 7 octets), or -1.
int TimeTagOffset(const T_Telegramm& t);
// Whether t matches e (only what e names is compared).
bool Matches(const Expectation& e, const T_Telegramm& t);

class PlanRunner {
public:
    PlanRunner(AppState& st, const Plan& plan);
    ~PlanRunner();
    PlanRunner(const PlanRunner&) = delete;
    PlanRunner& operator=(const PlanRunner&) = delete;

    // What can only be checked on the program, before anything is sent: the
    // channel is a primary with the relay's address, the information-text
    // files read, the send telegrams and lists belong to the channel.
    bool Prepare(std::vector<PlanError>& errs);
    void Start();
    void Poll();
    // The user's stop (or the end of the line): the running step fails with
    // `why`, the rest is skipped.
    void Stop(const std::string& why = "stopped by the user");
    bool Finished() const { return finished_; }
    bool Passed() const;
    int Failures() const;
    const std::vector<StepResult>& Results() const { return results_; }
    int Current() const { return cur_; }
    const Plan& plan() const { return plan_; }
    // The relay's identification (ASDU 5) as last seen, "" when none was.
    const std::string& Identification() const { return ident_; }
    // Wall-clock time of the start (TDateTime).
    double StartedAt() const { return startedAt_; }

    // Told when a step starts and when it ends (progress lines, the window).
    std::function<void(const StepResult&)> onStepStarted, onStepDone;

    // Seams the runner puts in front of the log and the send items while it runs.
    class Tap;
    class Gate;

private:
    void Observe(const T_Telegramm& t);
    void BeginStep();
    void EndStep(bool passed, std::string message);
    void Track(const T_Telegramm* t);
    uint32_t StepMs() const;
    static std::string Secs(double s);
    bool RelayFrame(const T_Telegramm& t) const;
    bool OwnFrame(const T_Telegramm& t) const;
    bool Linked() const;
    bool SendAsdu(const AsduSpec& a);
    void Keep(const T_Telegramm& t);
    uint32_t Elapsed() const;
    void Finish();
    void CheckExpectations(const T_Telegramm* t);
    void StepInterrogation(const T_Telegramm* t);
    void StepTimeSync(const T_Telegramm* t);
    void StepFetch(const T_Telegramm* t);
    // The fetched record: what it holds, or why (in `why`) it is not complete.
    std::string CheckRecord(uint16_t fan, std::string& why);

    AppState& st_;
    Plan plan_;
    int ch_ = 0;
    std::unique_ptr<Tap> tap_;
    std::unique_ptr<Gate> gate_;
    std::vector<StepResult> results_;
    int cur_ = -1;
    bool finished_ = false, started_ = false;
    uint32_t t0_ = 0, stepT0_ = 0;
    double startedAt_ = 0;
    std::string ident_;

    // Telegrams seen since the last Poll (filled in the receive path, without allocation).
    std::vector<T_Telegramm> ring_;
    size_t ringHead_ = 0, ringTail_ = 0;
    bool ringOverflow_ = false;

    // State of the running step.
    std::vector<int> matched_;        // per expectation
    int phase_ = 0;
    bool sentSeen_ = false;
    bool actionDone_ = false;
    std::string actionMsg_;
    int nearMisses_ = 0;
    int sendResult_ = 0;
    std::vector<uint32_t> giSeen_;    // identities reported by the interrogation
    std::vector<T_Telegramm> unknown_;
    int tagsChecked_ = 0;
    int worstMs_ = 0;
    double syncAt_ = -1;              // time of day the synchronisation went out (ms)
    uint16_t fan_ = 0;
    std::vector<uint16_t> listed_;
    // Per step: the points an interrogation must report, with their texts.
    std::vector<std::vector<std::pair<uint32_t, std::string>>> points_;
    std::vector<std::vector<uint32_t>> known_;   // every identity of the step's text file
};

}  // namespace mv::plan
