// A synthetic but plausible disturbance record of a single-phase-to-earth
// fault on a 110 kV feeder, as the ASDUs 26..31 a protection device sends:
// 3 cycles of load, the fault with decaying DC offset in the faulted phase,
// trip, breaker opening, then the healthy voltages again. Sampled at 1 kHz
// (20 samples per 50 Hz cycle); channels IL1 IL2 IL3 IN UL1E UL2E UL3E UEN.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/le.h"
#include "foundation/records.h"

namespace mvtest {

struct SampleFault {
    uint16_t fan;
    uint16_t nof;           // network fault number
    int phase;              // faulted phase 0..2
    double faultCurrent;    // multiples of the rated current
    int inception;          // sample of fault inception
    int tripAt;             // sample at which the trip command is given
    int openAt;             // sample at which the breaker has cleared the fault
    uint8_t time56[7];      // time of the fault (CP56Time2a)
};

inline constexpr uint8_t kSampleCa = 5;     // common address (= link address)
inline constexpr uint8_t kSampleFun = 128;  // distance protection
inline constexpr int kSampleNoe = 200;
inline constexpr int kSampleChannels = 8;
inline constexpr int kValuesPerAsdu = 25;

inline void PutF32(std::vector<uint8_t>& v, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; ++i) v.push_back(uint8_t(u >> (8 * i)));
}
inline void Put16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}

// Instantaneous secondary value of channel acc (1..8) at sample k: amperes
// for the currents (rated 1 A), volts for the voltages (rated 100 V / sqrt 3).
inline double SampleValue(const SampleFault& f, int acc, int k) {
    const double pi = 3.14159265358979323846;
    const double w = 2 * pi * 50.0, t = k / 1000.0;
    const double shift[3] = {0, -2 * pi / 3, 2 * pi / 3};
    auto current = [&](int p) {
        double load = 0.45 * std::sqrt(2.0) * std::sin(w * t + shift[p] - 0.35);
        if (k < f.inception || k >= f.openAt) return k >= f.openAt ? 0.0 : load;
        if (p != f.phase) return load * 0.9;
        // Fault current lags by about 75 degrees; DC offset decays with 40 ms.
        double tf = (k - f.inception) / 1000.0, phi = shift[p] - 1.31;
        double a = f.faultCurrent * std::sqrt(2.0);
        return a * (std::sin(w * t + phi) - std::sin(w * (f.inception / 1000.0) + phi) * std::exp(-tf / 0.04));
    };
    auto voltage = [&](int p) {
        double u = 57.7 * std::sqrt(2.0);
        double m = 1.0;
        if (k >= f.inception && k < f.openAt) m = p == f.phase ? 0.22 : 1.06;
        return m * u * std::sin(w * t + shift[p]);
    };
    switch (acc) {
    case 1: case 2: case 3: return current(acc - 1);
    case 4: return current(0) + current(1) + current(2);
    case 5: case 6: case 7: return voltage(acc - 5);
    default: return voltage(0) + voltage(1) + voltage(2);
    }
}

// Secondary value per unit step of the 16-bit sample (reference factor).
inline float SampleRfa(int acc) { return acc <= 4 ? 0.005f : 0.01f; }

