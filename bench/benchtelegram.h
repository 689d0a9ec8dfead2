// A correct telegram record of the given frame bytes, as the benchmarks fill their logs.
#pragma once

#include <algorithm>
#include <cstdint>

#include "foundation/codes.h"
#include "foundation/records.h"

namespace bench {

inline mv::T_Telegramm FrameRecord(const uint8_t* b, int n, int ek) {
    mv::T_Telegramm t{};
    const bool variable = b[0] == 0x68;
    std::copy(b, b + n, t.b);
    t.lg = int16_t(n);
    t.stat = mv::st::kCorrect;
    t.ek = uint8_t(ek);
    t.ta = variable ? mv::ta::kVariable : mv::ta::kFixed;
    t.lc = b[variable ? 4 : 1];
    t.la = 1;
    return t;
}

}  // namespace bench
