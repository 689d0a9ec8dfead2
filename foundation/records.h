// Fixed-layout records shared by every subsystem. Layouts that files carry are
// asserted field by field; the host is little-endian x86-64/ARM64, and every
// read/write of a file goes through the helpers in le.h anyway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "foundation/codes.h"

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

// Operating parameters of a channel, stored byte for byte in the parameter
// file. The channel dialog (ui/settings/channeldialog) and `run --chN` write
// them; ResetChannel derives the run-time state from them; the receiver, the
// station engine and the port read them. Ranges: ChannelParamRanges().
struct T_BetriebsPar {
    int32_t lg;       // record length, 144; a stored record with another length is not taken
    int32_t ilo;      // dialog: position of the control that had the focus last
    int32_t pgi;      // dialog: page shown last, 0..1
    int32_t cnr;      // port number; 0 = no port
    int32_t baud;     // bit/s, always the rate of list entry BaudI
    int32_t BaudI;    // index into the list of bit rates (program texts 657 onward)
    T_LinkAdr la;     // link addresses: the station list of primary and secondary
    int32_t tlg;      // bytes: free mode, block length that closes a frame; else longest telegram (time-out proposal)
    int32_t wh;       // repetitions of an unanswered request
    int32_t qzt;      // ms: response time-out of the primary; free mode, character gap that closes a frame
    int32_t zztl;     // s: wait after a negative or busy answer before the link is asked again
    int32_t f9;       // reserved
    int32_t pzt;      // reserved (carried in the file, not used)
    int32_t tv;       // ms: RTS lead time (RTS functions 2 and 3)
    int32_t tn;       // ms: RTS lag time (RTS functions 2 and 3)
    int32_t sverz;    // ms: send delay before every transmission
    int32_t f1;       // reserved
    int32_t lres;     // link reset of the primary: 0 reset of remote link (fc 0), 1 reset of FCB (fc 7)
    int32_t fkt;      // channel function (fn::)
    int32_t f7;       // reserved
    int32_t abf;      // class 1 polls: 0 only while the station signals ACD, 1 always
    uint16_t zykcl1;  // most class 1 polls in a row before a class 2 poll; 0 no limit
    uint16_t f8;      // reserved
    int32_t vwe5;     // single character 0xE5: 0 for ack and no data, 1 never, 2 for ack only
    uint8_t pari;     // parity: 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t data;     // data bits 5..8
    uint8_t stop;     // stop bits 1..2
    uint8_t spik;     // 1: short faulty fragments are not logged (receiver)
    int32_t zztpoll;  // ms: poll cycle of the primary while no station signals ACD
    int32_t f3;       // reserved
    int32_t f4;       // reserved
    uint8_t rts;      // RTS: 0 always on, 1 always off, 2 on only while sending, 3 off only while sending
    uint8_t paend;    // modem lines whose changes are logged: bit 7 DCD, 6 DSR, 5 CTS
    uint8_t f5;       // reserved
    uint8_t f6;       // reserved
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

// Receive state of a channel: written by the frame receiver (link/receiver),
// reset from the parameters by ResetChannel (link/channelparams).
struct T_EmpfVar {
    uint32_t TOut;     // character gap in ms that closes a partly received frame
    uint32_t toc;      // millisecond counter at which the partly received frame closes (last bytes + TOut)
    uint16_t bnr;      // bytes of the current frame collected in te.b
    uint16_t tlg;      // bytes at which the current frame is complete (32 while its kind is unknown)
    uint16_t fehl;     // line error of the current block of bytes: the port's code, 5 = break, 0 none
    uint8_t ela[31];   // monitor: link addresses seen on the line, in order; 255 = free slot
    uint32_t efcb;     // monitor: bit i = FCB last seen for the address in ela[i]
    T_Telegramm te;    // the frame being assembled
    uint16_t anz;      // bytes of the current block not yet taken
    uint16_t anzspik;  // spikes suppressed in a row (bp.spik)
    uint8_t enr;       // source number of this receiver: 1 or 3
    bool syn;          // a start character of the current frame was seen
};

// A command of a station that awaits its answer (time synchronisation).
struct T_CmdBuf {
    int16_t lg;        // 0 empty, at most 32
    uint8_t stat;      // status of the received frame
    uint8_t res;
    uint8_t b[32];     // the received frame from its first byte
};

// Send and station state of a channel (in memory only). Ticks are main-timer
// ticks (av.Tick), a station is an index into bp.la.a. The station engine
// (link/engine) writes it unless a field says otherwise; ResetChannel
// (link/channelparams) sets it afresh whenever the channel opens.
struct T_SendVar {
    uint32_t u1;       // tick at which the current stage of the send sequence may go on
    uint32_t u2;       // tick at which the response time-out (bp.qzt) expires
    uint32_t u3;       // tick at which the link cycle wait (bp.zztl) ends
    uint32_t SbUhr;    // tick at which the current step of the DTR pulse sequence ends
    int32_t sbstat;    // step of the DTR pulse sequence: 0 idle, 1..4 (send lists start it)
    int32_t sbt;       // hold time in ms of step 3 of the DTR pulse sequence (from the send list)
    int32_t whzl;      // repetitions already made of the current request
    int32_t pzt;       // ms of four characters plus 1: added to the line time of send/no reply
    uint32_t polltick; // tick at which the next poll is due (bp.zztpoll)
    int32_t usi;       // current station (the receiver moves it on a secondary)
    int32_t usia;      // secondary: station of the request before the current one (receiver)
    int32_t usin;      // station of the address in the frame just received; la.anz when not listed (receiver)
    int32_t la;        // link address of the current station
    SendStage Stat;    // stage of the send sequence
    uint32_t hUhr1;    // one-shot timer of the send sequence; 0 none
    uint32_t hSbUhr;   // one-shot timer of the DTR pulse sequence (send lists); 0 none
    T_Telegramm te;    // the telegram being sent, after sending the last one sent
    T_Telegramm tew;   // kept for a repetition: the last request awaiting a response (primary) or the last answer (secondary)
    uint32_t uslstat;  // bit i set = link of station i not established (all set at the start)
    uint32_t usfcb;    // bit i = FCB of station i: last sent (primary) or last accepted (secondary, receiver)
    uint32_t fcbno;    // secondary: bit i = reset of FCB not yet reported by an identification
    uint32_t keno;     // secondary: bit i = reset of remote link not yet reported
    uint8_t akt;       // 1 while a step runs or waits actively: keeps EngineStep from running twice
    LinkState lks;     // primary: link state toward the current station
    Role sim;          // station role (from bp.fkt)
    uint8_t empfq;     // primary: control field of the response received, or resp:: (receive step writes it)
    Owed sendq;        // secondary: answer owed (receive step writes it, SecondaryStep sends it)
    Request ustele;    // primary: kind of the last request
    uint8_t fcb;       // FCB (0x20 or 0) of frames with FCV sent outside the primary function
    uint8_t fktorg;    // control field of the last built frame before the link-test faults
    uint8_t snr;       // source number of this sender: 2 or 4
    uint8_t paend;     // modem lines whose changes are logged: DCD 0x80, DSR 0x20, CTS 0x10
    uint8_t nr1cl1;    // first class 1 item waiting (item::), 0 none; filled by the send items too
    uint8_t nr2cl1;    // second class 1 item waiting, 0 none
    uint8_t nrcl2;     // class 2 item waiting, 0 none
    uint8_t rm;        // entry of the command-response table waiting to be sent (link/cmdresp), 0 none
    T_CmdBuf c[31];    // secondary: per station a time synchronisation awaiting its echo
    uint16_t zlcl1[31];  // primary: per station the class 1 polls in a row (bp.zykcl1)
    bool open;         // the port is open (OpenChannel / CloseChannel)
    bool mlke;         // the frame just received was a link reset (receiver logs event 44)
    bool wait;         // a transmission is on the line (drives the send LED)
    bool wquit;        // primary: a response is awaited
    bool loadu2;       // start the response time-out when the transmission ends
    bool sofse;        // send the next due user item at once, outside the polling order (send items)
    bool onlacd;       // secondary: set ACD in the next frames
    bool sbaktiv;      // the DTR pulse sequence is active (send lists start and end it)
    bool sbwait;       // DTR steps 1..3: class 1 and 2 polls get no data
    bool dsr;          // last DSR state seen
    bool lt[fault::kCount];   // link-test faults switched on (link test window)
    uint8_t abf1[31];  // primary: per station the ACD bit of its last response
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
