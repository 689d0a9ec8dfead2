// FilterTest runs for every stored and every shown telegram: it must not allocate.
#include <gtest/gtest.h>

#include "log/filter.h"
#include "common/alloccount.h"
#include "logenv.h"

// Runs FilterTest and OutputShown a thousand times each over a filter with a wrapping type range
// (250 to 5), a rejecting kind 13 row and a lower time limit, varying typ and inr, and requires
// the allocation counter not to move.
TEST(Filter, FilterTestAllocatesNothing) {
    mv::T_Filter f{};
    f.rows[4] = {9, 1, 250, 2, 5};
    f.rows[8] = {13, 2, 7, 1, 9};
    f.fromOn = 1;
    f.timeFrom = 1.0;
    mv::Normalise(f);
    f.active = 1;
    mv::T_Telegramm t = mvtest::Asdu(20, 1, 1, 1, 160, 16);
    t.lga = 52;
    t.dt = 2.0;
    const long before = mvtest::Allocations();
    int passed = 0;
    for (int i = 0; i < 1000; ++i) {
        t.typ = uint8_t(i);
        t.inr = uint8_t(i * 3);
        // i & 1 alternates the link-column flag, so both of its paths run.
        passed += mv::FilterTest(f, t, 1, true, i & 1) ? 1 : 0;
        passed += mv::OutputShown(f, t, 1, false) ? 1 : 0;
    }
    EXPECT_EQ(mvtest::Allocations(), before);
    // The counter does see allocations.
    std::vector<int> v(100);
    volatile int* keep = v.data();
    (void)keep;
    EXPECT_EQ(mvtest::Allocations(), before + 1);
    EXPECT_GT(passed, 0);
    EXPECT_LT(passed, 2000);
}
