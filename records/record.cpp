#include "records/record.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "foundation/le.h"
#include "interpret/infotexts.h"
#include "link/disturb.h"

namespace mv {

namespace {

// Positions in a stored ASDU (from its type identification on).
constexpr int kTyp = 0, kCa = 3, kFun = 4;
constexpr int kTov = 7, kFan = 8, kAcc = 10, kToo = 6;
constexpr int kFan29 = 6, kNot29 = 8, kTap29 = 9, kTags29 = 11;
constexpr int kNof26 = 10, kNoc26 = 12, kNoe26 = 13, kInt26 = 15, kTime26 = 17;
constexpr int kRpv27 = 11, kRsv27 = 15, kRfa27 = 19;
constexpr int kNdv30 = 11, kNfe30 = 12, kSdv30 = 14;

// Shortest stored ASDU of each type that holds the fields read here.
int MinLength(int typ) {
    switch (typ) {
    case 26: return kTime26 + 4;
    case 27: return kRfa27 + 4;
    case 28: return kFan + 2;
    case 29: return kTags29;
    case 30: return kSdv30;
    case 31: return kAcc + 1;
    default: return 1 << 16;   // never
    }
}

float F32(const uint8_t* p) {
    uint32_t u = le::u32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

int64_t DaysFromCivil(int y, int m, int d) {
    using namespace std::chrono;
    return sys_days(year(y) / month(unsigned(m)) / day(unsigned(d))).time_since_epoch().count();
}

constexpr int64_t kDayUs = 86'400'000'000LL;

// Counts a kind of problem once per channel and adds it at the end.
struct Tally {
    std::map<std::pair<int, int>, RecordProblem> m;   // (fault, acc)
    void Add(RecordFault f, int acc, long n = 1, long at = -1) {
        auto [it, fresh] = m.try_emplace({int(f), acc}, RecordProblem{f, acc, 0, at});
        it->second.n += n;
        (void)fresh;
    }
    void MoveTo(std::vector<RecordProblem>& out) {
        for (auto& [k, p] : m) out.push_back(p);
        m.clear();
    }
};

struct ChannelState {
    int index;        // into r.channels
    int next = 0;     // NFE expected next in this transmission
    std::vector<uint8_t> thisPass;   // samples received in this transmission
    bool outOfOrder = false;
};

}  // namespace

// ---------------------------------------------------------------- values

bool RecordChannel::PrimaryKnown() const {
    return std::isfinite(rfa) && std::isfinite(rpv) && std::isfinite(rsv) && rsv != 0 &&
           std::isfinite(double(rfa) * rpv / rsv);
}

double RecordChannel::Scale(bool primary) const {
    if (!std::isfinite(rfa)) return 0;
    if (!primary) return rfa;
    return PrimaryKnown() ? double(rfa) * rpv / rsv : 0;
}

uint8_t RecordTag::DpiAt(int k) const {
    auto it = std::upper_bound(changes.begin(), changes.end(), k,
                               [](int s, const Change& c) { return s < c.sample; });
    return it == changes.begin() ? 0 : std::prev(it)->dpi;
}

bool DisturbanceRecord::Has(RecordFault f) const {
    return std::any_of(problems.begin(), problems.end(), [f](const RecordProblem& p) { return p.fault == f; });
}

CivilTime Civil(int64_t us) {
    using namespace std::chrono;
    int64_t days = us >= 0 ? us / kDayUs : -((-us + kDayUs - 1) / kDayUs);
    int64_t rest = us - days * kDayUs;
    year_month_day ymd{sys_days(std::chrono::days(days))};
    CivilTime c;
    c.year = int(ymd.year());
    c.month = int(unsigned(ymd.month()));
    c.day = int(unsigned(ymd.day()));
    c.hour = int(rest / 3'600'000'000LL);
    c.minute = int(rest / 60'000'000LL % 60);
    c.second = int(rest / 1'000'000 % 60);
    c.micro = int(rest % 1'000'000);
    return c;
}

bool FromCp56(const uint8_t t[7], RecordTime& out) {
    const int ms = le::u16(t), minute = t[2] & 0x3F, hour = t[3] & 0x1F;
    const int day = t[4] & 0x1F, month = t[5] & 0x0F, yo = t[6] & 0x7F;
    const int year = yo <= 80 ? 2000 + yo : 1900 + yo;
    using namespace std::chrono;
    if (ms > 59999 || minute > 59 || hour > 23 || !year_month_day(std::chrono::year(year) / std::chrono::month(unsigned(month)) / std::chrono::day(unsigned(day))).ok())
        return false;
    out.us = DaysFromCivil(year, month, day) * kDayUs + ((hour * 60LL + minute) * 60'000LL + ms) * 1000;
    out.invalid = t[2] & 0x80;
    out.summer = t[3] & 0x80;
    return true;
}

// ---------------------------------------------------------------- reading

bool ParseDisturbanceRecord(const uint8_t* p, size_t n, DisturbanceRecord& r) {
    r = DisturbanceRecord{};
    if (n < size_t(kDsdHeader) || le::u32(p) != kDsdMark) {
        r.problems.push_back({RecordFault::NoHeader, -1, long(n), 0});
        return false;
    }
    T_KopfStoerdaten h;
    le::FromBytes(p, h);
    r.fan = h.fid.fan;
    r.sof = h.fid.sof;
    std::memcpy(r.time56, h.fid.time56, 7);
    r.la = uint8_t(h.la);
    r.ca = h.ger;
    r.tov = h.tov;
    r.nof = h.nof;
    r.noc = h.noc;
    r.noe = h.noe;
    r.intervalUs = h.intv;

    Tally tally;
    // The records run to the end of the file: a recording that never closed
    // left its header with the end it had at the start.
    const long size = long(n);
    if (h.ofs > size) r.problems.push_back({RecordFault::FileShorter, -1, long(h.ofs) - size, -1});
    else if (h.ofs >= kDsdHeader && h.ofs < size)
        r.problems.push_back({RecordFault::RecordsBeyondEnd, -1, size - h.ofs, long(h.ofs)});
    long pos = h.chofs[0] >= kDsdHeader && h.chofs[0] < size ? h.chofs[0] : kDsdHeader;

    struct Raw {
        long at;
        const uint8_t* a;
        int len;
    };
    std::vector<Raw> recs;
    while (pos < size) {
        const int len = p[pos];
        if (len == 0) {
            r.problems.push_back({RecordFault::ZeroLength, -1, size - pos, pos});
            break;
        }
        if (pos + 1 + len > size) {
            r.problems.push_back({RecordFault::RecordCut, -1, size - pos, pos});
            break;
        }
        recs.push_back({pos, p + pos + 1, len});
        pos += 1 + len;
    }

    // The fault of the record: the one announced, else the header's.
    const uint8_t* a26 = nullptr;
    for (auto& x : recs)
        if (x.a[kTyp] == 26 && x.len >= MinLength(26)) {
            a26 = x.a;
            break;
        }
    if (a26) {
        r.fan = le::u16(a26 + kFan);
        r.tov = a26[kTov];
        r.nof = le::u16(a26 + kNof26);
        r.noc = a26[kNoc26];
        r.noe = le::u16(a26 + kNoe26);
        r.intervalUs = le::u16(a26 + kInt26);
        r.ca = a26[kCa];
        r.fun = a26[kFun];
    } else {
        r.problems.push_back({RecordFault::NoAnnouncement});
    }

    // Time of the fault and of the first sample (ASDU 26 holds its time of day).
    r.faultTimeKnown = FromCp56(r.time56, r.faultTime);
    r.firstSample = r.faultTime;
    if (r.faultTimeKnown && a26) {
        const int ms = le::u16(a26 + kTime26), minute = a26[kTime26 + 2] & 0x3F, hour = a26[kTime26 + 3] & 0x1F;
        if (ms <= 59999 && minute <= 59 && hour <= 23) {
            const int64_t tod = ((hour * 60LL + minute) * 60'000LL + ms) * 1000;
            int64_t t = r.faultTime.us - (r.faultTime.us % kDayUs + kDayUs) % kDayUs + tod;
            // The record starts within half a day of its fault: across midnight
            // the first sample lies on the day before or after.
            if (t - r.faultTime.us > kDayUs / 2) t -= kDayUs;
            else if (r.faultTime.us - t > kDayUs / 2) t += kDayUs;
            r.firstSample.us = t;
            r.firstSample.invalid = a26[kTime26 + 2] & 0x80;
            r.firstSample.summer = a26[kTime26 + 3] & 0x80;
            r.firstFromAsdu = true;
        }
    }
    if (!r.faultTimeKnown) r.problems.push_back({RecordFault::NoFaultTime});
    r.offsetUs = r.firstSample.us - r.faultTime.us;
    if (!r.faultTimeKnown) r.offsetUs = 0;
    if (r.intervalUs == 0) r.problems.push_back({RecordFault::NoInterval});

    // The length of the time axis: the announced number, or, without one, as far
    // as values arrived.
    int samples = r.noe;
    if (samples == 0)
        for (auto& x : recs)
            if (x.a[kTyp] == 30 && x.len >= kSdv30 && le::u16(x.a + kFan) == r.fan)
                samples = std::max(samples, std::min<int>(le::u16(x.a + kNfe30) + x.a[kNdv30], 0xFFFF + 256));
    r.samples = samples;

    std::map<int, ChannelState> state;   // by ACC
    std::map<int, int> tagIndex;         // by FUN * 256 + INF
    int lastTap = -1;
    bool firstTags = true;
    int channelsSeen = 0;
    for (const Raw& x : recs) {
        const uint8_t* a = x.a;
        const int typ = a[kTyp];
        if (typ < 26 || typ > 31 || x.len < MinLength(typ)) {
            tally.Add(RecordFault::BadRecords, -1, 1, x.at);
            continue;
        }
        const uint16_t fan = le::u16(a + (typ == 29 ? kFan29 : kFan));
        if (fan != r.fan) {
            tally.Add(RecordFault::OtherFault, -1, 1, x.at);
            continue;
        }
        if (r.fun == 0) r.fun = a[kFun];
        switch (typ) {
        case 26: break;
        case 27: {
            const int acc = a[kAcc];
            auto it = state.find(acc);
            if (it == state.end()) {
                RecordChannel c;
                c.acc = uint8_t(acc);
                it = state.emplace(acc, ChannelState{int(r.channels.size())}).first;
                r.channels.push_back(std::move(c));
                ++channelsSeen;
            }
            // A repeated channel (after a negative acknowledgement) starts a new
            // transmission; its values replace the earlier ones.
            RecordChannel& c = r.channels[size_t(it->second.index)];
            c.tov = a[kTov];
            c.rpv = F32(a + kRpv27);
            c.rsv = F32(a + kRsv27);
            c.rfa = F32(a + kRfa27);
            c.sdv.assign(size_t(samples), 0);
            c.have.assign(size_t(samples), 0);
            it->second.next = 0;
            it->second.thisPass.assign(size_t(samples), 0);
            break;
        }
        case 28:
            // A repeated tag part replaces the earlier one.
            if (!firstTags) {
                r.tags.clear();
                tagIndex.clear();
            }
            firstTags = false;
            lastTap = -1;
            break;
        case 29: {
            firstTags = false;
            const int count = a[kNot29];
            const int tap = le::u16(a + kTap29);
            const int fit = std::min(count, (x.len - kTags29) / 3);
            if (fit < count) r.problems.push_back({RecordFault::TagsCut, -1, count - fit, x.at});
            if (tap < lastTap) tally.Add(RecordFault::TagsOutOfOrder, -1);
            lastTap = tap;
            if (tap >= samples) {
                tally.Add(RecordFault::TagsBeyond, -1, fit);
                break;
            }
            for (int i = 0; i < fit; ++i) {
                const uint8_t* t = a + kTags29 + 3 * i;
                auto [it, fresh] = tagIndex.try_emplace(t[0] * 256 + t[1], int(r.tags.size()));
                if (fresh) {
                    RecordTag g;
                    g.fun = t[0];
                    g.inf = t[1];
                    r.tags.push_back(g);
                }
                r.tags[size_t(it->second)].changes.push_back({tap, uint8_t(t[2] & 3)});
            }
            break;
        }
        case 30: {
            const int acc = a[kAcc];
            auto it = state.find(acc);
            if (it == state.end()) {
                tally.Add(RecordFault::ValuesWithoutChannel, acc, 1, x.at);
                break;
            }
            ChannelState& cs = it->second;
            RecordChannel& c = r.channels[size_t(cs.index)];
            const int ndv = std::min<int>(a[kNdv30], (x.len - kSdv30) / 2);
            const int nfe = le::u16(a + kNfe30);
            if (ndv < a[kNdv30]) tally.Add(RecordFault::BadRecords, -1, 1, x.at);
            // A jump forward is a gap (missing samples); backwards is disorder.
            if (nfe < cs.next && !cs.outOfOrder) {
                cs.outOfOrder = true;
                tally.Add(RecordFault::SamplesOutOfOrder, acc, 1, x.at);
            }
            cs.next = nfe + ndv;
            for (int i = 0; i < ndv; ++i) {
                const int k = nfe + i;
                if (k >= samples) {
                    tally.Add(RecordFault::SamplesBeyond, acc, ndv - i);
                    break;
                }
                if (cs.thisPass[size_t(k)]) tally.Add(RecordFault::SamplesTwice, acc);
                cs.thisPass[size_t(k)] = 1;
                c.sdv[size_t(k)] = le::i16(a + kSdv30 + 2 * i);
                c.have[size_t(k)] = 1;
            }
            break;
        }
        case 31: {
            const int too = a[kToo];
            if (too >= too::kEndData && too <= too::kEndDataByDevice) {
                r.complete = too == too::kEndData;
                if (too != too::kEndData) r.problems.push_back({RecordFault::EndAborted, -1, too, x.at});
            }
            break;
        }
        }
    }

    // Tags in the order of their positions (stable: a later change at the same
    // position wins, as it came later).
    for (RecordTag& g : r.tags)
        std::stable_sort(g.changes.begin(), g.changes.end(),
                         [](const RecordTag::Change& x, const RecordTag::Change& y) { return x.sample < y.sample; });
    for (RecordChannel& c : r.channels) {
        c.received = int(std::count(c.have.begin(), c.have.end(), uint8_t(1)));
        if (c.received < r.samples) tally.Add(RecordFault::SamplesMissing, c.acc, r.samples - c.received);
        if (!c.PrimaryKnown() || !std::isfinite(c.rfa)) tally.Add(RecordFault::BadScale, c.acc, 0);
    }
    if (r.noc > channelsSeen) r.problems.push_back({RecordFault::ChannelsMissing, -1, r.noc - channelsSeen});
    tally.MoveTo(r.problems);
    if (!r.complete && !r.Has(RecordFault::EndAborted)) r.problems.push_back({RecordFault::NoEnd});
    return true;
}

bool ReadDisturbanceRecord(const std::string& path, DisturbanceRecord& r, std::string& err) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        r = DisturbanceRecord{};
        err = std::strerror(errno);
        return false;
    }
    std::vector<uint8_t> img;
    uint8_t buf[8192];
    size_t k;
    while ((k = std::fread(buf, 1, sizeof buf, f)) > 0) img.insert(img.end(), buf, buf + k);
    const bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) {
        r = DisturbanceRecord{};
        err = std::strerror(EIO);
        return false;
    }
    return ParseDisturbanceRecord(img.data(), img.size(), r);
}

// ---------------------------------------------------------------- names

namespace {

const std::string* InfoName(InfoTexts* info, int typ, int fun, int inr) {
    if (!info) return nullptr;
    int i = InfoLookup(info->txt, MakeId(typ, fun, inr));
    if (i < 0) return nullptr;
    const std::string& s = InfoText(info->txt, i);
    return s.empty() ? nullptr : &s;
}

// "Name [unit]" gives the name and the unit.
void SplitUnit(const std::string& s, std::string& name, std::string& unit) {
    size_t open = s.rfind('[');
    if (!s.empty() && s.back() == ']' && open != std::string::npos) {
        unit = s.substr(open + 1, s.size() - open - 2);
        name = s.substr(0, open);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (!name.empty()) return;
    }
    name = s;
}

}  // namespace

std::string StandardChannelName(int acc) {
    static const char* const names[] = {"IL1", "IL2", "IL3", "IN", "UL1E", "UL2E", "UL3E", "UEN"};
    if (acc >= 1 && acc <= 8) return names[acc - 1];
    return "ACC " + std::to_string(acc);
}

void NameRecord(DisturbanceRecord& r, InfoTexts* info) {
    for (RecordChannel& c : r.channels) {
        c.name = StandardChannelName(c.acc);
        c.unit = c.acc >= 1 && c.acc <= 4 ? "A" : c.acc >= 5 && c.acc <= 8 ? "V" : "";
        if (const std::string* s = InfoName(info, 27, r.fun, c.acc)) {
            std::string unit;
            SplitUnit(*s, c.name, unit);
            if (!unit.empty()) c.unit = unit;
        }
    }
    for (RecordTag& g : r.tags) {
        const std::string* s = InfoName(info, 1, g.fun, g.inf);
        if (!s) s = InfoName(info, 2, g.fun, g.inf);
        g.name = s ? *s : "FUN " + std::to_string(g.fun) + " INF " + std::to_string(g.inf);
    }
}

std::string StationName(const DisturbanceRecord& r, InfoTexts* info) {
    if (const std::string* s = InfoName(info, 26, r.fun, 0)) return *s;
    return "LA " + std::to_string(r.la);
}

std::string DeviceName(const DisturbanceRecord& r, InfoTexts* info) {
    if (const std::string* s = InfoName(info, 26, r.fun, 1)) return *s;
    return "CA " + std::to_string(r.ca) + " FUN " + std::to_string(r.fun);
}

// ---------------------------------------------------------------- measures

bool CycleRms(const DisturbanceRecord& r, const RecordChannel& c, int k, double lineHz, bool primary, double& rms) {
    if (!r.HasTimeAxis() || lineHz <= 0 || k < 0 || k >= int(c.sdv.size())) return false;
    const int per = int(std::lround(1e6 / lineHz / r.intervalUs));
    if (per < 1 || k - per + 1 < 0) return false;
    double sum = 0;
    for (int i = k - per + 1; i <= k; ++i) {
        if (!c.Has(i)) return false;
        const double v = c.sdv[size_t(i)];
        sum += v * v;
    }
    rms = std::sqrt(sum / per) * std::fabs(c.Scale(primary));
    return true;
}

}  // namespace mv
