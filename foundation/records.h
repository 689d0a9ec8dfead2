// Fixed-layout records shared by every subsystem. Layouts that files carry are
// asserted field by field; the host is little-endian x86-64/ARM64, and every
// read/write of a file goes through the helpers in le.h anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace mv {

class SerialPort;  // link/serialport.h

using TDateTime = double;  // days since 1899-12-30, time of day as fraction

#pragma pack(push, 1)

// ---------------------------------------------------------------- telegram

struct T_Telegramm {
    uint16_t lgv;    // stored length of the preceding entry in the same log block
    uint16_t lga;    // stored length of this entry: 32 + lg (+1 when lg is odd)
    uint8_t stat;    // frame status or event code
    uint8_t ta;      // kind of entry
    int16_t lg;      // frame bytes in b
    TDateTime dt;
    int32_t nr;      // running number 0 .. 2^31-1
    uint16_t la;     // link address, or the event's value
    uint16_t f1;
    uint8_t ek;      // source 1..4
    uint8_t lc;      // control field; 0xE5 for the single character
    uint8_t f2, f3, f4, f5;
    union {
        uint8_t b[270];
        struct {
            uint8_t st1, lg1, lg2, st2, lcv, lav, typ, struk, urs, ca, fkt, inr;
            uint8_t inf1, inf2, inf3, inf4, inf5, inf6, inf7;
        };
        int32_t longs[68];    // event entries with counters (spans 272 bytes)
        uint8_t s0[256];      // ShortString: length byte, then the characters
    };
};
static_assert(sizeof(T_Telegramm) == 302);
static_assert(offsetof(T_Telegramm, lgv) == 0);
static_assert(offsetof(T_Telegramm, lga) == 2);
static_assert(offsetof(T_Telegramm, stat) == 4);
static_assert(offsetof(T_Telegramm, ta) == 5);
static_assert(offsetof(T_Telegramm, lg) == 6);
static_assert(offsetof(T_Telegramm, dt) == 8);
static_assert(offsetof(T_Telegramm, nr) == 16);
static_assert(offsetof(T_Telegramm, la) == 20);
static_assert(offsetof(T_Telegramm, f1) == 22);
static_assert(offsetof(T_Telegramm, ek) == 24);
static_assert(offsetof(T_Telegramm, lc) == 25);
static_assert(offsetof(T_Telegramm, f2) == 26);
static_assert(offsetof(T_Telegramm, f5) == 29);
static_assert(offsetof(T_Telegramm, b) == 30);
static_assert(offsetof(T_Telegramm, typ) == 36);
static_assert(offsetof(T_Telegramm, inr) == 41);
static_assert(offsetof(T_Telegramm, inf7) == 48);
static_assert(offsetof(T_Telegramm, longs) == 30);

// Bytes of a record header before the frame bytes; a log entry stores 32 + lg.
inline constexpr int kTelegramHead = 30;

// ---------------------------------------------------------------- channel parameters

struct T_LinkAdr {
    uint8_t a[32];   // up to 31 addresses, then the end mark 255
    int32_t anz;
};
static_assert(sizeof(T_LinkAdr) == 36);
static_assert(offsetof(T_LinkAdr, anz) == 32);

