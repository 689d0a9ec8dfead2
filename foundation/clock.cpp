/*
 * Converts civil dates to and from day counts on the TDateTime scale, keeps one-shot timers in a
 * deadline-ordered multimap, and builds two clocks on them. VirtualClock moves time only through
 * Advance, which steps now_ to each timer's deadline before running it; its wall time is a base
 * date-time plus the counter elapsed since that base was set. SystemClock reads steady_clock for
 * its counter and microseconds and the local calendar for wall time. Its timers are keyed in
 * microseconds and fire only when the host calls RunDueTimers, with MsToNextTimer telling it how
 * long it may wait.
 */
#include "foundation/clock.h"

#include <chrono>
#include <climits>
#include <cmath>
#include <ctime>
#include <thread>

namespace mv {

namespace {
// Days from 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's algorithm).
long DaysFromCivil(int y, int m, int d) {
    // Counts years from March, so the leap day falls at the end of the year; 1970-01-01 gives 0,
    // and EncodeDate then adds 25569.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}
constexpr long kUnixToDelphi = 25569;   // 1970-01-01 as TDateTime
}  // namespace

double EncodeDate(int year, int month, int day) {
    return double(DaysFromCivil(year, month, day) + kUnixToDelphi);
}

void DecodeDate(double dt, int& year, int& month, int& day) {
    long z = long(std::floor(dt)) - kUnixToDelphi + 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2));
}

int DayOfWeek(double dt) {
    // 1899-12-30 was a Saturday.
    long d = long(std::floor(dt));
    // d = 0 (Saturday) gives 6; the outer +7 keeps negative days in 0..6, so d = -1 gives 5
    // (Friday).
    return int(((d + 6) % 7 + 7) % 7);
}

double WallToDateTime(const WallTime& w) {
    return EncodeDate(w.year, w.month, w.day) +
           (((w.hour * 60.0 + w.minute) * 60.0 + w.second) * 1000.0 + w.ms) / 86400000.0;
}

// ---------------------------------------------------------------- TimerQueue

IClock::TimerId TimerQueue::Add(uint64_t due, std::function<void()> cb) {
    IClock::TimerId id = nextId_++;
    // Skips 0 on wraparound, because 0 means no timer.
    if (nextId_ == 0) nextId_ = 1;
    timers_.emplace(due, Entry{id, std::move(cb)});
    return id;
}

void TimerQueue::Cancel(IClock::TimerId id) {
    // A linear scan; an unknown or already fired id is ignored.
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.id == id) {
            timers_.erase(it);
            return;
        }
}

void TimerQueue::RunDue(uint64_t now) {
    while (!timers_.empty() && timers_.begin()->first <= now) {
        // The entry is moved out and erased before the call, so a callback may add or cancel
        // timers; one it adds that is already due runs in this same loop.
        auto cb = std::move(timers_.begin()->second.cb);
        timers_.erase(timers_.begin());
        if (cb) cb();
    }
}

uint64_t TimerQueue::NextDue() const {
    return timers_.empty() ? UINT64_MAX : timers_.begin()->first;
}

// ---------------------------------------------------------------- VirtualClock

VirtualClock::VirtualClock(uint32_t startCounter, WallTime startWall)
    : start_(startCounter), now_(startCounter), wallBase_(WallToDateTime(startWall)),
      wallAt_(startCounter) {}

WallTime VirtualClock::Wall() {
    double dt = wallBase_ + double(now_ - wallAt_) / 86400000.0;
    WallTime w;
    DecodeDate(dt, w.year, w.month, w.day);
    w.dow = DayOfWeek(dt);
    auto msOfDay = int64_t(std::llround((dt - std::floor(dt)) * 86400000.0));
    // Rounding can reach a full day while the date comes from floor, so this clamps to the day's
    // last millisecond.
    if (msOfDay >= 86400000) msOfDay = 86399999;
    w.hour = int(msOfDay / 3600000);
    w.minute = int(msOfDay / 60000 % 60);
    w.second = int(msOfDay / 1000 % 60);
    w.ms = int(msOfDay % 1000);
    return w;
}

void VirtualClock::SetWall(const WallTime& w) {
    wallBase_ = WallToDateTime(w);
    wallAt_ = now_;
}

void VirtualClock::Pause(uint32_t ms) {
    if (ms) ++pauses;
    // Pause(0) still advances 1 ms, so a loop that waits on Pause makes progress.
    Advance(ms ? ms : 1);
}

IClock::TimerId VirtualClock::StartTimer(uint32_t ms, std::function<void()> callback) {
    return timers_.Add(now_ + ms, std::move(callback));
}

void VirtualClock::Advance(uint32_t ms) {
    const uint64_t end = now_ + ms;
    while (timers_.NextDue() <= end) {
        // max keeps time from running backwards for a timer already overdue.
        now_ = std::max(now_, timers_.NextDue());
        timers_.RunDue(now_);
    }
    now_ = end;
}

// ---------------------------------------------------------------- SystemClock

uint64_t SystemClock::Now64() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

uint32_t SystemClock::Counter() { return uint32_t(Now64()); }

uint64_t SystemClock::Micros() {
    using namespace std::chrono;
    return uint64_t(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

WallTime SystemClock::Wall() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    WallTime w;
    w.year = tm.tm_year + 1900;
    w.month = tm.tm_mon + 1;
    w.day = tm.tm_mday;
    w.dow = tm.tm_wday;
    w.hour = tm.tm_hour;
    w.minute = tm.tm_min;
    w.second = tm.tm_sec;
    // The millisecond part comes from system_clock's own count, not from tm.
    w.ms = int(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return w;
}

void SystemClock::Pause(uint32_t ms) {
    // A short nap instead of a bare yield: the active wait of the send sequence
    // keeps millisecond accuracy without spinning a core for up to 17 ms.
    if (ms == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

IClock::TimerId SystemClock::StartTimer(uint32_t ms, std::function<void()> callback) {
    return timers_.Add(Micros() + uint64_t(ms) * 1000u, std::move(callback));
}

void SystemClock::RunDueTimers() { timers_.RunDue(Micros()); }

int SystemClock::MsToNextTimer() {
    uint64_t due = timers_.NextDue();
    if (due == UINT64_MAX) return -1;
    uint64_t now = Micros();
    // Rounded up: a poll that wakes before the deadline only sleeps again.
    return due <= now ? 0 : int(std::min<uint64_t>((due - now + 999) / 1000, INT_MAX));
}

}  // namespace mv
