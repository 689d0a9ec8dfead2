// Properties of the type identifications: bit 15 known type, bit 13 several
// objects allowed with SQ = 0, low byte the element length of one object
// (without function type and information number). 128 and 129 are the
// pseudo-types of the send-telegram editor.
#pragma once

#include <array>
#include <cstdint>

namespace mv {

inline constexpr int kTypeTableSize = 130;

inline constexpr std::array<uint16_t, kTypeTableSize> kTypeProps = [] {
    std::array<uint16_t, kTypeTableSize> t{};
    t[1] = 0x8006; t[2] = 0x800A; t[3] = 0xA002; t[4] = 0x800C; t[5] = 0x800D;
    t[6] = 0x8007; t[7] = 0x8001; t[8] = 0x8001; t[9] = 0xA002; t[10] = 0x8002;
    t[11] = 0x8004; t[20] = 0x8002; t[21] = 0x8002; t[23] = 0xA00A; t[24] = 0x8005;
    t[25] = 0x8005; t[26] = 0x800F; t[27] = 0x8011; t[28] = 0x8004; t[29] = 0x8005;
    t[30] = 0x8008; t[31] = 0x8005; t[128] = 0x8000; t[129] = 0x8000;
    return t;
}();

constexpr uint16_t TypeProp(int typ) {
    return typ >= 0 && typ < kTypeTableSize ? kTypeProps[size_t(typ)] : 0;
}
constexpr bool IsKnownType(int typ) { return (TypeProp(typ) & 0x8000) != 0; }
constexpr bool AllowsMultipleObjects(int typ) { return (TypeProp(typ) & 0x2000) != 0; }
constexpr int ElementLength(int typ) { return TypeProp(typ) & 0xFF; }

// Type identifications the link layer treats on their own.
namespace typ {
inline constexpr int kIdentification = 5, kTimeSync = 6, kGeneralCommand = 20;
inline constexpr int kFirstTransfer = 23, kLastTransfer = 31;   // disturbance-data transfer
}  // namespace typ
// An ASDU of the disturbance-data transfer (list, orders, acknowledgements, data).
constexpr bool IsTransferType(int t) { return t >= typ::kFirstTransfer && t <= typ::kLastTransfer; }

}  // namespace mv