struct T_BetriebsPar {
    int32_t lg;       // 144
    int32_t ilo;
    int32_t pgi;
    int32_t cnr;
    int32_t baud;
    int32_t BaudI;
    T_LinkAdr la;
    int32_t tlg;
    int32_t wh;
    int32_t qzt;
    int32_t zztl;
    int32_t f9;
    int32_t pzt;
    int32_t tv;
    int32_t tn;
    int32_t sverz;
    int32_t f1;
    int32_t lres;
    int32_t fkt;
    int32_t f7;
    int32_t abf;
    uint16_t zykcl1;
    uint16_t f8;
    int32_t vwe5;
    uint8_t pari;
    uint8_t data;
    uint8_t stop;
    uint8_t spik;
    int32_t zztpoll;
    int32_t f3;
    int32_t f4;
    uint8_t rts;
    uint8_t paend;
    uint8_t f5;
    uint8_t f6;
};
static_assert(sizeof(T_BetriebsPar) == 144);
static_assert(offsetof(T_BetriebsPar, ilo) == 4);
static_assert(offsetof(T_BetriebsPar, pgi) == 8);
static_assert(offsetof(T_BetriebsPar, cnr) == 12);
static_assert(offsetof(T_BetriebsPar, baud) == 16);
static_assert(offsetof(T_BetriebsPar, BaudI) == 20);
static_assert(offsetof(T_BetriebsPar, la) == 24);
static_assert(offsetof(T_BetriebsPar, tlg) == 60);
static_assert(offsetof(T_BetriebsPar, wh) == 64);
static_assert(offsetof(T_BetriebsPar, qzt) == 68);
static_assert(offsetof(T_BetriebsPar, zztl) == 72);
static_assert(offsetof(T_BetriebsPar, f9) == 76);
static_assert(offsetof(T_BetriebsPar, pzt) == 80);
static_assert(offsetof(T_BetriebsPar, tv) == 84);
static_assert(offsetof(T_BetriebsPar, tn) == 88);
static_assert(offsetof(T_BetriebsPar, sverz) == 92);
static_assert(offsetof(T_BetriebsPar, f1) == 96);
static_assert(offsetof(T_BetriebsPar, lres) == 100);
static_assert(offsetof(T_BetriebsPar, fkt) == 104);
static_assert(offsetof(T_BetriebsPar, f7) == 108);
static_assert(offsetof(T_BetriebsPar, abf) == 112);
static_assert(offsetof(T_BetriebsPar, zykcl1) == 116);
static_assert(offsetof(T_BetriebsPar, f8) == 118);
static_assert(offsetof(T_BetriebsPar, vwe5) == 120);
static_assert(offsetof(T_BetriebsPar, pari) == 124);
static_assert(offsetof(T_BetriebsPar, data) == 125);
static_assert(offsetof(T_BetriebsPar, stop) == 126);
static_assert(offsetof(T_BetriebsPar, spik) == 127);
static_assert(offsetof(T_BetriebsPar, zztpoll) == 128);
static_assert(offsetof(T_BetriebsPar, f3) == 132);
static_assert(offsetof(T_BetriebsPar, f4) == 136);
static_assert(offsetof(T_BetriebsPar, rts) == 140);
static_assert(offsetof(T_BetriebsPar, paend) == 141);
static_assert(offsetof(T_BetriebsPar, f5) == 142);
static_assert(offsetof(T_BetriebsPar, f6) == 143);

// ---------------------------------------------------------------- filters

struct T_FilterRow {
    int32_t kind;    // row r tests kind r + 4
    int32_t mode;    // 0 off, 1 must match, 2 must not match
    int32_t value1;
    int32_t join;    // 0 equal, 1 one of two, 2 range
    int32_t value2;
};
static_assert(sizeof(T_FilterRow) == 20);

struct T_Filter {
    uint16_t restricts;
    uint16_t recLen;      // 240 in a filter file
    int32_t focusIndex;
    int32_t sources;      // bit 0 E1, 1 S1, 2 E2, 3 S2; 0 counts as 15
    TDateTime timeFrom;
    TDateTime timeTo;
    int32_t res1;
    int32_t rowCount;
    T_FilterRow rows[9];
    uint8_t namedIndex;   // 255 none
    uint8_t res2[3];
    uint8_t active;
    uint8_t fromOn;
    uint8_t toOn;
    uint8_t errorFree;
    uint8_t faulty;
    uint8_t res3[15];
};
static_assert(sizeof(T_Filter) == 240);
static_assert(offsetof(T_Filter, recLen) == 2);
static_assert(offsetof(T_Filter, focusIndex) == 4);
static_assert(offsetof(T_Filter, sources) == 8);
static_assert(offsetof(T_Filter, timeFrom) == 12);
static_assert(offsetof(T_Filter, timeTo) == 20);
static_assert(offsetof(T_Filter, rowCount) == 32);
static_assert(offsetof(T_Filter, rows) == 36);
static_assert(offsetof(T_Filter, namedIndex) == 216);
static_assert(offsetof(T_Filter, active) == 220);
static_assert(offsetof(T_Filter, fromOn) == 221);
static_assert(offsetof(T_Filter, toOn) == 222);
static_assert(offsetof(T_Filter, errorFree) == 223);
static_assert(offsetof(T_Filter, faulty) == 224);

// ---------------------------------------------------------------- general parameters

