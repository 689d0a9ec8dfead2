// Test plans as authors write them: what a good plan becomes, and the message
// with its line number for each kind of mistake (all found before a port opens).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "plans/plan.h"

namespace mvtest {
namespace {

using mv::plan::Action;
using mv::plan::Expectation;
using mv::plan::Plan;
using mv::plan::PlanError;

const char* const kLine = "[line]\naddress = 1\n";

// Parses as good.toml and turns every reported error into a test failure with its formatted
// message; the plan is returned even when parsing failed, so the caller's checks still run and
// show what was built. The default directory does not exist, so a plan naming a file beside it
// would fail there.
Plan Good(const std::string& text, const std::string& dir = "/nonexistent/") {
    Plan p;
    std::vector<PlanError> errs;
    const bool ok = mv::plan::ParsePlan(text, "good.toml", dir, p, errs);
    EXPECT_TRUE(ok);
    for (const PlanError& e : errs) ADD_FAILURE() << mv::plan::FormatError("good.toml", e);
    return p;
}

TEST(PlanParser, AFullPlanBecomesItsSteps) {
    const Plan p = Good(R"(name = "Commissioning"
on_failure = "continue"
[line]
settings = "port=63,function=primary,baud=115200"
address = 3
common_address = 7
channel = 2
[simulation]
settings = "port=64,function=secondary,addresses=3"

[[step]]
name = "link"
wait_link = 12

[[step]]
name = "command"
send = { type = 20, cot = 20, fun = 128, inf = 16, value = 2, rii = 9 }
within = 4
on_failure = "stop"
expect = [
  { type = 1, cot = 20, inf = 16, sin = 9 },
  { type = 1, cot = 12, inf = 16, value = [1, 2], time_tag = true, within = 8 },
  { type = 1, cot = 21, none = true },
]

[[step]]
send = { type = 10, cot = 42, fun = 254, inf = 244, data = "01 0a FF" }
repeat = 3
[[step.expect]]
type = 9
at_least = 2
value = 4.5
element = 3

[[step]]
time_sync = { tolerance_ms = 25, next = 2 }

[[step]]
fetch_disturbance = true
)");
    EXPECT_EQ(p.name, "Commissioning");
    EXPECT_EQ(p.lineSettings, "port=63,function=primary,baud=115200");
    EXPECT_EQ(p.address, 3);
    // The plan sets common_address = 7 and the value is read back through CommonAddress() rather
    // than a field.
    EXPECT_EQ(p.CommonAddress(), 7);
    // channel = 2 in the text is held as 1 here.
    EXPECT_EQ(p.channel, 1);
    EXPECT_EQ(p.simSettings, "port=64,function=secondary,addresses=3");
    ASSERT_EQ(p.steps.size(), 5u);

    EXPECT_EQ(p.steps[0].action, Action::WaitLink);
    // wait_link = 12 becomes the step's time-out rather than a separate field.
    EXPECT_DOUBLE_EQ(p.steps[0].within, 12);
    // This step has no on_failure of its own, so it takes the plan's "continue"; the next step's
    // own "stop" overrides it.
    EXPECT_FALSE(p.steps[0].stopOnFailure) << "the plan's on_failure";

    const auto& cmd = p.steps[1];
    EXPECT_EQ(cmd.action, Action::Send);
    EXPECT_TRUE(cmd.stopOnFailure);
    // A step's line is the line of its [[step]] header, here 15.
    EXPECT_EQ(cmd.line, 15);
    EXPECT_EQ(cmd.asdu.typ, 20);
    EXPECT_EQ(cmd.asdu.value, 2);
    // rii = 9 is stored in data2.
    EXPECT_EQ(cmd.asdu.data2, 9);
    EXPECT_FALSE(cmd.asdu.raw);
    ASSERT_EQ(cmd.expect.size(), 3u);
    EXPECT_EQ(cmd.expect[0].sin, 9);
    // An expectation with neither none nor at_least counts as Once.
    EXPECT_EQ(cmd.expect[0].count, Expectation::Count::Once);
    EXPECT_TRUE(cmd.expect[1].value.given);
    // value = [1, 2] marks the value as given with range 1 to 2.
    EXPECT_DOUBLE_EQ(cmd.expect[1].value.hi, 2);
    // time_tag = true is held as 1; the PlanMatch cases set 0 to require a telegram without a time
    // tag.
    EXPECT_EQ(cmd.expect[1].timeTag, 1);
    // The expectation's own within 8 replaces the step's within 4 for it alone.
    EXPECT_DOUBLE_EQ(cmd.expect[1].within, 8);
    EXPECT_EQ(cmd.expect[2].count, Expectation::Count::None);
    // Unlike a step, an expectation inside an inline array carries its own line, 23, not the line
    // of expect = [.
    EXPECT_EQ(cmd.expect[2].line, 23);

    const auto& raw = p.steps[2];
    // A step without a name is named after its 1-based position.
    EXPECT_EQ(raw.name, "Step 3");
    // Giving data makes the ASDU raw: the hex "01 0a FF" is read with spaces and either letter
    // case into three bytes.
    EXPECT_TRUE(raw.asdu.raw);
    EXPECT_EQ(raw.asdu.data, (std::vector<uint8_t>{0x01, 0x0A, 0xFF}));
    EXPECT_EQ(raw.repeat, 3);
    ASSERT_EQ(raw.expect.size(), 1u);
    // The [[step.expect]] form yields the same Expectation as the inline one; at_least = 2 sets
    // Count::AtLeast and keeps the number in atLeast.
    EXPECT_EQ(raw.expect[0].count, Expectation::Count::AtLeast);
    EXPECT_EQ(raw.expect[0].atLeast, 2);
    EXPECT_EQ(raw.expect[0].element, 3);

    EXPECT_EQ(p.steps[3].action, Action::TimeSync);
    EXPECT_EQ(p.steps[3].toleranceMs, 25);
    EXPECT_EQ(p.steps[3].nextTags, 2);
    EXPECT_EQ(p.steps[4].action, Action::Fetch);
    // fetch_disturbance = true gives no options, so fan stays -1.
    EXPECT_EQ(p.steps[4].fan, -1);
    EXPECT_DOUBLE_EQ(p.steps[4].within, 60) << "a fetch waits longer by default";
}

TEST(PlanParser, InformationTextFilesAreFoundBesideThePlan) {
    const std::string dir = MakeTempDir("plantexts") + "/";
    // The information text file is written beside the plan so that the relative name in texts
    // resolves against dir.
    std::ofstream(dir + "relay.txt") << "1;128;16;0;Trip\n";
    const Plan p = Good(std::string(kLine) + "[[step]]\ngeneral_interrogation = { scn = 7, texts = \"relay.txt\", unknown = \"fail\" }\n",
                        dir);
    ASSERT_EQ(p.steps.size(), 1u);
    // The stored path is the plan directory joined with the relative name.
    EXPECT_EQ(p.steps[0].texts, dir + "relay.txt");
    EXPECT_EQ(p.steps[0].scn, 7);
    EXPECT_TRUE(p.steps[0].unknownFails);
    // A general interrogation without its own within gets 10.
    EXPECT_DOUBLE_EQ(p.steps[0].within, 10);
    std::filesystem::remove_all(dir);
}

// A line of 0 marks a plan-wide error with no line; an empty says only checks the line, since
// finding an empty string always succeeds.
TEST(PlanParser, EveryMistakeIsNamedWithItsLine) {
    struct Case {
        const char* what;
        std::string text;
        int line;
        const char* says;
    } cases[] = {
        {"TOML syntax", "name = \"open\n[line]\naddress = 1\n", 1, ""},
        // Characters the TOML reader's own tables once took for unreachable.
        {"U+FE7F where a key may stand", std::string(kLine) + "\xEF\xB9\xBF\n", 3, ""},
        {"U+00A1 before a key", std::string(kLine) + "\xC2\xA1 = 1\n", 3, ""},
        {"no line", "[[step]]\nwait_link = 3\n", 0, "the plan has no [line] with the relay's address"},
        {"no address", "[line]\nchannel = 1\n[[step]]\npause = 1\n", 1, "line: address is missing"},
        {"address out of range", "[line]\naddress = 300\n[[step]]\npause = 1\n", 2,
         "line: address 300 is not allowed; it takes a whole number from 0 to 254"},
        {"address as text", "[line]\naddress = \"one\"\n[[step]]\npause = 1\n", 2, "line: address 'one' is not allowed"},
        {"bad settings", "[line]\naddress = 1\nsettings = \"port=63,parity=odd2\"\n[[step]]\npause = 1\n", 3,
         "line: settings: parity 'odd2' is not allowed; it takes none, odd, even, mark or space"},
        {"line not primary", "[line]\naddress = 1\nsettings = \"port=63,function=secondary\"\n[[step]]\npause = 1\n", 3,
         "function must be primary"},
        {"bad simulation", std::string(kLine) + "[simulation]\nsettings = \"baud=12\"\n[[step]]\npause = 1\n", 4,
         "simulation: settings: baud '12' is not allowed; it takes a number from 50 to 4000000"},
        {"no steps", kLine, 0, "the plan has no steps"},
        {"unknown top key", std::string("nmae = \"x\"\n") + kLine + "[[step]]\npause = 1\n", 1, "unknown key 'nmae'"},
        {"unknown step key", std::string(kLine) + "[[step]]\nsned = { type = 1 }\n", 4, "step 1 'Step 1': unknown key 'sned'"},
        {"two actions", std::string(kLine) + "[[step]]\npause = 1\nwait_link = 2\n", 4,
         "a step takes one action; this one has wait_link and pause"},
        {"step does nothing", std::string(kLine) + "[[step]]\nname = \"idle\"\n", 3, "step 1 'idle': the step does nothing"},
        {"send without inf", std::string(kLine) + "[[step]]\nsend = { type = 20, cot = 20, fun = 128 }\n", 4, "send: inf is missing"},
        {"send type without builder", std::string(kLine) + "[[step]]\nsend = { type = 10, cot = 42, fun = 254, inf = 244 }\n", 4,
         "type 10: give its information elements as data"},
        {"bad hex", std::string(kLine) + "[[step]]\nsend = { type = 10, cot = 42, fun = 254, inf = 244, data = \"0G\" }\n", 4,
         "data '0G' is not allowed"},
        {"inf out of range", std::string(kLine) + "[[step]]\nsend = { type = 20, cot = 20, fun = 128, inf = 256 }\n", 4,
         "send: inf 256 is not allowed; it takes a whole number from 0 to 255"},
        {"telegram 13", std::string(kLine) + "[[step]]\nsend_telegram = 13\n", 4,
         "send_telegram 13 is not allowed; it takes a whole number from 1 to 12"},
        {"negative time-out", std::string(kLine) + "[[step]]\nwithin = -1\nexpect = { type = 5 }\n", 4,
         "within -1 is not allowed; it takes seconds from 0.001 to 86400"},
        {"on_failure word", std::string(kLine) + "[[step]]\non_failure = \"maybe\"\npause = 1\n", 4,
         "on_failure 'maybe' is not allowed; it takes \"stop\" or \"continue\""},
        {"value range reversed", std::string(kLine) + "[[step]]\nexpect = { type = 1, value = [5, 1] }\n", 4,
         "value a list is not allowed; it takes a number or a range [low, high]"},
        {"none and at_least", std::string(kLine) + "[[step]]\nexpect = { type = 1, none = true, at_least = 2 }\n", 4,
         "none and at_least exclude each other"},
        {"empty expectation", std::string(kLine) + "[[step]]\nexpect = { time_tag = true }\n", 4, "says nothing about the telegram"},
        {"expect of numbers", std::string(kLine) + "[[step]]\nexpect = [1, 2]\n", 4, "expect takes tables"},
        {"missing texts", std::string(kLine) + "[[step]]\ngeneral_interrogation = { texts = \"nowhere.txt\" }\n", 4,
         "does not exist"},
        {"unknown gi option", std::string(kLine) + "[[step]]\ngeneral_interrogation = { scn = 1, unknwon = \"fail\" }\n", 4,
         "general_interrogation: unknown key 'unknwon'"},
        {"fetch false", std::string(kLine) + "[[step]]\nfetch_disturbance = false\n", 4,
         "fetch_disturbance false is not allowed; it takes true or a table of its options"},
        {"repeat 0", std::string(kLine) + "[[step]]\npause = 1\nrepeat = 0\n", 5, "repeat 0 is not allowed"},
    };
    // Every case is parsed against a directory that does not exist, which is what makes the
    // "missing texts" case fail.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Plan p;
        std::vector<PlanError> errs;
        EXPECT_FALSE(mv::plan::ParsePlan(c.text, "bad.toml", "/nonexistent/", p, errs));
        // ASSERT returns from the whole test, so a case that produces no errors also ends the
        // cases after it.
        ASSERT_FALSE(errs.empty());
        bool found = false;
        for (const PlanError& e : errs)
            found = found || (e.line == c.line && e.text.find(c.says) != std::string::npos);
        std::string all;
        // All errors are formatted into the failure message so a mismatch shows what the parser
        // did say.
        for (const PlanError& e : errs) all += mv::plan::FormatError("bad.toml", e) + "\n";
        EXPECT_TRUE(found) << all;
    }
}

TEST(PlanParser, AllMistakesOfAPlanAreListedAtOnce) {
    Plan p;
    std::vector<PlanError> errs;
    const std::string text = "[line]\naddress = 999\n[[step]]\nsend_list = 0\n[[step]]\nexpect = { type = 1, cot = 300 }\n";
    EXPECT_FALSE(mv::plan::ParsePlan(text, "plan.toml", "", p, errs));
    ASSERT_EQ(errs.size(), 3u);
    // rfind with position 0 tests for a prefix: FormatError puts the file and line before the
    // text, as "plan.toml:2: ".
    EXPECT_EQ(mv::plan::FormatError("plan.toml", errs[0]).rfind("plan.toml:2: line: address 999", 0), 0u);
    EXPECT_EQ(errs[1].line, 4);
    EXPECT_EQ(errs[2].line, 6);
}

// An unreadable file gives one error with no line, so its formatted form has no ":line" part.
TEST(PlanParser, AFileThatCannotBeReadSaysSo) {
    Plan p;
    std::vector<PlanError> errs;
    EXPECT_FALSE(mv::plan::LoadPlanFile("/nonexistent/plan.toml", p, errs));
    ASSERT_EQ(errs.size(), 1u);
    EXPECT_EQ(mv::plan::FormatError("/nonexistent/plan.toml", errs[0]), "/nonexistent/plan.toml: cannot be read");
}

}  // namespace
}  // namespace mvtest
