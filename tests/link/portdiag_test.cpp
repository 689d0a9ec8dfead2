// Serial-port diagnosis against a fake /dev, /proc, /sys and /etc.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/allgvar.h"
#include "link/portdiag.h"

using namespace mv;
namespace fs = std::filesystem;

namespace mvtest {
namespace {

class FakeRoot {
public:
    FakeRoot() : dir(MakeTempDir("portdiag") + "/") {
        env.root = dir;
        env.uid = 4242;   // never the owner of the files made here
        env.user = "alice";
        env.self = 999;
        env.plainFilesAreDevices = true;
        fs::create_directories(dir + "dev/serial/by-id");
        fs::create_directories(dir + "etc");
        fs::create_directories(dir + "proc");
    }
    ~FakeRoot() { fs::remove_all(dir); }
    std::string Device(const std::string& name, mode_t mode) {
        const std::string p = dir + "dev/" + name;
        std::ofstream(p).put('x');
        ::chmod(p.c_str(), mode);
        struct stat sb {};
        ::stat(p.c_str(), &sb);
        gid = sb.st_gid;
        return "/dev/" + name;
    }
    void Groups(const std::string& members) {
        std::ofstream(dir + "etc/group") << "root:x:99999:\ndialout:x:" << gid << ":" << members << "\n";
    }
    void Process(int pid, const std::string& comm, const std::string& fdTarget = {}) {
        const std::string p = dir + "proc/" + std::to_string(pid);
        fs::create_directories(p + "/fd");
        std::ofstream(p + "/comm") << comm << "\n";
        if (!fdTarget.empty()) fs::create_symlink(fdTarget, p + "/fd/5");
    }
    std::string Latency(const std::string& name, const std::string& value) {
        const std::string d = dir + "sys/bus/usb-serial/devices/" + name;
        fs::create_directories(d);
        std::ofstream(d + "/latency_timer") << value << "\n";
        return d + "/latency_timer";
    }

