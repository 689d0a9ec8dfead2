#include "send/sendcore.h"
#include "foundation/textnumbers.h"
#include "send/telegramitem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/codes.h"
#include "foundation/ft12.h"
#include "foundation/le.h"
#include "link/engine.h"
#include "link/receiver.h"
#include "link/serialport.h"
#include "send/commandguard.h"

namespace mv {

namespace {

struct TeleDefault { uint8_t typ, urs, fkt, inr; int32_t value; };
constexpr TeleDefault kTeleDefaults[kSendDefs] = {
    {1, 1, 128, 16, 2},   {2, 1, 128, 64, 2},  {3, 2, 128, 144, 4}, {4, 1, 128, 73, 250},
    {5, 3, 128, 4, 2},    {6, 8, 255, 0, 0},   {7, 9, 255, 0, 33},  {9, 2, 128, 148, 9},
    {10, 1, 254, 240, 0}, {20, 20, 128, 16, 1}, {23, 31, 128, 0, 1}, {24, 31, 128, 0, 1},
};

// Definitions the demo set-up names itself; the others keep their default names.
struct DemoName { bool list; int n; int text; };
constexpr DemoName kDemoNames[] = {
    {false, 12, txt::send::kDemoDisturbanceList}, {true, 1, txt::send::kDemoReclose},
    {true, 2, txt::send::kDemoGiAnswer},          {true, 3, txt::send::kDemoEvents},
};

std::string DefaultSendName(const TextTable& texts, bool list, int n) {
    return list ? texts.Text(txt::send::kListName) + std::to_string(n) : texts.Text(txt::asdu::kTypeNames + kTeleDefaults[n - 1].typ);
}

// A name as the record keeps it (cut to its field).
std::string AsStored(const std::string& name) {
    T_SendHead h{};
    h.SetName(name);
    return h.Name();
}

// Largest frame before checksum and end: L (= lg - 4) must fit its byte.
constexpr int kMaxBuildLg = 255 + 4;

void HeadDefaults(T_SendHead& h) {
    h.trigger = 0;
    h.sender = 2;
    h.count = 1;
    h.laIndex = 0;
    h.la = 1;
    h.vsq = 0x81;
    h.value2 = 0;
}

T_ComVar* ChannelOf(AppState& st, const T_SendHead& h) {
    const int c = ChannelOfSender(h.sender);
    return c < 0 ? nullptr : st.ch[c];
}

bool StationRole(const T_SendVar& se) { return se.sim != Role::kNone; }

// A time synchronisation "now" carries the moment it goes to the port: the
// engine stamps the time of day (and the date when that is "today" too) again.
uint8_t StampOctets(const T_SendHead& h, int typ) {
    if (typ != 6 || h.time != 0) return 0;
    return h.date != 0 ? 4 : 7;
}

// The link address of a definition from its index into the channel's list.
void DeriveAddress(const T_ComVar& c, T_SendHead& h) {
    const int anz = std::clamp<int>(int(c.bp.la.anz), 0, 31);
    if (h.laIndex > anz || h.laIndex < 0) h.laIndex = 0;
    h.la = h.laIndex == anz ? 255 : c.bp.la.a[h.laIndex];
}

// The reset of one definition; true when it applied (false: left alone).
bool ResetDef(AppState& st, T_SendHead& h, int a) {
    if (h.trigger == 4 || h.trigger == 5) st.av.anstzeit = true;
    if (a != 255 && a != h.la) return false;
    if (a == h.la && h.count == 0) return false;
    h.state = sd::kIdle;
    h.vsq = 0x81;
    h.reps = 0;
    if (T_ComVar* c = ChannelOf(st, h)) DeriveAddress(*c, h);
    return true;
}

void ResetRows(T_SendList& l) {
    l.rowsSent = 0;
    l.curRow = 1;
}

// Frame bytes appended with a bound, so that no definition overruns the frame.
struct Appender {
    T_Telegramm& t;
    void Byte(int v) {
        if (t.lg < kMaxBuildLg) t.b[t.lg++] = uint8_t(v);
    }
    void Word(int v) { Byte(v & 0xFF); Byte((v >> 8) & 0xFF); }
    void Bytes(const uint8_t* p, int n) { for (int i = 0; i < n; ++i) Byte(p[i]); }
};

// Checksum, end and both length bytes, control field as it stands.
void FinishPlain(T_Telegramm& t) { t.lg = int16_t(ft12::CloseVariable(t.b, t.lg)); }

void Finish(AppState& st, int ch, T_Telegramm& t, bool forSending) {
    if (forSending && st.engine) st.engine->FinishVariable(ch, t);
    else FinishPlain(t);
}

// Frame head and information object of a definition; `raw` allows the
// byte-for-byte types 128 and 129 (not for list rows).
T_Telegramm Build(AppState& st, int ch, T_SendTelegram& d, bool forSending, bool raw) {
    T_Telegramm t{};
    t.stat = st::kCorrect;
    T_SendHead& h = d.h;
    const T_ComVar& c = *st.ch[ch];
    uint8_t* b = t.b;
    b[0] = b[3] = ft12::kStartVariable;
    b[4] = kModeControl[h.mode >= 0 && h.mode <= 2 ? h.mode : 0];
    uint8_t la = h.la;
    if (la == 255 && c.se.sim == Role::kSecondary) la = uint8_t(c.em.te.la);
    b[5] = la;
    b[6] = h.typ;
    b[7] = h.vsq;
    b[8] = h.urs;
    b[9] = st.ap.adrMode != 0 ? h.ca : la;
    t.lg = 10;
    const int count = std::clamp<int>(int(d.byteCount), 0, kMaxByteCount);

    if (raw && h.typ == 129) {
        // Sent exactly as defined, no link-layer framing.
        std::memcpy(b, d.data, size_t(count));
        t.lg = int16_t(count);
        t.stat = c.bp.fkt == fn::kFree ? st::kCorrect : st::kAsDefined;
        return t;
    }
    Appender out{t};
    if (raw && h.typ == 128) {
        t.lg = 6;
        out.Bytes(d.data, count);
        Finish(st, ch, t, forSending);
        t.ta = ta::kVariable;
        // A defined ASDU that breaks the rules is logged with the status of that rule.
        t.stat = CheckAsdu(st, t);
        return t;
    }

    out.Byte(h.fkt);
    out.Byte(h.inr);
    uint8_t tag[7];
    auto echoOr = [&](bool echo, int v) { out.Byte(echo ? h.echoValue : (v & 0xFF)); };
    switch (h.typ) {
    case 1:
        TimeTag(st, h, tag);
        out.Byte(h.value & 3);
        out.Bytes(tag, 4);
        echoOr(h.echoMode == sd::kEchoScn || h.echoMode == sd::kEchoRii, h.data2);
        break;
    case 2:
        TimeTag(st, h, tag);
        out.Byte(h.value & 3);
        out.Word(h.data3);
        out.Word(h.data4);
        out.Bytes(tag, 4);
        echoOr(h.echoMode == sd::kEchoScn, h.data2);
        break;
    case 3:
    case 9: {
        h.value = std::clamp<int32_t>(int32_t(h.value), 0, kMaxMeasurands);
        b[7] = uint8_t(h.value);
        for (int i = 0; i < h.value; ++i) out.Word(uint16_t(d.Measurand(i)));
        break;
    }
    case 4: {
        TimeTag(st, h, tag);
        uint8_t v[4];
        le::put32(v, uint32_t(h.value));
        out.Bytes(v, 4);
        out.Word(h.data3);
        out.Word(h.data4);
        out.Bytes(tag, 4);
        break;
    }
    case 5:
        out.Byte(h.value & 0xFF);
        out.Bytes(ShownIdent(d), 12);
        break;
    case 6:
        TimeTag(st, h, tag);
        out.Bytes(tag, 7);
        break;
    case 7:
    case 8:
        echoOr(h.echoMode == sd::kEchoScn, h.value);
        break;
    case 10:
    case 11:
    case 21:
        out.Bytes(d.data, count);
        break;
    case 20:
        out.Byte(h.value & 3);
        out.Byte(h.data2 & 0xFF);
        break;
    case 23: {
        const int n = std::clamp<int>(int(c.asdu23.anzf), 0, 8);
        b[7] = uint8_t(n);
        for (int i = 0; i < n; ++i) {
            const T_FaultId& f = c.asdu23.fid[i];
            out.Word(f.fan);
            out.Byte(f.sof);
            out.Bytes(f.time56, 7);
        }
        break;
    }
    case 24:
        out.Byte(h.value & 0xFF);
        out.Byte(h.data3 & 0xFF);
        out.Word(h.data4);
        out.Byte(h.data2 & 0xFF);
        break;
    default:
        break;
    }
    Finish(st, ch, t, forSending);
    return t;
}

// Head fields of a list's current row turned into a send telegram to build.
void RowTelegram(const T_SendList& l, T_SendTelegram& tmp) {
    std::memset(&tmp, 0, sizeof tmp);
    tmp.h = l.h;
    tmp.h.vsq = 0x81;
    T_SendHead& h = tmp.h;
    const int32_t v1 = l.h.value, v2 = l.h.value2;
    switch (h.typ) {
    case 1:
    case 2:
        h.value = v1 & 3;
        h.data2 = v2;
        break;
    case 3:
    case 9:
        h.value = v1 & 0xFF;
        for (int i = 0; i < kMaxMeasurands; ++i) tmp.SetMeasurand(i, v2 * 8);
        break;
    case 4:
        h.value = v1;
        h.data4 = v2;
        break;
    case 5:
        h.value = v1 & 0xFF;
        std::memcpy(tmp.Ident(), kIdentity, sizeof kIdentity);
        break;
    case 7:
    case 8:
        h.value = v1 & 0xFF;
        break;
    case 10:
    case 11:
    case 21:
        tmp.byteCount = 4;   // four zero bytes of generic data
        break;
    case 20:
        h.value = v1 & 3;
        h.data2 = v2;
        break;
    case 24:
        h.value = v1 & 0xFF;
        h.data4 = v2;
        h.data3 = 1;
        h.data2 = 0;
        break;
    default:
        break;
    }
}

bool WillSendAgain(const T_SendHead& h) { return h.count == 0 || h.reps + 1 < h.count; }

int PassRows(const T_SendList& l) { return l.h.rowsPerPass != 0 ? l.h.rowsPerPass : l.activeRows; }

bool TakeClass1(T_SendVar& se, int item) {
    if (se.nr1cl1 == 0) se.nr1cl1 = uint8_t(item);
    else if (se.nr2cl1 == 0) se.nr2cl1 = uint8_t(item);
    else return false;
    return true;
}

void TakeClass2(T_SendVar& se, int item) {
    if (se.sim == Role::kSecondary) {
        if (se.nrcl2 == 0) se.nrcl2 = uint8_t(item);
    } else {
        se.nr1cl1 = uint8_t(item);
    }
}

void CollectList(AppState& st, int ch, int j) {
    T_SendList& l = st.sdef.List(j);
    T_SendVar& se = st.ch[ch]->se;
    const int item = kSendDefs + j;
    if (l.activeRows <= 0 || !IsDue(st, ch, l.h)) return;
    // Work on a copy: collecting must not move the list's rows.
    auto copy = std::make_unique<T_SendList>(l);
    SelectRow(*copy);
    if (copy->h.urs == 2) {
        TakeClass2(se, item);
        if (se.sendq == Owed::kClass1) return;
    } else {
        TakeClass1(se, item);
    }
    if (se.nr2cl1 != 0) return;
    AdvanceRow(*copy);
    SelectRow(*copy);
    if (copy->h.urs == 2) return;
    if (PassRows(l) > l.rowsSent + 1 || (l.h.waitMs == 0 && WillSendAgain(l.h))) TakeClass1(se, item);
}

T_Telegramm TextEntry(int code, const std::string& text) {
    T_Telegramm t{};
    t.stat = uint8_t(code);
    t.ta = ta::kEvent;
    const size_t n = std::min<size_t>(text.size(), 255);
    t.s0[0] = uint8_t(n);
    std::memcpy(t.s0 + 1, text.data(), n);
    t.lg = int16_t(n + 1);
    t.ek = ek::kS1;
    return t;
}

}  // namespace

// ---------------------------------------------------------------- defaults

void InitList(AppState& st, T_SendList& l, int n) {
    std::memset(&l, 0, sizeof l);
    l.marker = kListMarker;
    l.h.SetName(DefaultSendName(st.av.TxtList, true, n));
    HeadDefaults(l.h);
    std::memcpy(&l.h.value, &kDefaultRow, sizeof kDefaultRow);
    l.res186 = 1;
    for (T_ListRow& r : l.rows) r = kDefaultRow;
}

void InitTelegrams(AppState& st) {
    st.sdef.tele.lg = kTelegramBlockLen;
    for (int n = 1; n <= kSendDefs; ++n) {
        T_SendTelegram& t = st.sdef.Tele(n);
        std::memset(&t, 0, sizeof t);
        HeadDefaults(t.h);
        const TeleDefault& d = kTeleDefaults[n - 1];
        t.h.typ = d.typ;
        t.h.urs = d.urs;
        t.h.fkt = d.fkt;
        t.h.inr = d.inr;
        t.h.value = d.value;
        t.h.SetName(DefaultSendName(st.av.TxtList, false, n));
    }
    st.sdef.list.lg = kListBlockLen;
    InitList(st, st.sdef.List(1), 1);
    for (int n = 2; n <= kSendDefs; ++n) {
        st.sdef.List(n) = st.sdef.List(1);
        st.sdef.List(n).h.SetName(DefaultSendName(st.av.TxtList, true, n));
    }
    st.rm = NewRmTab();   // the command responses start afresh with the definitions
}

std::string ShippedSendName(const TextTable& texts, bool list, int n) {
    for (const DemoName& d : kDemoNames)
        if (d.list == list && d.n == n) return texts.Text(d.text);
    return DefaultSendName(texts, list, n);
}

bool ShippedNameFollowsLanguage(const AppState& st, const TextTable& other, bool list, int n, T_SendHead& h) {
    const std::string was = AsStored(ShippedSendName(other, list, n));
    const std::string now = AsStored(ShippedSendName(st.av.TxtList, list, n));
    if (was.empty() || now.empty() || was == now || h.Name() != was) return false;
    h.SetName(now);
    return true;
}

int ShippedNamesFollowLanguage(AppState& st, const TextTable& other) {
    int renamed = 0;
    for (const bool list : {false, true})
        for (int n = 1; n <= kSendDefs; ++n)
            renamed += ShippedNameFollowsLanguage(st, other, list, n, list ? st.sdef.List(n).h : st.sdef.Tele(n).h);
    return renamed;
}

// ---------------------------------------------------------------- starts

bool ProgramOnline(const AppState& st) { return st.set.online != 0; }

bool Start(AppState& st, T_SendHead& h) {
    const int chi = ChannelOfSender(h.sender);
    int r = 0;
    if (chi >= 0) {
        T_ComVar& c = *st.ch[chi];
        if (c.se.lt[fault::kNoUserData]) r = txt::send::kFault7;
        if (c.se.sim != Role::kNone) {
            const int i = h.laIndex >= 0 && h.laIndex < c.bp.la.anz ? h.laIndex : 0;
            if (StationSet(c.se.uslstat, i)) r = txt::send::kLinkDown;
        }
        if (c.bp.cnr == 0) r = txt::send::kNoPort;
    } else {
        r = txt::send::kNoPort;   // a sender number without a channel has no port either
    }
    if (!ProgramOnline(st)) r = txt::send::kOffline;

    switch (r) {
    case 0:
        h.echoMode = sd::kEchoNone;
        h.state = sd::kDue;
        return true;
    case txt::send::kLinkDown: {
        if (st.host.Ask(st.Text(txt::send::kLinkDown), false) != Answer::Yes) return false;
        T_SendVar& se = st.ch[chi]->se;
        h.echoMode = sd::kEchoNone;
        h.state = sd::kDue;
        if (se.sim == Role::kSecondary) se.la = h.la;
        se.sofse = true;
        return true;
    }
    case txt::send::kNoPort:
        st.Show(MsgKind::Warning, txt::send::kNoPort, {h.sender / 2});
        return false;
    default:
        st.Show(MsgKind::Warning, r);
        return false;
    }
}

bool StartList(AppState& st, int n) {
    T_SendList& l = st.sdef.List(n);
    if (l.activeRows <= 0) {
        st.Show(MsgKind::Warning, txt::send::kNoActiveRow);
        return false;
    }
    if (!Start(st, l.h)) return false;
    const int chi = ChannelOfSender(l.h.sender);
    if (chi < 0) return true;
    T_ComVar& c = *st.ch[chi];
    T_SendVar& se = c.se;
    if (se.sim != Role::kSecondary || l.h.dtrOption != 1 || l.h.state != sd::kDue) return true;

    // DTR pulse start: the device is woken by DTR before the list is sent.
    if (c.bp.rts != 0) {
        c.bp.rts = 0;
        if (st.engine) st.engine->LinesIdle(chi);
        else if (c.pCp) {
            c.pCp->SetDTR(false);
            c.pCp->SetRTS(true);
        }
    }
    if (c.pCp && c.pCp->DCD() && se.sbstat == 0) {
        se.sbstat = 1;
        se.sbaktiv = true;
        c.pCp->SetDTR(true);
        LogEvent(st, chi, ev::kDtrStarted, 0);
        se.sbt = l.h.dtrHold;
        se.SbUhr = st.av.Tick + TicksOf(st.av, 0.17) + 1;
        auto id = std::make_shared<IClock::TimerId>(0);
        AppState* sp = &st;
        *id = st.tb.clock().StartTimer(170, [sp, chi, id] {
            T_SendVar& s = sp->ch[chi]->se;
            if (s.hSbUhr == *id) {
                s.SbUhr = sp->av.Tick;
                sp->host.Post(msg::kEngineStep, chi);
            }
            s.hSbUhr = 0;
        });
        se.hSbUhr = *id;
    } else {
        if (!se.sbaktiv) l.h.state = sd::kIdle;
        LogEvent(st, chi, ev::kDtrNoDcd, 0);
    }
    return true;
}

namespace {

// A trigger of a held channel starts no command (send/commandguard.h).
bool Held(const AppState& st, int k) {
    const int ch = ChannelOfSender(st.sdef.Head(k).sender);
    return ch >= 0 && st.cmdHold[ch] && IsTriggeredCommand(st, k);
}

// Whether channel c answers a control system as a simulated relay right now.
bool AnswersALink(const T_ComVar& c) {
    if (!c.se.open || c.se.sim != Role::kSecondary) return false;
    for (int i = 0; i < std::clamp<int>(c.bp.la.anz, 1, 31); ++i)
        if (!StationSet(c.se.uslstat, i)) return true;
    return false;
}

// What a relay answers (to a link reset, a received type) follows the relay:
// when the secondary channel ch has no definition of its own for this trigger,
// those of the other channel move over, unless that channel is itself a relay
// that a control system is talking to. So the answers of a set-up made for one
// channel still come when the user runs the relay on the other one.
void FollowTheRelay(AppState& st, int ch, int trigger, int typePar) {
    T_ComVar& c = *st.ch[ch];
    const T_ComVar& other = *st.ch[1 - ch];
    if (c.se.sim != Role::kSecondary || AnswersALink(other)) return;
    auto fits = [&](const T_SendHead& h) { return h.trigger == trigger && (trigger != 1 || h.typePar == typePar); };
    for (int k = 1; k <= 2 * kSendDefs; ++k)
        if (st.sdef.Head(k).sender == c.se.snr && fits(st.sdef.Head(k))) return;
    for (int k = 1; k <= 2 * kSendDefs; ++k) {
        T_SendHead& h = st.sdef.Head(k);
        if (h.sender != other.se.snr || !fits(h)) continue;
        h.sender = c.se.snr;
        DeriveAddress(c, h);
    }
}

}  // namespace

void StartByType(AppState& st, int ch, const T_Telegramm& t) {
    FollowTheRelay(st, ch, 1, t.typ);
    const T_SendVar& se = st.ch[ch]->se;
    for (int k = 1; k <= 2 * kSendDefs; ++k) {
        T_SendHead& h = st.sdef.Head(k);
        if (h.sender != se.snr || h.trigger != 1 || h.typePar != t.typ) continue;
        if (Held(st, k)) continue;
        if (!(t.la == 255 || t.la == h.la || h.la == 255)) continue;
        if (st.ap.adrMode == 1 && !(t.ca == 255 || t.ca == h.ca)) continue;
        h.state = sd::kDue;
        if (t.typ == 20) {
            h.echoMode = sd::kEchoRii;
            h.echoValue = t.b[13];
        } else if (t.typ == 7) {
            h.echoMode = sd::kEchoScn;
            h.echoValue = t.b[12];
        }
    }
}

void StartByEvent(AppState& st, int ch, int kind, int la) {
    if (kind == 3) FollowTheRelay(st, ch, kind, 0);
    const T_SendVar& se = st.ch[ch]->se;
    for (int k = 1; k <= 2 * kSendDefs; ++k) {
        T_SendHead& h = st.sdef.Head(k);
        if (h.sender != se.snr || h.trigger != kind || Held(st, k)) continue;
        if (StationRole(se) && h.la != la) continue;
        h.state = sd::kDue;
    }
}

void StartByTime(AppState& st) {
    st.av.anstzeit = false;
    for (int k = 1; k <= 2 * kSendDefs; ++k) {
        T_SendHead& h = st.sdef.Head(k);
        if (h.trigger != 4 && h.trigger != 5) continue;
        st.av.anstzeit = true;
        if (Held(st, k)) continue;
        const int n = h.minutePar;
        if (h.trigger == 5 && n != 0) {
            if (st.av.min % n == 0) {
                h.state = sd::kDue;
                h.echoMode = sd::kEchoNone;
            }
        } else if (n == st.av.min) {
            h.state = sd::kDue;
        }
    }
}

void ResetItems(AppState& st, int la) {
    for (T_ComVar* c : st.ch) {
        c->se.sbaktiv = false;
        c->se.sbstat = 0;
    }
    st.av.anstzeit = false;
    for (int n = 1; n <= kSendDefs; ++n) ResetDef(st, st.sdef.Tele(n).h, la);
    for (int n = 1; n <= kSendDefs; ++n) ResetList(st, st.sdef.List(n), la);
}

void ResetList(AppState& st, T_SendList& l, int la) {
    if (ResetDef(st, l.h, la)) ResetRows(l);
}

bool AnyBusy(const AppState& st) {
    for (int n = 1; n <= kSendDefs; ++n)
        if (st.sdef.Tele(n).h.state != sd::kIdle || st.sdef.List(n).h.state != sd::kIdle) return true;
    return false;
}

// ---------------------------------------------------------------- the engine's questions

bool IsDue(AppState& st, int ch, T_SendHead& h) {
    const T_SendVar& se = st.ch[ch]->se;
    if (h.state == sd::kIdle || h.sender != se.snr) return false;
    if (StationRole(se) && h.la != 255 && h.la != se.la) return false;
    if (h.state == sd::kSent) {
        if (h.waitMs != 0) {
            h.dueTick = st.av.Tick + TicksOf(st.av, h.waitMs / 1000.0);
            h.state = sd::kWaiting;
            return false;
        }
        h.state = sd::kDue;
    }
    if (h.state == sd::kWaiting) {
        if (int32_t(st.av.Tick - h.dueTick) < 0) return false;
        h.state = sd::kDue;
    }
    if (se.lt[fault::kNoUserData]) {
        h.state = sd::kIdle;
        return false;
    }
    return true;
}

bool ItemDue(AppState& st, int ch, int item) {
    if (item >= 1 && item <= kSendDefs) return IsDue(st, ch, st.sdef.Tele(item).h);
    if (item > kSendDefs && item <= 2 * kSendDefs) {
        T_SendList& l = st.sdef.List(item - kSendDefs);
        return l.activeRows > 0 && IsDue(st, ch, l.h);
    }
    return false;
}

bool ItemWillHaveMore(AppState& st, int ch, int item) {
    (void)ch;
    if (item >= 1 && item <= kSendDefs) {
        const T_SendHead& h = st.sdef.Tele(item).h;
        return h.waitMs == 0 && WillSendAgain(h);
    }
    if (item > kSendDefs && item <= 2 * kSendDefs) {
        const T_SendList& l = st.sdef.List(item - kSendDefs);
        return PassRows(l) > l.rowsSent + 1 || (l.h.waitMs == 0 && WillSendAgain(l.h));
    }
    return false;
}

void CollectDueItems(AppState& st, int ch) {
    T_SendVar& se = st.ch[ch]->se;
    if (se.lt[fault::kNoUserData]) return;
    for (int k = 1; k <= kSendDefs; ++k) {
        T_SendHead& h = st.sdef.Tele(k).h;
        if (!IsDue(st, ch, h)) continue;
        if (h.urs == 2) {
            TakeClass2(se, k);
            continue;
        }
        if (!TakeClass1(se, k)) continue;
        if (se.nr2cl1 == 0 && h.waitMs == 0 && WillSendAgain(h)) se.nr2cl1 = uint8_t(k);
    }
    for (int j = 1; j <= kSendDefs; ++j) CollectList(st, ch, j);
}

int SendItem(AppState& st, int ch, int item) {
    if (item > kSendDefs && item <= 2 * kSendDefs)
        return SendListStep(st, ch, st.sdef.List(item - kSendDefs));
    if (item < 1 || item > kSendDefs) return -1;
    return SendTelegramItem(st, ch, st.sdef.Tele(item));
}

int SendTelegramItem(AppState& st, int ch, T_SendTelegram& d) {
    T_SendHead& h = d.h;
    T_SendVar& se = st.ch[ch]->se;
    if (se.sim == Role::kPrimary && h.typ == 24 && (h.value & 0xFF) == 1 && h.data2 == 0 && st.transfer) {
        const bool go = st.transfer->AskOverwrite(ch, h.data4 & 0xFFFF);
        if (!go) {
            h.state = sd::kIdle;
            h.reps = 0;
            return -1;
        }
    }
    se.te = BuildTelegram(st, ch, d, true);
    se.stampOctets = StampOctets(h, h.typ);
    h.state = sd::kSent;
    ++h.reps;
    if (h.count != 0 && h.reps >= h.count) {
        h.state = sd::kIdle;
        h.reps = 0;
    }
    return 0;
}

int SendListStep(AppState& st, int ch, T_SendList& l) {
    SelectRow(l);
    l.h.time = 0;
    l.h.su = st.ap.szt;
    auto tmp = std::make_unique<T_SendTelegram>();
    RowTelegram(l, *tmp);
    st.ch[ch]->se.te = Build(st, ch, *tmp, true, false);
    st.ch[ch]->se.stampOctets = StampOctets(l.h, tmp->h.typ);
    AdvanceRow(l);
    ++l.rowsSent;

    if (l.rowsSent >= PassRows(l)) {
        l.h.state = sd::kSent;
        l.rowsSent = 0;
        ++l.h.reps;
        if (l.h.editor != 0) st.host.Post(msg::kListPassEnded, l.h.editor);
        st.ch[ch]->se.sbaktiv = false;
        if (l.h.rowsPerPass == 0) l.curRow = 1;
    }
    if (l.h.count != 0 && l.h.reps >= l.h.count) {
        l.h.state = sd::kIdle;
        l.h.reps = 0;
    }
    return 0;
}

T_Telegramm BuildTelegram(AppState& st, int ch, T_SendTelegram& d, bool forSending) {
    return Build(st, ch, d, forSending, true);
}

void TimeTag(AppState& st, const T_SendHead& h, uint8_t out[7]) {
    const double date = h.date != 0 ? std::floor(h.date) : st.tb.Today();
    double time = h.time != 0 ? h.time : st.tb.TimeOfDay();
    time -= std::floor(time);
    int64_t msDay = std::llround(time * 86400000.0);
    if (msDay >= 86400000) msDay = 86399999;
    int y, m, d;
    DecodeDate(date, y, m, d);
    PutTimeTag(out, uint32_t(msDay), h.su);
    out[4] = uint8_t(d);
    out[5] = uint8_t(m);
    out[6] = uint8_t(((y % 100) + 100) % 100);
    if (h.wt) {
        const int dow = DayOfWeek(date);   // 0 Sunday
        out[4] = uint8_t(out[4] + ((dow == 0 ? 7 : dow) << 5));
    }
    if (h.iv) out[2] = uint8_t(out[2] + 0x80);
}

const uint8_t* ShownIdent(const T_SendTelegram& d) {
    static const uint8_t kZero[12] = {};
    static const uint8_t kShown[12] = {'M', 'o', 'r', 'v', 'a', 't', 'e', 'n', ' ', ' ', ' ', ' '};
    return std::memcmp(d.Ident(), kZero, 12) == 0 ? kShown : d.Ident();
}

int FindTelegram(const AppState& st, int ch, int type, int la) {
    const T_SendVar& se = st.ch[ch]->se;
    for (int n = 1; n <= kSendDefs; ++n) {
        const T_SendHead& h = st.sdef.Tele(n).h;
        if (h.sender == se.snr && h.typ == type && (h.la == la || h.la == 255)) return n;
    }
    return 0;
}

// ---------------------------------------------------------------- rows

void AdvanceRow(T_SendList& l) {
    ++l.curRow;
    if (l.curRow > l.lastActive || l.curRow > kListRows || l.curRow < 1) l.curRow = 1;
}

void SelectRow(T_SendList& l) {
    if (l.curRow < 1 || l.curRow > kListRows) l.curRow = 1;
    // Bounded: a list without any active row keeps its current row.
    for (int i = 0; i <= kListRows && !l.Row(l.curRow).active; ++i) AdvanceRow(l);
    std::memcpy(&l.h.value, &l.Row(l.curRow), sizeof(T_ListRow));
}

void CountRows(AppState& st, T_SendList& l) {
    ResetList(st, l, 255);
    l.lastActive = 0;
    l.activeRows = 0;
    for (int n = 1; n <= kListRows; ++n) {
        if (!l.Row(n).active) continue;
        l.lastActive = n;
        ++l.activeRows;
    }
}

// ---------------------------------------------------------------- start by name

int ParseStartItem(std::string_view s) {
    if (s.size() < 2 || s.size() > 3) return 0;
    const char kind = char(s[0] | 0x20);
    if (kind != 't' && kind != 'l') return 0;
    int n = 0;
    for (char c : s.substr(1)) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kSendDefs) return 0;
    return kind == 't' ? n : kSendDefs + n;
}

