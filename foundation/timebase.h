// The program's time of day to the millisecond: the wrapping counter of the
// clock plus an offset that ties it to the wall clock.
#pragma once

#include <cstdint>

#include "foundation/clock.h"
#include "foundation/host.h"

namespace mv {

inline constexpr uint32_t kMsPerDay = 86400000;

class TimeBase {
public:
    TimeBase(IClock& clock, IHost* host) : clock_(clock), host_(host) {}

    uint32_t Now() { return clock_.Counter(); }
    int Synchronise();
    void SynchroniseOnEdge();
    double TimeOfDay();
    // Today's date as a TDateTime (whole days), from the wall clock.
    double Today();
    // Date plus time of day, as a time stamp of a log entry.
    double Stamp() { return Today() + TimeOfDay(); }
    void Wait(uint32_t ms);

    IClock& clock() { return clock_; }
    int32_t offset() const { return offset_; }

private:
    IClock& clock_;
    IHost* host_;
    int32_t offset_ = 0;
    // The counter wraps after 2^32 ms; the time of day runs on across it.
    uint64_t Extended();
    uint32_t lastCounter_ = 0;
    uint64_t high_ = 0;
};

}  // namespace mv
