// morvaten-cli as Wireshark's capture interface, checked with Wireshark's own
// tshark: the interfaces and link type it lists from a personal extcap folder,
// the settings sentences, a live capture of a pseudo-terminal pair (socat) and
// of a line behind ser2net, each frame decoded with its direction and time, a
// line error reported by a device server as an RTAC event, and the capture
// process gone once tshark is done.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/fakeserver.h"
#include "common/hex.h"
#include "common/tools.h"
#include "engine/ser2net.h"

extern char** environ;

namespace mvtest {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& f) {
    std::ifstream in(f);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back();
        else if (c != '\r') out.back() += c;
    }
    if (sep == '\n' && out.back().empty()) out.pop_back();
    return out;
}

// A recorded session: a primary polling relay 1, the relay's answers, one
// direction per frame (0 from the primary, 1 from the relay).
struct SessionFrame { const char* hex; uint32_t iface; };
const SessionFrame kSession[] = {
    {"10 40 01 41 16", 0},                                                                    // reset of the link
    {"E5", 1},
    {"10 5A 01 5B 16", 0},                                                                    // class 1 request
    {"68 15 15 68 28 01 05 81 04 01 B2 03 02 53 49 45 4D 45 4E 53 20 00 00 00 00 9F 16", 1},  // identification
    {"68 09 09 68 53 01 07 81 09 01 FF 00 05 EA 16", 0},                                      // general interrogation
    {"E5", 1},
    {"10 7A 01 7B 16", 0},
    {"68 0E 0E 68 28 01 01 81 09 01 A0 40 02 E8 03 2A 0C 05 BD 16", 1},                       // time-tagged, GI
    {"10 5A 01 5B 16", 0},
    {"68 09 09 68 08 01 08 81 0A 01 FF 00 05 A1 16", 1},                                      // end of GI
};

// Starts a shell command line in the background; its process id.
pid_t Spawn(const std::string& command) {
    pid_t pid = -1;
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

// The exit status of a background process, or -1 when it is still running after ms.
int WaitExit(pid_t pid, int ms) {
    for (int waited = 0; waited <= ms; waited += 20) {
        int s = 0;
        if (::waitpid(pid, &s, WNOHANG) == pid) return WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        ::usleep(20000);
    }
    return -1;
}

// Processes whose command line holds every one of `parts`.
std::vector<pid_t> ProcessesWith(const std::vector<std::string>& parts) {
    std::vector<pid_t> found;
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string cmd = ReadFile(e.path().string() + "/cmdline");
        for (char& c : cmd)
            if (c == 0) c = ' ';
        bool all = true;
        for (const std::string& p : parts) all = all && cmd.find(p) != std::string::npos;
        if (all && cmd.find("/bin/sh") == std::string::npos) found.push_back(pid_t(std::stol(name)));
    }
    return found;
}

// Whether process pid holds `path` open.
bool HoldsOpen(pid_t pid, const std::string& path) {
    std::error_code ec;
    const std::string want = fs::canonical(path, ec).string();
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        std::error_code ec2;
        if (fs::read_symlink(e.path(), ec2).string() == want) return true;
    }
    return false;
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    for (int waited = 0; waited <= ms; waited += 20) {
        if (done()) return true;
        ::usleep(20000);
    }
    return false;
}

// A home of its own whose personal extcap folder (Wireshark 4.0's
// ~/.config/wireshark/extcap) holds a link to the entry point, as the help says.
struct Home {
    std::string dir = MakeTempDir("extcap-home");
    Home() {
        fs::create_directories(dir + "/.config/wireshark/extcap");
        fs::create_symlink(RuntimeDir() + "morvaten-extcap", dir + "/.config/wireshark/extcap/morvaten-extcap");
    }
    ~Home() { fs::remove_all(dir); }
    std::string Env() const {
        return "env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u WIRESHARK_CONFIG_DIR HOME=" + dir + " ";
    }
};

#define NEED_TSHARK(tshark)                     \
    std::string why_;                           \
    const std::string tshark = Tshark(why_);    \
    if (tshark.empty()) GTEST_SKIP() << why_

