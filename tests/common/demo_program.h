// The shipped set-up as ./run starts it: the whole program without windows on
// the built-in virtual pair (channel 1 a primary on port 63, channel 2 the
// simulated relay with link address 1 on port 64), on a virtual clock, with a
// data directory of its own holding the sample disturbance records.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/coreservices.h"
#include "app/statefiles.h"
#include "common/hex.h"
#include "engine/bench.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/paths.h"
#include "foundation/state.h"
#include "link/portset.h"
#include "link/programtick.h"
#include "log/logstore.h"
#include "send/sendcore.h"

namespace mvtest {

struct DemoProgram {
    BenchHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    mv::CoreServices core{st};
    mv::PortSet ports{clock};
    mv::ProgramTick pt{st, core.engine, ports};
    std::string dir = MakeTempDir("demo");
    std::string logName;
    uint64_t nextTick = 0;
    bool inTick = false;
    // Runs after every main tick (a test's own checks).
    std::function<void()> afterTick;

    DemoProgram() {
        EXPECT_TRUE(mv::LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
        mv::AllgParDefaults(st.ap);
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        mv::InitTelegrams(st);
        // A new data directory gets the shipped samples, as at the first start.
        st.av.DataDir = dir + "/";
        for (const char* f : {"10300081.dsd", "10300390.dsd"})
            std::filesystem::copy_file(RuntimeDir() + f, st.av.DataDir + f);
        host.onProcess = [this] { Serve(); };
        tb.Synchronise();
        EXPECT_TRUE(mv::LoadParameters(st, RuntimeDir() + "Morvaten.pa3"));
        // The program's own log of the data directory (going online keeps to it).
        logName = mv::FileName(st, mv::txt::files::kLog);
        core.log.OpenLog(logName, false);
    }
    ~DemoProgram() { std::filesystem::remove_all(dir); }

    void GoOnline() {
        st.set.online = 1;
        pt.ScheduleDeferredStart();
    }
    void Serve() {
        for (size_t n = host.queue.size(); n > 0 && !host.queue.empty(); --n) {
            auto [m, p] = host.queue.front();
            host.queue.pop_front();
            pt.HandleMessage(m, p);
        }
        if (!inTick && clock.Elapsed() >= nextTick) {
            inTick = true;
            nextTick += mv::kTickMs;
            pt.Tick();
            if (afterTick) afterTick();
            inTick = false;
        }
    }
    void Run(uint32_t ms) {
        const uint64_t end = clock.Elapsed() + ms;
        while (clock.Elapsed() < end) {
            clock.Advance(1);
            Serve();
        }
    }
    // Runs until pred holds, at most ms; whether it held.
    bool RunUntil(const std::function<bool()>& pred, uint32_t ms) {
        const uint64_t end = clock.Elapsed() + ms;
        while (!pred() && clock.Elapsed() < end) {
            clock.Advance(1);
            Serve();
        }
        return pred();
    }
    void Stop() {
        pt.SetOnline(false);
        core.log.CloseLog(logName);
    }
};

}  // namespace mvtest
