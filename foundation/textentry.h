// A program message in the telegram stream: an event entry whose bytes are a
// short string (length byte, then at most 255 characters).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/codes.h"
#include "foundation/records.h"

namespace mv {

inline T_Telegramm TextRecord(uint8_t code, uint8_t ek, const std::string& text) {
    T_Telegramm t{};
    const size_t n = std::min<size_t>(text.size(), 255);
    t.stat = code;
    t.ta = ta::kEvent;
    t.ek = ek;
    t.s0[0] = uint8_t(n);
    std::memcpy(t.s0 + 1, text.data(), n);
    t.lg = int16_t(n + 1);
    return t;
}

}  // namespace mv