// The ASDUs of the record in the order a device sends them (and a recording keeps them).
inline std::vector<std::vector<uint8_t>> SampleAsdus(const SampleFault& f, int channels = kSampleChannels) {
    std::vector<std::vector<uint8_t>> out;
    auto head = [&](uint8_t type) {
        return std::vector<uint8_t>{type, 0x81, 31, kSampleCa, kSampleFun, 0};
    };
    auto end = [&](uint8_t tooCode, uint8_t acc) {
        auto a = head(31);
        a.push_back(tooCode);
        a.push_back(1);   // TOV: instantaneous values
        Put16(a, f.fan);
        a.push_back(acc);
        out.push_back(a);
    };
    // 26: ready for transmission of disturbance data.
    auto a26 = head(26);
    a26.push_back(0);
    a26.push_back(1);
    Put16(a26, f.fan);
    Put16(a26, f.nof);
    a26.push_back(uint8_t(channels));
    Put16(a26, kSampleNoe);
    Put16(a26, 1000);   // interval in microseconds
    for (int i = 0; i < 4; ++i) a26.push_back(f.time56[i]);
    out.push_back(a26);
    // 28: ready for transmission of tags.
    auto a28 = head(28);
    a28.insert(a28.end(), {0, 0});
    Put16(a28, f.fan);
    out.push_back(a28);
    // 29: tags at their sample positions: start, phase start, earth start,
    // general trip, phase trip, and all going off once the breaker has cleared.
    struct Tag { int tap; uint8_t inf; uint8_t dpi; };
    const uint8_t phaseStart = uint8_t(64 + f.phase), phaseTrip = uint8_t(69 + f.phase);
    const std::vector<std::vector<Tag>> tags = {
        {{0, 84, 1}, {0, phaseStart, 1}, {0, 67, 1}, {0, 68, 1}, {0, phaseTrip, 1}},
        {{f.inception + 9, 84, 2}, {f.inception + 9, phaseStart, 2}, {f.inception + 9, 67, 2}},
        {{f.tripAt, 68, 2}, {f.tripAt, phaseTrip, 2}},
        {{f.openAt + 6, 84, 1}, {f.openAt + 6, phaseStart, 1}, {f.openAt + 6, 67, 1},
         {f.openAt + 6, 68, 1}, {f.openAt + 6, phaseTrip, 1}},
    };
    for (auto& group : tags) {
        auto a = head(29);
        Put16(a, f.fan);
        a.push_back(uint8_t(group.size()));
        Put16(a, unsigned(group[0].tap));
        for (auto& g : group) a.insert(a.end(), {kSampleFun, g.inf, g.dpi});
        out.push_back(a);
    }
    end(38, 0);
    // Per channel: 27 ready for transmission of a channel, 30 values, 31 end.
    for (int acc = 1; acc <= channels; ++acc) {
        auto a27 = head(27);
        a27.push_back(0);
        a27.push_back(1);
        Put16(a27, f.fan);
        a27.push_back(uint8_t(acc));
        PutF32(a27, acc <= 4 ? 1000.0f : 110000.0f / std::sqrt(3.0f));   // rated primary
        PutF32(a27, acc <= 4 ? 1.0f : 100.0f / std::sqrt(3.0f));         // rated secondary
        PutF32(a27, SampleRfa(acc));
        out.push_back(a27);
        for (int first = 0; first < kSampleNoe; first += kValuesPerAsdu) {
            auto a = head(30);
            a.push_back(0);
            a.push_back(1);
            Put16(a, f.fan);
            a.push_back(uint8_t(acc));
            a.push_back(kValuesPerAsdu);
            Put16(a, unsigned(first));
            for (int k = first; k < first + kValuesPerAsdu; ++k) {
                long v = std::lround(SampleValue(f, acc, k) / SampleRfa(acc));
                v = std::clamp(v, -32767L, 32767L);
                Put16(a, unsigned(uint16_t(int16_t(v))));
            }
            out.push_back(a);
        }
        end(35, uint8_t(acc));
    }
    end(32, 0);
    return out;
}

// File header of a device's record with the fault identification of the list.
inline mv::T_KopfStoerdaten SampleHeader(const SampleFault& f, int channels = kSampleChannels) {
    mv::T_KopfStoerdaten h{};
    h.la = kSampleCa;
    h.fid.fan = f.fan;
    h.fid.sof = 0x01;   // TP: tripped
    std::memcpy(h.fid.time56, f.time56, 7);
    h.tov = 1;
    h.fan = f.fan;
    h.nof = f.nof;
    h.noc = uint8_t(channels);
    h.noe = kSampleNoe;
    h.intv = 1000;
    h.ger = kSampleCa;
    return h;
}

// The two records shipped with the program.
inline std::vector<SampleFault> ShippedFaults() {
    // 2026-11-03 14:27:31.412 (Tuesday) and 2026-11-19 03:08:05.077 (Thursday).
    return {
        {81, 17, 0, 7.5, 60, 82, 142, {0xB4, 0x7A, 27, 14, uint8_t(3 | (2 << 5)), 11, 26}},
        {390, 18, 2, 11.0, 60, 78, 131, {0xD5, 0x13, 8, 3, uint8_t(19 | (4 << 5)), 11, 26}},
    };
}

}  // namespace mvtest
