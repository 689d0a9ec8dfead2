// A complete little program state around one log store, on a virtual clock,
// with the log file in a fresh temporary directory.
#pragma once

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "objects/objimage.h"

namespace mvtest {

struct LogEnv {
    RecordingHost host;
    mv::VirtualClock clock{1000};
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    mv::LogStore log{st};
    mv::ObjImage oi{st};
    std::string dir;
    std::string name;

    explicit LogEnv(int maxLog = 1, const std::string& tag = "log") {
        dir = MakeTempDir(tag);
        name = dir + "test.log";
        st.ap.lg = sizeof(mv::T_AllgPar);
        st.ap.maxLog = maxLog;
        st.com[0].bp.lg = st.com[1].bp.lg = sizeof(mv::T_BetriebsPar);
        st.log = &log;
        st.logstore = &log;
        st.objimage = &oi;
        log.SetObjectImage(&oi);
        log.syncOnFlush = false;
        tb.Synchronise();
    }
    ~LogEnv() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

// A telegram of lg frame bytes; la carries a tag that the test can find again.
inline mv::T_Telegramm Frame(int lg, int tag = 0, uint8_t ek = 1, uint8_t stat = 40,
                             uint8_t ta = mv::ta::kVariable) {
    mv::T_Telegramm t{};
    t.stat = stat;
    t.ta = ta;
    t.lg = int16_t(lg);
    t.ek = ek;
    t.lc = 0x08;
    t.la = uint16_t(tag);
    for (int i = 0; i < lg && i < 270; ++i) t.b[i] = uint8_t(i * 7 + tag);
    return t;
}

// A variable frame carrying an ASDU head.
inline mv::T_Telegramm Asdu(int lg, uint8_t typ, uint8_t urs, uint8_t ca, uint8_t fkt, uint8_t inr,
                            uint8_t stat = 40) {
    mv::T_Telegramm t = Frame(lg, 0, 1, stat);
    t.typ = typ;
    t.struk = 0x81;
    t.urs = urs;
    t.ca = ca;
    t.fkt = fkt;
    t.inr = inr;
    return t;
}

// Appends count frames of lg bytes tagged first, first + 1, ...
inline void AppendFrames(mv::LogStore& log, int count, int lg, int first = 1) {
    for (int i = first; i < first + count; ++i) {
        mv::T_Telegramm t = Frame(lg, i);
        log.AppendTelegram(t);
    }
}

// Switches the output filter on for the given sources only.
inline void ShowOnlySources(mv::T_Filter& f, int sources) {
    f.sources = sources;
    mv::Normalise(f);
    f.active = 1;
}

inline std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline bool Exists(const std::string& path) {
    struct stat sb {};
    return ::stat(path.c_str(), &sb) == 0;
}

// Walks the whole log from the oldest record forwards and gives the numbers.
inline std::vector<int32_t> WalkNumbers(mv::LogStore& log) {
    std::vector<int32_t> nrs;
    log.SetCursor(log.ctl().oldestBlock, false);
    log.lastBlock = log.ctl().currentBlock;
    do {
        if (!log.CursorEmpty()) nrs.push_back(+log.Cursor().nr);
    } while (log.StepForward());
    return nrs;
}

}  // namespace mvtest
