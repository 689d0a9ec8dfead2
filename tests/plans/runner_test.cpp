// Test plans run on the whole program without windows against the simulated
// relay of the shipped set-up, on the virtual pair and a virtual clock: the
// shipped example plans pass, and each kind of failure names its step, what
// was missing and the telegrams that decided.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/demo_program.h"
#include "interpret/support.h"
#include "foundation/codes.h"
#include "plans/plan.h"
#include "plans/report.h"
#include "plans/runner.h"

namespace mvtest {
namespace {

using mv::plan::Outcome;

// Adds a plan and its runner to the demo program; started lets the tick hook call Start exactly
// once and poll only afterwards.
struct PlanSession : DemoProgram {
    mv::plan::Plan plan;
    std::unique_ptr<mv::plan::PlanRunner> runner;
    bool started = false;

    // Relative file names in the plan, such as information texts, are resolved against dir; every
    // parse error becomes a test failure.
    bool Parse(const std::string& text, const std::string& dir = "") {
        std::vector<mv::plan::PlanError> errs;
        const bool ok = mv::plan::ParsePlan(text, "inline.toml", dir, plan, errs);
        for (auto& e : errs) ADD_FAILURE() << mv::plan::FormatError("inline.toml", e);
        return ok;
    }
    // The plan's file name comes from path, which the runner later uses in formatting its own
    // errors.
    bool Load(const std::string& path) {
        std::vector<mv::plan::PlanError> errs;
        const bool ok = mv::plan::LoadPlanFile(path, plan, errs);
        for (auto& e : errs) ADD_FAILURE() << mv::plan::FormatError(path, e);
        return ok;
    }
    // Applies the plan's line, goes online and runs the plan to its end.
    void RunPlan(uint32_t ms = 180000) {
        // ApplyLine returns an empty string on success and a message otherwise. The line is
        // applied and the runner prepared before going online, so anything the program cannot run
        // is reported before a telegram is sent.
        EXPECT_EQ(mv::plan::ApplyLine(st, ports, plan, "", ""), "");
        runner = std::make_unique<mv::plan::PlanRunner>(st, plan);
        std::vector<mv::plan::PlanError> errs;
        EXPECT_TRUE(runner->Prepare(errs));
        for (auto& e : errs) ADD_FAILURE() << mv::plan::FormatError(plan.file, e);
        GoOnline();
        // The plan starts on the first tick that is more than one past OpenUhr; from then on every
        // tick polls the runner, which drives the steps forward.
        afterTick = [this] {
            if (!started && st.av.Tick > st.av.OpenUhr + 1) {
                runner->Start();
                started = true;
            }
            if (started) runner->Poll();
        };
        // Fails the test if the runner has not finished within ms.
        EXPECT_TRUE(RunUntil([this] { return runner->Finished(); }, ms)) << "the plan did not finish";
    }
    // Returns the first result with exactly this name, so a repeated step must be named with its
    // "(n/m)" suffix. When none matches, a failure is recorded and a static default result is
    // returned so the caller can still read its fields.
    const mv::plan::StepResult& Step(const std::string& name) {
        for (const auto& r : runner->Results())
            if (r.name == name) return r;
        ADD_FAILURE() << "no step " << name;
        static mv::plan::StepResult none;
        return none;
    }
    // Lists each result with its outcome as an integer, for failure messages.
    std::string Summary() const {
        std::string s;
        for (const auto& r : runner->Results())
            s += r.name + ": " + std::to_string(int(r.outcome)) + " " + r.message + "\n";
        return s;
    }
};

// Both sides use address 1 at the same baud rate on ports 63 and 64; the first step waits up to 10
// for the link, so a test's own steps start as step 2.
const std::string kHead = R"([line]
settings = "port=63,function=primary,baud=115200"
address = 1
[simulation]
settings = "port=64,function=secondary,addresses=1,baud=115200"
[[step]]
name = "link"
wait_link = 10
)";

// MORVATEN_SOURCE_DIR is a build-time macro pointing at the source tree holding the examples
// directory.
std::string Example(const char* name) { return std::string(MORVATEN_SOURCE_DIR) + "/examples/" + name; }

TEST(PlanRunner, TheShippedExamplePlansPassAgainstTheSimulatedRelay) {
    for (const char* file : {"identification.toml", "gi-complete.toml", "time-sync.toml", "command.toml", "disturbance.toml"}) {
        SCOPED_TRACE(file);
        PlanSession s;
        s.host.answer = mv::Answer::Yes;   // the record fetched replaces the sample it came from
        ASSERT_TRUE(s.Load(Example(file)));
        s.RunPlan();
        EXPECT_TRUE(s.runner->Passed()) << s.Summary();
        for (const auto& r : s.runner->Results()) {
            EXPECT_EQ(r.outcome, Outcome::Passed) << r.name;
            // Each result carries a message even when it passed.
            EXPECT_FALSE(r.message.empty()) << r.name;
            EXPECT_LE(r.startMs, r.endMs);
        }
        const std::string f = file;
        if (f == "identification.toml") {
            // The identification plan makes the runner keep the relay's identification, which must
            // read "Morvaten".
            EXPECT_EQ(s.runner->Identification(), "Morvaten");
        } else if (f == "gi-complete.toml") {
            EXPECT_NE(s.Summary().find("all 5 points of the information texts reported"), std::string::npos) << s.Summary();
        } else if (f == "disturbance.toml") {
            EXPECT_NE(s.Summary().find("fault 81 fetched complete into 10300081.dsd"), std::string::npos) << s.Summary();
        }
        s.Stop();
    }
}

TEST(PlanRunner, TheFailingExampleNamesItsStepAndTheRefusal) {
    PlanSession s;
    ASSERT_TRUE(s.Load(Example("fails-on-purpose.toml")));
    s.RunPlan();
    EXPECT_FALSE(s.runner->Passed());
    // Exactly one failure: the step after the refused command is skipped, not failed, so the plan
    // stops on this failure.
    EXPECT_EQ(s.runner->Failures(), 1);
    EXPECT_EQ(s.Step("Link established").outcome, Outcome::Passed);
    const auto& cmd = s.Step("Teleprotection on");
    EXPECT_EQ(cmd.outcome, Outcome::Failed);
    EXPECT_EQ(cmd.message, "expected type=1 cot=20 inf=17 within 5 s; none came");
    // What decided: the command the plan sent and the relay's refusal (COT 21).
    bool sent = false, refused = false;
    int otherSent = 0;   // a trigger's telegram (the time synchronisation) is not the plan's
    // In these frames b[6] is the type, b[8] the COT and b[11] the INF, as the cmdAck frame in
    // PlanMatch lays out. The sent command must be type 20 for INF 17, the refusal type 1 with COT
    // 21 for INF 17, and no other frame with the same ek value as the sent command may appear
    // among the deciding telegrams.
    for (const mv::T_Telegramm& t : cmd.deciding) {
        sent = sent || (t.ek == mv::ek::kS1 && t.b[6] == 20 && t.b[11] == 17);
        otherSent += t.ek == mv::ek::kS1 && t.b[6] != 20;
        refused = refused || (t.ek == mv::ek::kE1 && t.b[6] == 1 && t.b[8] == 21 && t.b[11] == 17);
    }
    EXPECT_TRUE(sent);
    EXPECT_EQ(otherSent, 0);
    EXPECT_TRUE(refused);
    // The step after the failed command is skipped, since the plan stops on that failure.
    EXPECT_EQ(s.Step("Interrogation").outcome, Outcome::Skipped);
}

TEST(PlanRunner, EachKindOfFailureSaysWhatWasWrong) {
    const std::string dir = MakeTempDir("planfail") + "/";
    // Status point 30 is not in the relay's list; 27 is reported but not named here.
    std::ofstream(dir + "short.txt") << "1;128;16;0;AR\n1;128;17;0;TP\n1;128;18;0;Prot\n1;128;22;0;Local\n1;128;30;0;Missing\n";
    // This file lacks only point 30, so point 27 reported by the relay is unknown to it; with
    // unknown = "fail" that fails the step.
    std::ofstream(dir + "noaux.txt") << "1;128;16;0;AR\n1;128;17;0;TP\n1;128;18;0;Prot\n1;128;22;0;Local\n";
    struct Case {
        const char* what;
        std::string steps;
        mv::Answer answer;
        const char* says;
    } cases[] = {
        {"a point missing from the interrogation",
         "[[step]]\nname = \"x\"\ngeneral_interrogation = { scn = 4, texts = \"short.txt\" }\n", mv::Answer::No,
         "1 of 5 points not reported: 1/128/30 Missing"},
        {"a point the texts do not know",
         "[[step]]\nname = \"x\"\ngeneral_interrogation = { scn = 4, texts = \"noaux.txt\", unknown = \"fail\" }\n",
         mv::Answer::No, "1 reported points are not in the information texts: 1/128/27"},
        {"what the plan expects none of",
         "[[step]]\nname = \"x\"\nsend = { type = 20, cot = 20, fun = 128, inf = 16, value = 1, rii = 3 }\n"
         "expect = { type = 1, cot = 20, inf = 16, none = true }\n",
         mv::Answer::No, "the relay sent what the plan expects none of: type=1 cot=20 inf=16 (none)"},
        {"a value out of its range",
         "[[step]]\nname = \"x\"\nsend = { type = 20, cot = 20, fun = 128, inf = 16, value = 1, rii = 3 }\nwithin = 3\n"
         "expect = { type = 1, cot = 12, inf = 16, value = 2 }\n",
         mv::Answer::No, "expected type=1 cot=12 inf=16 value=2 within 3 s; none came"},
        {"too few at_least", "[[step]]\nname = \"x\"\nwithin = 3\nexpect = { type = 9, cot = 2, at_least = 5 }\n", mv::Answer::No,
         "expected type=9 cot=2 (at least 5) within 3 s; 1 came"},
        {"a fault the relay does not list", "[[step]]\nname = \"x\"\nfetch_disturbance = { fan = 99, fun = 128 }\n", mv::Answer::No,
         "fault 99 is not in the relay's list ("},
        {"overwriting the record declined", "[[step]]\nname = \"x\"\nfetch_disturbance = { fan = 390, fun = 128 }\n", mv::Answer::No,
         "fault 390 was not ordered: overwriting its file 10300390.dsd in the data directory was declined"},
    };
    // The answer is what the host gives when asked; No declines the overwrite in the last case.
    // The steps' texts resolve against dir.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlanSession s;
        s.host.answer = c.answer;
        ASSERT_TRUE(s.Parse(kHead + c.steps, dir));
        s.RunPlan();
        const auto& r = s.Step("x");
        EXPECT_EQ(r.outcome, Outcome::Failed) << s.Summary();
        EXPECT_NE(r.message.find(c.says), std::string::npos) << r.message;
        // Every failure keeps the telegrams that decided it.
        EXPECT_FALSE(r.deciding.empty());
        s.Stop();
    }
    std::filesystem::remove_all(dir);
}

