// The engine's short delays are waited actively while the window's events run.
// What arrives during such a wait must not change a channel under the send
// sequence: the user's commands run after it, and a channel that the program
// itself closes in it (a failed port, a failed log write) sends nothing more.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>
#include <QTimer>

#include <functional>
#include <vector>

#include "foundation/codes.h"
#include "foundation/services.h"
#include "log/logstore.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

// Everything the program logs, passed on to its log unchanged.
struct LogSpy : mv::ILogSink {
    mv::ILogSink* real = nullptr;
    std::vector<mv::T_Telegramm> got;
    void AppendTelegram(mv::T_Telegramm& t) override {
        real->AppendTelegram(t);
        got.push_back(t);
    }
    void SourceCounters(int ek, int32_t& telegrams, int32_t& faulty) override {
        real->SourceCounters(ek, telegrams, faulty);
    }
};

// The shipped set-up (channel 1 polls channel 2 on the virtual pair) with a
// send delay on channel 1 that the engine waits actively; `act` runs once from
// inside that wait, when a timer of the program would run there.
struct WaitRig {
    Program p{{}};
    LogSpy spy;
    bool acted = false;
    bool openRightAfter = false;   // channel 1 still open when `act` returned

    ~WaitRig() {
        if (spy.real) p.core.st.log = spy.real;
    }

    void Run(const std::function<void()>& act) {
        mv::AppState& st = p.core.st;
        st.com[0].bp.sverz = 30;
        spy.real = st.log;
        st.log = &spy;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            const mv::T_SendVar& se = st.com[0].se;
            if (acted || !se.akt || se.Stat != mv::SendStage::kDelay) return;
            acted = true;
            act();
            openRightAfter = se.open;
        });
        watch.start();
        p.w->ToggleOnline();
        EXPECT_TRUE(p.RunUntil(5000, [&] { return acted; })) << "the send delay was never waited";
        watch.stop();
        EXPECT_TRUE(p.RunUntil(5000, [&] { return st.set.online == 0; })) << "still online";
        p.RunUntil(300, [] { return false; });
    }
    // Index of channel 1's close entry in what was logged.
    size_t ClosedAt() const {
        for (size_t i = 0; i < spy.got.size(); ++i)
            if (spy.got[i].stat == mv::ev::kClosed && spy.got[i].ta == mv::ta::kEvent && spy.got[i].ek == mv::ek::kE1)
                return i;
        return spy.got.size();
    }
    int SentAfterClose() const {
        int n = 0;
        for (size_t i = ClosedAt() + 1; i < spy.got.size(); ++i) n += spy.got[i].ek == mv::ek::kS1;
        return n;
    }
};

TEST(ActiveWait, UserCommandsRunAfterTheWait) {
    struct Case { const char* how; std::function<void(WaitRig&)> act; };
    const Case cases[] = {
        {"menu command", [](WaitRig& r) { r.p.Action("aGoOffl")->trigger(); }},
        {"tool button", [](WaitRig& r) { r.p.Action("aGoOnl")->trigger(); }},
        {"shortcut F8", [](WaitRig& r) { QTest::keyClick(r.p.w.get(), Qt::Key_F8); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.how);
        WaitRig r;
        ASSERT_TRUE(r.p.w);
        r.p.core.st.set.opt[mv::opt::kF8Online] = 1;
        r.p.w->SetShortcuts();
        r.Run([&] { k.act(r); });
        EXPECT_TRUE(r.openRightAfter) << "the command ran inside the wait";
        ASSERT_LT(r.ClosedAt(), r.spy.got.size()) << "channel 1 never closed";
        EXPECT_EQ(r.SentAfterClose(), 0);
        // The telegram whose send delay was running went out before the close.
        bool sentBefore = false;
        for (size_t i = 0; i < r.ClosedAt(); ++i)
            sentBefore = sentBefore || (r.spy.got[i].ek == mv::ek::kS1 && r.spy.got[i].ta != mv::ta::kEvent);
        EXPECT_TRUE(sentBefore);
    }
}

TEST(ActiveWait, ChannelClosedByTheProgramInsideTheWaitSendsNothingMore) {
    WaitRig r;
    ASSERT_TRUE(r.p.w);
    // As the report of a failed log write does it from a tick.
    r.Run([&] { r.p.w->SetOnline(false); });
    EXPECT_FALSE(r.openRightAfter);
    ASSERT_LT(r.ClosedAt(), r.spy.got.size()) << "channel 1 never closed";
    EXPECT_EQ(r.SentAfterClose(), 0) << "a frame logged after the close entry";
    EXPECT_EQ(r.p.core.st.com[0].se.Stat, mv::SendStage::kIdle);
    EXPECT_FALSE(r.p.core.st.com[0].se.wait);
    // Online again, channel 1 starts afresh.
    const size_t before = r.spy.got.size();
    r.p.w->ToggleOnline();
    EXPECT_TRUE(r.p.RunUntil(5000, [&] {
        for (size_t i = before; i < r.spy.got.size(); ++i)
            if (r.spy.got[i].ek == mv::ek::kS1 && r.spy.got[i].ta != mv::ta::kEvent) return true;
        return false;
    })) << "channel 1 sent nothing after going online again";
}

}  // namespace
}  // namespace mvtest
