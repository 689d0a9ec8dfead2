// The event loop of a program without windows on the system clock: the main
// tick every 54 ms, bytes from devices, due one-shot timers and posted requests.
// The console program runs it; the engine's active wait serves it (Serve(0)).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/clock.h"
#include "foundation/state.h"
#include "link/programtick.h"

namespace mv {

class RunLoop {
public:
    using TakePosted = std::function<bool(int& message, intptr_t& param)>;
    RunLoop(AppState& st, ProgramTick& pt, SystemClock& clock, TakePosted take)
        : st_(st), pt_(pt), clock_(clock), take_(std::move(take)), nextTick_(clock.Counter()) {}

    // Runs after every tick (a caller's checks).
    std::function<void()> afterTick;
    // A further descriptor to watch, with what to do when it is readable.
    void Watch(int fd, std::function<void()> onReadable) { extra_.push_back({fd, std::move(onReadable)}); }

    // One round without the tick: waits up to timeoutMs for a device, a watched
    // descriptor or a timer, then serves them and the posted requests.
    void Serve(int timeoutMs);
    // Ticks and serves until `stop` holds or ms have passed (ms < 0: no limit).
    // Returns whether `stop` ended it.
    bool Run(int64_t ms, const std::function<bool()>& stop);

private:
    struct Extra { int fd; std::function<void()> fn; };
    AppState& st_;
    ProgramTick& pt_;
    SystemClock& clock_;
    TakePosted take_;
    std::vector<Extra> extra_;
    uint32_t nextTick_;
    bool pending_[2] = {false, false};   // a port has bytes left beyond one step
};

}  // namespace mv