TEST(PlanRunner, TheChannelsOwnItemsWaitForThePlanUnlessItSaysOtherwise) {
    // The shipped primary interrogates on link establishment (send telegram 7).
    for (bool own : {false, true}) {
        SCOPED_TRACE(own);
        PlanSession s;
        ASSERT_TRUE(s.Parse(std::string("own_items = ") + (own ? "true\n" : "false\n") + kHead +
                            "[[step]]\nname = \"quiet\"\nwithin = 8\nexpect = { type = 8, none = true }\n"));
        s.RunPlan();
        EXPECT_EQ(s.Step("quiet").outcome, own ? Outcome::Failed : Outcome::Passed) << s.Summary();
        s.Stop();
    }
}

TEST(PlanRunner, RepeatedStepsAndTheUsersStop) {
    PlanSession s;
    // repeat = 3 expands into three results "again (1/3)" to "again (3/3)", so the plan yields
    // six: link, three of again, long and after.
    ASSERT_TRUE(s.Parse(kHead + "[[step]]\nname = \"again\"\nrepeat = 3\nsend_telegram = 7\nexpect = { type = 8, cot = 10 }\n"
                               "[[step]]\nname = \"long\"\npause = 60\n[[step]]\nname = \"after\"\npause = 1\n"));
    EXPECT_EQ(mv::plan::ApplyLine(s.st, s.ports, s.plan, "", ""), "");
    s.runner = std::make_unique<mv::plan::PlanRunner>(s.st, s.plan);
    std::vector<mv::plan::PlanError> errs;
    ASSERT_TRUE(s.runner->Prepare(errs));
    s.GoOnline();
    s.afterTick = [&] {
        // The comma operator runs Start and sets started in one statement, the same order as
        // RunPlan's hook.
        if (!s.started && s.st.av.Tick > s.st.av.OpenUhr + 1) s.runner->Start(), s.started = true;
        if (s.started) s.runner->Poll();
    };
    // Current() 4 is the fifth result, the pause named "long"; the test then stops the runner
    // while that pause is still running.
    ASSERT_TRUE(s.RunUntil([&] { return s.started && s.runner->Current() == 4; }, 60000)) << s.Summary();
    s.Run(2000);
    s.runner->Stop();
    EXPECT_TRUE(s.runner->Finished());
    const auto& res = s.runner->Results();
    ASSERT_EQ(res.size(), 6u);
    EXPECT_EQ(res[1].name, "again (1/3)");
    EXPECT_EQ(res[3].name, "again (3/3)");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(res[size_t(i)].outcome, Outcome::Passed) << res[size_t(i)].message;
    // The step running when Stop is called fails with the user's stop, and each step after it is
    // skipped.
    EXPECT_EQ(res[4].outcome, Outcome::Failed);
    EXPECT_EQ(res[4].message, "stopped by the user");
    EXPECT_EQ(res[5].outcome, Outcome::Skipped);
    // The runner takes its seams out again.
    s.runner.reset();
    EXPECT_EQ(s.st.log, &s.core.log);
    EXPECT_EQ(s.st.items, &s.core.items);
    s.Stop();
}

