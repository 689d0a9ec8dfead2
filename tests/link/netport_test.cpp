// Network ports against a device server played by the test on the loopback
// interface: the exact Telnet/COM-port bytes both ways, line and modem state
// from the server, and every way a connection can fail.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "common/fakeserver.h"
#include "common/hex.h"
#include "link/netport.h"

namespace mvtest {
namespace {

using mv::NetPort;
using mv::PortSettings;

// Runs the port as the event loop would (its descriptor, its tick) and the
// server's side, until `done` holds or 3 s have passed.
bool Pump(NetPort& p, FakeServer& s, std::vector<uint8_t>& got, const std::function<bool()>& done,
          int limitMs = 3000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        pollfd f[2];
        int n = 0;
        if (p.Fd() >= 0) f[n++] = {p.Fd(), POLLIN, 0};
        f[n++] = {s.conn >= 0 ? s.conn : s.listener, POLLIN, 0};
        ::poll(f, nfds_t(n), 10);
        p.Poll();
        (void)p.Available();
        if (s.conn < 0 && s.listener >= 0) {
            pollfd l{s.listener, POLLIN, 0};
            if (::poll(&l, 1, 0) > 0) s.conn = ::accept4(s.listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        } else if (s.conn >= 0) {
            uint8_t buf[512];
            ssize_t r;
            while ((r = ::recv(s.conn, buf, sizeof buf, MSG_DONTWAIT)) > 0) got.insert(got.end(), buf, buf + r);
        }
    }
    return true;
}

// Waits for exactly these bytes at the server and takes them.
void ServerExpects(NetPort& p, FakeServer& s, std::vector<uint8_t>& got, const std::string& hex) {
    const size_t want = Hex(hex).size();
    Pump(p, s, got, [&] { return got.size() >= want; });
    const size_t k = std::min(want, got.size());
    EXPECT_EQ(ToHex(got.data(), k), hex);
    got.erase(got.begin(), got.begin() + long(k));
}

// Waits for n line bytes at the port and reads them as one block.
std::string PortReads(NetPort& p, FakeServer& s, size_t n) {
    std::vector<uint8_t> none;
    Pump(p, s, none, [&] { return size_t(p.Available()) >= n; });
    std::vector<uint8_t> b(n);
    b.resize(size_t(p.Read(b.data(), int(n))));
    return ToHex(b);
}

const char* const kHello = "FF FB 2C FF FB 00 FF FD 00 FF FB 03 FF FD 03";
// 9600 8E1, no flow control, DTR off, RTS on, line and modem notifications, purge.
const char* const kSettings9600E =
    "FF FA 2C 01 00 00 25 80 FF F0 FF FA 2C 02 08 FF F0 FF FA 2C 03 03 FF F0 FF FA 2C 04 01 FF F0 "
    "FF FA 2C 05 01 FF F0 FF FA 2C 05 09 FF F0 FF FA 2C 05 0B FF F0 FF FA 2C 0A 1E FF F0 "
    "FF FA 2C 0B FF FF FF F0 FF FA 2C 0C 01 FF F0";

struct ComPortRig {
    FakeServer s;
    NetPort p{s.Url("rfc2217")};
    std::vector<uint8_t> got;
    uint64_t t = 1000;
    // Connected, the option agreed and the settings taken.
    void Start() {
        p.now = [this] { return t; };
        p.SetDTR(false);
        p.SetRTS(true);
        std::string err;
        ASSERT_TRUE(p.Open(PortSettings{9600, 8, 2, 1}, err)) << err;
        ServerExpects(p, s, got, kHello);
        s.Send("FF FD 2C FF FB 01");   // DO COM-PORT, WILL ECHO
        ServerExpects(p, s, got, std::string(kSettings9600E) + " FF FE 01");
        EXPECT_TRUE(p.Ready());
    }
};

TEST(NetPort, ComPortOptionBytesBothWays) {
    ComPortRig r;
    r.Start();
    // Line bytes: IAC doubled on the way out, undoubled on the way in.
    const auto out = Hex("10 FF 16");
    EXPECT_TRUE(r.p.Write(out.data(), int(out.size())));
    ServerExpects(r.p, r.s, r.got, "10 FF FF 16");
    r.s.Send("01 FF FF 02 FF FB 01");   // a second WILL ECHO is not answered again
    EXPECT_EQ(PortReads(r.p, r.s, 3), "01 FF 02");
    EXPECT_EQ(r.p.LineError(), 0);

    r.p.SetRTS(false);
    r.p.SetDTR(true);
    r.p.FlushInput();
    ServerExpects(r.p, r.s, r.got, "FF FA 2C 05 0C FF F0 FF FA 2C 05 08 FF F0 FF FA 2C 0C 01 FF F0");
}

TEST(NetPort, LineStateNotificationsBecomeLineErrors) {
    ComPortRig r;
    r.Start();
    struct Case { const char* server; uint16_t error; bool brk; } cases[] = {
        {"33 FF FA 2C 6A 04 FF F0", mv::lineerr::kParity, false},   // after its byte
        {"FF FA 2C 6A 08 FF F0 34", mv::lineerr::kFraming, false},  // before the next
        {"35 FF FA 2C 6A 02 FF F0", mv::lineerr::kOverrun, false},
        {"FF FA 2C 6A 10 FF F0 00", 0, true},                       // break with its NUL
        {"FF FA 2C 6A 61 FF F0 36", 0, false},                      // data ready, shift registers empty
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        r.s.Send(c.server);
        PortReads(r.p, r.s, 1);
        EXPECT_EQ(r.p.LineError(), c.error);
        EXPECT_EQ(r.p.LineBreak(), c.brk);
    }
}

TEST(NetPort, ModemStateFiresTheArmedTriggerOnce) {
    ComPortRig r;
    r.Start();
    int fired = 0;
    r.p.onModem = [&] { ++fired; };
    r.p.ArmModemTrigger(mv::modem::kDcd);
    r.s.Send("FF FA 2C 6B 11 FF F0");   // CTS only: not armed
    std::vector<uint8_t> none;
    Pump(r.p, r.s, none, [&] { return (r.p.ModemStatus() & mv::modem::kCts) != 0; });
    r.p.Poll();
    EXPECT_EQ(fired, 0);
    r.s.Send("FF FA 2C 6B 98 FF F0");   // DCD came
    EXPECT_TRUE(Pump(r.p, r.s, none, [&] { return fired > 0; }));
    EXPECT_TRUE(r.p.DCD());
    EXPECT_EQ(r.p.ModemStatus(), 0x98);
    EXPECT_EQ(r.p.ModemStatus(), 0x90) << "changes are told once";
    r.p.Poll();
    EXPECT_EQ(fired, 1) << "fires once until armed again";
}

TEST(NetPort, RawTcpCarriesEveryByteAsItIs) {
    FakeServer s;
    NetPort p(s.Url("tcp"));
    std::string err;
    ASSERT_TRUE(p.Open(PortSettings{}, err)) << err;
    std::vector<uint8_t> got;
    Pump(p, s, got, [&] { return p.Ready(); });
    const auto out = Hex("FF FB 2C 10 FF 16");
    EXPECT_TRUE(p.Write(out.data(), int(out.size())));
    ServerExpects(p, s, got, "FF FB 2C 10 FF 16");
    s.Send("FF FF FA 2C 6A 04");
    EXPECT_EQ(PortReads(p, s, 6), "FF FF FA 2C 6A 04");
    EXPECT_EQ(p.LineError(), 0);
}

TEST(NetPort, HostNameIsLookedUpAsideAndEveryAddressTried) {
    // localhost may name ::1 first, where nobody listens: the next address serves.
    FakeServer s;
    NetPort p("tcp://localhost:" + std::to_string(s.port));
    std::string err;
    ASSERT_TRUE(p.Open(PortSettings{}, err)) << err;
    EXPECT_GE(p.Fd(), 0) << "the loop watches the lookup";
    std::vector<uint8_t> got;
    ASSERT_TRUE(Pump(p, s, got, [&] { return p.Ready() && s.conn >= 0; }));
    const uint8_t b = 0x5A;
    EXPECT_TRUE(p.Write(&b, 1));
    ServerExpects(p, s, got, "5A");
}

// Opens and runs the port until it fails; the reason it gives.
std::string FailureOf(NetPort& p, FakeServer& s, const std::function<void()>& afterUp = {}) {
    std::string err;
    if (!p.Open(PortSettings{}, err)) return "at open: " + err;
    std::vector<uint8_t> got;
    if (afterUp) {
        Pump(p, s, got, [&] { return p.Ready() && s.conn >= 0; });
        afterUp();
    }
    std::string why;
    if (!Pump(p, s, got, [&] { return p.Failed(why); }, 15000)) return "no failure";
    EXPECT_EQ(p.Fd(), -1) << "a failed connection is not watched";
    std::string again;
    EXPECT_FALSE(p.Failed(again)) << "told once";
    const uint8_t b = 0x10;
    EXPECT_FALSE(p.Write(&b, 1));
    return why;
}

TEST(NetPort, FailuresNameHostAndPort) {
    FakeServer closed;   // a port nobody listens on any more
    const int freePort = closed.port;
    ::close(closed.listener);
    closed.listener = -1;
    const std::string refusedUrl = "tcp://127.0.0.1:" + std::to_string(freePort);

    struct Case { std::string url; bool hangup; std::vector<std::string> says; } cases[] = {
        {refusedUrl, false, {refusedUrl, "refused"}},
        {"rfc2217://morvaten-no-such-host.invalid:4001", false, {"morvaten-no-such-host.invalid:4001"}},
        {"tcp://127.0.0.1", false, {"at open", "tcp://127.0.0.1", "Invalid argument"}},
        {"tcp://127.0.0.1:70000", false, {"at open", "Invalid argument"}},
        {"", true, {"127.0.0.1", "reset"}},   // the server drops the connection while online
    };
    for (Case& c : cases) {
        FakeServer s;
        if (c.url.empty()) c.url = s.Url("rfc2217");
        SCOPED_TRACE(c.url);
        NetPort p(c.url);
        const std::string why = FailureOf(p, s, c.hangup ? std::function<void()>([&] { s.Hangup(); }) : nullptr);
        for (const std::string& w : c.says) EXPECT_NE(why.find(w), std::string::npos) << why;
    }
}

TEST(NetPort, SilentServerIsAskedAndGivenUp) {
    ComPortRig r;
    r.Start();
    std::vector<uint8_t> none;
    const uint8_t req = 0x10;
    // Asked after the silence; its answer keeps the connection.
    r.p.Write(&req, 1);
    ServerExpects(r.p, r.s, r.got, "10");
    r.t += NetPort::kSilenceMs + 1;
    r.p.Poll();
    ServerExpects(r.p, r.s, r.got, "FF FA 2C 01 00 00 00 00 FF F0");
    r.s.Send("FF FA 2C 65 00 00 25 80 FF F0");
    Pump(r.p, r.s, none, [&] { return r.p.ServerBaud() == 9600; });
    r.t += NetPort::kProbeMs + 1;
    r.p.Poll();
    std::string why;
    EXPECT_FALSE(r.p.Failed(why)) << why;

    // No answer: the connection is given up.
    r.p.Write(&req, 1);
    r.t += NetPort::kSilenceMs + 1;
    r.p.Poll();
    r.t += NetPort::kProbeMs + 1;
    r.p.Poll();
    ASSERT_TRUE(r.p.Failed(why));
    EXPECT_NE(why.find("timed out"), std::string::npos) << why;
    EXPECT_NE(why.find(r.s.Url("rfc2217")), std::string::npos) << why;
}

TEST(NetPort, AddressesAreParsedStrictly) {
    struct Case { const char* text; bool ok; bool comPort; const char* host; const char* port; } cases[] = {
        {"tcp://10.0.0.5:4001", true, false, "10.0.0.5", "4001"},
        {"rfc2217://relay-gw.station.local:7001", true, true, "relay-gw.station.local", "7001"},
        {"rfc2217://[fe80::1]:2217", true, true, "fe80::1", "2217"},
        {"tcp://fe80::1:2217", false},
        {"tcp://:4001", false},
        {"tcp://host:", false},
        {"tcp://host:0", false},
        {"tcp://host:65536", false},
        {"tcp://host:40a1", false},
        {"tcp://user@host:4001", false},
        {"telnet://host:23", false},
        {"/dev/ttyS0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        mv::NetAddress a;
        ASSERT_EQ(mv::ParseNetAddress(c.text, a), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(a.comPort, c.comPort);
        EXPECT_EQ(a.host, c.host);
        EXPECT_EQ(a.service, c.port);
    }
}

}  // namespace
}  // namespace mvtest
