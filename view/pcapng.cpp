#include "view/pcapng.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "foundation/allgvar.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/textnumbers.h"
#include "link/serialport.h"

namespace mv {

namespace {

constexpr uint32_t kSectionHeader = 0x0A0D0D0A, kInterface = 1, kEnhancedPacket = 6;
constexpr uint16_t kOptEnd = 0, kOptComment = 1, kShbUserAppl = 4, kIfName = 2;
constexpr double kUnixEpochDays = 25569.0;   // 1970-01-01 as a TDateTime
// A comment longer than this is cut (a status text never comes near).
constexpr size_t kMaxComment = 256;

void PutBE32(uint8_t* p, uint32_t x) {
    p[0] = uint8_t(x >> 24);
    p[1] = uint8_t(x >> 16);
    p[2] = uint8_t(x >> 8);
    p[3] = uint8_t(x);
}

size_t FrameLength(const T_Telegramm& t) { return size_t(std::clamp<int>(t.lg, 0, int(sizeof t.b))); }

// The RTAC header of a frame: time (big-endian seconds and microseconds), event;
// the control lines (byte 9) are not in the log, the footer (10..11) is 0.
void RtacHeader(uint8_t* p, int event, int64_t us) {
    std::memset(p, 0, size_t(kRtacHeaderLength));
    PutBE32(p, uint32_t(us / 1000000));
    PutBE32(p + 4, uint32_t(us % 1000000));
    p[8] = uint8_t(event);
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

}  // namespace

int64_t UnixMicros(double dt) {
    int64_t sec, micro;
    SplitWall(dt, sec, micro);
    return int64_t(UtcOfLocal(sec)) * 1000000 + micro;
}

std::vector<uint8_t> RtacPacket(const T_Telegramm& t, int event) {
    const size_t lg = FrameLength(t);
    std::vector<uint8_t> p(size_t(kRtacHeaderLength) + lg, 0);
    RtacHeader(p.data(), event, UnixMicros(t.dt));
    std::copy(t.b, t.b + lg, p.begin() + kRtacHeaderLength);
    return p;
}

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

namespace {
std::vector<std::string> ChannelNames(const T_AllgVar& av) {
    std::vector<std::string> names;
    for (int ch = 0; ch < 2; ++ch) {
        std::string name = av.Text(txt::port::kChannelNames + ch);
        names.push_back(name.empty() ? "channel " + std::to_string(ch + 1) : name);
    }
    return names;
}
}  // namespace

PcapngWriter::PcapngWriter(std::FILE* out, const T_AllgVar& av) : out_(out), av_(av) { Header(ChannelNames(av)); }

PcapngWriter::PcapngWriter(std::FILE* out, const T_AllgVar& av, const std::vector<std::string>& interfaces)
    : out_(out), av_(av) {
    Header(interfaces);
}

void PcapngWriter::Header(const std::vector<std::string>& interfaces) {
    Begin(kSectionHeader);
    Put32(0x1A2B3C4D);
    Put16(1);
    Put16(0);
    Put32(0xFFFFFFFF);   // section length not given
    Put32(0xFFFFFFFF);
    Option(kShbUserAppl, "Morvaten");
    EndOptions();
    Finish();
    for (const std::string& name : interfaces) {
        Begin(kInterface);
        Put16(kLinktypeRtacSerial);
        Put16(0);
        Put32(0);   // no snap length
        Option(kIfName, name);
        EndOptions();
        Finish();
    }
}

bool PcapngWriter::Add(const T_Telegramm& t) {
    const int event = RtacEvent(t);
    if (event < 0 || failed_) return !failed_;
    return AddPacket(t, t.ek <= ek::kS1 ? 0 : 1, event);
}

bool PcapngWriter::AddPacket(const T_Telegramm& t, uint32_t iface, int event) {
    if (failed_) return false;
    const int64_t us = Micros(t.dt);
    const uint32_t caplen = uint32_t(kRtacHeaderLength + FrameLength(t));
    Begin(kEnhancedPacket);
    Put32(iface);
    Put32(uint32_t(uint64_t(us) >> 32));
    Put32(uint32_t(uint64_t(us)));
    Put32(caplen);
    Put32(caplen);
    uint8_t head[kRtacHeaderLength];
    RtacHeader(head, event, us);
    PutBytes(head, sizeof head);
    PutBytes(t.b, FrameLength(t));
    Pad4();
    if (t.stat <= st::kLastFaulty) {
        Option(kOptComment, av_.Text(StatusTextNr(t.stat)));
        EndOptions();
    }
    Finish();
    if (flushEach_ && !failed_ && std::fflush(out_) != 0) failed_ = true;
    if (!failed_) ++packets_;
    return !failed_;
}

// Blocks are built in buf_: type, length (filled in by Finish), body, length.
void PcapngWriter::Begin(uint32_t type) {
    n_ = 0;
    Put32(type);
    Put32(0);
}

void PcapngWriter::Put16(uint16_t x) {
    uint8_t b[2];
    le::put16(b, x);
    PutBytes(b, 2);
}

void PcapngWriter::Put32(uint32_t x) {
    uint8_t b[4];
    le::put32(b, x);
    PutBytes(b, 4);
}

void PcapngWriter::PutBytes(const void* p, size_t n) {
    n = std::min(n, buf_.size() - 4 - n_);   // room for the closing length stays
    std::memcpy(buf_.data() + n_, p, n);
    n_ += n;
}

void PcapngWriter::Pad4() {
    while (n_ % 4) buf_[n_++] = 0;
}

void PcapngWriter::Option(uint16_t code, const std::string& s) {
    if (s.empty()) return;
    const size_t n = std::min(s.size(), kMaxComment);
    Put16(code);
    Put16(uint16_t(n));
    PutBytes(s.data(), n);
    Pad4();
}

void PcapngWriter::EndOptions() {
    Put16(kOptEnd);
    Put16(0);
}

void PcapngWriter::Finish() {
    if (failed_) return;
    const uint32_t total = uint32_t(n_ + 4);
    le::put32(buf_.data() + 4, total);
    le::put32(buf_.data() + n_, total);
    n_ += 4;
    failed_ = std::fwrite(buf_.data(), 1, n_, out_) != n_;
}

}  // namespace mv