TEST(PlanRunner, WhatTheProgramCannotRunIsSaidBeforeAnythingIsSent) {
    PlanSession s;
    ASSERT_TRUE(s.Parse(kHead + "[[step]]\nsend_list = 2\n[[step]]\nsend_telegram = 8\n[[step]]\nsend_list = 5\n"));
    EXPECT_EQ(mv::plan::ApplyLine(s.st, s.ports, s.plan, "", ""), "");
    mv::plan::PlanRunner r(s.st, s.plan);
    std::vector<mv::plan::PlanError> errs;
    EXPECT_FALSE(r.Prepare(errs));
    ASSERT_EQ(errs.size(), 3u);
    // Errors number steps from the plan's start, so the first added step after the link step is
    // step 2.
    EXPECT_EQ(errs[0].text, "step 2 'Step 2': send list 2 is sent on the other channel, not on channel 1");
    EXPECT_EQ(errs[1].text, "step 3 'Step 3': send telegram 8 is sent on the other channel, not on channel 1");
    // Prepare reports every step it cannot run at once, here three, rather than stopping at the
    // first.
    EXPECT_EQ(errs[2].text, "step 4 'Step 4': send list 5 has no active row");
    // Settings that make the line's function secondary are refused, since the plan must poll the
    // relay.
    EXPECT_EQ(mv::plan::ApplyLine(s.st, s.ports, s.plan, "function=secondary", ""),
              "the line's function must be primary: the plan polls the relay");
}

