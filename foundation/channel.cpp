#include "foundation/channel.h"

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

bool ChannelParamsInRange(const T_BetriebsPar& bp) {
    if (!In(bp.la.anz, 0, 31)) return false;
    for (int i = 0; i < bp.la.anz; ++i)
        if (bp.la.a[i] == 255) return false;
    // The port number decides which line is driven: it is the first thing to hold.
    return In(bp.cnr, 0, 64) && In(bp.pgi, 0, 1) && In(bp.BaudI, 0, 39) && In(bp.baud, 0, 4000000) &&
           In(bp.tlg, 0, 261) && In(bp.wh, 0, 65535) && In(bp.qzt, 0, 65535) && In(bp.zztl, 0, 100) &&
           In(bp.tv, 0, 65535) && In(bp.tn, 0, 65535) && In(bp.sverz, 0, 5000) && In(bp.lres, 0, 1) &&
           In(bp.fkt, 0, 3) && In(bp.abf, 0, 1) && In(bp.vwe5, 0, 2) && In(bp.pari, 0, 4) &&
           (bp.data == 0 || In(bp.data, 5, 8)) && In(bp.stop, 0, 2) && In(bp.spik, 0, 1) &&
           In(bp.zztpoll, 0, 3600000) && In(bp.rts, 0, 3);
}

bool GeneralParamsInRange(const T_AllgPar& ap) {
    return In(ap.transTimeout, 0, 65535) && In(ap.maxLog, 0, 2000) && (ap.mea100 == 0 || In(ap.mea100, 100, 32767)) &&
           In(ap.szt, 0, 1) && FilterInRange(ap.ofil) && FilterInRange(ap.lfil);
}

int BaudOfIndex(const TextTable& t, int index) {
    return std::atoi(t.Text(kBaudListText + index).c_str());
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
