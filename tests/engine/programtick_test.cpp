// The main tick: its order of work, the tick length measurement, the deferred
// start, going online and offline, and the report of a failed log write.
#include <gtest/gtest.h>

#include "engine/bench.h"
#include "engine/fakes.h"
#include "link/programtick.h"

namespace mvtest {
namespace {

namespace ev = mv::ev;
namespace ta = mv::ta;

// A provider whose second port cannot be opened.
struct HalfPorts : mv::PortProvider {
    mv::SerialPort* first = nullptr;
    mv::SerialPort* PortFor(int ch, int, std::string& error) override {
        if (ch == 0) return first;
        error = "gone";
        return nullptr;
    }
    bool PortAvailable(int) override { return true; }
};

struct TickRig : Bench {
    mv::ProgramTick pt{st, engine, ports};
    std::vector<std::string> order;
    explicit TickRig(int fkt0 = mv::fn::kMonitor) {
        C(0).bp.fkt = fkt0;
        pt.objectTick = [this] { order.push_back("objects"); };
        pt.automation = [this] { order.push_back("automation"); };
        pt.viewRefresh = [this] { order.push_back("view"); };
        pt.deferredStart = [this] { order.push_back("deferred"); };
    }
    void Ticks(int n, uint32_t ms = 54) {
        for (int i = 0; i < n; ++i) {
            clock.Advance(ms);
            pt.Tick();
        }
    }
    int Events(uint8_t code) const { return log.Count(code, ta::kEvent); }
};

TEST(ProgramTick, DeferredStartOpensThePortsAndOfflineClosesThem) {
    TickRig r;
    r.st.set.online = 1;
    r.pt.ScheduleDeferredStart();
    r.Ticks(6);
    EXPECT_FALSE(r.C(0).se.open);
    EXPECT_EQ(std::count(r.order.begin(), r.order.end(), "deferred"), 0);
    r.Ticks(1);
    EXPECT_TRUE(r.C(0).se.open);
    EXPECT_TRUE(r.C(1).se.open);
    EXPECT_EQ(r.Events(ev::kOpened), 2);
    EXPECT_EQ(std::count(r.order.begin(), r.order.end(), "deferred"), 1);
    r.Ticks(300);   // the deferred start runs once
    EXPECT_EQ(std::count(r.order.begin(), r.order.end(), "deferred"), 1);
    r.pt.SetOnline(false);
    EXPECT_FALSE(r.C(0).se.open);
    EXPECT_FALSE(r.C(1).se.open);
    EXPECT_EQ(r.Events(ev::kClosed), 2);
    EXPECT_FALSE(r.pt.Online());
}

TEST(ProgramTick, OrderOfWorkInOneTick) {
    TickRig r;
    r.st.av.Tick = 16;   // automation tick
    r.st.av.OpenUhr = 16;
    r.st.set.online = 1;
    // The channel tick shows as the port opening between the automation and the view.
    r.pt.automation = [&] { r.order.push_back(r.C(0).se.open ? "automation-open" : "automation"); };
    r.pt.viewRefresh = [&] { r.order.push_back(r.C(0).se.open ? "view-open" : "view"); };
    r.clock.Advance(54);
    r.pt.Tick();
    EXPECT_EQ(r.order, (std::vector<std::string>{"objects", "automation", "view", "deferred"}));
    EXPECT_EQ(r.st.av.Tick, 17u);
    r.order.clear();
    r.Ticks(1);
    EXPECT_EQ(r.order, (std::vector<std::string>{"objects", "view-open"}));
}

TEST(ProgramTick, TickLengthIsMeasuredEvery256TicksAndBounded) {
    struct Case { uint32_t ms; uint32_t want; };
    const Case cases[] = {{54, 54}, {60, 60}, {40, 45}, {80, 70}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ms);
        TickRig r;
        r.st.av.OpenUhr = 100000;
        r.Ticks(1, k.ms);   // Tick 0: only the time is recorded
        EXPECT_EQ(r.st.av.msjetick, 60u);
        r.Ticks(255, k.ms);
        EXPECT_EQ(r.st.av.msjetick, 60u);
        r.Ticks(1, k.ms);   // Tick 256
        EXPECT_EQ(r.st.av.msjetick, k.want);
    }
}

TEST(ProgramTick, EngineRequestRunsTheChannelsStep) {
    TickRig r(mv::fn::kPrimary);
    r.p0.peer = nullptr;
    r.st.set.online = 1;
    r.st.av.OpenUhr = 0;
    r.Ticks(1);   // the deferred start at Tick 0 comes after that tick's channel steps
    r.p0.sent.clear();
    r.C(0).se.uslstat = 0;   // station linked: the next step polls
    EXPECT_TRUE(r.pt.HandleMessage(mv::msg::kEngineStep, 0));
    ASSERT_EQ(r.p0.sent.size(), 1u);
    EXPECT_EQ(ToHex(r.p0.sent[0].bytes), Fixed(0x7B, 1));   // class 2 poll with the first FCB
    EXPECT_FALSE(r.pt.HandleMessage(mv::msg::kView, 0));
}

TEST(ProgramTick, NoPortOrAFailedPortKeepsOrTakesTheProgramOffline) {
    {
        TickRig r;
        r.C(0).bp.cnr = 0;
        r.C(1).bp.cnr = 0;
        r.pt.SetOnline(true);
        EXPECT_FALSE(r.pt.Online());
        ASSERT_EQ(r.host.messages.size(), 1u);
        EXPECT_EQ(r.host.messages[0], r.st.Text(mv::txt::tick::kNoPortConfigured));
    }
    {
        TickRig r;
        HalfPorts half;
        half.first = &r.p0;
        mv::ProgramTick pt(r.st, r.engine, half);
        pt.SetOnline(true);
        EXPECT_TRUE(pt.Online());   // channel 1 runs
        EXPECT_TRUE(r.C(0).se.open);
        EXPECT_EQ(r.C(1).bp.cnr, 1) << "the failed channel keeps its port for the next try";
        EXPECT_FALSE(r.C(1).se.open);
        EXPECT_TRUE(pt.Running());
        ASSERT_EQ(r.host.messages.size(), 1u);
        EXPECT_EQ(r.host.messages[0].rfind("Port 1 cannot be opened.", 0), 0u) << r.host.messages[0];
        pt.SetOnline(false);
        r.C(0).bp.cnr = 0;
        r.C(1).bp.cnr = 2;
        pt.SetOnline(true);   // the only configured port fails: offline again
        EXPECT_FALSE(pt.Online());
        EXPECT_FALSE(pt.Running());
        EXPECT_EQ(r.C(1).bp.cnr, 2);
    }
}

TEST(ProgramTick, FailedLogWriteIsReportedOfflineAtTick5Of32) {
    TickRig r;
    r.st.av.OpenUhr = 100000;
    r.pt.SetOnline(true);
    r.st.av.logerr = true;
    r.st.av.dtlog = "/x/MorvatenLog.lg3";
    while (r.st.av.Tick % 32 != 4) r.Ticks(1);
    EXPECT_TRUE(r.pt.Online());
    r.Ticks(1);
    EXPECT_FALSE(r.pt.Online());
    EXPECT_FALSE(r.st.av.logerr);
    ASSERT_FALSE(r.host.messages.empty());
    EXPECT_EQ(r.host.messages.back(), r.st.Text(mv::txt::log::kWriteFailed) + "/x/MorvatenLog.lg3");
}

TEST(ProgramTick, ClockTriggersRunWhenTheMinuteChanges) {
    TickRig r;
    FakeItems items;
    items.st = &r.st;
    r.st.items = &items;
    r.st.av.OpenUhr = 100000;
    r.st.set.online = 1;
    r.st.av.anstzeit = true;
    r.st.av.min = 0;   // the virtual wall clock starts at 12:00
    r.Ticks(20);
    EXPECT_EQ(items.byTime, 0);
    r.Ticks(1200);    // past 12:01
    EXPECT_EQ(items.byTime, 1);
    r.st.set.online = 0;
    r.Ticks(1200);    // offline: no clock triggers
    EXPECT_EQ(items.byTime, 1);
}

}  // namespace
}  // namespace mvtest