struct T_AllgPar {
    int32_t lg;            // 580
    int32_t ilo;           // focus index of the dialog
    int32_t adrMode;       // 0: common address = link address
    uint8_t res1[64];
    int32_t transTimeout;  // disturbance-data transfer time-out, seconds
    int32_t callMode;      // order the first fault of a received list at once
    int32_t res2;
    int32_t maxLog;        // log ring size in units of 1 024 000 bytes
    int32_t mea100;        // raw measurand shown as 100 %
    T_Filter ofil;         // output filter
    T_Filter lfil;         // log filter
    uint8_t szt;           // summer-time bit in time tags built from the clock
    uint8_t res3[3];
};
static_assert(sizeof(T_AllgPar) == 580);
static_assert(offsetof(T_AllgPar, ilo) == 4);
static_assert(offsetof(T_AllgPar, adrMode) == 8);
static_assert(offsetof(T_AllgPar, res1) == 12);
static_assert(offsetof(T_AllgPar, transTimeout) == 76);
static_assert(offsetof(T_AllgPar, callMode) == 80);
static_assert(offsetof(T_AllgPar, res2) == 84);
static_assert(offsetof(T_AllgPar, maxLog) == 88);
static_assert(offsetof(T_AllgPar, mea100) == 92);
static_assert(offsetof(T_AllgPar, ofil) == 96);
static_assert(offsetof(T_AllgPar, lfil) == 336);
static_assert(offsetof(T_AllgPar, szt) == 576);

// ---------------------------------------------------------------- disturbance data

struct T_FaultId {
    uint16_t fan;
    uint8_t sof;
    uint8_t time56[7];
};
static_assert(sizeof(T_FaultId) == 10);
static_assert(offsetof(T_FaultId, sof) == 2);
static_assert(offsetof(T_FaultId, time56) == 3);

struct T_Asdu23 {
    uint16_t anzf;
    uint8_t kopf[6];
    T_FaultId fid[8];
};
static_assert(sizeof(T_Asdu23) == 88);
static_assert(offsetof(T_Asdu23, kopf) == 2);
static_assert(offsetof(T_Asdu23, fid) == 8);

struct T_SDateiID {
    uint32_t kenn;   // 0x00731030
    uint16_t lg;     // 128
    uint16_t anz;
    uint16_t date;
    uint8_t f1[6];
};
static_assert(sizeof(T_SDateiID) == 16);

struct T_KopfStoerdaten {
    T_SDateiID id;
    int32_t ofs;
    int32_t chofs[16];
    uint16_t la;
    T_FaultId fid;
    uint8_t tov;
    uint16_t fan;
    uint16_t nof;
    uint8_t noc;
    uint16_t noe;
    uint16_t intv;   // "int" in the file description
    uint8_t ger;
    uint8_t ch;
    uint8_t f1[20];
};
static_assert(sizeof(T_KopfStoerdaten) == 128);
static_assert(offsetof(T_KopfStoerdaten, ofs) == 16);
static_assert(offsetof(T_KopfStoerdaten, chofs) == 20);
static_assert(offsetof(T_KopfStoerdaten, la) == 84);
static_assert(offsetof(T_KopfStoerdaten, fid) == 86);
static_assert(offsetof(T_KopfStoerdaten, tov) == 96);
static_assert(offsetof(T_KopfStoerdaten, fan) == 97);
static_assert(offsetof(T_KopfStoerdaten, nof) == 99);
static_assert(offsetof(T_KopfStoerdaten, noc) == 101);
static_assert(offsetof(T_KopfStoerdaten, noe) == 102);
static_assert(offsetof(T_KopfStoerdaten, intv) == 104);
static_assert(offsetof(T_KopfStoerdaten, ger) == 106);
static_assert(offsetof(T_KopfStoerdaten, ch) == 107);
static_assert(offsetof(T_KopfStoerdaten, f1) == 108);

#pragma pack(pop)

// ---------------------------------------------------------------- in-memory channel state

struct T_FileTransfer {
    std::FILE* f = nullptr;
    int32_t lg = 0;
    uint16_t wttick = 0;
    uint16_t tick = 0;
    uint8_t stat = 0;    // 0 none, 1 recording (primary), 2 replaying (secondary)
    uint8_t typ = 0;
    uint8_t fun = 0;
    uint8_t ord = 0;
    uint8_t typa = 0;
    uint8_t tooa = 0;
    uint8_t snr = 0;
    uint8_t wh = 0;
    uint8_t ende = 0;
    bool err = false;
    uint8_t chno = 0;
};