TEST(Extcap, TsharkListsTheInterfacesAndTheLinkType) {
    NEED_TSHARK(tshark);
    Home home;
    const auto list = RunProgram(home.Env() + tshark + " -D 2>&1");
    EXPECT_NE(list.out.find("morvaten_line (IEC 60870-5-103 serial line (Morvaten))"), std::string::npos) << list.out;
    EXPECT_NE(list.out.find("morvaten_tap (IEC 60870-5-103 line tap on two ports (Morvaten))"), std::string::npos);
    for (const char* iface : {"morvaten_line", "morvaten_tap"}) {
        SCOPED_TRACE(iface);
        const auto dlts = RunProgram(home.Env() + tshark + " -i " + iface + " -L 2>&1");
        EXPECT_NE(dlts.out.find("RTAC_SERIAL"), std::string::npos) << dlts.out;
    }
}

TEST(Extcap, SettingsSentencesOfferThePortsOfTheTable) {
    const std::string dir = MakeTempDir("extcap-config");
    std::ofstream(dir + "/ports1.txt") << "3  /dev/ttyS9\n7  tcp://relay.example:4001\n";
    const std::string cli = RuntimeDir() + "morvaten-cli extcap ";
    for (const char* iface : {"morvaten_line", "morvaten_tap"}) {
        SCOPED_TRACE(iface);
        const auto r = RunProgram(cli + "--extcap-interface " + iface + " --extcap-config --data " + dir);
        ASSERT_EQ(r.status, 0);
        const std::regex sentence(R"(^(arg|value) (\{[a-z]+=[^{}]*\})+$)");
        std::set<int> args;
        std::set<std::string> calls;
        int ports = 0;
        for (const std::string& line : Split(r.out, '\n')) {
            SCOPED_TRACE(line);
            EXPECT_TRUE(std::regex_match(line, sentence));
            std::smatch m;
            if (std::regex_search(line, m, std::regex(R"(^arg \{number=(\d+)\}\{call=(--[a-z0-9]+)\})"))) {
                EXPECT_TRUE(args.insert(std::stoi(m[1])).second);
                calls.insert(m[2]);
            } else if (std::regex_search(line, m, std::regex(R"(^value \{arg=(\d+)\})"))) {
                EXPECT_TRUE(args.count(std::stoi(m[1]))) << "a value of an arg not declared before it";
            }
            ports += line.find("{value=3}{display=3: /dev/ttyS9}") != std::string::npos;
            ports += line.find("{value=7}{display=7: tcp://relay.example:4001}") != std::string::npos;
        }
        const bool tap = std::string(iface) == "morvaten_tap";
        EXPECT_EQ(ports, tap ? 4 : 2);
        for (const char* c : {"--port", "--device", "--baud", "--parity", "--timeout", "--events", "--data"})
            EXPECT_TRUE(calls.count(c)) << c;
        EXPECT_EQ(calls.count("--port2"), tap ? 1u : 0u);
    }
    // A port table that cannot be read: a capture of a number says why.
    const std::string refused = MakeTempDir("extcap-refused");
    const std::string refusedTable = refused + "ports1.txt";
    ASSERT_EQ(::mkfifo(refusedTable.c_str(), 0600), 0);
    // Options Wireshark's dialog cannot hold are refused with what they take.
    struct Bad { std::string args; std::string says; } bad[] = {
        {"--extcap-interface eth0 --extcap-dlts", "morvaten_line or morvaten_tap"},
        {"--extcap-interface morvaten_line --capture --fifo /dev/null", "--port is missing"},
        {"--extcap-interface morvaten_tap --capture --fifo /dev/null --port /dev/null", "--port2 is missing"},
        {"--extcap-interface morvaten_line --capture --fifo /dev/null --port 63", "virtual pair"},
        {"--extcap-interface morvaten_line --capture --fifo /dev/null --port 12 --data " + std::string("/nonexistent"), "not in the port table"},
        {"--extcap-interface morvaten_line --capture --fifo /dev/null --port 3 --data " + refused,
         "is not in the port table " + refusedTable + " (" + refusedTable + " is not a regular file"},
        {"--extcap-interface morvaten_line --capture --fifo /dev/null --port /dev/null --baud 7", "50 to 4000000"},
        {"--extcap-interface morvaten_line --capture --fifo /dev/null --port /dev/null --extcap-capture-filter 'port 5'", "'port' is not understood"},
        {"--bogus", "unknown option '--bogus'"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.args);
        const auto r = RunProgram(cli + b.args + " 2>&1");
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(b.says), std::string::npos) << r.out;
    }
    // A port that does not open says why, on the line Wireshark shows.
    const auto gone = RunProgram(cli + "--extcap-interface morvaten_line --capture --fifo /dev/null --device /dev/ttyMV_gone --data " + dir + " 2>&1");
    EXPECT_EQ(gone.status, 1);
    EXPECT_NE(gone.out.find("/dev/ttyMV_gone: "), std::string::npos) << gone.out;
    EXPECT_NE(gone.out.find("does not exist"), std::string::npos) << gone.out;
    // Filter checks as Wireshark makes them while the filter is typed: silence is valid.
    EXPECT_EQ(RunProgram(cli + "--extcap-interface morvaten_line --extcap-capture-filter 'addr 1 and type 5'").out, "");
    EXPECT_NE(RunProgram(cli + "--extcap-interface morvaten_line --extcap-capture-filter 'addr x'").out.find("'x'"),
              std::string::npos);
    fs::remove_all(dir);
}

