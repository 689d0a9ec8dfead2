// The program's clock: a wrapping millisecond counter, the local wall clock and
// one-shot millisecond timers. Everything time-dependent in the core goes through
// an IClock so tests run on a virtual clock, deterministically.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace mv {

struct WallTime {
    int year = 2000, month = 1, day = 1;
    int dow = 0;                      // 0 = Sunday
    int hour = 0, minute = 0, second = 0, ms = 0;
};

// Days since 1899-12-30 for a civil date (the TDateTime epoch).
double EncodeDate(int year, int month, int day);
void DecodeDate(double dt, int& year, int& month, int& day);
// 0 = Sunday .. 6 = Saturday
int DayOfWeek(double dt);
double WallToDateTime(const WallTime& w);

class IClock {
public:
    using TimerId = uint32_t;   // 0 = none
    virtual ~IClock() = default;
    virtual uint32_t Counter() = 0;       // milliseconds, wraps at 2^32
    // Microseconds on the same time line, not wrapping: a wait of d ms measured
    // in whole counter steps could end up to a millisecond early.
    virtual uint64_t Micros() { return uint64_t(Counter()) * 1000u; }
    virtual WallTime Wall() = 0;          // local time
    // Give up the processor for about ms milliseconds (0: a fraction of one).
    virtual void Pause(uint32_t ms) = 0;
    // One-shot timer; the callback runs when the host drives the timers
    // (RunDueTimers) on the program's thread.
    virtual TimerId StartTimer(uint32_t ms, std::function<void()> callback) = 0;
    virtual void CancelTimer(TimerId id) = 0;
};

// Deadline-ordered one-shot timers shared by the clock implementations.
class TimerQueue {
public:
    IClock::TimerId Add(uint64_t due, std::function<void()> cb);
    void Cancel(IClock::TimerId id);
    // Runs every timer due at or before now, in deadline order.
    void RunDue(uint64_t now);
    bool Empty() const { return timers_.empty(); }
    uint64_t NextDue() const;   // UINT64_MAX when empty

private:
    struct Entry { IClock::TimerId id; std::function<void()> cb; };
    std::multimap<uint64_t, Entry> timers_;
    IClock::TimerId nextId_ = 1;
};

// Virtual clock for tests and for replaying captures: time moves only when told.
class VirtualClock : public IClock {
public:
    explicit VirtualClock(uint32_t startCounter = 0, WallTime startWall = {2026, 12, 15, 2, 12, 0, 0, 0});
    uint32_t Counter() override { return uint32_t(now_); }
    uint64_t Micros() override { return now_ * 1000u; }
    WallTime Wall() override;
    void Pause(uint32_t ms) override;
    TimerId StartTimer(uint32_t ms, std::function<void()> callback) override;
    void CancelTimer(TimerId id) override { timers_.Cancel(id); }

    // Advance by ms, firing timers at their deadlines on the way.
    void Advance(uint32_t ms);
    void SetWall(const WallTime& w);
    uint64_t Elapsed() const { return now_ - start_; }
    int pauses = 0;            // calls of Pause with a non-zero time
    uint64_t NextTimerDue() const { return timers_.NextDue(); }

private:
    uint64_t start_;
    uint64_t now_;
    double wallBase_;          // TDateTime at wallAt_
    uint64_t wallAt_;
    TimerQueue timers_;
};

// Real clock: steady millisecond counter, local wall clock, timers run by the
// program's event loop through RunDueTimers().
class SystemClock : public IClock {
public:
    uint32_t Counter() override;
    uint64_t Micros() override;
    WallTime Wall() override;
    void Pause(uint32_t ms) override;
    // Timers are due in microseconds, so that none fires before its time.
    TimerId StartTimer(uint32_t ms, std::function<void()> callback) override;
    void CancelTimer(TimerId id) override { timers_.Cancel(id); }
    void RunDueTimers();
    // Milliseconds until the next timer is due (-1: none).
    int MsToNextTimer();

private:
    uint64_t Now64();
    TimerQueue timers_;
};

}  // namespace mv
