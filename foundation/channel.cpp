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
