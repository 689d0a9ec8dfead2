// morvaten-cli test as a CI job or a commissioning engineer runs it: the
// shipped example plans on the virtual pair, the failing one with its exit
// status and JUnit XML (read by a strict XML parser), bad plans refused before
// a port opens, and the example plans against a third-party 103 slave on a
// pseudo-terminal pair.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "engine/clirun.h"

namespace mvtest {
namespace {

namespace fs = std::filesystem;

std::string Example(const char* name) { return std::string(MORVATEN_SOURCE_DIR) + "/examples/" + name; }

struct TestRun : CliRun {
    TestRun() { sub = "test"; }
};

// Counts of a JUnit file as python3's xml.etree (expat, strict) reads them:
// "tests failures skipped|name of the first failure|its message".
std::string ReadJUnit(const std::string& file) {
    const std::string script = file + ".py";
    std::ofstream(script) << R"(import sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'testsuites', root.tag
suites = root.findall('testsuite')
assert len(suites) == 1
s = suites[0]
cases = s.findall('testcase')
fails = [c for c in cases if c.find('failure') is not None]
skips = [c for c in cases if c.find('skipped') is not None]
for k, n in (('tests', len(cases)), ('failures', len(fails)), ('skipped', len(skips)), ('errors', 0)):
    assert int(s.get(k)) == n and int(root.get(k)) == n, (k, s.get(k), root.get(k), n)
for c in cases:
    float(c.get('time'))
first = fails[0] if fails else None
print('%d %d %d|%s|%s' % (len(cases), len(fails), len(skips), first.get('name') if first is not None else '',
      first.find('failure').get('message') if first is not None else ''))
)";
    const std::string out = file + ".out";
    const int rc = std::system(("/usr/bin/python3 " + script + " " + file + " >" + out + " 2>&1").c_str());
    std::string text = CliRun::Read(out);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return rc == 0 ? text : "python3: " + text;
}

TEST(CliTest, ExamplePlansPassOnTheVirtualPair) {
    for (const char* plan : {"identification.toml", "gi-complete.toml", "time-sync.toml", "command.toml", "disturbance.toml"}) {
        SCOPED_TRACE(plan);
        TestRun r;
        if (std::string(plan) == "disturbance.toml") {
            // The relay replays the sample records of the user's data directory,
            // with the shipped set-up beside them.
            r.PutSamples();
            std::ofstream(r.data + "/Morvaten.pa3", std::ios::binary) << CliRun::Read(RuntimeDir() + "Morvaten.pa3");
        }
        const std::string junit = r.dir + "/junit.xml", html = r.dir + "/report.html";
        const int rc = r.Run(Example(plan) + " --data " + r.data + " --yes --junit " + junit + " --report " + html);
        const std::string out = CliRun::Read(r.out);
        EXPECT_EQ(rc, 0) << out << CliRun::Read(r.err);
        EXPECT_NE(out.find("PASS"), std::string::npos) << out;
        EXPECT_EQ(out.find("FAIL"), std::string::npos) << out;
        EXPECT_NE(out.find("passed: "), std::string::npos) << out;
        const std::string counts = std::string(plan) == "disturbance.toml" ? "3 0 0|" : "2 0 0|";
        EXPECT_EQ(ReadJUnit(junit).rfind(counts, 0), 0u) << ReadJUnit(junit);
        const std::string report = CliRun::Read(html);
        EXPECT_NE(report.find("MorvatenLog"), std::string::npos) << "the log file's name";
        EXPECT_NE(report.find("class=\"passed\""), std::string::npos);
    }
}

TEST(CliTest, AFailingPlanExitsWithOneAndNamesTheDecidingStep) {
    TestRun r;
    const std::string junit = r.dir + "/junit.xml", html = r.dir + "/report.html";
    EXPECT_EQ(r.Run(Example("fails-on-purpose.toml") + " --data " + r.data + " --junit " + junit + " --report " + html), 1)
        << CliRun::Read(r.err);
    const std::string out = CliRun::Read(r.out);
    EXPECT_NE(out.find("FAIL"), std::string::npos);
    EXPECT_NE(out.find("Teleprotection on: expected type=1 cot=20 inf=17 within 5 s; none came"), std::string::npos) << out;
    EXPECT_NE(out.find("SKIP"), std::string::npos) << out;
    EXPECT_EQ(ReadJUnit(junit), "3 1 1|Teleprotection on|expected type=1 cot=20 inf=17 within 5 s; none came");
    // The deciding telegrams decoded in the failure's text: the refusal (COT 21).
    const std::string xml = CliRun::Read(junit);
    EXPECT_NE(xml.find("COT=21"), std::string::npos) << xml;
    const std::string report = CliRun::Read(html);
    EXPECT_NE(report.find("class=\"failed\""), std::string::npos);
    EXPECT_NE(report.find("COT=21"), std::string::npos);
}

TEST(CliTest, BadPlansAndOptionsAreRefusedBeforeAPortOpens) {
    struct Case {
        const char* what;
        std::string plan;      // written to plan.toml
        std::string args;
        const char* says;
    } cases[] = {
        {"bad value", "[line]\naddress = 300\n[[step]]\npause = 1\n", "",
         "plan.toml:2: line: address 300 is not allowed; it takes a whole number from 0 to 254"},
        {"missing plan file", "", " --junit x.xml", "nowhere.toml: cannot be read"},
        {"pdf report", "[line]\naddress = 1\n[[step]]\npause = 1\n", " --report out.pdf",
         "--report: 'out.pdf' is not allowed (a PDF report comes from the window program"},
        {"bad channel settings", "[line]\naddress = 1\n[[step]]\npause = 1\n", " --ch1 baud=7", "--ch1: baud '7' is not allowed"},
        {"no plan", "", "-", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRun r;
        std::string planArg = r.dir + "/nowhere.toml";
        if (!c.plan.empty()) {
            planArg = r.dir + "/plan.toml";
            std::ofstream(planArg) << c.plan;
        }
        if (c.args == "-") planArg.clear();
        r.MakeData();
        EXPECT_EQ(r.Run(planArg + " --data " + r.data + (c.args == "-" ? "" : c.args)), 2);
        EXPECT_NE(CliRun::Read(r.err).find(c.says), std::string::npos) << CliRun::Read(r.err);
        // Nothing ran: the data directory has no log.
        bool log = false;
        for (auto& e : fs::directory_iterator(r.data)) log = log || e.path().extension() == ".lg3";
        EXPECT_FALSE(log);
    }
}

// The third-party slave (hat-drivers' fake 103 slave, pure Python) on one end
// of a socat pseudo-terminal pair, the program on the other.
class PeerSlave : public ::testing::Test {
protected:
    void SetUp() override {
        // Beside the project (a clone), or beside the folder of work trees.
        for (const char* up : {"/../shared/peers", "/../../shared/peers"}) {
            peers = fs::absolute(std::string(MORVATEN_SOURCE_DIR) + up).lexically_normal().string();
            if (fs::exists(peers + "/hat/fake_slave.py")) break;
        }
        if (!fs::exists(peers + "/hat/fake_slave.py")) GTEST_SKIP() << "no third-party peers in " << peers;
        if (std::system("command -v socat >/dev/null && /usr/bin/python3 -c 'import serial' 2>/dev/null") != 0)
            GTEST_SKIP() << "needs socat and python3-serial (scripts/deps.sh installs them)";
        relay = r.dir + "/relay";
        tool = r.dir + "/tool";
        socat = Spawn("exec socat pty,raw,echo=0,link=" + relay + " pty,raw,echo=0,link=" + tool + " 2>" + r.dir + "/socat.log");
        for (int i = 0; i < 100 && !(fs::exists(relay) && fs::exists(tool)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(fs::exists(tool));
        slave = Spawn("PYTHONPATH=" + peers + "/hat/py exec /usr/bin/python3 " + peers + "/hat/fake_slave.py " + relay +
                      " --addr 1 --fun 128 --parity N --duration 120 --spont-interval 2 --spont-count 30 >" + r.dir + "/slave.log 2>&1");
        for (int i = 0; i < 150 && CliRun::Read(r.dir + "/slave.log").find("listening") == std::string::npos; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    void TearDown() override {
        for (pid_t p : {slave, socat})
            if (p > 0) {
                kill(p, SIGTERM);
                waitpid(p, nullptr, 0);
            }
    }
    static pid_t Spawn(const std::string& cmd) {
        const pid_t p = fork();
        if (p == 0) {
            execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return p;
    }
    int RunPlan(const std::string& plan) {
        return r.Run(plan + " --data " + r.data + " --ch1 port=" + tool + ",baud=9600,parity=none --ch2 port=0");
    }
    TestRun r;
    std::string peers, relay, tool;
    pid_t socat = -1, slave = -1;
};

TEST_F(PeerSlave, ExamplePlansPassAgainstTheThirdPartySlave) {
    // Its status points (function type 128 as started above).
    const std::string texts = r.dir + "/fake-slave.txt";
    std::ofstream(texts) << "1;128;16;0;A\n1;128;18;0;B\n1;128;21;0;C\n1;128;22;0;D\n1;128;23;0;E\n1;128;24;0;F\n1;128;27;0;G\n";
    const std::string gi = r.dir + "/gi.toml";
    std::ofstream(gi) << "[line]\naddress = 1\n[[step]]\nwait_link = 10\n[[step]]\nname = \"GI\"\n"
                         "general_interrogation = { scn = 9, texts = \"fake-slave.txt\", unknown = \"fail\" }\n";
    for (const std::string& plan : {Example("identification.toml"), Example("time-sync.toml"), Example("command.toml"), gi}) {
        SCOPED_TRACE(plan);
        EXPECT_EQ(RunPlan(plan), 0) << CliRun::Read(r.out) << CliRun::Read(r.err) << CliRun::Read(r.dir + "/slave.log").substr(0, 4000);
    }
    // The demo relay's signal list is not this slave's: points 21, 23 and 24 are
    // unknown there and 17 is missing.
    EXPECT_EQ(RunPlan(Example("gi-complete.toml")), 1) << CliRun::Read(r.out);
    EXPECT_NE(CliRun::Read(r.out).find("1 of 5 points not reported: 1/128/17 Teleprotection active"), std::string::npos)
        << CliRun::Read(r.out);
}

}  // namespace
}  // namespace mvtest
