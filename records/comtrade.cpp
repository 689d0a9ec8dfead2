#include "records/comtrade.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "foundation/le.h"

namespace mv {

namespace {

constexpr int kMissingAscii = 99999;
constexpr int16_t kMissingBinary = -32768;
constexpr size_t kMaxName = 64;

// Fields are separated by commas: names lose theirs, and the 1999 files hold
// printable ASCII only.
std::string Field(const std::string& s, int rev) {
    std::string out;
    for (unsigned char c : s) {
        if (out.size() >= kMaxName && (rev == 1999 || (c & 0xC0) != 0x80)) break;
        if (c == ',' || c < 0x20 || c == 0x7F) out += ' ';
        else if (c >= 0x80 && rev == 1999) out += '_';
        else out += char(c);
    }
    return out;
}

std::string Num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.10g", v);
    return b;
}

std::string Stamp(int64_t us) {
    CivilTime c = Civil(us);
    char b[48];
    std::snprintf(b, sizeof b, "%02d/%02d/%04d,%02d:%02d:%02d.%06d", c.day, c.month, c.year, c.hour, c.minute,
                  c.second, c.micro);
    return b;
}

std::string Phase(int acc) {
    static const char* const ph[] = {"L1", "L2", "L3", "N", "L1", "L2", "L3", "N"};
    return acc >= 1 && acc <= 8 ? ph[acc - 1] : "";
}

bool UsesPrimary(const RecordChannel& c, const ComtradeOptions& o) { return o.primary && c.PrimaryKnown(); }

// The 16-bit binary file keeps 0x8000 for a missing value. A channel that
// reaches -32768 but not 32767 is written one step up with b = -a, so every
// value stays exact; one that reaches both ends loses a step at -32768.
int BinaryShift(const RecordChannel& c, const ComtradeOptions& o) {
    if (!o.binary) return 0;
    bool low = false, high = false;
    for (size_t k = 0; k < c.sdv.size(); ++k)
        if (c.have[k]) {
            low |= c.sdv[k] == -32768;
            high |= c.sdv[k] == 32767;
        }
    return low && !high ? 1 : 0;
}

}  // namespace

RecordOptions GetRecordOptions(const T_AllgPar& ap) {
    uint8_t b[4];
    le::put32(b, uint32_t(ap.res2));
    return {b[0], b[1] != 0};
}

void SetRecordOptions(T_AllgPar& ap, const RecordOptions& o) {
    uint8_t b[4];
    le::put32(b, uint32_t(ap.res2));
    b[0] = o.lineHz == 60 ? 60 : 0;
    b[1] = o.openOnFetch ? 1 : 0;
    ap.res2 = int32_t(le::u32(b));
}

double LineHz(const T_AllgPar& ap) { return GetRecordOptions(ap).lineHz == 60 ? 60.0 : 50.0; }

bool ComtradeWritable(const DisturbanceRecord& r) { return r.HasTimeAxis() && r.samples > 0; }

std::string ComtradeConfig(const DisturbanceRecord& r, const ComtradeOptions& o) {
    const int rev = o.rev == 2013 ? 2013 : 1999;
    std::string s;
    auto line = [&s](const std::string& l) { s += l + "\r\n"; };
    line(Field(o.station, rev) + "," + Field(o.device, rev) + "," + std::to_string(rev));
    const size_t na = r.channels.size(), nd = r.tags.size();
    line(std::to_string(na + nd) + "," + std::to_string(na) + "A," + std::to_string(nd) + "D");
    for (size_t i = 0; i < na; ++i) {
        const RecordChannel& c = r.channels[i];
        const bool p = UsesPrimary(c, o);
        const double a = c.Scale(p);
        line(std::to_string(i + 1) + "," + Field(c.name, rev) + "," + Phase(c.acc) + ",," + Field(c.unit, rev) + "," +
             Num(a) + "," + Num(BinaryShift(c, o) ? -a : 0.0) + ",0,-32767,32767," + Num(c.rpv) + "," + Num(c.rsv) +
             "," + (p ? "P" : "S"));
    }
    for (size_t i = 0; i < nd; ++i) line(std::to_string(i + 1) + "," + Field(r.tags[i].name, rev) + ",,,0");
    line(Num(o.lineHz));
    line("1");
    line(Num(1e6 / r.intervalUs) + "," + std::to_string(r.samples));
    line(Stamp(r.firstSample.us));
    line(Stamp(r.faultTimeKnown ? r.faultTime.us : r.firstSample.us));
    line(o.binary ? "BINARY" : "ASCII");
    line("1");
    if (rev == 2013) {
        // The device's time stamps carry no zone; a clock marked invalid has failed.
        line("0,0");
        line(std::string(r.faultTime.invalid || r.firstSample.invalid ? "F" : "0") + ",0");
    }
    return s;
}

