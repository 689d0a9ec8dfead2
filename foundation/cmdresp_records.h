// The command-response table as the parameter file carries it, byte for byte.
// The simulation that works on it lives beside it in link/.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mv {

#pragma pack(push, 1)

// One row (48 bytes).
struct T_RmZeile {
    int16_t lg;          // stored command frame length, 0 none, at most 32
    uint8_t stat;        // status of the stored frame
    uint8_t res;
    uint8_t b[32];       // stored command frame from its first byte
    uint16_t la;         // link address the command came from
    uint8_t inrCmd;      // column 1: information number of the command
    uint8_t pos;         // column 2: positive acknowledgement
    uint8_t neg;         // column 3: negative acknowledgement
    uint8_t ackPend;     // acknowledgement pending
    uint8_t rspPend;     // response pending
    uint8_t rspWert;     // column 5: 0..3 DPI, 4 the DCO, 5 the DCO inverted
    int32_t inrRsp;      // column 4: -1 no response
};
static_assert(sizeof(T_RmZeile) == 48);
static_assert(offsetof(T_RmZeile, stat) == 2);
static_assert(offsetof(T_RmZeile, res) == 3);
static_assert(offsetof(T_RmZeile, b) == 4);
static_assert(offsetof(T_RmZeile, la) == 36);
static_assert(offsetof(T_RmZeile, inrCmd) == 38);
static_assert(offsetof(T_RmZeile, pos) == 39);
static_assert(offsetof(T_RmZeile, neg) == 40);
static_assert(offsetof(T_RmZeile, ackPend) == 41);
static_assert(offsetof(T_RmZeile, rspPend) == 42);
static_assert(offsetof(T_RmZeile, rspWert) == 43);
static_assert(offsetof(T_RmZeile, inrRsp) == 44);

inline constexpr int kRmRows = 100;
inline constexpr int32_t kRmTabLen = 4820;

// The whole table (4820 bytes).
struct T_RmTab {
    int32_t lg;          // 4820
    int32_t ein;         // simulation switch: 0 off, 1 on
    int32_t ilo;         // focus index of the window
    int32_t row;         // active row when the window was closed
    int32_t col;         // active column
    T_RmZeile z[kRmRows];
};
static_assert(sizeof(T_RmTab) == kRmTabLen);
static_assert(offsetof(T_RmTab, ein) == 4);
static_assert(offsetof(T_RmTab, ilo) == 8);
static_assert(offsetof(T_RmTab, row) == 12);
static_assert(offsetof(T_RmTab, col) == 16);
static_assert(offsetof(T_RmTab, z) == 20);

#pragma pack(pop)

// An empty row: command information number 0, no acknowledgements, no
// response (-1), response value 4.
inline T_RmZeile EmptyRmRow() {
    T_RmZeile z{};
    z.inrRsp = -1;
    z.rspWert = 4;
    return z;
}

// A new table: 100 empty rows, simulation off.
inline T_RmTab NewRmTab() {
    T_RmTab t{};
    t.lg = kRmTabLen;
    for (auto& z : t.z) z = EmptyRmRow();
    return t;
}

}  // namespace mv