// Frames as the relay sends them, against what an expectation names.
TEST(PlanMatch, ExpectationsCompareOnlyWhatTheyName) {
    // Type 1 COT 20 FUN 128 INF 16 DPI 2, time 12:34:56.789 (valid), SIN 5.
    const mv::T_Telegramm cmdAck = Tel("68 0E 0E 68 08 01 01 81 14 01 80 10 02 55 DD 22 0C 05 E5 16");
    // Type 9, 3 measurands: 100, -1, 4095.
    const mv::T_Telegramm mea = Tel("68 0E 0E 68 08 01 09 03 02 01 80 94 20 03 F8 FF F8 7F 00 16");
    // t refers to the frames above, which outlive the array; each expectation starts from a
    // default Expectation in an immediately called lambda, so it names only the fields set there.
    struct Case {
        const char* what;
        const mv::T_Telegramm& t;
        mv::plan::Expectation e;
        bool match;
    } cases[] = {
        {"nothing named but the type", cmdAck, [] { mv::plan::Expectation e; e.typ = 1; return e; }(), true},
        {"COT differs", cmdAck, [] { mv::plan::Expectation e; e.typ = 1; e.cot = 21; return e; }(), false},
        {"SIN", cmdAck, [] { mv::plan::Expectation e; e.sin = 5; return e; }(), true},
        {"DPI in range", cmdAck, [] { mv::plan::Expectation e; e.inf = 16; e.value = {true, 1, 2}; return e; }(), true},
        {"DPI out of range", cmdAck, [] { mv::plan::Expectation e; e.inf = 16; e.value = {true, 0, 1}; return e; }(), false},
        {"valid time tag", cmdAck, [] { mv::plan::Expectation e; e.typ = 1; e.timeTag = 1; return e; }(), true},
        {"no time tag wanted", cmdAck, [] { mv::plan::Expectation e; e.typ = 1; e.timeTag = 0; return e; }(), false},
        {"measurand 2 is -1", mea, [] { mv::plan::Expectation e; e.typ = 9; e.element = 2; e.value = {true, -1, -1}; return e; }(), true},
        {"measurand 3 is 4095", mea, [] { mv::plan::Expectation e; e.typ = 9; e.element = 3; e.value = {true, 4000, 5000}; return e; }(), true},
        {"measurand 4 is not there", mea, [] { mv::plan::Expectation e; e.typ = 9; e.element = 4; e.value = {true, 0, 0}; return e; }(), false},
        {"measurands carry no time tag", mea, [] { mv::plan::Expectation e; e.typ = 9; e.timeTag = 0; return e; }(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // DPI 2 lies in the range 1 to 2 but not 0 to 1; timeTag 0 rejects the time-tagged command
        // answer but accepts measurands, which carry none; element 4 on a frame of three
        // measurands does not match whatever value is given.
        EXPECT_EQ(mv::plan::Matches(c.e, c.t), c.match);
    }
}

}  // namespace
}  // namespace mvtest