// The fields tshark decodes of each packet.
const char* const kFields[] = {"frame.interface_id", "frame.time_epoch", "rtacser.eventtype",
                               "iec60870_5_103.asdu_typeid_mon", "iec60870_5_103.asdu_typeid_ctrl", "_ws.col.Protocol"};

std::string TsharkFields() {
    std::string s = " -d rtacser.data,iec60870_5_103 -T fields -E separator=';'";
    for (const char* f : kFields) s += std::string(" -e ") + f;
    return s;
}

// A live capture through tshark of the line at `device`: tshark runs for
// `seconds`; once `ready` says the line is being listened to, `feed` writes the
// session. Checks every frame: decoded, on the interface of its direction, in
// order and within the time it was sent.
void CaptureSession(const std::string& tshark, const std::string& device, const std::function<bool()>& ready,
                    const std::function<void(const std::vector<uint8_t>&)>& feed) {
    Home home;
    const std::string out = home.dir + "/out.txt", err = home.dir + "/err.txt";
    const pid_t ts = Spawn("exec " + home.Env() + tshark + " -i morvaten_line -o extcap.morvaten_line.device:" + device +
                           " -a duration:10" + TsharkFields() + " >" + out + " 2>" + err);
    ASSERT_GT(ts, 0);
    std::vector<pid_t> extcap;
    ASSERT_TRUE(WaitUntil(
        [&] {
            extcap = ProcessesWith({"--capture", device});
            return !extcap.empty() && ready();
        },
        15000))
        << "the capture did not start: " << ReadFile(err);
    // A device server sets its device up in steps after opening it (ser2net
    // flushes it once more); the line is quiet for a moment, as lines are.
    ::usleep(300000);
    const double from = double(std::time(nullptr)) - 1;
    for (const SessionFrame& f : kSession) {
        feed(Hex(f.hex));
        ::usleep(30000);
    }
    const double to = double(std::time(nullptr)) + 1;
    EXPECT_EQ(WaitExit(ts, 20000), 0) << ReadFile(err);
    // The capture ends with tshark (the FIFO's reader went away, or SIGTERM).
    EXPECT_TRUE(WaitUntil([&] { return ProcessesWith({"--capture", device}).empty(); }, 3000));

    const auto packets = Split(ReadFile(out), '\n');
    ASSERT_EQ(packets.size(), std::size(kSession)) << ReadFile(out) << ReadFile(err);
    double last = 0;
    for (size_t i = 0; i < packets.size(); ++i) {
        const SessionFrame& f = kSession[i];
        SCOPED_TRACE(f.hex);
        const auto p = Split(packets[i], ';');
        ASSERT_EQ(p.size(), std::size(kFields));
        EXPECT_EQ(p[0], std::to_string(f.iface));
        const double t = std::stod(p[1]);
        EXPECT_GE(t, from);
        EXPECT_LE(t, to);
        EXPECT_GE(t, last);
        last = t;
        EXPECT_EQ(std::stoul(p[2], nullptr, 0), 2u);   // DATA_RX_START
        EXPECT_EQ(p[5], "IEC 60870-5-103");
        const auto b = Hex(f.hex);
        const std::string typ = p[3].empty() ? p[4] : p[3];
        if (b[0] == 0x68) EXPECT_EQ(std::stoul(typ, nullptr, 0), b[6]);
        else EXPECT_EQ(typ, "");
    }
}

