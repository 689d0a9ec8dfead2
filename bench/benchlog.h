// A full ring log for the benchmarks that read one: polls, answers and
// measurand ASDUs of two sources appended until the ring wraps once, then
// finalised, so that every reader (also morvaten-cli and the window program)
// opens it as a closed log. MORVATEN_BENCH_LOGDIR names a directory where the
// logs are kept between runs (made when missing); without it they go to a
// temporary directory removed at exit.
#pragma once

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/benchtelegram.h"
#include "foundation/clock.h"
#include "foundation/host.h"
#include "foundation/services.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "interpret/formatter.h"
#include "log/logstore.h"
#include "view/output.h"

namespace bench {

// One telegram of the mix: every third a 20-byte ASDU, the rest polls.
inline mv::T_Telegramm MixTelegram(int i) {
    static const uint8_t asdu[] = {0x68, 0x0C, 0x0C, 0x68, 0x08, 0x01, 0x01, 0x81, 0x01, 0x01,
                                   0xA0, 0x10, 0x02, 0xE8, 0x03, 0x2A, 0x0C, 0x05, 0x9B, 0x16};
    static const uint8_t poll[] = {0x10, 0x5A, 0x01, 0x5B, 0x16};
    const bool big = i % 3 == 0;
    return FrameRecord(big ? asdu : poll, big ? int(sizeof asdu) : int(sizeof poll), 1 + i % 2);
}

class LogDir {
public:
    static LogDir& Get() {
        static LogDir d;
        return d;
    }
    const std::string& path() const { return dir_; }
    void Made(const std::string& file) {
        if (!keep_) made_.push_back(file);
    }
    ~LogDir() {
        for (const std::string& f : made_) std::remove(f.c_str());
        if (!keep_) ::rmdir(dir_.c_str());
    }

private:
    LogDir() {
        const char* keep = std::getenv("MORVATEN_BENCH_LOGDIR");
        keep_ = keep && *keep;
        if (keep_) {
            dir_ = std::string(keep) + "/";
            ::mkdir(dir_.c_str(), 0755);
        } else {
            char tmpl[] = "/tmp/bench-log-XXXXXX";
            dir_ = std::string(mkdtemp(tmpl)) + "/";
        }
    }
    bool keep_ = false;
    std::string dir_;
    std::vector<std::string> made_;
};

// The name of a finalised, wrapped log of `maxLog` (the general parameter: units
// of 1 024 000 bytes; 50 is the shipped size), made when not there yet.
inline std::string FullLog(int maxLog) {
    const std::string name = LogDir::Get().path() + "full" + std::to_string(maxLog) + ".lg3";
    mv::NullHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb(clock, &host);
    mv::AppState st(host, tb);
    st.ap.maxLog = maxLog;
    {
        mv::LogStore probe(st);
        if (probe.OpenReadOnly(name) == mv::LogRead::Finalised && probe.ctl().oldestBlock != 0 &&
            probe.ctl().blockCount == mv::BlockCountFor(maxLog))
            return name;
    }
    std::remove(name.c_str());
    mv::LogStore log(st);
    log.syncOnFlush = false;
    log.tellUser = false;
    log.OpenLog(name, false);
    for (int i = 0; log.ctl().oldestBlock == 0; ++i) {
        mv::T_Telegramm t = MixTelegram(i);
        log.AppendTelegram(t);
        clock.Advance(7);
    }
    log.FinaliseLog();
    LogDir::Get().Made(name);
    return name;
}

// The exports measured, as (target, format) arguments: CSV, text, pcapng.
inline void ExportTargets(benchmark::internal::Benchmark* b) {
    b->Args({int(mv::OutTarget::Text), mv::ofmt::kExport})
        ->Args({int(mv::OutTarget::Text), mv::ofmt::kLogical})
        ->Args({int(mv::OutTarget::Pcapng), mv::ofmt::kExport});
}

}  // namespace bench
