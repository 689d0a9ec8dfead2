#include "foundation/timebase.h"

#include <cmath>

namespace mv {

uint64_t TimeBase::Extended() {
    const uint32_t c = clock_.Counter();
    if (c < lastCounter_) high_ += uint64_t(1) << 32;
    lastCounter_ = c;
    return high_ | c;
}

int TimeBase::Synchronise() {
    WallTime w = clock_.Wall();
    double frac = (((w.hour * 60.0 + w.minute) * 60.0 + w.second) * 1000.0 + w.ms) / kMsPerDay;
    auto m = int64_t(std::llround(frac * kMsPerDay));
    const uint64_t c = Extended();
    offset_ = int32_t(m - int64_t(c % kMsPerDay));
    return int(c / kMsPerDay);
}

void TimeBase::SynchroniseOnEdge() {
    WallTime first = clock_.Wall();
    // Take the reading right after a step of the wall clock; give up after a
    // second so a frozen clock cannot hang the program.
    uint32_t start = clock_.Counter();
    for (;;) {
        WallTime w = clock_.Wall();
        if (w.ms != first.ms || w.second != first.second || w.minute != first.minute ||
            w.hour != first.hour)
            break;
        if (clock_.Counter() - start > 1000) break;
        clock_.Pause(0);
    }
    Synchronise();
}

double TimeBase::TimeOfDay() {
    // Modulo in 64 bits: counter + offset may be negative or beyond 2^32.
    int64_t v = int64_t(Extended() % kMsPerDay) + offset_;
    v %= int64_t(kMsPerDay);
    if (v < 0) v += kMsPerDay;
    return double(v) / kMsPerDay;
}

double TimeBase::Today() {
    WallTime w = clock_.Wall();
    return EncodeDate(w.year, w.month, w.day);
}

void TimeBase::Wait(uint32_t ms) {
    // Counted in microseconds from the call: in whole counter steps a call just
    // before a step would end the wait up to a millisecond early.
    const uint64_t end = clock_.Micros() + uint64_t(ms) * 1000u;
    for (;;) {
        const uint64_t now = clock_.Micros();
        if (now >= end) return;
        const uint64_t remain = end - now;
        // The last 2 ms are spun out: a round of events could overshoot them.
        // With more than 17 ms left a 10 ms sleep (plus the scheduler's
        // lateness) still ends before the deadline; closer to it, only yield.
        if (remain > 2000 && host_) host_->ProcessEvents();
        clock_.Pause(remain > 17000 ? 10 : 0);
    }
}

}  // namespace mv
