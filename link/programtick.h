// The program's main tick (nominally 54 ms) with its order of work, the engine
// request message, and going online and offline. The window program and the
// console program both drive one of these: they call Tick() from their periodic
// timer and HandleMessage() for the requests posted to their queue.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/state.h"
#include "foundation/textnumbers.h"
#include "link/engine.h"
#include "link/serialport.h"

namespace mv {

inline constexpr uint32_t kTickMs = 54;
inline constexpr uint32_t kMinTickMs = 45, kMaxTickMs = 70;
// Ticks from the window's creation to the deferred start.
inline constexpr uint32_t kDeferredStartTicks = 6;

class ProgramTick {
public:
    ProgramTick(AppState& st, StationEngine& engine, PortProvider& ports)
        : st_(st), engine_(engine), ports_(ports) {}

    // Work of other subsystems at its place in the tick; unset hooks are skipped.
    std::function<void()> objectTick;     // object image
    std::function<void()> automation;     // automation files (every 16th tick while online)
    std::function<void()> viewRefresh;    // at most one new telegram per tick
    std::function<void()> deferredStart;  // after the ports opened at the deferred start
    std::function<void()> statusChanged;  // online state, log file or channel state changed

    // Sets the tick of the deferred start (when the window is created).
    void ScheduleDeferredStart() { st_.av.OpenUhr = st_.av.Tick + kDeferredStartTicks; }

    // One tick of the main timer.
    void Tick();
    // A request from the queue; false when it is not one of the engine's.
    bool HandleMessage(int message, intptr_t param);

    void SetOnline(bool on);
    void ApplyOnline();
    void OpenPorts();
    void ClosePorts();
    bool Online() const { return st_.set.online != 0; }
    // Whether a channel actually runs (online can outlive a port that failed).
    bool Running() const { return st_.com[0].se.open || st_.com[1].se.open; }

private:
    void MinuteCheck();
    void MeasureTick();
    // The log file name of this moment (daily files change it at midnight).
    void FollowLogName(bool reopenSame);

    AppState& st_;
    StationEngine& engine_;
    PortProvider& ports_;
};

}  // namespace mv
