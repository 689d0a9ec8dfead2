// A pcapng reader just good enough to check what the program writes, and the
// log entries a capture is made of.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/hex.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/records.h"

namespace mvtest {

struct Block {
    uint32_t type;
    std::vector<uint8_t> body;
};
inline std::vector<Block> Blocks(const std::string& bytes) {
    std::vector<Block> out;
    size_t at = 0;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    while (at + 12 <= bytes.size()) {
        const uint32_t len = mv::le::u32(p + at + 4);
        EXPECT_EQ(len % 4, 0u);
        if (len < 12 || at + len > bytes.size()) {
            ADD_FAILURE() << "block length " << len << " at " << at;
            break;
        }
        EXPECT_EQ(mv::le::u32(p + at + len - 4), len) << "trailing length at " << at;
        out.push_back({mv::le::u32(p + at), std::vector<uint8_t>(p + at + 8, p + at + len - 4)});
        at += len;
    }
    EXPECT_EQ(at, bytes.size());
    return out;
}

// A frame as the receiver logs it: bytes, source, status (and line error).
inline mv::T_Telegramm Frame(const char* hex, uint8_t source = mv::ek::kE1, uint8_t stat = mv::st::kCorrect,
                             uint16_t lineError = 0) {
    mv::T_Telegramm t{};
    const auto b = Hex(hex);
    std::copy(b.begin(), b.end(), t.b);
    t.lg = int16_t(b.size());
    t.ek = source;
    t.stat = stat;
    t.f1 = lineError;
    t.ta = b[0] == 0x68 ? mv::ta::kVariable : b[0] == 0x10 || b[0] == 0xE5 ? mv::ta::kFixed : mv::ta::kNoStart;
    return t;
}

}  // namespace mvtest
