// Every entry of a log file, oldest first, as a program that loads it reads them.
#pragma once

#include <string>
#include <vector>

#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/records.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "log/logstore.h"

namespace mvtest {

// openResult: that of LogStore::OpenLog (0 for a finalised log).
inline std::vector<mv::T_Telegramm> ReadLogFile(const std::string& name, int& openResult) {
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
    do v.push_back(log.Cursor());
    while (log.StepForward());
    return v;
}

}  // namespace mvtest
