#include "view/pcapng.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "foundation/allgvar.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "link/serialport.h"

namespace mv {

namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A, kInterface = 1, kEnhancedPacket = 6;
constexpr uint16_t kOptEnd = 0, kOptComment = 1, kShbUserAppl = 4, kIfName = 2;
constexpr double kUnixEpochDays = 25569.0;   // 1970-01-01 as a TDateTime

void Put16(std::vector<uint8_t>& v, uint16_t x) {
    const size_t n = v.size();
    v.resize(n + 2);
    le::put16(v.data() + n, x);
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    const size_t n = v.size();
    v.resize(n + 4);
    le::put32(v.data() + n, x);
}
void Pad4(std::vector<uint8_t>& v) {
    while (v.size() % 4) v.push_back(0);
}
void Option(std::vector<uint8_t>& v, uint16_t code, const std::string& s) {
    if (s.empty()) return;
    // An option's length is 16 bits; the comment of one frame never comes near.
    const size_t n = std::min<size_t>(s.size(), 0xFFF0);
    Put16(v, code);
    Put16(v, uint16_t(n));
    v.insert(v.end(), s.begin(), s.begin() + std::ptrdiff_t(n));
    Pad4(v);
}
void EndOptions(std::vector<uint8_t>& v) {
    Put16(v, kOptEnd);
    Put16(v, 0);
}
void PutBE32(uint8_t* p, uint32_t x) {
    p[0] = uint8_t(x >> 24);
    p[1] = uint8_t(x >> 16);
    p[2] = uint8_t(x >> 8);
    p[3] = uint8_t(x);
}

}  // namespace

int RtacEvent(const T_Telegramm& t) {
    if (t.lg <= 0 || t.ta == ta::kEvent) return -1;
    if (t.ta != ta::kNoStart && t.ta != ta::kFixed && t.ta != ta::kVariable) return -1;
    // RTS and modem changes are kept with fixed frames but carry no line bytes.
    if (t.ta == ta::kFixed && (t.stat == ev::kModem || t.stat == ev::kRts)) return -1;
    if (t.ek < ek::kE1 || t.ek > ek::kS2) return -1;
    if (t.stat == st::kLineError) {
        switch (t.f1) {
        case lineerr::kParity: return rtac::kParityError;
        case lineerr::kFraming: return rtac::kFramingError;
        case lineerr::kBreak: return rtac::kBreak;
        case lineerr::kOverrun: return rtac::kOverflow;
        default: break;   // a log of an older version does not say which
        }
    }
    return (t.ek == ek::kE1 || t.ek == ek::kE2) ? rtac::kRxStart : rtac::kTxStart;
}

namespace {

// Whole seconds (floor, also before 1970) and microseconds of a log time stamp,
// still on the local wall clock.
void SplitWall(double dt, int64_t& sec, int64_t& micro) {
    const int64_t wall = std::llround((dt - kUnixEpochDays) * 86400.0 * 1e6);
    sec = wall / 1000000;
    if (wall % 1000000 < 0) --sec;
    micro = wall - sec * 1000000;
}

std::time_t UtcOfLocal(int64_t sec) {
    const std::time_t naive = std::time_t(sec);
    std::tm tm{};
    gmtime_r(&naive, &tm);
    tm.tm_isdst = -1;   // the local rules decide on summer time
    return std::mktime(&tm);
}

std::vector<uint8_t> Packet(const T_Telegramm& t, int event, int64_t us) {
    const size_t lg = size_t(std::clamp<int>(t.lg, 0, int(sizeof t.b)));
    std::vector<uint8_t> p(size_t(kRtacHeaderLength) + lg, 0);
    PutBE32(p.data(), uint32_t(us / 1000000));
    PutBE32(p.data() + 4, uint32_t(us % 1000000));
    p[8] = uint8_t(event);
    // p[9]: the control lines are not in the log; p[10..11]: footer, 0.
    std::copy(t.b, t.b + lg, p.begin() + kRtacHeaderLength);
    return p;
}

}  // namespace

int64_t UnixMicros(double dt) {
    int64_t sec, micro;
    SplitWall(dt, sec, micro);
    return int64_t(UtcOfLocal(sec)) * 1000000 + micro;
}

std::vector<uint8_t> RtacPacket(const T_Telegramm& t, int event) { return Packet(t, event, UnixMicros(t.dt)); }

// mktime reads the zone rules again on every call (a stat of the zone file per
// telegram); the offset to UTC is kept for the minute of local time at hand, as
// the rules change only on whole minutes.
int64_t PcapngWriter::Micros(double dt) {
    int64_t sec, micro;
    SplitWall(dt, sec, micro);
    const int64_t minute = sec >= 0 ? sec / 60 : -((59 - sec) / 60);
    if (!haveMinute_ || minute != minute_) {
        minute_ = minute;
        haveMinute_ = true;
        offset_ = int64_t(UtcOfLocal(minute * 60)) - minute * 60;
    }
    return (sec + offset_) * 1000000 + micro;
}

PcapngWriter::PcapngWriter(std::FILE* out, const T_AllgVar& av) : out_(out), av_(av) {
    std::vector<uint8_t> shb;
    Put32(shb, 0x1A2B3C4D);
    Put16(shb, 1);
    Put16(shb, 0);
    Put32(shb, 0xFFFFFFFF);   // section length not given
    Put32(shb, 0xFFFFFFFF);
    Option(shb, kShbUserAppl, "Morvaten");
    EndOptions(shb);
    Block(kSectionHeader, shb);
    for (int ch = 0; ch < 2; ++ch) {
        std::vector<uint8_t> idb;
        Put16(idb, kLinktypeRtacSerial);
        Put16(idb, 0);
        Put32(idb, 0);   // no snap length
        std::string name = av.Text(1280 + ch);
        Option(idb, kIfName, name.empty() ? "channel " + std::to_string(ch + 1) : name);
        EndOptions(idb);
        Block(kInterface, idb);
    }
}

bool PcapngWriter::Add(const T_Telegramm& t) {
    const int event = RtacEvent(t);
    if (event < 0 || failed_) return !failed_;
    const int64_t us = Micros(t.dt);
    const std::vector<uint8_t> data = Packet(t, event, us);
    std::vector<uint8_t> epb;
    Put32(epb, t.ek <= ek::kS1 ? 0 : 1);
    Put32(epb, uint32_t(uint64_t(us) >> 32));
    Put32(epb, uint32_t(uint64_t(us)));
    Put32(epb, uint32_t(data.size()));
    Put32(epb, uint32_t(data.size()));
    epb.insert(epb.end(), data.begin(), data.end());
    Pad4(epb);
    if (t.stat <= st::kLastFaulty) {
        Option(epb, kOptComment, av_.Text(StatusTextNr(t.stat)));
        EndOptions(epb);
    }
    Block(kEnhancedPacket, epb);
    if (!failed_) ++packets_;
    return !failed_;
}

void PcapngWriter::Block(uint32_t type, const std::vector<uint8_t>& body) {
    if (failed_) return;
    std::vector<uint8_t> b;
    const uint32_t total = uint32_t(body.size() + 12);
    Put32(b, type);
    Put32(b, total);
    b.insert(b.end(), body.begin(), body.end());
    Put32(b, total);
    failed_ = std::fwrite(b.data(), 1, b.size(), out_) != b.size();
}

}  // namespace mv
