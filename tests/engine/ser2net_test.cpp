// Lines behind a real serial device server: Debian's ser2net in front of a
// pseudo-terminal, reached over raw TCP and over Telnet with the COM-port
// option. A primary<->secondary session of our own runs across it (one end on
// the network port, the other on a second pseudo-terminal that a bridge joins
// to ser2net's), settings reach the device, and a killed server closes its
// channel with a message while the other channel goes on.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "engine/clirun.h"
#include "engine/pty.h"
#include "engine/ser2net.h"
#include "link/netport.h"
#include "link/portset.h"

extern char** environ;

namespace mvtest {
namespace {

// Joins two pseudo-terminals' master sides, so that a program on one slave
// talks to one on the other, as a null-modem cable would.
struct Bridge {
    int stop[2] = {-1, -1};
    std::thread t;
    Bridge(int a, int b) {
        if (::pipe2(stop, O_CLOEXEC) != 0) ADD_FAILURE() << "pipe";
        t = std::thread([this, a, b] {
            for (;;) {
                pollfd f[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {stop[0], POLLIN, 0}};
                if (::poll(f, 3, -1) < 0 || f[2].revents) return;
                uint8_t buf[512];
                for (int i = 0; i < 2; ++i) {
                    if (!(f[i].revents & POLLIN)) continue;
                    const ssize_t n = ::read(f[i].fd, buf, sizeof buf);
                    if (n > 0 && ::write(f[1 - i].fd, buf, size_t(n)) != n) return;
                }
            }
        });
    }
    ~Bridge() {
        (void)!::write(stop[1], "x", 1);
        t.join();
        ::close(stop[0]);
        ::close(stop[1]);
    }
};

TEST(DeviceServer, SessionAcrossSer2netOverRawTcpAndComPortOption) {
    SKIP_WITHOUT_SER2NET();
    for (const bool com : {false, true}) {
        SCOPED_TRACE(com ? "rfc2217" : "tcp");
        PtyEnd device, secondary;
        ASSERT_FALSE(device.path.empty());
        ASSERT_FALSE(secondary.path.empty());
        Ser2net server(device.path);
        Bridge cable(device.master, secondary.master);
        CliRun r;
        const int rc = r.Run("--data " + r.data + " --ch1 port=" + server.Url(com) +
                             ",function=primary,addresses=1,2 --ch2 port=" + secondary.path +
                             ",function=secondary,addresses=1,2 --seconds 5 --quiet");
        ASSERT_EQ(rc, 0) << CliRun::Read(r.err);
        // The only word: the shipped demo's command triggers stay off on a real line.
        const std::string err = CliRun::Read(r.err);
        EXPECT_EQ(err.find("error"), std::string::npos) << err;
        EXPECT_EQ(err.find("warning"), std::string::npos) << err;
        EXPECT_NE(err.find("its triggered commands stay off"), std::string::npos) << err;
        ExpectFullSession(ReadSession(r.data));
    }
}

TEST(DeviceServer, ComPortSettingsReachTheDevice) {
    SKIP_WITHOUT_SER2NET();
    PtyEnd device;
    ASSERT_FALSE(device.path.empty());
    Ser2net server(device.path);
    // A pseudo-terminal keeps the rate, odd/even, mark/space and stop bits it
    // is given (not the parity enable or the character size).
    struct Case { mv::PortSettings s; speed_t speed; bool parodd, cmspar, cstopb; } cases[] = {
        {{19200, 8, 1, 1}, B19200, true, false, false},
        {{4800, 8, 2, 2}, B4800, false, false, true},
        {{1200, 8, 3, 1}, B1200, true, true, false},
        {{38400, 8, 0, 2}, B38400, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s.baud);
        mv::NetPort p(server.Url(true));
        std::string err;
        ASSERT_TRUE(p.Open(c.s, err)) << err;
        termios t{};
        const bool reached = WaitFor(
            [&] {
                pollfd f{p.Fd(), POLLIN, 0};
                if (f.fd >= 0) ::poll(&f, 1, 0);
                p.Poll();
                (void)p.Available();
                return p.ServerBaud() == c.s.baud && ::tcgetattr(device.slave, &t) == 0 &&
                       ::cfgetospeed(&t) == c.speed;
            },
            3000);
        std::string why;
        ASSERT_TRUE(reached) << "server reports " << p.ServerBaud() << (p.Failed(why) ? why : "");
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
        EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.cmspar);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        p.Close();
    }
}

// Two primaries: channel 1 through ser2net, channel 2 on a local terminal.
struct TwoLines {
    LoopHost host;
    mv::SystemClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    mv::StationEngine engine{st};
    mv::PortSet ports{clock};
    mv::ProgramTick pt{st, engine, ports};
    mv::RunLoop loop{st, pt, clock, [this](int& m, intptr_t& p) { return host.TakePosted(m, p); }};
    size_t seen[2] = {0, 0};   // bytes each primary sent that arrived at the far end

