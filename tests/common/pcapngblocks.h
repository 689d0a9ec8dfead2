// A pcapng reader just good enough to check what the program writes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/le.h"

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

}  // namespace mvtest