TEST(Extcap, LiveCaptureOfASocatPtyPairDecodedByTshark) {
    NEED_TSHARK(tshark);
    std::string whySocat;
    const std::string socat = Socat(whySocat);
    if (socat.empty()) GTEST_SKIP() << whySocat;
    const std::string dir = MakeTempDir("extcap-socat");
    const std::string wire = dir + "/wire", port = dir + "/port";
    const pid_t sp = Spawn("exec " + socat + " pty,rawer,link=" + wire + " pty,rawer,link=" + port + " 2>" + dir + "/socat.err");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(wire) && fs::exists(port); }, 5000)) << ReadFile(dir + "/socat.err");
    const int fd = ::open(wire.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    CaptureSession(
        tshark, port,
        [&] {
            for (pid_t p : ProcessesWith({"--capture", port}))
                if (HoldsOpen(p, port)) return true;
            return false;
        },
        [&](const std::vector<uint8_t>& b) { ASSERT_EQ(::write(fd, b.data(), b.size()), ssize_t(b.size())); });
    ::close(fd);
    ::kill(sp, SIGTERM);
    WaitExit(sp, 3000);
    fs::remove_all(dir);
}

TEST(Extcap, LiveCaptureOfALineBehindSer2netOverTcp) {
    NEED_TSHARK(tshark);
    SKIP_WITHOUT_SER2NET();
    PtyEnd device;
    ASSERT_FALSE(device.path.empty());
    Ser2net server(device.path);
    CaptureSession(
        tshark, server.Url(false), [&] { return HoldsOpen(server.pid, device.path); },
        [&](const std::vector<uint8_t>& b) { ASSERT_EQ(::write(device.master, b.data(), b.size()), ssize_t(b.size())); });
}

// A device server reports a parity error in-band (Telnet COM-port option): the
// capture, written to a file and ended with SIGTERM, holds it as an RTAC event
// between the frames around it.
TEST(Extcap, LineErrorFromTheDeviceServerIsAnEvent) {
    NEED_TSHARK(tshark);
    FakeServer s;
    const std::string dir = MakeTempDir("extcap-event");
    const std::string file = dir + "/c.pcapng";
    const pid_t cap = Spawn("exec " + RuntimeDir() + "morvaten-cli extcap --extcap-interface morvaten_line --capture --fifo " +
                            file + " --device " + s.Url("rfc2217") + " --events --data " + dir + " 2>" + dir + "/err");
    ASSERT_TRUE(s.Accept(5000)) << ReadFile(dir + "/err");
    s.Drain(300);
    s.Send("FF FD 2C FF FB 01");   // DO COM-PORT, WILL ECHO
    s.Drain(300);
    s.Send("10 40 01 41 16");
    s.Drain(200);
    s.Send("10 49 01 FF FA 2C 6A 04 FF F0");   // parity error on the last byte
    s.Drain(600);
    s.Send("E5");
    s.Drain(600);
    ::kill(cap, SIGTERM);
    EXPECT_EQ(WaitExit(cap, 3000), 0) << ReadFile(dir + "/err");
    const auto r = RunProgram(tshark + " -r " + file + TsharkFields() + " 2>/dev/null");
    const auto packets = Split(r.out, '\n');
    ASSERT_EQ(packets.size(), 3u) << r.out;
    const unsigned events[] = {2, 8, 2};   // DATA_RX_START, PARITY_ERROR, DATA_RX_START
    const char* ifaces[] = {"0", "0", "1"};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(packets[i]);
        const auto p = Split(packets[i], ';');
        ASSERT_EQ(p.size(), std::size(kFields));
        EXPECT_EQ(std::stoul(p[2], nullptr, 0), events[i]);
        EXPECT_EQ(p[0], ifaces[i]);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace mvtest