std::vector<uint8_t> ComtradeData(const DisturbanceRecord& r, const ComtradeOptions& o, int* clipped) {
    std::vector<uint8_t> out;
    const size_t na = r.channels.size(), nd = r.tags.size();
    if (clipped) *clipped = 0;
    if (o.binary) {
        std::vector<int> shift(na);
        for (size_t i = 0; i < na; ++i) shift[i] = BinaryShift(r.channels[i], o);
        const size_t words = (nd + 15) / 16;
        const size_t row = 8 + 2 * na + 2 * words;
        out.resize(row * size_t(r.samples));
        uint8_t* p = out.data();
        for (int k = 0; k < r.samples; ++k, p += row) {
            le::put32(p, uint32_t(k + 1));
            le::put32(p + 4, uint32_t(int64_t(k) * r.intervalUs));
            for (size_t i = 0; i < na; ++i) {
                const RecordChannel& c = r.channels[i];
                int v = kMissingBinary;
                if (c.Has(k)) {
                    v = c.sdv[size_t(k)] + shift[i];
                    if (v == kMissingBinary) {
                        v = -32767;
                        if (clipped) ++*clipped;
                    }
                }
                le::put16(p + 8 + 2 * i, uint16_t(int16_t(v)));
            }
            for (size_t w = 0; w < words; ++w) {
                uint16_t bits = 0;
                for (size_t b = 0; b < 16 && w * 16 + b < nd; ++b)
                    if (r.tags[w * 16 + b].OnAt(k)) bits |= uint16_t(1u << b);
                le::put16(p + 8 + 2 * na + 2 * w, bits);
            }
        }
        return out;
    }
    std::string line;
    char b[48];
    for (int k = 0; k < r.samples; ++k) {
        line.clear();
        std::snprintf(b, sizeof b, "%d,%lld", k + 1, (long long)(int64_t(k) * r.intervalUs));
        line += b;
        for (const RecordChannel& c : r.channels) {
            std::snprintf(b, sizeof b, ",%d", c.Has(k) ? int(c.sdv[size_t(k)]) : kMissingAscii);
            line += b;
        }
        for (const RecordTag& g : r.tags) line += g.OnAt(k) ? ",1" : ",0";
        line += "\r\n";
        out.insert(out.end(), line.begin(), line.end());
    }
    return out;
}

std::string ComtradeCfgPath(const std::string& base) { return base + ".cfg"; }
std::string ComtradeDatPath(const std::string& base) { return base + ".dat"; }

bool ComtradeExists(const std::string& base) {
    std::error_code ec;
    return std::filesystem::exists(ComtradeCfgPath(base), ec) || std::filesystem::exists(ComtradeDatPath(base), ec);
}

namespace {

bool WriteFile(const std::string& path, const void* data, size_t n, std::string& err) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        err = path + ": " + std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(data, 1, n, f) == n;
    int e = errno;
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        e = errno;
    }
    if (!ok) err = path + ": " + std::strerror(e);
    return ok;
}

}  // namespace

bool WriteComtrade(const DisturbanceRecord& r, const ComtradeOptions& o, const std::string& base, std::string& err,
                   int* clipped) {
    const std::string cfg = ComtradeConfig(r, o);
    const std::vector<uint8_t> dat = ComtradeData(r, o, clipped);
    const std::string cp = ComtradeCfgPath(base), dp = ComtradeDatPath(base);
    // Both files are written aside first: a failed write leaves an earlier
    // export as it was.
    const std::string ct = cp + ".part", dt = dp + ".part";
    std::error_code ec;
    bool ok = WriteFile(dt, dat.data(), dat.size(), err) && WriteFile(ct, cfg.data(), cfg.size(), err);
    if (ok) {
        std::filesystem::rename(dt, dp, ec);
        if (!ec) std::filesystem::rename(ct, cp, ec);
        if (ec) {
            err = base + ": " + ec.message();
            ok = false;
        }
    }
    std::filesystem::remove(ct, ec);
    std::filesystem::remove(dt, ec);
    return ok;
}

}  // namespace mv
