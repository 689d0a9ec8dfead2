#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/timebase.h"

using namespace mv;

TEST(TimeBase, TimeOfDayStaysInRangeAcrossWrapAndMidnight) {
    struct Case {
        const char* name;
        uint32_t counter;
        WallTime wall;
    } cases[] = {
        {"counter about to wrap", 0xFFFFFF00u, {2026, 12, 15, 2, 12, 0, 0, 0}},
        {"just before midnight", 1000, {2026, 12, 15, 2, 23, 59, 59, 900}},
        {"wrap near midnight", 0xFFFFFFF0u, {2026, 12, 31, 4, 23, 59, 59, 990}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clk(c.counter, c.wall);
        TimeBase tb(clk, nullptr);
        tb.Synchronise();
        double first = tb.TimeOfDay();
        EXPECT_NEAR(first * kMsPerDay,
                    ((c.wall.hour * 60 + c.wall.minute) * 60 + c.wall.second) * 1000.0 + c.wall.ms, 0.5);
        for (int step = 0; step < 400; ++step) {
            clk.Advance(1);
            double t = tb.TimeOfDay();
            ASSERT_GE(t, 0.0);
            ASSERT_LT(t, 1.0);
        }
    }
}

// The millisecond counter wraps after 2^32 ms (49.7 days); the time of day
// runs on across it instead of jumping by 6:57:12.704.
TEST(TimeBase, TimeOfDayRunsOnAcrossTheCounterWrap) {
    VirtualClock clk(0xFFFFF000u, {2026, 12, 15, 2, 12, 0, 0, 0});
    TimeBase tb(clk, nullptr);
    tb.Synchronise();
    const double before = tb.TimeOfDay();
    clk.Advance(0x2000);
    EXPECT_NEAR((tb.TimeOfDay() - before) * kMsPerDay, double(0x2000), 0.5);
    // Many wraps later, with a reading now and then as the program makes them.
    uint64_t total = 0x2000;
    for (int i = 0; i < 3 * 64; ++i) {
        clk.Advance(1u << 26);
        total += 1u << 26;
        (void)tb.TimeOfDay();
    }
    EXPECT_NEAR(tb.TimeOfDay() * kMsPerDay, std::fmod(before * kMsPerDay + double(total), double(kMsPerDay)), 0.5);
}

TEST(TimeBase, SynchroniseTakesOverAWallClockChange) {
    VirtualClock clk(5000, {2026, 6, 1, 1, 8, 0, 0, 0});
    TimeBase tb(clk, nullptr);
    tb.Synchronise();
    clk.SetWall({2026, 6, 1, 1, 9, 30, 0, 0});
    EXPECT_NEAR(tb.TimeOfDay() * 24, 8.0, 1e-6);     // not yet taken over
    tb.Synchronise();
    EXPECT_NEAR(tb.TimeOfDay() * 24, 9.5, 1e-6);
}

TEST(TimeBase, SynchroniseOnEdgeWaitsForTheNextClockStep) {
    VirtualClock clk(0, {2026, 6, 1, 1, 8, 0, 0, 500});
    TimeBase tb(clk, nullptr);
    tb.SynchroniseOnEdge();
    // The virtual wall clock steps every millisecond; the edge is one step later.
    EXPECT_EQ(clk.Elapsed(), 1u);
    EXPECT_NEAR(tb.TimeOfDay() * kMsPerDay, 8 * 3600000.0 + 501, 0.5);
}

TEST(TimeBase, WaitReturnsAfterTheTimeWithEventsAndSleeps) {
    struct Case { uint32_t ms; int minPauses; int maxPauses; bool events; } cases[] = {
        {0, 0, 0, false},
        {1, 0, 0, false},     // waits actively, without sleeping
        {2, 0, 0, false},
        {17, 0, 0, true},
        {50, 3, 4, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.ms);
        VirtualClock clk(100);
        mvtest::RecordingHost host;
        TimeBase tb(clk, &host);
        tb.Wait(c.ms);
        EXPECT_GE(clk.Elapsed(), c.ms);
        EXPECT_LE(clk.Elapsed(), c.ms + 10);
        EXPECT_GE(clk.pauses, c.minPauses);
        EXPECT_LE(clk.pauses, c.maxPauses);
        EXPECT_EQ(host.processed > 0, c.events);
    }
}

// A clock between its millisecond steps: a wait begun 0.9 ms after a step still
// lasts its whole time (counting whole steps, it ended up to 1 ms early).
TEST(TimeBase, WaitNeverEndsEarlyBetweenCounterSteps) {
    struct FineClock : VirtualClock {
        uint64_t us = 0;
        uint32_t Counter() override { return uint32_t(us / 1000); }
        uint64_t Micros() override { return us; }
        void Pause(uint32_t ms) override { us += ms ? ms * 1000u : 100u; }
    };
    for (const uint64_t startUs : {100000ull, 100900ull, 100999ull}) {
        for (const uint32_t ms : {1u, 2u, 30u}) {
            SCOPED_TRACE(std::to_string(startUs) + " us, wait " + std::to_string(ms) + " ms");
            FineClock clk;
            clk.us = startUs;
            TimeBase tb(clk, nullptr);
            tb.Wait(ms);
            EXPECT_GE(clk.us - startUs, ms * 1000u);
            EXPECT_LE(clk.us - startUs, ms * 1000u + 10000u);
        }
    }
}

TEST(Clock, DatesAndWeekdays) {
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    int y, m, d;
    DecodeDate(46371.75, y, m, d);
    EXPECT_EQ(EncodeDate(y, m, d), 46371.0);
    DecodeDate(EncodeDate(2024, 2, 29), y, m, d);
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 0);   // a Sunday
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 15)), 2);
}

TEST(Clock, VirtualTimersFireInOrderAtTheirDeadline) {
    VirtualClock clk(0);
    std::vector<std::pair<int, uint32_t>> fired;
    clk.StartTimer(30, [&] { fired.push_back({2, clk.Counter()}); });
    clk.StartTimer(10, [&] { fired.push_back({1, clk.Counter()}); });
    auto id = clk.StartTimer(20, [&] { fired.push_back({9, clk.Counter()}); });
    clk.CancelTimer(id);
    clk.Advance(25);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], std::make_pair(1, 10u));
    clk.Advance(10);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[1], std::make_pair(2, 30u));
    EXPECT_EQ(clk.Counter(), 35u);
}