struct T_CallFileVar {
    uint16_t tick, la, aa;
    int32_t oa;
    uint16_t nafile;
    uint8_t nasect, scq, org, stat;
};

struct T_EmpfVar {
    int32_t oa;
    uint32_t TOut;     // character gap in ms that closes a partly received frame
    uint32_t toc;      // clock value at which the partly received frame is closed
    uint32_t xtdo;
    int32_t xid5;
    uint16_t bnr;      // bytes of the current frame collected in te.b
    uint16_t tlg;      // bytes at which the current frame is complete
    uint16_t fehl;     // line error of the current block; 5 = break
    uint16_t nafile;
    uint8_t ela[31];   // monitor: link addresses seen, 255 = free
    uint32_t efcb;     // monitor: FCB last seen per ela slot
    T_Telegramm te;
    uint16_t anz;
    uint16_t anzspik;
    uint8_t nasect;
    uint8_t quali;
    uint8_t enr;       // 1 or 3
    uint8_t fcb;
    bool syn;
};

struct T_CmdBuf {
    int16_t lg;        // 0 empty, at most 32
    uint8_t stat;
    uint8_t res;
    uint8_t b[32];
};

struct T_SendVar {
    uint32_t u1, u2, u3;
    uint32_t TOut;
    uint32_t SbUhr;
    int32_t sbstat;
    int32_t sbt;
    int32_t whzl;
    int32_t pzt;
    uint32_t polltick;
    int32_t usi;
    int32_t usia;
    int32_t usin;
    int32_t la;
    int32_t id5;
    int32_t Stat;      // 0 idle, 4 send delay, 1 RTS lead, 2 transmitting, 3 RTS lag
    uint32_t hUhr1;
    uint32_t hSbUhr;
    T_Telegramm te;
    T_Telegramm tew;
    uint32_t uslstat;
    uint32_t usfcb;
    uint32_t fcbno;
    uint32_t keno;
    uint16_t f1;
    uint8_t akt;
    uint8_t lks;
    uint8_t sim;       // 0 none, 2 primary, 3 secondary
    uint8_t empfq;
    uint8_t sendq;
    uint8_t ustele;
    uint8_t fcb;
    uint8_t fktorg;
    uint8_t snr;       // 2 or 4
    uint8_t paend;
    uint8_t nr1cl1;
    uint8_t nr2cl1;
    uint8_t nrcl2;
    uint8_t rm;
    int32_t xnrcl1;
    int32_t xrm;
    T_CmdBuf c[31];
    uint16_t zlcl1[31];
    bool open;
    bool mlke;
    bool kanueb;
    bool wait;
    bool wquit;
    bool loadu2;
    bool sofse;
    bool ft;
    bool onlacd;
    bool sbaktiv;
    bool sbwait;
    bool dsr;
    bool lt[12];
    uint8_t abf1[31];
    // Octets of the time tag in te that are stamped again when the frame goes
    // to the port (a time synchronisation carries the time of its transmission):
    // 0 none, 4 time of day, 7 date as well.
    uint8_t stampOctets;
};

// One activity LED. The window shows image `img` (even = dark, odd = lit).
struct T_LedVar {
    int32_t img;
    int32_t uhrLed;    // 3 when lit; dark when stepping from 2 to 1; ready at 0
};

struct T_ComVar {
    SerialPort* pCp;
    T_LedVar LedR;
    T_LedVar LedT;
    T_BetriebsPar bp;
    uint16_t hCpOutBuffUsed;
    uint16_t hCpModStat;
    T_EmpfVar em;
    T_SendVar se;
    T_FileTransfer ft;
    T_CallFileVar cf;
    T_KopfStoerdaten ftk;
    T_Asdu23 asdu23;
    T_Telegramm asdux;
};

// ---------------------------------------------------------------- helpers on records

// Bit of station i in the Cardinal station sets.
constexpr uint32_t StationBit(int i) { return uint32_t{1} << i; }
constexpr bool StationSet(uint32_t x, int i) { return ((x >> i) & 1u) != 0; }
// ek 1, 2 belong to channel 1 (index 0); 3, 4 to channel 2 (index 1).
constexpr int ChannelOfSource(int ek) { return ek <= 2 ? 0 : 1; }

// Stored length of a log entry for a given frame length.
constexpr int StoredLength(int lg) { return 32 + lg + (lg & 1); }

}  // namespace mv
