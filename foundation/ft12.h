// FT1.2 frames and the fixed head of an IEC 60870-5-103 ASDU: the frame
// characters, the checksum and the closing of a variable frame, the byte
// offsets of the head, the four-byte time tag and the program's identity.
// Every part of the program that builds or checks a frame takes them from here.
#pragma once

#include <cstdint>

namespace mv {

namespace ft12 {
inline constexpr uint8_t kStartVariable = 0x68;
inline constexpr uint8_t kStartFixed = 0x10;
inline constexpr uint8_t kSingle = 0xE5;
inline constexpr uint8_t kEnd = 0x16;
inline constexpr int kFixedLength = 5;
inline constexpr int kMinL = 5;            // smallest L of a variable frame
inline constexpr int kUnknownLimit = 32;   // frame limit while no frame kind is known
inline constexpr int kMaxBlock = 269;      // largest block taken from the port at once
inline constexpr uint8_t kBroadcast = 255;
inline constexpr int kVariableHead = 4;    // 68 L L 68 before the control field
inline constexpr int kVariableExtra = 6;   // head, checksum and end around L bytes

// Arithmetic sum modulo 256 of the bytes from..to-1.
constexpr uint8_t Checksum(const uint8_t* b, int from, int to) {
    unsigned s = 0;
    for (int i = from; i < to; ++i) s += b[i];
    return uint8_t(s);
}

// A variable frame built up to `end` (its bytes from the control field on):
// checksum, end character and both length bytes. Returns the frame's length.
constexpr int CloseVariable(uint8_t* b, int end) {
    b[end] = Checksum(b, kVariableHead, end);
    b[end + 1] = kEnd;
    b[1] = b[2] = uint8_t(end - kVariableHead);
    return end + 2;
}

// A fixed frame of five bytes.
constexpr void PutFixed(uint8_t* b, uint8_t control, uint8_t address) {
    b[0] = kStartFixed;
    b[1] = control;
    b[2] = address;
    b[3] = uint8_t(control + address);
    b[4] = kEnd;
}
}  // namespace ft12

// Byte offsets of a variable frame: the head, then the ASDU from byte 6.
namespace asdu {
inline constexpr int kControl = 4, kAddress = 5;
inline constexpr int kTyp = 6, kVsq = 7, kCot = 8, kCa = 9, kFun = 10, kInf = 11;
inline constexpr int kElements = 12;   // first byte of the information elements
}  // namespace asdu

// Four-byte time tag (CP32Time2a): milliseconds of the minute (two bytes,
// little-endian), minute, hour with the summer-time bit 0x80.
inline constexpr uint32_t kMsPerMinute = 60000, kMsPerHour = 3600000;
constexpr void PutTimeTag(uint8_t* p, uint32_t msOfDay, bool summer) {
    const uint32_t msOfMinute = msOfDay % kMsPerMinute;
    p[0] = uint8_t(msOfMinute & 0xFF);
    p[1] = uint8_t(msOfMinute >> 8);
    p[2] = uint8_t(msOfDay / kMsPerMinute % 60);
    p[3] = uint8_t(msOfDay / kMsPerHour | (summer ? 0x80 : 0));
}

// The twelve characters the program names itself with in an identification
// (ASDU 5) of a simulated device.
inline constexpr char kIdentity[12] = {'M', 'o', 'r', 'v', 'a', 't', 'e', 'n', ' ', 'V', '1', '0'};

}  // namespace mv