    TwoLines(const std::string& url, PtyEnd& device, PtyEnd& local) {
        if (!mv::LoadTextsFrom(st.av, std::string(MORVATEN_SOURCE_DIR) + "/lang/KaluText.usa", host))
            ADD_FAILURE() << "language file";
        mv::AllgParDefaults(st.ap);
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        st.engine = &engine;
        ports.table().Parse("1  " + url + "\n2  " + local.path + "\n");
        for (int ch = 0; ch < 2; ++ch) {
            mv::T_BetriebsPar& bp = st.com[ch].bp;
            bp.cnr = ch + 1;
            bp.fkt = 1;
            bp.la.a[0] = 1;
            bp.la.a[1] = 255;
            bp.la.anz = 1;
        }
        host.onProcess = [this] { loop.Serve(0); };
        auto drain = [this](int fd, int i) {
            uint8_t b[512];
            ssize_t n;
            while ((n = ::read(fd, b, sizeof b)) > 0) seen[i] += size_t(n);
        };
        const int far[2] = {device.master, local.master};
        for (int i = 0; i < 2; ++i) loop.Watch(far[i], [drain, fd = far[i], i] { drain(fd, i); });
        tb.Synchronise();
        st.set.online = 1;
        st.av.OpenUhr = st.av.Tick - 1;
        for (int ch = 0; ch < 2; ++ch) EXPECT_TRUE(mv::OpenChannel(st, ch, ports)) << ch;
    }
    ~TwoLines() {
        for (int ch = 0; ch < 2; ++ch) mv::CloseChannel(st, ch);
    }
};

TEST(DeviceServer, KilledServerClosesItsChannelAndTheOtherGoesOn) {
    SKIP_WITHOUT_SER2NET();
    for (const bool com : {false, true}) {
        SCOPED_TRACE(com ? "rfc2217" : "tcp");
        PtyEnd device, local;
        ASSERT_FALSE(device.path.empty());
        ASSERT_FALSE(local.path.empty());
        Ser2net server(device.path);
        TwoLines r(server.Url(com), device, local);
        ASSERT_TRUE(r.loop.Run(3000, [&] { return r.seen[0] > 0 && r.seen[1] > 0; }))
            << "both primaries send, one of them through ser2net";

        server.Kill();
        ASSERT_TRUE(r.loop.Run(3000, [&] { return !r.st.com[0].se.open; }));
        ASSERT_EQ(r.host.messages.size(), 1u);
        EXPECT_NE(r.host.messages[0].find(server.Url(com)), std::string::npos) << r.host.messages[0];
        EXPECT_EQ(r.st.com[0].bp.cnr, 1) << "the port stays chosen for going online again";
        EXPECT_TRUE(r.st.com[1].se.open);
        const size_t before = r.seen[1];
        EXPECT_TRUE(r.loop.Run(5000, [&] { return r.seen[1] > before; })) << "channel 2 goes on";
        EXPECT_EQ(r.host.messages.size(), 1u) << "no reconnecting, no further message";
    }
}

}  // namespace
}  // namespace mvtest
