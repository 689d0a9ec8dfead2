// Little-endian access to file bytes, independent of the host's byte order.
#pragma once

#include <cstdint>
#include <cstring>
#include <bit>
#include <type_traits>

namespace mv::le {

inline uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t u32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline int16_t i16(const uint8_t* p) { return int16_t(u16(p)); }
inline int32_t i32(const uint8_t* p) { return int32_t(u32(p)); }
inline uint64_t u64(const uint8_t* p) { return uint64_t(u32(p)) | (uint64_t(u32(p + 4)) << 32); }
inline double f64(const uint8_t* p) {
    uint64_t v = u64(p);
    double d;
    std::memcpy(&d, &v, 8);
    return d;
}

inline void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
inline void put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void put64(uint8_t* p, uint64_t v) { put32(p, uint32_t(v)); put32(p + 4, uint32_t(v >> 32)); }
inline void putf64(uint8_t* p, double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    put64(p, v);
}

// Packed records are stored as their bytes. On a little-endian host the in-memory
// image is the file image; a big-endian port would byte-swap here, field by field.
static_assert(std::endian::native == std::endian::little,
              "record images are stored as is; add field swapping for big-endian hosts");

template <class T>
void ToBytes(const T& rec, uint8_t* out) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(out, &rec, sizeof(T));
}
template <class T>
void FromBytes(const uint8_t* in, T& rec) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::memcpy(&rec, in, sizeof(T));
}

}  // namespace mv::le