    std::string dir;
    DiagEnv env;
    gid_t gid = 0;
};

TEST(PortDiagnosis, WhatStandsInTheWay) {
    struct Case {
        const char* name;
        std::function<std::string(FakeRoot&)> setup;   // returns the device to diagnose
        std::vector<PortIssue> issues;
        const char* what = "";
        int number = 0;
    };
    const Case cases[] = {
        {"no such device", [](FakeRoot&) { return std::string("/dev/ttyUSB7"); }, {PortIssue::Missing}},
        {"a folder is no terminal",
         [](FakeRoot& f) {
             fs::create_directories(f.dir + "dev/ttyUSB9");
             return std::string("/dev/ttyUSB9");
         },
         {PortIssue::NotSerial}},
        {"not in dialout",
         [](FakeRoot& f) { auto d = f.Device("ttyS0", 0660); f.Groups("bob"); return d; },
         {PortIssue::NotInGroup}, "dialout"},
        {"added to dialout, session older",
         [](FakeRoot& f) { auto d = f.Device("ttyS0", 0660); f.Groups("bob,alice"); return d; },
         {PortIssue::GroupNotActive}, "dialout"},
        {"in dialout",
         [](FakeRoot& f) { auto d = f.Device("ttyS0", 0660); f.Groups("alice"); f.env.groups = {f.gid}; return d; },
         {}},
        {"owner only", [](FakeRoot& f) { return f.Device("ttyS0", 0600); }, {PortIssue::NoPermission}},
        {"open to all", [](FakeRoot& f) { return f.Device("ttyS0", 0666); }, {}},
        {"root may", [](FakeRoot& f) { f.env.uid = 0; return f.Device("ttyS0", 0600); }, {}},
        {"held by another program",
         [](FakeRoot& f) { auto d = f.Device("ttyUSB0", 0666); f.Process(123, "minicom", "/dev/ttyUSB0"); return d; },
         {PortIssue::HeldBy}, "minicom", 123},
        {"our own descriptor does not count",
         [](FakeRoot& f) { auto d = f.Device("ttyUSB0", 0666); f.Process(999, "morvaten", "/dev/ttyUSB0"); return d; },
         {}},
        {"another device open elsewhere",
         [](FakeRoot& f) { auto d = f.Device("ttyUSB0", 0666); f.Process(12, "cat", "/dev/ttyUSB1"); return d; },
         {}},
        {"ModemManager with a USB adapter",
         [](FakeRoot& f) { auto d = f.Device("ttyACM0", 0666); f.Process(77, "ModemManager"); return d; },
         {PortIssue::ModemManager}, "ModemManager"},
        {"ModemManager leaves built-in ports alone",
         [](FakeRoot& f) { auto d = f.Device("ttyS1", 0666); f.Process(77, "ModemManager"); return d; },
         {}},
        {"brltty with a USB adapter",
         [](FakeRoot& f) { auto d = f.Device("ttyUSB0", 0666); f.Process(88, "brltty"); return d; },
         {PortIssue::Brltty}, "brltty"},
        {"FTDI latency 16 ms",
         [](FakeRoot& f) { auto d = f.Device("ttyUSB0", 0666); f.Latency("ttyUSB0", "16"); return d; },
         {PortIssue::Latency}, "", 16},
        {"FTDI latency already 1 ms",
         [](FakeRoot& f) { auto d = f.Device("ttyUSB0", 0666); f.Latency("ttyUSB0", "1"); return d; },
         {}},
        {"by-id name followed to the adapter",
         [](FakeRoot& f) {
             f.Device("ttyUSB0", 0666);
             f.Latency("ttyUSB0", "16");
             fs::create_symlink("../../ttyUSB0", f.dir + "dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
             f.Process(5, "screen", "/dev/ttyUSB0");
             return std::string("/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
         },
         {PortIssue::HeldBy, PortIssue::Latency}, "screen", 5},
        {"everything at once",
         [](FakeRoot& f) {
             auto d = f.Device("ttyUSB0", 0660);
             f.Groups("");
             f.Process(5, "ModemManager", "/dev/ttyUSB0");
             f.Latency("ttyUSB0", "16");
             return d;
         },
         {PortIssue::NotInGroup, PortIssue::HeldBy, PortIssue::ModemManager, PortIssue::Latency}, "dialout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRoot f;
        const std::string device = c.setup(f);
        const auto got = DiagnosePort(device, f.env);
        ASSERT_EQ(got.size(), c.issues.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].issue, c.issues[i]) << i;
            EXPECT_EQ(got[i].device, device);
        }
        if (!got.empty()) {
            if (*c.what) EXPECT_EQ(got[0].what, c.what);
            if (c.number) EXPECT_EQ(got[0].number, c.number);
        }
        // The port held open by us: only the latency finding stays, the same one.
        const auto own = DiagnoseOwnPort(device, f.env);
        std::vector<PortFinding> slow;
        for (const PortFinding& x : got)
            if (x.issue == PortIssue::Latency) slow.push_back(x);
        ASSERT_EQ(own.size(), slow.size());
        for (size_t i = 0; i < own.size(); ++i) {
            EXPECT_EQ(own[i].what, slow[i].what);
            EXPECT_EQ(own[i].number, slow[i].number);
            EXPECT_EQ(own[i].device, device);
        }
    }
}

TEST(PortDiagnosis, LatencyTimerIsSetWhereTheUserMay) {
    FakeRoot f;
    const std::string dev = f.Device("ttyUSB0", 0666);
    const std::string timer = f.Latency("ttyUSB0", "16");
    auto got = DiagnosePort(dev, f.env);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_TRUE(got[0].fixable);
    std::string err;
    ASSERT_TRUE(FixLatency(got[0], err)) << err;
    EXPECT_TRUE(DiagnosePort(dev, f.env).empty());
    std::ifstream in(timer);
    int v = 0;
    in >> v;
    EXPECT_EQ(v, 1);

    // A timer the user may not write is explained, not touched.
    PortFinding gone = got[0];
    gone.what = f.dir + "sys/bus/usb-serial/devices/ttyUSB9/latency_timer";
    EXPECT_FALSE(FixLatency(gone, err));
    EXPECT_NE(err.find("ttyUSB9"), std::string::npos);
}

TEST(PortDiagnosis, FindingsInTheProgramLanguage) {
    RecordingHost host;
    for (const char* lang : {"usa", "ger"}) {
        SCOPED_TRACE(lang);
        T_AllgVar av;
        ASSERT_TRUE(LoadTextsFrom(av, RuntimeDir() + "KaluText." + lang, host));
        const std::vector<PortFinding> f = {
            {PortIssue::NotInGroup, "/dev/ttyS0", "dialout", 0},
            {PortIssue::HeldBy, "/dev/ttyS0", "minicom", 123},
            {PortIssue::Latency, "/dev/ttyUSB0", "/sys/x/latency_timer", 16, false},
            {PortIssue::Latency, "/dev/ttyUSB0", "/sys/x/latency_timer", 16, true},
        };
        const std::string s = DescribeFindings(av, f);
        EXPECT_EQ(std::count(s.begin(), s.end(), '\n'), 3);
        EXPECT_NE(s.find("dialout"), std::string::npos);
        EXPECT_NE(s.find("minicom"), std::string::npos);
        EXPECT_NE(s.find("123"), std::string::npos);
        EXPECT_NE(s.find("16 ms"), std::string::npos);
        EXPECT_NE(s.find("latency_timer}=\"1\""), std::string::npos) << "the udev rule where the user may not";
        EXPECT_NE(s.find(av.Text(1124)), std::string::npos) << "the offer where the user may";
        EXPECT_EQ(s.find('%'), std::string::npos) << s;
    }
}

}  // namespace
}  // namespace mvtest

// /dev/null is open in every process: as a port it is no serial line, and
// none of those processes "holds" it.
TEST(PortDiag, MemoryDeviceIsNoSerialPortAndHeldByNobody) {
    for (const char* dev : {"/dev/null", "/dev/zero"}) {
        SCOPED_TRACE(dev);
        const auto got = mv::DiagnosePort(dev, mv::DiagEnv::Current());
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].issue, mv::PortIssue::NotSerial);
    }
}
