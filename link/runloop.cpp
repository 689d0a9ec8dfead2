#include "link/runloop.h"

#include <poll.h>

#include <algorithm>

#include "link/receiver.h"
#include "link/serialport.h"

namespace mv {

void RunLoop::Serve(int timeoutMs) {
    // The engine's active wait calls in (Serve(0)) from inside a posted step;
    // that inner round may take bytes and run other requests, as a window's
    // message loop would, while the guard of the busy channel keeps it out.
    pollfd fds[2 + 8];
    int chOf[2];
    int n = 0;
    for (int ch = 0; ch < 2; ++ch) {
        SerialPort* p = st_.com[ch].pCp;
        if (st_.com[ch].se.open && p && p->Fd() >= 0) {
            fds[n] = {p->Fd(), POLLIN, 0};
            chOf[n++] = ch;
        }
    }
    const int devices = n;
    for (size_t i = 0; i < extra_.size() && n < int(std::size(fds)); ++i) fds[n++] = {extra_[i].fd, POLLIN, 0};
    const int timer = clock_.MsToNextTimer();
    if (timer >= 0) timeoutMs = std::min(timeoutMs, timer);
    // Bytes left over from the last step (a port that reads ahead) are taken
    // without waiting, one bounded step each round.
    if (pending_[0] || pending_[1]) timeoutMs = 0;
    bool ready[2] = {false, false};
    if (n > 0) {
        if (::poll(fds, nfds_t(n), std::max(timeoutMs, 0)) > 0) {
            for (int i = 0; i < devices; ++i)
                // An error or hang-up is read too: the port finds its failure
                // there and stops offering the descriptor.
                if (fds[i].revents & (POLLIN | POLLERR | POLLHUP)) ready[chOf[i]] = true;
            for (int i = devices; i < n; ++i)
                if (fds[i].revents & POLLIN) extra_[size_t(i - devices)].fn();
        }
    } else if (timeoutMs > 0) {
        clock_.Pause(uint32_t(timeoutMs));
    }
    for (int ch = 0; ch < 2; ++ch) {
        const bool open = st_.com[ch].se.open && st_.com[ch].pCp;
        pending_[ch] = open && (ready[ch] || pending_[ch]) && TakeBlock(st_, ch);
    }
    clock_.RunDueTimers();
    int m;
    intptr_t prm;
    while (take_ && take_(m, prm)) pt_.HandleMessage(m, prm);
}

bool RunLoop::Run(int64_t ms, const std::function<bool()>& stop) {
    const uint32_t start = clock_.Counter();
    for (;;) {
        if (stop && stop()) return true;
        const uint32_t now = clock_.Counter();
        if (ms >= 0 && int64_t(now - start) >= ms) return false;
        if (int32_t(now - nextTick_) >= 0) {
            pt_.Tick();
            nextTick_ += kTickMs;
            // Far behind (the machine was suspended): no burst of ticks.
            if (int32_t(clock_.Counter() - nextTick_) > int32_t(10 * kTickMs)) nextTick_ = clock_.Counter() + kTickMs;
            if (afterTick) afterTick();
            continue;
        }
        int wait = int(nextTick_ - now);
        if (ms >= 0) wait = int(std::min<int64_t>(wait, ms - int64_t(now - start)));
        Serve(std::max(wait, 0));
    }
}

}  // namespace mv
