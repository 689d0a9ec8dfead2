// Shared set-up of the interpretation tests: the English language file, an
// output environment and telegrams built from hex frames.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/allgvar.h"
#include "foundation/codes.h"
#include "interpret/asdu.h"
#include "interpret/formatter.h"
#include "interpret/infotexts.h"

namespace mvtest {

// A telegram record for a frame as the receiver stores it.
inline mv::T_Telegramm Tel(std::string_view hex, int ek = 1, int stat = 40, double dt = 46000.5, int nr = 1) {
    // The first byte picks the frame kind, and lc and la are read at that kind's offsets: 4 and 5
    // after 0x68, 1 and 2 after 0x10. A lone 0xE5 is a fixed frame with lc 0xE5, and anything else
    // has no start.
    mv::T_Telegramm t{};
    auto b = Hex(hex);
    std::copy(b.begin(), b.end(), t.b);
    t.lg = int16_t(b.size());
    t.ek = uint8_t(ek);
    t.stat = uint8_t(stat);
    t.dt = dt;
    t.nr = nr;
    if (!b.empty() && b[0] == 0x68 && b.size() > 5) {
        t.ta = mv::ta::kVariable;
        t.lc = b[4];
        t.la = b[5];
    } else if (!b.empty() && b[0] == 0x10 && b.size() > 2) {
        t.ta = mv::ta::kFixed;
        t.lc = b[1];
        t.la = b[2];
    } else if (b.size() == 1 && b[0] == 0xE5) {
        t.ta = mv::ta::kFixed;
        t.lc = 0xE5;
    } else {
        t.ta = mv::ta::kNoStart;
    }
    return t;
}

// A variable frame around an ASDU given as hex (type .. objects); checksum filled in.
inline std::string Frame(std::string_view asdu, int lc = 0x08, int la = 1) {
    auto a = Hex(asdu);
    // The length byte is written twice and counts the ASDU plus the control and address bytes, so
    // 3 ASDU bytes give 05.
    std::vector<uint8_t> f = {0x68, uint8_t(a.size() + 2), uint8_t(a.size() + 2), 0x68, uint8_t(lc), uint8_t(la)};
    f.insert(f.end(), a.begin(), a.end());
    uint8_t cs = 0;
    // The checksum is the byte sum, modulo 256, from the control byte to the end of the ASDU; 0x16
    // closes the frame.
    for (size_t i = 4; i < f.size(); ++i) cs = uint8_t(cs + f[i]);
    f.push_back(cs);
    f.push_back(0x16);
    return ToHex(f);
}

class InterpretTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every test needs the English texts. The colour tables and output state are then linked
        // through av and env.
        ASSERT_TRUE(mv::LoadTextsFrom(av, RuntimeDir() + "KaluText.usa", host)) << "language file missing";
        av.pft = &ft;
        av.pfu = &fu;
        env.av = &av;
        env.tf = &tf;
        env.info = &info;
        env.prev = &shared;
        env.oldestNr = 1;
    }
    std::vector<std::string> Lines(const mv::T_Telegramm& t, int format, bool timeCol = true, bool linkCol = true) {
        env.out = {format, timeCol, linkCol};
        mv::T_TeleAusgabe st;
        // Each call uses a fresh output state, while env.prev keeps shared across calls.
        return mv::FormatTelegram(st, env, t);
    }
    const std::string& T(int n) const { return av.Text(n); }
    std::string L(int t, long long v) const { return av.Text(t) + std::to_string(v); }
    static std::string Left(const std::string& s, int w) { return mv::fmtp::Left(s, w); }
    static std::string Col(const std::string& s) { return mv::fmtp::Column(s, false); }

    RecordingHost host;
    mv::T_AllgVar av;
    mv::T_TypUrsFarben ft{}, fu{};
    mv::T_TelFarben tf{};
    mv::InfoTexts info;
    mv::T_TeleAusgabe shared;
    mv::FormatEnv env;
};

}  // namespace mvtest
