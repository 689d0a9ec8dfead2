#include "foundation/channel.h"
#include "foundation/textnumbers.h"

#include <type_traits>

#include <cstdlib>
#include <cstring>

namespace mv {

namespace {
void FilterDefaults(T_Filter& f) {
    std::memset(&f, 0, sizeof f);
    f.rowCount = 9;
    for (int r = 0; r < 9; ++r) f.rows[r].kind = r + 5;
    f.namedIndex = 255;
    f.errorFree = 1;
    f.faulty = 1;
}
}  // namespace

void AllgParDefaults(T_AllgPar& ap) {
    std::memset(&ap, 0, sizeof ap);
    ap.lg = sizeof(T_AllgPar);
    ap.transTimeout = 8;
    ap.maxLog = 50;
    ap.mea100 = 3413;
    FilterDefaults(ap.ofil);
    FilterDefaults(ap.lfil);
}

void BetriebsParDefaults(T_BetriebsPar& bp) {
    std::memset(&bp, 0, sizeof bp);
    bp.lg = sizeof(T_BetriebsPar);
    bp.BaudI = 8;
    std::memset(bp.la.a, 255, sizeof bp.la.a);
    bp.la.a[0] = 1;
    bp.la.anz = 1;
    bp.tlg = 94;
    bp.wh = 2;
    bp.qzt = 400;
    bp.zztl = 1;
    bp.pzt = 34;
    bp.lres = 1;
    bp.vwe5 = 2;
    bp.pari = 2;
    bp.data = 8;
    bp.stop = 1;
    bp.zztpoll = 600;
}

namespace {
template <class T>
bool In(T v, int64_t lo, int64_t hi) {
    return int64_t(v) >= lo && int64_t(v) <= hi;
}

bool FilterInRange(const T_Filter& f) {
    if (!In(f.sources, 0, 15) || !In(f.rowCount, 0, 9) || !In(f.active, 0, 1)) return false;
    for (const T_FilterRow& r : f.rows)
        if (!In(r.mode, 0, 2) || !In(r.join, 0, 2)) return false;
    return true;
}
}  // namespace

namespace {
// In the order of the record. The poll cycle goes up to an hour: files and
// console runs have carried such cycles, and what loads must be editable.
constexpr ParamRange kRanges[] = {
    {Param::kPort, "cnr", 0, 64, false},   // the port decides which line is driven: checked first
    {Param::kPage, "pgi", 0, 1, false},
    {Param::kBaudIndex, "BaudI", 0, 39, false},
    {Param::kBaud, "baud", 50, 4000000, true},
    {Param::kTlg, "tlg", 1, 261, true},
    {Param::kWh, "wh", 0, 65535, false},
    {Param::kQzt, "qzt", 1, 65535, true},
    {Param::kZztl, "zztl", 1, 100, true},
    {Param::kTv, "tv", 0, 65535, false},
    {Param::kTn, "tn", 0, 65535, false},
    {Param::kSverz, "sverz", 0, 5000, false},
    {Param::kLres, "lres", 0, 1, false},
    {Param::kFkt, "fkt", 0, 3, false},
    {Param::kAbf, "abf", 0, 1, false},
    {Param::kZykcl1, "zykcl1", 0, 65535, false},
    {Param::kVwe5, "vwe5", 0, 2, false},
    {Param::kPari, "pari", 0, 4, false},
    {Param::kData, "data", 5, 8, true},
    {Param::kStop, "stop", 1, 2, true},
    {Param::kSpik, "spik", 0, 1, false},
    {Param::kZztpoll, "zztpoll", 0, 3600000, false},
    {Param::kRts, "rts", 0, 3, false},
};
}  // namespace

std::span<const ParamRange> ChannelParamRanges() { return kRanges; }

const ParamRange& RangeOf(Param p) {
    for (const ParamRange& r : kRanges)
        if (r.param == p) return r;
    return kRanges[0];   // every Param has its row (the range test walks them)
}

namespace {
// The one place that maps a parameter to its field of the record.
template <class Bp, class F>
void OnField(Bp& bp, Param p, F&& f) {
    switch (p) {
    case Param::kPort: f(bp.cnr); return;
    case Param::kPage: f(bp.pgi); return;
    case Param::kBaudIndex: f(bp.BaudI); return;
    case Param::kBaud: f(bp.baud); return;
    case Param::kTlg: f(bp.tlg); return;
    case Param::kWh: f(bp.wh); return;
    case Param::kQzt: f(bp.qzt); return;
    case Param::kZztl: f(bp.zztl); return;
    case Param::kTv: f(bp.tv); return;
    case Param::kTn: f(bp.tn); return;
    case Param::kSverz: f(bp.sverz); return;
    case Param::kLres: f(bp.lres); return;
    case Param::kFkt: f(bp.fkt); return;
    case Param::kAbf: f(bp.abf); return;
    case Param::kZykcl1: f(bp.zykcl1); return;
    case Param::kVwe5: f(bp.vwe5); return;
    case Param::kPari: f(bp.pari); return;
    case Param::kData: f(bp.data); return;
    case Param::kStop: f(bp.stop); return;
    case Param::kSpik: f(bp.spik); return;
    case Param::kZztpoll: f(bp.zztpoll); return;
    case Param::kRts: f(bp.rts); return;
    }
}
}  // namespace

int64_t ParamValue(const T_BetriebsPar& bp, Param p) {
    int64_t v = 0;
    OnField(bp, p, [&](const auto& field) { v = int64_t(field); });
    return v;
}

void SetParamValue(T_BetriebsPar& bp, Param p, int64_t v) {
    OnField(bp, p, [&](auto& field) { field = std::remove_reference_t<decltype(field)>(v); });
}

bool ChannelParamsInRange(const T_BetriebsPar& bp) {
    if (!In(bp.la.anz, 0, 31)) return false;
    for (int i = 0; i < bp.la.anz; ++i)
        if (bp.la.a[i] == 255) return false;
    for (const ParamRange& r : kRanges) {
        const int64_t v = ParamValue(bp, r.param);
        if (!InRange(r, v) && !(r.fileZero && v == 0)) return false;
    }
    return true;
}

bool GeneralParamsInRange(const T_AllgPar& ap) {
    return In(ap.transTimeout, 0, 65535) && In(ap.maxLog, 0, 2000) && (ap.mea100 == 0 || In(ap.mea100, 100, 32767)) &&
           In(ap.szt, 0, 1) && FilterInRange(ap.ofil) && FilterInRange(ap.lfil);
}

int BaudOfIndex(const TextTable& t, int index) {
    return std::atoi(t.Text(txt::port::kBaudList + index).c_str());
}

void ChannelDefaults(T_ComVar& c1, T_ComVar& c2, const TextTable& t) {
    SerialPort* p1 = c1.pCp;
    SerialPort* p2 = c2.pCp;
    std::memset(static_cast<void*>(&c1), 0, sizeof c1);
    BetriebsParDefaults(c1.bp);
    c1.bp.baud = BaudOfIndex(t, c1.bp.BaudI);
    c1.em.enr = 1;
    c1.se.snr = 2;
    std::memcpy(static_cast<void*>(&c2), &c1, sizeof c1);
    c2.em.enr = 3;
    c2.se.snr = 4;
    c2.bp.la.a[0] = 2;
    // The ports belong to the channels, not to their parameters.
    c1.pCp = p1;
    c2.pCp = p2;
}

}  // namespace mv