bool StartItem(AppState& st, int item) {
    if (item >= 1 && item <= kSendDefs) return Start(st, st.sdef.Tele(item).h);
    if (item > kSendDefs && item <= 2 * kSendDefs) return StartList(st, item - kSendDefs);
    return false;
}

bool StationLinkDown(const AppState& st, int item) {
    if (item < 1 || item > 2 * kSendDefs) return false;
    const T_SendHead& h = item <= kSendDefs ? st.sdef.Tele(item).h : st.sdef.List(item - kSendDefs).h;
    const int chi = ChannelOfSender(h.sender);
    if (chi < 0) return false;
    const T_ComVar& c = *st.ch[chi];
    if (c.se.sim == Role::kNone) return false;
    const int i = h.laIndex >= 0 && h.laIndex < c.bp.la.anz ? int(h.laIndex) : 0;
    return StationSet(c.se.uslstat, i);
}

// ---------------------------------------------------------------- captions

std::string SendActionCaption(const AppState& st, const T_SendHead& h, int n, bool editor) {
    std::string s(1, "0123456789ABC"[std::clamp(n, 0, 12)]);
    s += st.Text(txt::send::kTriggerCaption + std::clamp<int>(int(h.trigger), 0, 5));
    if (h.trigger == 1) s += std::to_string(h.typePar) + " ";
    s += h.Name();
    if (editor) s += "...";
    return s;
}

// ---------------------------------------------------------------- log entries

void LogText(AppState& st, int code, const std::string& text) {
    if (!st.log) return;
    T_Telegramm t = TextEntry(code, text);
    st.log->AppendTelegram(t);
}

void LogEvent(AppState& st, int ch, int code, int value) {
    if (!st.log) return;
    T_Telegramm t{};
    t.stat = uint8_t(code);
    t.ta = ta::kEvent;
    t.la = uint16_t(value);
    t.ek = st.ch[ch]->se.snr;
    st.log->AppendTelegram(t);
}

}  // namespace mv
