// The window program when the world fails under it: the disk fills while it
// logs, an adapter is pulled while it is online.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QEventLoop>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/logread.h"
#include "foundation/codes.h"
#include "foundation/paths.h"
#include "link/channelparams.h"
#include "log/logstore.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

double CpuSeconds() {
    rusage ru {};
    ::getrusage(RUSAGE_SELF, &ru);
    return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// Lets the program run for `ms` as the user's event loop does: asleep until
// something happens (Program::RunUntil polls).
void Idle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Restores the file-size limit of the test process when the test ends.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &old_); }

private:
    rlimit old_ {};
};

// Both channels of the virtual pair sending as fast as the line lets them, the
// primary fetching the disturbance records its secondary lists, so that the log
// fills its first block within seconds.
void FastPair(Program& p) {
    for (mv::T_ComVar& c : p.core.st.com) {
        c.bp.sverz = 0;
        c.bp.baud = 115200;
    }
    p.core.st.ap.callMode = 1;
    p.answers = {mv::Answer::Yes, mv::Answer::Yes};   // overwrite the records in the directory
}

TEST(WindowFaults, FullDiskTakesTheProgramOfflineAndTheLogKeepsWhatWasWritten) {
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    FastPair(p);
    const std::string log = st.av.dtlog;
    {
        // Room for the header and the first block only.
        FileSizeLimit full(2128 + 32768 + 512);
        p.w->ToggleOnline();
        ASSERT_EQ(st.set.online, 1);
        EXPECT_TRUE(p.RunUntil(30000, [&] { return st.set.online == 0; })) << "still online on a full disk";
        EXPECT_FALSE(p.Action("miOnline")->isChecked());
        EXPECT_FALSE(st.com[0].se.open);
        EXPECT_FALSE(st.com[1].se.open);
        const std::string said = st.Text(1202) + log;
        int reports = 0;
        for (const std::string& m : p.messages) reports += m.find(said) != std::string::npos;
        EXPECT_EQ(reports, 1) << (p.messages.empty() ? "no message" : p.messages.back());
        // Closing on the still full disk.
        p.w->close();
        p.w.reset();
        p.core.Finish();
    }
    ExpectFinalisedWithoutGaps(log, 100);
}

struct Pty {
    int master = -1, slave = -1;
    std::string name;
    Pty() {
        char n[256] = {0};
        if (::openpty(&master, &slave, n, nullptr, nullptr) == 0) name = n;
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    void Unplug() {
        ::close(master);
        ::close(slave);   // the program's own descriptor is what is left
        master = slave = -1;
    }
    bool Send(const std::vector<uint8_t>& b) const { return ::write(master, b.data(), b.size()) == ssize_t(b.size()); }
};

int PortOf(mv::gui::MainWindow& w, const std::string& path) {
    w.ports().table().AddDevices({path});
    for (const mv::PortEntry& e : w.ports().table().Entries())
        if (e.path == path) return e.nr;
    return 0;
}

TEST(WindowFaults, PulledAdapterClosesItsChannelAndTheOtherGoesOn) {
    Pty a, b;
    ASSERT_FALSE(a.name.empty());
    ASSERT_FALSE(b.name.empty());
    Program p({});
    ASSERT_TRUE(p.w);
    mv::AppState& st = p.core.st;
    st.com[0].bp.cnr = PortOf(*p.w, a.name);
    st.com[1].bp.cnr = PortOf(*p.w, b.name);
    for (mv::T_ComVar& c : st.com) c.bp.fkt = mv::fn::kMonitor;
    p.w->ToggleOnline();
    ASSERT_TRUE(st.com[0].se.open && st.com[1].se.open) << (p.messages.empty() ? "" : p.messages.front());
    const std::vector<uint8_t> frame = Hex("10 49 01 4A 16");
    ASSERT_TRUE(a.Send(frame));
    ASSERT_TRUE(b.Send(frame));
    const auto& n = p.core.log.counters;   // E1, faulty E1, S1, faulty S1, E2 ...
    ASSERT_TRUE(p.RunUntil(3000, [&] { return n[0] == 1 && n[4] == 1; }));

    a.Unplug();
    ASSERT_TRUE(p.RunUntil(3000, [&] { return !st.com[0].se.open; })) << "channel 1 stays open without its device";
    // Said once, with the port's number and device and that it was lost, not that it could not be opened.
    const std::string said =
        st.av.Fmt(mv::txt::port::kPortLost, {st.com[0].bp.cnr}) + "\n" + a.name + ": " + std::strerror(EIO);
    int reports = 0;
    for (const std::string& m : p.messages) reports += m.find(a.name) != std::string::npos;
    EXPECT_EQ(reports, 1);
    ASSERT_FALSE(p.messages.empty());
    EXPECT_EQ(p.messages.back(), said);
    EXPECT_EQ(st.set.online, 1);
    EXPECT_TRUE(st.com[1].se.open);

    // Two seconds of the other channel's traffic: it is logged, and the
    // program waits rather than spins.
    const double cpu0 = CpuSeconds();
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(b.Send(frame));
        Idle(200);
    }
    const double cpu = CpuSeconds() - cpu0;
    EXPECT_TRUE(p.RunUntil(2000, [&] { return n[4] == 11; })) << n[4];
    EXPECT_LT(cpu, 0.3) << "CPU seconds in two seconds";
    EXPECT_EQ(n[0], 1u);
}

}  // namespace
}  // namespace mvtest
