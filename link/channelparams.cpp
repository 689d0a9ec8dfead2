#include "link/channelparams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/textnumbers.h"
#include "link/netport.h"
#include "link/portdiag.h"
#include "link/receiver.h"
#include "link/virtualport.h"

namespace mv {

namespace {
// A parameter file may carry a rate of 0; every derived time then uses this.
constexpr int kFallbackBaud = 9600;
int SaneBaud(int baud) { return baud > 0 ? baud : kFallbackBaud; }

PortSettings SettingsOf(const T_BetriebsPar& bp) {
    PortSettings s;
    s.baud = SaneBaud(bp.baud);
    s.dataBits = std::clamp<int>(bp.data, 5, 8);
    s.parity = bp.pari <= 4 ? bp.pari : 0;
    s.stopBits = bp.stop == 2 ? 2 : 1;
    return s;
}

void LogEntry(AppState& st, T_Telegramm& t) {
    if (st.log) st.log->AppendTelegram(t);
}
}  // namespace

long long RoundHalfEven(long long num, long long den) {
    if (den < 0) { num = -num; den = -den; }
    long long q = num / den;
    long long r = num % den;
    if (r < 0) { r += den; --q; }           // floor division
    if (2 * r > den || (2 * r == den && (q & 1))) ++q;
    return q;
}

int GapTimeout(int baud) { return int(RoundHalfEven(704000, SaneBaud(baud))) + 300; }

void ResetChannel(AppState& st, int ch) {
    T_ComVar& c = *st.ch[ch];
    T_BetriebsPar& bp = c.bp;
    T_EmpfVar& em = c.em;
    T_SendVar& se = c.se;
    const bool freeMode = bp.fkt == fn::kFree;

    std::memset(em.ela, 255, sizeof em.ela);
    // The free mode cuts blocks of bp.tlg bytes; a frame never outgrows te.b.
    em.tlg = uint16_t(freeMode ? std::clamp<int>(bp.tlg, 1, int(sizeof em.te.b)) : ft12::kUnknownLimit);
    em.TOut = freeMode ? uint32_t(std::max<int>(bp.qzt, 0)) : uint32_t(GapTimeout(bp.baud));
    em.efcb = 0;
    // A frame half collected under the old parameters is dropped.
    em.bnr = 0;
    em.syn = false;
    em.fehl = 0;
    em.anzspik = 0;

    if (bp.la.anz <= 0) bp.la.anz = 1;
    if (bp.la.anz > 31) bp.la.anz = 31;

    se.sim = bp.fkt == fn::kPrimary ? Role::kPrimary : bp.fkt == fn::kSecondary ? Role::kSecondary : Role::kNone;
    // Four characters of 11 bits in ms (44 bits * 1000 / baud), plus 1.
    se.pzt = 44000 / SaneBaud(bp.baud) + 1;
    se.akt = 0;
    se.paend = uint8_t((bp.paend & 0x80) | ((bp.paend & 0x60) >> 1));
    se.fcb = 0;
    se.usfcb = 0;
    se.usi = 0;
    se.usia = 0;
    se.Stat = SendStage::kIdle;
    se.whzl = 0;
    se.sendq = Owed::kNone;
    se.wquit = false;
    se.uslstat = 0xFFFFFFFFu;
    std::memset(se.abf1, 0, sizeof se.abf1);
    se.lks = se.sim == Role::kPrimary ? LinkState::kIdle : LinkState::kNone;
    se.stampOctets = 0;
    se.empfq = resp::kNone;

    // The transfer state starts empty; a file still open from an interrupted
    // transfer is closed rather than leaked.
    if (c.ft.f) std::fclose(c.ft.f);
    c.ft = T_FileTransfer{};
    if (st.transfer) st.transfer->BuildFaultList(ch);
    if (st.items) st.items->ResetItems(255);
    for (T_ComVar* other : st.ch) {
        other->se.sbaktiv = false;
        other->se.sbstat = 0;
    }
}

void LogPortEvent(AppState& st, int ch, uint8_t code) {
    T_ComVar& c = *st.ch[ch];
    T_Telegramm t{};
    t.stat = code;
    t.ta = ta::kEvent;
    t.lg = 24;
    t.la = uint16_t(c.bp.cnr);
    t.ek = c.em.enr;
    if (st.log) {
        const int sources[2] = {c.em.enr, c.se.snr};
        for (int i = 0; i < 2; ++i) {
            int32_t tel = 0, err = 0;
            st.log->SourceCounters(sources[i], tel, err);
            le::put32(t.b + 8 * i, uint32_t(tel));
            le::put32(t.b + 8 * i + 4, uint32_t(err));
        }
    }
    le::put32(t.b + 16, uint32_t(c.bp.fkt));
    le::put32(t.b + 20, uint32_t(c.bp.baud));
    LogEntry(st, t);
}

bool OpenChannel(AppState& st, int ch, PortProvider& ports) {
    T_ComVar& c = *st.ch[ch];
    if (c.bp.cnr == 0 || c.se.open) return c.se.open;

    std::string reason;
    SerialPort* port = ports.PortFor(ch, c.bp.cnr, reason);
    if (c.pCp && c.pCp != port) {
        c.pCp->onData = nullptr;
        c.pCp->onModem = nullptr;
    }
    c.pCp = port;
    if (port) {
        if (st.engine) {
            st.engine->LinesIdle(ch);
        } else {
            port->SetDTR(false);
            port->SetRTS(c.bp.rts == 0 || c.bp.rts == 3);
        }
    }
    ResetChannel(st, ch);

    if (!port || !port->Open(SettingsOf(c.bp), reason)) {
        if (port) port->Close();
        c.se.open = false;
        st.Show(MsgKind::Error, txt::port::kPortFailed, {c.bp.cnr}, (reason.empty() ? "" : "\n" + reason) +
                                                             AdviceLines(st.av, ports.PortName(c.bp.cnr)));
        // The channel keeps its port: going online again tries it again (an
        // adapter plugged in late, a program that let go of the device).
        st.av.AnzCom = 0;   // built again when next asked for
        return false;
    }
    port->FlushInput();
    c.se.open = true;
    // On a real line a trigger starts no command until the user confirmed it.
    st.cmdHold[ch] = !IsVirtualPort(c.bp.cnr);
    // Bytes and line changes reach the receiver on the program's thread.
    // The in-program pair delivers at its bit rate: what is there is taken at once.
    port->onData = [&st, ch] { while (TakeBlock(st, ch)) {} };
    port->onModem = [&st, ch] { ModemTrigger(st, ch); };
    c.hCpOutBuffUsed = 1;   // registered, never armed
    c.hCpModStat = 0;
    if (c.se.paend != 0) {
        c.hCpModStat = 2;
        port->ArmModemTrigger(c.se.paend);
    }
    LogPortEvent(st, ch, ev::kOpened);
    return true;
}

void CloseChannel(AppState& st, int ch) {
    T_ComVar& c = *st.ch[ch];
    if (c.bp.cnr == 0 || !c.se.open) return;
    // A frame cut short by the close belongs before the close entry; left
    // open, the gap time-out would log it later, after the channel closed.
    if (c.em.bnr > 0) CloseFrame(st, ch);
    if (c.pCp) {
        c.pCp->FlushInput();
        c.pCp->ArmModemTrigger(0);
        c.pCp->Close();
    }
    c.se.open = false;
    c.se.wait = false;
    if (st.engine) st.engine->StopSending(ch);
    LogPortEvent(st, ch, ev::kClosed);
}

void ApplyChannel(AppState& st, int ch, int oldPort) {
    T_ComVar& c = *st.ch[ch];
    st.av.setelisav = true;
    const int newPort = c.bp.cnr;
    c.bp.cnr = oldPort;
    CloseChannel(st, ch);
    c.bp.cnr = newPort;
    st.tb.Wait(uint32_t(176000 / SaneBaud(c.bp.baud) + 500));
    ResetChannel(st, ch);
}

void PollChannel(AppState& st, int ch) {
    T_ComVar& c = *st.ch[ch];
    if (!c.se.open || !c.pCp) return;
    c.pCp->Poll();
    std::string reason;
    if (c.pCp->Failed(reason)) {
        const int cnr = c.bp.cnr;
        const bool wasUp = c.pCp->WasUp();
        CloseChannel(st, ch);
        // The port keeps its number: going online again tries it again.
        st.Show(MsgKind::Error, wasUp ? txt::port::kPortLost : txt::port::kNoConnection, {cnr}, reason.empty() ? "" : "\n" + reason);
    }
}

void ModemTrigger(AppState& st, int ch) {
    T_ComVar& c = *st.ch[ch];
    if (!c.pCp || !c.se.open) return;
    const uint8_t s = c.pCp->ModemStatus();
    const uint8_t v = uint8_t(s & (0xF0 | (c.se.paend >> 4)));
    if (v & 0x0F) {
        T_Telegramm t{};
        t.stat = ev::kModem;
        t.ta = ta::kFixed;
        t.la = v;
        t.ek = c.em.enr;
        LogEntry(st, t);
    }
    c.pCp->ArmModemTrigger(c.se.paend);
}

void BuildPortList(AppState& st, PortProvider& ports) {
    st.av.AnzCom = 0;
    for (int cnr = 1; cnr <= kMaxPortNumber && st.av.AnzCom < kMaxPortList; ++cnr) {
        bool held = false;
        for (const T_ComVar* c : st.ch) held = held || (c->se.open && c->bp.cnr == cnr);
        if (held || ports.PortAvailable(cnr)) st.av.ComNr[size_t(st.av.AnzCom++)] = cnr;
    }
}

std::vector<std::string> PortListEntries(const AppState& st, int ch, PortProvider& ports,
                                         std::vector<int>* numbers) {
    std::vector<std::string> out{st.Text(txt::port::kNoPort)};
    if (numbers) numbers->assign(1, 0);
    const T_ComVar& other = *st.ch[1 - ch];
    const T_ComVar& own = *st.ch[ch];
    // Every port the table knows, not only those that open now: an entry that
    // cannot be used stays in the list, marked, so that the user sees why.
    for (int cnr = 1; cnr <= kMaxPortNumber; ++cnr) {
        if (other.bp.cnr == cnr) continue;
        const std::string name = ports.PortName(cnr);
        if (name.empty() && !IsVirtualPort(cnr)) continue;
        std::string e = st.Text(txt::port::kPortEntry) + std::to_string(cnr);
        if (!name.empty()) e += "  " + name;
        // Raw bytes carry no settings: the user must know that the bit rate
        // and parity chosen here do not reach the line.
        NetAddress na;
        if (ParseNetAddress(name, na) && !na.comPort) e += "  " + st.Text(txt::port::kRawNetPort);
        const bool held = own.se.open && own.bp.cnr == cnr;
        if (!held && !ports.PortAvailable(cnr)) e += "  " + st.Text(txt::port::kPortUnusable);
        out.push_back(std::move(e));
        if (numbers) numbers->push_back(cnr);
    }
    return out;
}

int PortOfEntry(const std::string& entry, int index) {
    if (index <= 0 || entry.size() < 6) return 0;
    int v = 0;
    for (size_t i = 5; i < std::min<size_t>(entry.size(), 8); ++i) {
        const char k = entry[i];
        if (k < '0' || k > '9') break;
        v = v * 10 + (k - '0');
    }
    return v;
}

int GetTimeOut(int baud, int tlg, bool freeMode) {
    const long long b = SaneBaud(baud);
    if (freeMode) return int(RoundHalfEven(11000, b)) + 2;
    return int(RoundHalfEven((static_cast<long long>(tlg) * 11 + 77) * 1000, b)) + 100;
}

bool ParseLinkAddresses(std::string_view text, char khex, T_LinkAdr& out) {
    auto isTokenChar = [khex](char k) {
        return (k >= '0' && k <= '9') || (k >= 'A' && k <= 'F') || (k >= 'a' && k <= 'f') || k == khex;
    };
    auto digit = [](char k) {
        return k <= '9' ? k - '0' : k <= 'F' ? k - 'A' + 10 : k - 'a' + 10;
    };
    T_LinkAdr la{};
    std::memset(la.a, 255, sizeof la.a);
    int tokens = 0;
    size_t i = 0;
    while (i < text.size() && tokens < 31) {
        if (!isTokenChar(text[i])) { ++i; continue; }
        size_t j = i;
        while (j < text.size() && isTokenChar(text[j])) ++j;
        std::string_view tok = text.substr(i, j - i);
        i = j;
        ++tokens;
        // A leading marker means hexadecimal; a plain token must be decimal.
        // Anything else (a marker inside, hex digits without one) is refused.
        const bool hex = tok.front() == khex;
        if (hex) tok.remove_prefix(1);
        if (tok.empty()) return false;
        long v = 0;
        for (char k : tok) {
            if (k == khex) return false;
            const int d = digit(k);
            if (!hex && d > 9) return false;
            v = v * (hex ? 16 : 10) + d;
            if (v > 254) return false;
        }
        la.a[la.anz++] = uint8_t(v);
    }
    out = la;
    return true;
}

std::string LinkAddressText(const T_LinkAdr& la) {
    std::string s;
    const int anz = std::clamp<int>(la.anz, 0, 31);
    for (int i = 0; i < anz; ++i) s += ' ' + std::to_string(la.a[i]);
    return s;
}

}  // namespace mv
