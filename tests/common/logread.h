// Every entry of a log file, oldest first, as a program that loads it reads them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/records.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "log/logstore.h"

namespace mvtest {

// openResult: that of LogStore::OpenLog (TakenOver for a finalised log).
inline std::vector<mv::T_Telegramm> ReadLogFile(const std::string& name, mv::LogOpen& openResult) {
    RecordingHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb(clock, &host);
    mv::AppState st(host, tb);
    mv::LogStore log(st);
    log.OpenLog(name, false);
    openResult = log.openResult;
    log.OpenReader();
    std::vector<mv::T_Telegramm> v;
    if (log.telegramCount <= 0) return v;
    log.SetCursor(log.ctl().oldestBlock, false);
    // The block being filled may be empty (writing went on past a damaged one).
    do
        if (!log.CursorEmpty()) v.push_back(log.Cursor());
    while (log.StepForward());
    return v;
}

// A log left by a program that could not write all of it: it reopens
// finalised, with at least `atLeast` entries numbered from 1 without a gap.
inline void ExpectFinalisedWithoutGaps(const std::string& name, size_t atLeast) {
    mv::LogOpen openResult{};
    const std::vector<mv::T_Telegramm> entries = ReadLogFile(name, openResult);
    EXPECT_EQ(openResult, mv::LogOpen::TakenOver) << "the log was finalised";
    ASSERT_GE(entries.size(), atLeast);
    for (size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(+entries[i].nr, int32_t(i + 1)) << "a gap at " << i;
}

}  // namespace mvtest
