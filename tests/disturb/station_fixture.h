// A state with a virtual clock, a recording host and a recording log, for
// driving the command responses and the disturbance transfer directly.
#pragma once

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/allgvar.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "foundation/timebase.h"

namespace mvtest {

struct LogRecorder : mv::ILogSink {
    std::vector<mv::T_Telegramm> entries;
    void AppendTelegram(mv::T_Telegramm& t) override { entries.push_back(t); }
    std::vector<int> Events() const {
        std::vector<int> v;
        for (auto& e : entries)
            if (e.ta == mv::ta::kEvent) v.push_back(e.stat);
        return v;
    }
};

// Only the frame finishing of the engine: control field as built, checksum,
// end and length bytes. Enough for the services driven without a line.
struct FinishOnly : mv::IStationEngine {
    void ReceiveStep(int) override {}
    void EngineStep(int) override {}
    uint8_t ControlField(int, uint8_t c, bool) override { return c; }
    void FinishVariable(int, mv::T_Telegramm& t) override {
        unsigned s = 0;
        for (int i = 4; i < t.lg; ++i) s += t.b[i];
        t.b[t.lg] = uint8_t(s);
        t.b[t.lg + 1] = 0x16;
        t.lg = int16_t(t.lg + 2);
        t.b[1] = t.b[2] = uint8_t(t.lg - 6);
    }
};

// A variable frame around control field, address and ASDU given in hex.
inline std::vector<uint8_t> Var(std::string_view userData) {
    auto d = Hex(userData);
    std::vector<uint8_t> f{0x68, uint8_t(d.size()), uint8_t(d.size()), 0x68};
    unsigned s = 0;
    for (auto x : d) {
        f.push_back(x);
        s += x;
    }
    f.push_back(uint8_t(s));
    f.push_back(0x16);
    return f;
}

inline std::vector<uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

inline std::vector<uint8_t> Bytes(const mv::T_Telegramm& t) {
    return std::vector<uint8_t>(t.b, t.b + (t.lg > 0 ? t.lg : 0));
}

// Puts a checked frame into em.te as the receiver leaves it.
inline void Receive(mv::T_ComVar& c, const std::vector<uint8_t>& frame, uint8_t stat = mv::st::kCorrect) {
    c.em.te = mv::T_Telegramm{};
    std::memcpy(c.em.te.b, frame.data(), frame.size());
    c.em.te.lg = int16_t(frame.size());
    c.em.te.ta = mv::ta::kVariable;
    c.em.te.stat = stat;
    c.em.te.lc = frame.size() > 4 ? frame[4] : 0;
    c.em.te.la = frame.size() > 5 ? frame[5] : 0;
}

// What went over the line, compacted: who sent it ('P' primary, 'S' secondary),
// the type, /TOO for 24, 25 and 31, /number of faults for 23; runs of 29 and
// 30 counted ("S30*8").
struct TransferTrace {
    std::vector<std::string> items;
    void Add(char who, const uint8_t* f) {
        const int typ = f[6];
        std::string s = std::string(1, who) + std::to_string(typ);
        if (typ == 24 || typ == 25 || typ == 31) s += "/" + std::to_string(f[12]);
        if (typ == 23) s += "/" + std::to_string(f[7]);
        if ((typ == 29 || typ == 30) && !items.empty() && items.back().rfind(s, 0) == 0) {
            auto star = items.back().find('*');
            int n = star == std::string::npos ? 1 : std::stoi(items.back().substr(star + 1));
            items.back() = s + "*" + std::to_string(n + 1);
            return;
        }
        items.push_back(s);
    }
    std::string Str() const {
        std::string out;
        for (auto& i : items) out += (out.empty() ? "" : " ") + i;
        return out;
    }
};

struct Rig {
    // 12:34:56.789 on the wall clock.
    mv::VirtualClock clock{1000, {2026, 12, 15, 2, 12, 34, 56, 789}};
    RecordingHost host;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    LogRecorder log;
    FinishOnly finish;

    Rig() {
        st.log = &log;
        st.engine = &finish;
        tb.Synchronise();
        st.ch[0]->se.snr = 2;
        st.ch[1]->se.snr = 4;
        st.ch[0]->em.enr = 1;
        st.ch[1]->em.enr = 3;
        mv::LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host);
    }
};

}  // namespace mvtest
