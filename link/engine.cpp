/*
 * Drives each of two serial channels as an FT1.2 link station: a primary that polls its list of
 * stations in turn, a secondary that answers polls, or, with neither role, a plain sender of due
 * user items. ChannelTick steps the LEDs and the frame timeout, then EngineStep runs the
 * disturbance transfer's tick, resumes a send sequence that is under way, and, once the sender is
 * idle, runs the primary or secondary step. StartSend walks the stages send delay, RTS lead,
 * transmission and RTS lag; each wait is either an active wait or a one-shot timer that posts a
 * fresh engine step. ReceiveStep records a primary's response in se.empfq, or a secondary's owed
 * answer in se.sendq, and the next step acts on it. Per-channel state lives in T_ComVar; timerGen_
 * and stops_ let timers and waits tell that they were cancelled or that the channel stopped
 * meanwhile.
 */
#include "link/engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/ft12.h"
#include "foundation/typetable.h"
#include "interpret/values.h"
#include "link/led.h"
#include "link/planitem.h"
#include "link/receiver.h"
#include "link/serialport.h"

namespace mv {

namespace {

constexpr uint8_t kE5 = 0xE5;
// Longest delay that is waited actively; longer ones run on a one-shot timer.
constexpr int kActiveWaitMax = 54;

// Item numbers the item store builds: the range from the first telegram to the last list, plus the
// plan item.
bool IsUserItem(uint8_t k) { return (k >= item::kFirstTelegram && k <= item::kLastList) || k == item::kPlan; }
bool IsSingle(const T_Telegramm& t) { return t.lg == 1 && t.b[0] == kE5; }
// Function codes of primary frames that expect a response.
bool ExpectsResponse(uint8_t f) { return f <= fcode::kSendConfirm || (f >= fcode::kResetFcb && f <= fcode::kClass2); }
// Send/no reply of a primary: nothing answers, the line stays busy longer.
bool IsSendNoReply(uint8_t c) { return c != kE5 && (c & cf::kPrm) && (c & cf::kFcMask) == fcode::kSendNoReply; }

// A variable frame whose length lies between minLg and the buffer size and whose type byte, at
// offset 6, matches.
bool IsAsdu(const T_Telegramm& t, int type, int minLg) {
    return t.b[0] == 0x68 && t.lg >= minLg && t.lg <= int(sizeof t.b) && t.b[6] == type;
}

}  // namespace

uint32_t TicksOf(const T_AllgVar& av, double seconds) {
    // A msjetick of 0 counts as 60 ms a tick.
    const double ms = av.msjetick ? double(av.msjetick) : 60.0;
    // A second counts as 997 ms, just under 1000: a duration of a whole number
    // of ticks is then not lengthened by a tick through the + 1 below.
    const double t = seconds * 997.0 / ms;
    // Example at 60 ms a tick: 0.12 s gives 119.64 / 60 = 1.99, so 2 ticks; with 1000 ms it would
    // be exactly 2.0 and then 3. Zero or negative durations give 1 tick.
    return t > 0 ? uint32_t(t) + 1 : 1;
}

void StepLed(T_LedVar& led) {
    // uhrLed counts ticks down to 0; at 2 the image turns dark, so the LED goes dark one tick
    // before the count ends.
    if (led.uhrLed <= 0) return;
    if (led.uhrLed == 2) led.img &= ~1;   // even image = dark
    --led.uhrLed;
}

LinkSummary SummariseLinks(const T_ComVar& c, Role role, bool online) {
    const bool failed = online && c.bp.cnr != 0 && !c.se.open;
    // The roles are compared only as primary or not, so a channel without a role counts as failed
    // for a secondary summary too.
    if (failed && (c.se.sim == Role::kPrimary) == (role == Role::kPrimary)) return LinkSummary::kPortFailed;
    if (!online || c.bp.cnr == 0 || c.se.sim != role) return LinkSummary::kNone;
    // The lowest station that is not linked decides, when it is one of the list.
    int low = 0;
    while (low < 32 && !StationSet(c.se.uslstat, low)) ++low;
    // Example: with 3 stations and only bit 5 set, low is 5 and the summary is up; with no bit
    // set, low ends at 32.
    return low < c.bp.la.anz ? LinkSummary::kDown : LinkSummary::kUp;
}

StationEngine::~StationEngine() {
    // The generation bump in CancelSendTimer also turns away a callback of either channel that was
    // already queued.
    for (int ch = 0; ch < 2; ++ch) CancelSendTimer(ch);
}

// ---------------------------------------------------------------- lines, events, timers

void StationEngine::LogEvent(int ch, uint8_t code, uint16_t value, uint8_t source, uint8_t kind) {
    (void)ch;
    // An event goes to the log as a telegram: the code in stat, the kind in ta, the value in la
    // and the source in ek.
    T_Telegramm ev{};
    ev.stat = code;
    ev.ta = kind;
    ev.la = value;
    ev.ek = source;
    if (st_.log) st_.log->AppendTelegram(ev);
}

void StationEngine::SetRts(int ch, bool on) {
    T_ComVar& c = C(ch);
    if (c.pCp) c.pCp->SetRTS(on);
    // Only RTS modes 2 and 3 switch RTS per frame; only they log the change.
    if (c.bp.rts == 2 || c.bp.rts == 3) LogEvent(ch, ev::kRts, on ? 1 : 0, c.se.snr, ta::kFixed);
}

void StationEngine::LinesIdle(int ch) {
    T_ComVar& c = C(ch);
    if (c.pCp) c.pCp->SetDTR(false);
    // At rest RTS is on in modes 0 and 3 and off in modes 1 and 2; mode 3 is the inverted form of
    // mode 2.
    SetRts(ch, c.bp.rts == 0 || c.bp.rts == 3);
}

void StationEngine::CancelSendTimer(int ch) {
    T_SendVar& se = C(ch).se;
    // The generation goes up before the cancel, so a callback the clock already queued finds a
    // stale generation and does nothing.
    ++timerGen_[ch];
    if (se.hUhr1) {
        st_.tb.clock().CancelTimer(se.hUhr1);
        se.hUhr1 = 0;
    }
}

void StationEngine::StopSending(int ch) {
    T_SendVar& se = C(ch).se;
    CancelSendTimer(ch);
    ++stops_[ch];
    // All bits set: the next reset of the communication unit of each station reports the start
    // (COT 5).
    startUnreported_[ch] = ~0u;   // the simulated devices start again with the line
    se.Stat = SendStage::kIdle;
    se.wait = false;
    se.loadu2 = false;
}

// True when the sequence may go on at once; false when it resumes later through the timer or was
// ended during an active wait.
bool StationEngine::Delay(int ch, int d) {
    T_SendVar& se = C(ch).se;
    if (d <= 0) return true;
    if (d <= kActiveWaitMax) {
        // The guard (se.akt with se.u1) keeps this channel's step out while the
        // wait serves the message loop; three ticks bound a wait that hangs.
        // The wait also runs the port's events and the program's timers: when
        // they closed the channel, the sequence ended there and stays ended.
        const uint32_t stops = stops_[ch];
        se.u1 = st_.av.Tick + 3;
        st_.tb.Wait(uint32_t(d));
        se.u1 = st_.av.Tick;
        // False when StopSending ran or the port closed during the wait; the caller then returns
        // without touching the stages.
        return stops == stops_[ch] && se.open;
    }
    // Fallback in ticks in case the timer is lost; the timer is the normal way
    // on. d ms as seconds with 10 % to spare (d * 0.0011 s), one tick more.
    se.u1 = st_.av.Tick + 1 + TicksOf(st_.av, d * 0.0011);
    CancelSendTimer(ch);
    const uint32_t gen = timerGen_[ch];
    // The timer has a resolution of 10 ms: d rounded to the nearest ten.
    const uint32_t ms = uint32_t((d + 5) / 10 * 10);
    se.hUhr1 = st_.tb.clock().StartTimer(ms, [this, ch, gen] {
        if (gen != timerGen_[ch]) return;
        T_SendVar& s = C(ch).se;
        s.hUhr1 = 0;
        s.u1 = st_.av.Tick;
        // The timer only posts a step; EngineStep then finds Stat not idle and u1 reached and
        // resumes StartSend at the stage already stored.
        st_.host.Post(msg::kEngineStep, ch);
    });
    return false;
}

// ---------------------------------------------------------------- frames

uint8_t StationEngine::ControlField(int ch, uint8_t c, bool userData) {
    T_SendVar& se = C(ch).se;
    // A secondary answers user data always with the user-data code; a primary turns that code into
    // send/confirm.
    if (se.sim == Role::kSecondary) {
        if (userData) c = cf::kUserData;
    } else {
        if (c == cf::kUserData && se.sim == Role::kPrimary) c = cf::kSendConfirm;
        // Only frames with PRM and FCV alternate the FCB: a primary keeps one bit per station in
        // usfcb, a channel without a role one bit in se.fcb. The FCB fault leaves the bit
        // unchanged, so the frame looks like a repetition.
        if ((c & (cf::kPrm | cf::kFcv)) == (cf::kPrm | cf::kFcv)) {
            if (se.sim == Role::kPrimary) {
                const uint32_t m = StationBit(se.usi);
                if (!se.lt[fault::kFcb]) se.usfcb ^= m;
                c = uint8_t((c & ~cf::kFcb) | ((se.usfcb & m) ? cf::kFcb : 0));
            } else {
                if (!se.lt[fault::kFcb]) se.fcb ^= cf::kFcb;
                c = uint8_t((c & ~cf::kFcb) | se.fcb);
            }
        }
    }
    // fktorg keeps the code before the faults below; Transmit, AwaitsResponse and IsSendNoReply
    // judge by it, so a flipped PRM or FCV bit does not change whether a response is awaited.
    se.fktorg = c;
    if (c == kE5) return c;
    if (se.lt[fault::kBit7]) c ^= cf::kBit7;
    if (se.lt[fault::kPrm]) c ^= cf::kPrm;
    if (se.fktorg & cf::kPrm) {
        if (se.lt[fault::kFcv]) c ^= cf::kFcv;
    } else {
        // Secondary frames carry ACD when class 1 data is pending (onlacd) or the ACD fault is on.
        if (se.lt[fault::kAcd] || se.onlacd) c |= cf::kAcd;
        if (se.lt[fault::kDfc]) c |= cf::kDfc;
    }
    return c;
}

void StationEngine::FinishVariable(int ch, T_Telegramm& t) {
    // The frame end stays between the address and two bytes before the buffer end, room for
    // checksum and end character.
    const int end = std::clamp<int>(t.lg, asdu::kAddress + 1, int(sizeof t.b) - 2);
    t.b[asdu::kControl] = ControlField(ch, t.b[asdu::kControl], true);
    t.lg = int16_t(ft12::CloseVariable(t.b, end));
}

// Builds a fixed frame or the single character E5 into se.te and starts sending it at once.
void StationEngine::BuildFixed(int ch, int kind, uint8_t poll) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    const T_BetriebsPar& bp = c.bp;
    const bool* lt = se.lt;
    uint8_t ctl = 0;
    bool single = false;
    switch (kind) {
    case fixed::kAck:
        // E5 carries no control bits, so an acknowledgement is sent as E5 only when vwe5 allows it
        // and no ACD or DFC must be shown.
        single = (bp.vwe5 == 0 || bp.vwe5 == 2) && !se.onlacd && !lt[fault::kAcd] && !lt[fault::kDfc];
        break;
    case fixed::kNack: ctl = cf::kNack; break;
    case fixed::kLinkStatus: ctl = 0x0B; break;
    case fixed::kNotImplemented: ctl = 0x0F; break;
    case fixed::kReset:
        // A reset also clears se.fcb, so the next FCV frame of a channel without a role toggles it
        // to FCB 1.
        ctl = bp.lres == 1 ? 0x47 : 0x40;
        se.fcb = 0;
        break;
    case fixed::kTestLink: ctl = 0x52; break;
    case fixed::kRequestStatus: ctl = 0x49; break;
    case fixed::kPoll: ctl = poll; break;
    case fixed::kNoData:
        ctl = cf::kNoData;
        single = bp.vwe5 == 0 && !se.onlacd && !lt[fault::kBit7] && !lt[fault::kPrm] &&
                 !lt[fault::kAcd] && !lt[fault::kDfc];
        break;
    default: break;
    }
    // The NACK fault turns acknowledgement, link status and no-data answers into NACK frames,
    // never into E5.
    if (lt[fault::kNack] && (kind == fixed::kAck || kind == fixed::kLinkStatus || kind == fixed::kNoData)) {
        ctl = cf::kNack;
        single = false;
    }
    T_Telegramm& t = se.te;
    std::memset(&t, 0, sizeof t);
    if (single) {
        t.b[0] = kE5;
        t.lg = 1;
        se.fktorg = kE5;
    } else {
        const bool station = se.sim != Role::kNone;
        // Without a station role, or with usi outside 0..30, the first configured address is used.
        const int i = station && se.usi >= 0 && se.usi < 31 ? se.usi : 0;
        ft12::PutFixed(t.b, ControlField(ch, ctl, false), bp.la.a[i]);
        t.lg = ft12::kFixedLength;
    }
    t.stat = st::kCorrect;
    StartSend(ch);
}

// ---------------------------------------------------------------- send sequence

void StationEngine::Transmit(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    T_Telegramm& te = se.te;
    te.ek = se.snr;
    if (se.stampOctets) StampTime(ch);
    ClassifyFrame(te);
    if (te.stat == st::kAsDefined) te.ta = ta::kVariable;
    // Written to the port only when the frame is not empty.
    if (c.pCp && te.lg > 0) c.pCp->Write(te.b, te.lg);

    // A secondary keeps every frame it sends, so an owed repeat can resend it.
    if (se.sim == Role::kSecondary) {
        se.tew = te;
    } else if (!IsSingle(te) && te.stat != st::kAsDefined && (se.fktorg & cf::kPrm) && se.fktorg != kE5) {
        if (ExpectsResponse(se.fktorg & cf::kFcMask)) {
            se.tew = te;
            se.wquit = true;
            se.loadu2 = true;
            se.empfq = resp::kNone;
        } else {
            se.wquit = false;
        }
    }
    FlashLed(c.LedT);
    T_Telegramm copy = te;
    if (st_.log) st_.log->AppendTelegram(copy);
    // wait stays true until the transmission stage ends; ChannelTick keeps the transmit LED
    // flashing meanwhile.
    se.wait = true;
}

void StationEngine::StampTime(int ch) {
    T_SendVar& se = C(ch).se;
    T_Telegramm& t = se.te;
    // The request is one-shot: stampOctets is cleared even when the frame is not type 6 with a
    // full seven-octet tag.
    const int n = se.stampOctets;
    se.stampOctets = 0;
    if (!IsAsdu(t, 6, asdu::kElements + 7 + 2)) return;
    uint8_t now[7];
    TimeTag7(st_.tb.Today() + st_.tb.TimeOfDay(), now);
    uint8_t* tag = t.b + asdu::kElements;
    // The flags stay as built: invalid, summer time, day of the week.
    static constexpr uint8_t kKeep[7] = {0, 0, 0xC0, 0xE0, 0xE0, 0xF0, 0x80};
    // Only the first n octets take the current time; the flag bits of kKeep keep their built
    // values.
    for (int i = 0; i < n && i < 7; ++i) tag[i] = uint8_t((tag[i] & kKeep[i]) | (now[i] & ~kKeep[i]));
    // The weekday is replaced only when the built frame gave one; 0 Sunday becomes 7.
    if (n >= 5 && (tag[4] & 0xE0)) {
        const int dow = DayOfWeek(st_.tb.Today());   // 0 Sunday
        tag[4] = uint8_t((tag[4] & 0x1F) | ((dow == 0 ? 7 : dow) << 5));
    }
    // The stamp lands after the frame was closed, so the checksum is computed again over the part
    // after the head.
    t.b[t.lg - 2] = ft12::Checksum(t.b, ft12::kVariableHead, t.lg - 2);
}

void StationEngine::StartSend(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    const T_BetriebsPar& bp = c.bp;
    // Nothing goes to a closed port, whoever asks (a step that was already
    // running when the channel closed under it).
    if (!se.open) {
        se.Stat = SendStage::kIdle;
        return;
    }
    // Each stage stores the next one before its wait, so a later call resumes there; a deadline
    // still ahead returns at once.
    if (se.Stat != SendStage::kIdle && !Reached(se.u1)) return;   // a delay still runs
    // A timer still set here means the tick fallback got ahead of it; cancelling keeps it from
    // stepping a second time.
    if (se.hUhr1) CancelSendTimer(ch);             // went on by the tick fallback
    const bool rtsCtl = bp.rts == 2 || bp.rts == 3;
    // Send/no reply: the line stays busy four characters longer before the lag.
    auto noReply = [&] { return IsSendNoReply(se.fktorg); };
    for (;;) {
        switch (se.Stat) {
        case SendStage::kIdle:
            se.Stat = SendStage::kDelay;
            if (!Delay(ch, bp.sverz)) return;
            break;
        case SendStage::kDelay:
            se.Stat = SendStage::kRtsLead;
            if (rtsCtl) SetRts(ch, bp.rts == 2);
            if (!Delay(ch, rtsCtl ? bp.tv : 0)) return;
            break;
        case SendStage::kRtsLead: {
            se.Stat = SendStage::kTransmit;
            Transmit(ch);
            const int baud = bp.baud > 0 ? bp.baud : 9600;
            // The frame's time on the line (11 bits a byte), a little over half
            // a character more (6000 / baud) and 2 ms of margin.
            int d = int(std::lround((se.te.lg * 11000.0 + 6000.0) / baud)) + 2;
            // pzt lengthens the transmission wait of send/no reply and is taken off the RTS lag
            // again; a lag that turns zero or negative is no wait.
            if (noReply()) d += se.pzt;
            if (!Delay(ch, d)) return;
            break;
        }
        case SendStage::kTransmit: {
            se.Stat = SendStage::kRtsLag;
            se.wait = false;
            if (se.loadu2) {
                se.loadu2 = false;
                // The response deadline u2 counts from the end of the frame on the line; qzt is in
                // ms.
                se.u2 = st_.av.Tick + TicksOf(st_.av, bp.qzt / 1000.0);
            }
            const int d = rtsCtl ? bp.tn - (noReply() ? se.pzt : 0) : 0;
            if (!Delay(ch, d)) return;
            break;
        }
        case SendStage::kRtsLag:
            se.Stat = SendStage::kIdle;
            if (rtsCtl) SetRts(ch, bp.rts == 3);
            return;
        default:
            se.Stat = SendStage::kIdle;
            return;
        }
    }
}

// ---------------------------------------------------------------- steps

void StationEngine::ChannelTick(int ch) {
    T_ComVar& c = C(ch);
    StepLed(c.LedR);
    StepLed(c.LedT);
    // While a frame is in transmission the LED is flashed again each time its count runs out.
    if (c.se.wait && c.LedT.uhrLed == 0) FlashLed(c.LedT);
    FrameTimeout(st_, ch);
    EngineStep(ch);
}

void StationEngine::EngineStep(int ch) {
    T_SendVar& se = C(ch).se;
    if (!se.open) return;
    // akt guards against a second entry while Delay's active wait runs the message loop; u1 bounds
    // the guard, so a hung wait blocks the channel at most three ticks.
    if (se.akt && !Reached(se.u1)) return;
    se.akt = 1;
    if (st_.transfer) st_.transfer->TransferTick(ch);
    // A send sequence under way continues before any step can build a new frame into se.te.
    if (se.Stat != SendStage::kIdle) StartSend(ch);
    if (se.Stat == SendStage::kIdle && se.open) {
        if (se.sim == Role::kPrimary) {
            PrimaryStep(ch);
        } else if (se.sim == Role::kSecondary) {
            DtrPulse(ch);
            SecondaryStep(ch);
        } else if (int k = DueUserItem(ch); k && BuildUserItem(ch, k)) {
            StartSend(ch);
        }
    }
    se.akt = 0;
}

int StationEngine::DueUserItem(int ch) {
    T_SendVar& se = C(ch).se;
    // CollectDueItems fills the three slots; the first class 1 slot is tried first, then the
    // second, then class 2. The no-user-data fault leaves them empty.
    se.nr1cl1 = se.nr2cl1 = se.nrcl2 = 0;
    if (!st_.items || se.lt[fault::kNoUserData]) return 0;
    st_.items->CollectDueItems(ch);
    if (IsUserItem(se.nr1cl1)) return se.nr1cl1;
    if (IsUserItem(se.nr2cl1)) return se.nr2cl1;
    if (IsUserItem(se.nrcl2)) return se.nrcl2;
    return 0;
}

bool StationEngine::BuildUserItem(int ch, int k) {
    if (!st_.items) return false;
    const int r = st_.items->SendItem(ch, k);
    // SendItem gives 0 when the frame is built; a positive result is logged as an event code, a
    // negative one is dropped.
    if (r == 0) return true;
    if (r > 0) LogEvent(ch, uint8_t(r), 0, C(ch).se.snr, ta::kEvent);
    return false;
}

bool StationEngine::AwaitsResponse(int ch) const {
    const T_SendVar& se = st_.ch[ch]->se;
    // The same rule Transmit uses to decide whether a response is awaited.
    if (IsSingle(se.te) || se.te.stat == st::kAsDefined || se.fktorg == kE5) return false;
    return (se.fktorg & cf::kPrm) && ExpectsResponse(se.fktorg & cf::kFcMask);
}

// ---------------------------------------------------------------- primary

void StationEngine::NextStation(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    se.lks = LinkState::kIdle;
    se.whzl = 0;
    // Round robin over the stations; a count of 0 counts as 1, so index 0 is kept.
    if (++se.usi >= std::max(1, c.bp.la.anz)) se.usi = 0;
    se.la = c.bp.la.a[se.usi];
}

void StationEngine::LinkLost(int ch, int i) {
    T_ComVar& c = C(ch);
    const uint32_t m = StationBit(i);
    // A bit set in uslstat means the link is down; each change is logged once.
    if (c.se.uslstat & m) return;
    c.se.uslstat |= m;
    LogEvent(ch, ev::kLinkLost, c.bp.la.a[i], c.se.snr, ta::kEvent);
    if (st_.chview) st_.chview->RefreshChannelStatus(ch);
}

void StationEngine::LinkEstablished(int ch, int i) {
    T_ComVar& c = C(ch);
    const uint32_t m = StationBit(i);
    if (!(c.se.uslstat & m)) return;
    c.se.uslstat &= ~m;
    LogEvent(ch, ev::kLinkUp, c.bp.la.a[i], c.se.snr, ta::kEvent);
    // When the link comes up, items started by event 2 are started for that address.
    if (st_.items && !c.se.lt[fault::kNoUserData]) st_.items->StartByEvent(ch, 2, c.bp.la.a[i]);
    if (st_.chview) st_.chview->RefreshChannelStatus(ch);
}

void StationEngine::PrimaryStep(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    const T_BetriebsPar& bp = c.bp;
    // usi is kept inside the station list before its address is taken.
    if (se.usi < 0 || se.usi >= std::max(1, bp.la.anz)) se.usi = 0;
    se.la = bp.la.a[se.usi];
    // With sofse set, a due user item goes out once before the link states are looked at.
    if (se.sofse) {
        if (int k = DueUserItem(ch)) {
            se.sofse = false;
            if (BuildUserItem(ch, k)) {
                // Only an idle link starts awaiting the item's response; a wait already under way
                // stays as it was.
                if (se.lks == LinkState::kIdle && AwaitsResponse(ch)) se.lks = LinkState::kAwaitResponse;
                StartSend(ch);
            }
            return;
        }
    }
    const uint32_t m = StationBit(se.usi);
    switch (se.lks) {
    case LinkState::kIdle:
        PrimaryIdle(ch);
        break;
    case LinkState::kAwaitResponse:
        if (se.empfq == resp::kNone) {
            if (!Reached(se.u2)) return;
            se.wquit = false;
            // The last frame is resent from tew up to bp.wh times; example wh = 2: the frame and
            // two repetitions, then the link counts as lost and the next station follows.
            if (se.whzl < bp.wh) {
                ++se.whzl;
                se.te = se.tew;
                se.te.stat = st::kRepetition;
                StartSend(ch);
                return;
            }
            LinkLost(ch, se.usi);
            // A disturbance transfer with this station cannot go on without its link.
            if (st_.transfer && st_.transfer->TransferAddress(ch) == se.la) st_.transfer->AbandonTransfer(ch);
            NextStation(ch);
            return;
        } else {
            const uint8_t r = se.empfq;
            se.empfq = resp::kNone;
            se.whzl = 0;
            // ACD in the response makes PrimaryIdle poll this station again at once, for class 1.
            se.abf1[se.usi] = (r & cf::kAcd) ? 1 : 0;
            // NACK or DFC: the station is busy; after zztl seconds it is asked for its status.
            if ((r & cf::kFcMask) == fcode::kNack || (r & cf::kDfc)) {
                se.u3 = st_.av.Tick + TicksOf(st_.av, bp.zztl);
                se.lks = LinkState::kBusy;
                return;
            }
            // A good response passes the turn and the next station is served in the same step.
            NextStation(ch);
            PrimaryIdle(ch);
        }
        break;
    case LinkState::kResetSent:
        if (se.empfq == resp::kNone) {
            if (!Reached(se.u2)) return;
            // A reset gets no repetition: without a response the next station follows and the
            // station stays lost.
            se.wquit = false;
            NextStation(ch);
            return;
        } else {
            const uint8_t r = se.empfq;
            se.empfq = resp::kNone;
            if ((r & cf::kFcMask) == fcode::kAck) {
                se.abf1[se.usi] = (r & cf::kAcd) ? 1 : 0;
                LinkEstablished(ch, se.usi);
                // The FCB is cleared so the first toggle in ControlField sends FCB 1.
                se.usfcb &= ~m;
                se.whzl = 0;
            }
            // Any answer other than ACK leaves the station lost and idle; the next step resets it
            // again.
            se.lks = LinkState::kIdle;
        }
        break;
    case LinkState::kBusy:
        // User items still go to a busy station, and each one starts the zztl wait anew.
        if (int k = DueUserItem(ch); k && BuildUserItem(ch, k)) {
            if (AwaitsResponse(ch)) se.lks = LinkState::kAwaitResponse;
            se.u3 = st_.av.Tick + TicksOf(st_.av, bp.zztl);
            StartSend(ch);
            return;
        }
        if (Reached(se.u3)) {
            se.lks = LinkState::kAwaitResponse;
            se.ustele = Request::kOther;
            BuildFixed(ch, fixed::kRequestStatus);
        }
        break;
    default:
        se.lks = LinkState::kIdle;
        break;
    }
}

// Serves the current station in this order: reset of a lost link, due user item, pending command
// responses, disturbance transfer, poll.
void StationEngine::PrimaryIdle(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    const T_BetriebsPar& bp = c.bp;
    se.ustele = Request::kOther;
    // Nothing is sent while the question whether to overwrite a fault file is open.
    if (st_.transfer && st_.transfer->AskingOverwrite()) return;
    const int i = se.usi;
    if (se.uslstat & StationBit(i)) {
        // A station is reset once per round; the reset is not repeated.
        se.lks = LinkState::kResetSent;
        se.whzl = bp.wh;
        BuildFixed(ch, fixed::kReset);
        return;
    }
    if (int k = DueUserItem(ch); k && BuildUserItem(ch, k)) {
        if (AwaitsResponse(ch)) se.lks = LinkState::kAwaitResponse;
        StartSend(ch);
        return;
    }
    if (st_.cmdresp && !se.lt[fault::kNoUserData] && st_.cmdresp->CountPending(ch) > 0) {
        st_.cmdresp->SendPending(ch, se.rm);
        if (AwaitsResponse(ch)) se.lks = LinkState::kAwaitResponse;
        StartSend(ch);
        return;
    }
    if (st_.transfer && st_.transfer->NextTransferTelegram(ch)) {
        se.lks = LinkState::kAwaitResponse;
        StartSend(ch);
        return;
    }
    // A poll goes out when the station showed ACD or the poll interval ran out; otherwise the step
    // sends nothing.
    if (se.abf1[i] || Reached(se.polltick)) {
        const uint32_t ms = st_.av.msjetick ? st_.av.msjetick : 60;
        // Example: zztpoll 1000 ms at 60 ms a tick gives 17 ticks.
        se.polltick = st_.av.Tick + uint32_t(std::lround(double(bp.zztpoll) / ms));
        // Without ACD class 2 is polled unless abf is 1; zykcl1 forces class 2 after that many
        // class 1 polls. Example zykcl1 = 3 with ACD kept set: three class 1 polls, then one class
        // 2.
        const bool class2 = (bp.abf != 1 && se.abf1[i] == 0) || (bp.zykcl1 != 0 && se.zlcl1[i] >= bp.zykcl1);
        if (class2)
            se.zlcl1[i] = 0;
        else
            ++se.zlcl1[i];
        se.lks = LinkState::kAwaitResponse;
        se.ustele = Request::kPoll;
        BuildFixed(ch, fixed::kPoll, class2 ? cf::kPollClass2 : cf::kPollClass1);
    }
}

// ---------------------------------------------------------------- receiving

void StationEngine::ReceiveStep(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    T_Telegramm& te = c.em.te;
    const uint8_t s = te.stat;
    // The E5 single character, told apart from a control byte E5 by its first buffer byte as well.
    const bool single = te.lc == kE5 && te.b[0] == kE5;
    const uint8_t fc = te.lc & cf::kFcMask;

    // About to send (send delay or RTS lead): the frame crossed ours on the line.
    if (se.Stat == SendStage::kDelay || se.Stat == SendStage::kRtsLead) {
        te.stat = st::kWhileSending;
        return;
    }
    if (se.sim == Role::kPrimary) {
        // A primary ignores other primaries' frames; a frame while nothing is awaited is flagged,
        // unless our last frame was sent as defined.
        if (!single && (te.lc & cf::kPrm)) return;
        if (!se.wquit && se.te.stat != st::kAsDefined) {
            te.stat = st::kUnexpectedSecondary;
            return;
        }
        se.wquit = false;
        if (single) {
            // vwe5 1 ignores E5 altogether, so the response wait runs out.
            if (c.bp.vwe5 == 1) return;
            // E5 counts as an acknowledgement to any request but a poll; to a poll it counts as no
            // data only with vwe5 0 and is flagged otherwise.
            if (se.ustele != Request::kPoll)
                se.empfq = resp::kE5Ack;
            else if (c.bp.vwe5 == 0)
                se.empfq = resp::kE5NoData;
            else
                te.stat = st::kE5Forbidden;
            return;
        }
        se.empfq = te.lc;
        // User data with an ASDU goes to the disturbance transfer for its types and to the items
        // store for the others.
        if (fc == fcode::kUserData && te.ta == ta::kVariable && te.lg > 6) {
            if (IsTransferType(te.typ)) {
                if (st_.transfer) st_.transfer->TakeAsduPrimary(ch);
            } else if (!se.lt[fault::kNoUserData] && st_.items) {
                st_.items->StartByType(ch, te);
            }
        }
        return;
    }
    if (se.sim != Role::kSecondary) return;

    // A secondary gets no E5; one that arrives correctly is flagged.
    if (single && s == st::kCorrect) {
        te.stat = st::kUnexpectedSecondary;
        return;
    }
    // Until the owed answer has been built, a further frame is flagged and dropped.
    if (se.sendq != Owed::kNone) {
        te.stat = st::kWhileSending;
        return;
    }
    if (se.usi < 0 || se.usi >= 31) return;
    const uint32_t m = StationBit(se.usi);
    const int la = te.la;
    // Frames to the broadcast address are never answered, and only send/no
    // reply is defined for them (the receiver flags the others 16).
    const bool broadcast = la == ft12::kBroadcast;
    if (broadcast && fc != fcode::kSendNoReply) return;
    auto owe = [&](Owed a) {
        if (!broadcast) se.sendq = a;
    };
    // A reset marks the link up, clears the FCB, resets the address's items and ends its transfer;
    // keno or fcbno makes the next class 1 poll report the identification.
    if (fc == fcode::kResetLink || fc == fcode::kResetFcb) {
        se.uslstat &= ~m;
        se.usfcb &= ~m;
        owe(Owed::kAck);
        se.mlke = true;
        if (st_.items) st_.items->ResetItems(la);
        if (st_.transfer && st_.transfer->TransferAddress(ch) == la) st_.transfer->AbandonTransfer(ch);
        if (fc == fcode::kResetLink)
            se.keno |= m;
        else
            se.fcbno |= m;
        return;
    }
    // Status requests are answered even on a link that was never reset.
    if (fc == fcode::kRequestStatus) {
        owe(Owed::kLinkStatus);
        return;
    }
    // Any other frame is ignored until the link is reset.
    if ((se.uslstat & m) && !broadcast) return;
    switch (fc) {
    case fcode::kClass1:
    case fcode::kClass2:
        se.la = la;
        // A repeated poll to the station that got the last answer gets that answer again.
        if (s == st::kRepetition && se.usi == se.usia)
            owe(Owed::kRepeat);
        else
            owe(fc == fcode::kClass1 ? Owed::kClass1 : Owed::kClass2);
        break;
    case fcode::kSendConfirm:
    case fcode::kSendNoReply:
        // A repeated send frame is acknowledged again but its ASDU is not taken a second time.
        if (s == st::kRepetition) {
            owe(Owed::kAck);
            break;
        }
        TakeAsdu(ch);
        if (fc == fcode::kSendConfirm) owe(Owed::kAck);
        break;
    case fcode::kAccessDemand:
        owe(Owed::kLinkStatus);
        break;
    default:
        owe(Owed::kNotImplemented);
        break;
    }
}

void StationEngine::TakeAsdu(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    const T_Telegramm& te = c.em.te;
    // Only variable frames of 12 bytes or more carry an ASDU to take.
    if (te.ta != ta::kVariable || te.lg < 12) return;
    const uint8_t t = te.typ;
    // Transfer ASDUs go on even with the no-user-data fault.
    if (IsTransferType(t)) {
        if (st_.transfer) st_.transfer->TakeAsduSecondary(ch);
        return;
    }
    if (se.lt[fault::kNoUserData]) return;
    if (t == typ::kGeneralCommand && st_.cmdresp && st_.cmdresp->IsOn()) {
        st_.cmdresp->TakeCommand(ch);
        return;
    }
    // A time synchronisation is stored per station and answered on a later class 1 poll by
    // SendStoredAnswer; a broadcast one is stored for each configured station, at most 31.
    if (t == typ::kTimeSync) {
        auto store = [&](T_CmdBuf& b) {
            const int n = std::min<int>(te.lg, sizeof b.b);
            b.lg = int16_t(n);
            b.stat = te.stat;
            b.res = 0;
            std::memcpy(b.b, te.b, n);
        };
        if (te.la == ft12::kBroadcast) {
            for (int i = 0; i < std::min(31, std::max(1, c.bp.la.anz)); ++i) store(se.c[i]);
        } else {
            store(se.c[se.usi]);
        }
        return;
    }
    if (st_.items) st_.items->StartByType(ch, te);
}

// ---------------------------------------------------------------- secondary

void StationEngine::DtrPulse(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    // sbstat 0: no pulse. Stages 1 to 3 keep sbwait set, so SecondaryStep answers class polls with
    // no data.
    if (se.sbstat == 0) return;
    se.sbwait = true;
    const bool dsr = c.pCp && c.pCp->DSR();
    if (dsr != se.dsr) {
        LogEvent(ch, dsr ? ev::kDsrOn : ev::kDsrOff, 0, se.snr, ta::kEvent);
        se.dsr = dsr;
    }
    const uint32_t now = st_.av.Tick;
    switch (se.sbstat) {
    case 1:
        // Stage 1: at SbUhr DTR drops, then up to 0.2 s for DSR.
        if (Reached(se.SbUhr)) {
            if (c.pCp) c.pCp->SetDTR(false);
            LogEvent(ch, ev::kDtrOff, 0, se.snr, ta::kEvent);
            se.sbstat = 2;
            se.SbUhr = now + TicksOf(st_.av, 0.2);
        }
        break;
    case 2:
        // Stage 2 ends on DSR or after 0.2 s; stage 3 then waits sbt ms.
        if (dsr || Reached(se.SbUhr)) {
            se.sbstat = 3;
            se.SbUhr = now + (se.sbt <= 0 ? 0 : TicksOf(st_.av, se.sbt / 1000.0));
        }
        break;
    case 3:
        if (Reached(se.SbUhr)) {
            se.sbstat = 4;
            se.SbUhr = now + TicksOf(st_.av, 3.0);
        }
        break;
    default:
        se.sbwait = false;
        // The last stage ends without sbaktiv and DSR, or at the latest after 3 s.
        if ((!se.sbaktiv && !dsr) || Reached(se.SbUhr)) {
            se.sbaktiv = false;
            se.sbstat = 0;
        }
        break;
    }
}

// Fills the class 1 slots with the engine's own data (identification owed, stored answer, command
// responses) and the transfer's, before the items store adds its due items.
void StationEngine::CountClass1(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    const uint32_t m = StationBit(se.usi);
    int n = 0;
    if ((se.keno | se.fcbno) & m) ++n;
    if (!se.lt[fault::kNoUserData] && se.c[se.usi].lg > 0) ++n;
    if (st_.cmdresp) n += st_.cmdresp->CountPending(ch);
    se.nr1cl1 = se.nr2cl1 = se.nrcl2 = 0;
    // Two or more own answers take both slots, one takes the first.
    if (n >= 2)
        se.nr1cl1 = se.nr2cl1 = item::kEngine;
    else if (n == 1)
        se.nr1cl1 = item::kEngine;
    auto takeSlot = [&] {
        if (!se.nr1cl1)
            se.nr1cl1 = item::kEngine;
        else if (!se.nr2cl1)
            se.nr2cl1 = item::kEngine;
    };
    if (st_.transfer) {
        // A running transfer takes two slots, so ACD stays set after its next answer; a single
        // prepared telegram takes one.
        if (st_.transfer->TransferPending(ch, se.la)) {
            takeSlot();
            takeSlot();
        } else if (st_.transfer->TelegramPrepared(ch, se.la)) {
            takeSlot();
        }
    }
    if (st_.items && !se.lt[fault::kNoUserData]) st_.items->CollectDueItems(ch);
    // ACD follows whether the first class 1 slot is taken after the items were collected.
    se.onlacd = se.nr1cl1 != 0;
}

bool StationEngine::SendIdentification(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    const uint32_t m = StationBit(se.usi);
    // Reset of the communication unit (COT 4, INF 3) or of the frame count bit
    // (COT 3, INF 2); the first reset of the communication unit after the
    // device started reports the start (COT 5, INF 4).
    uint8_t cot;
    // When both bits are set, the communication unit's reset is reported first and the FCB reset
    // on a later poll.
    if (se.keno & m) {
        cot = (startUnreported_[ch] & m) ? 5 : 4;
        startUnreported_[ch] &= ~m;
        se.keno &= ~m;
    } else {
        cot = 3;
        se.fcbno &= ~m;
    }
    // Example: COT 5 gives INF 4, COT 4 INF 3, COT 3 INF 2.
    const uint8_t inf = uint8_t(cot - 1);
    const uint8_t la = uint8_t(se.la);
    if (st_.items && !se.lt[fault::kNoUserData]) {
        if (int k = st_.items->FindTelegram(ch, 5, la); k && BuildUserItem(ch, k)) {
            // The user's identification, with the cause of this report.
            T_Telegramm& t = se.te;
            // The telegram is closed already, so after COT and INF are changed the checksum is
            // computed again.
            if (IsAsdu(t, 5, asdu::kInf + 3)) {
                t.b[asdu::kCot] = cot;
                t.b[asdu::kInf] = inf;
                t.b[t.lg - 2] = ft12::Checksum(t.b, ft12::kVariableHead, t.lg - 2);
            }
            StartSend(ch);
            return true;
        }
    }
    T_Telegramm& t = se.te;
    std::memset(&t, 0, sizeof t);
    // Without a user telegram a fixed identification is built: the station's address as link and
    // common address, then kIdentity.
    const uint8_t head[] = {0x68, 0x15, 0x15, 0x68, cf::kUserData, la, 5, 0x81, cot, la, 128, inf, 2};
    std::memcpy(t.b, head, sizeof head);
    std::memcpy(t.b + sizeof head, kIdentity, sizeof kIdentity);
    t.lg = int16_t(sizeof head + sizeof kIdentity);
    t.stat = st::kCorrect;
    FinishVariable(ch, t);
    StartSend(ch);
    return true;
}

void StationEngine::SendStoredAnswer(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    T_CmdBuf& buf = se.c[se.usi];
    const int n = std::clamp<int>(buf.lg, 0, sizeof buf.b);
    // The stored answer is given once; the buffer is emptied before it is checked.
    buf.lg = 0;
    T_Telegramm& t = se.te;
    std::memset(&t, 0, sizeof t);
    std::memcpy(t.b, buf.b, n);
    // The frame's own length byte says where its checksum was; a buffer that
    // holds no whole variable frame is answered with "no data".
    const int body = t.b[1] + 4;
    // body is the checksum's position; it must lie past the ASDU head and leave checksum and end
    // within the stored bytes.
    if (t.b[0] != ft12::kStartVariable || body < asdu::kElements || body > n - 2) {
        BuildFixed(ch, fixed::kNoData);
        return;
    }
    const uint8_t la = uint8_t(se.la);
    t.b[asdu::kAddress] = la;
    if (st_.ap.adrMode == 0) t.b[asdu::kCa] = la;
    // A time synchronisation answers with the relay's time of day, taken when
    // the answer goes to the port; the summer-time flag from the parameters.
    if (t.b[asdu::kTyp] == typ::kTimeSync && body >= asdu::kElements + 4) {
        // The hour octet keeps only the summer-time flag; StampTime writes the hour below it, and
        // its mask keeps the flag.
        t.b[asdu::kElements + 3] = uint8_t(st_.ap.szt ? 0x80 : 0);
        se.stampOctets = 4;
    }
    t.lg = int16_t(body);
    t.stat = st::kCorrect;
    FinishVariable(ch, t);
    StartSend(ch);
}

void StationEngine::SecondaryStep(int ch) {
    T_ComVar& c = C(ch);
    T_SendVar& se = c.se;
    // With sofse set, a due user item goes out before any owed answer is looked at.
    if (se.sofse) {
        if (int k = DueUserItem(ch)) {
            se.sofse = false;
            if (BuildUserItem(ch, k)) StartSend(ch);
            return;
        }
    }
    if (se.sendq == Owed::kNone) return;
    const Owed a = se.sendq;
    se.sendq = Owed::kNone;
    if (se.usi < 0 || se.usi >= std::max(1, c.bp.la.anz)) se.usi = 0;
    se.la = c.bp.la.a[se.usi];
    // During a DTR pulse class polls get no data and the class 1 count is not made.
    if (se.sbwait && (a == Owed::kClass1 || a == Owed::kClass2)) {
        BuildFixed(ch, fixed::kNoData);
        return;
    }
    CountClass1(ch);
    switch (a) {
    case Owed::kRepeat:
        se.te = se.tew;
        se.te.stat = st::kRepetition;
        StartSend(ch);
        return;
    case Owed::kClass2:
        if (IsUserItem(se.nrcl2) && BuildUserItem(ch, se.nrcl2))
            StartSend(ch);
        else
            BuildFixed(ch, fixed::kNoData);
        return;
    case Owed::kClass1: {
        // This answer uses one class 1 slot; ACD tells only whether a second one is still filled.
        se.onlacd = se.nr2cl1 != 0;
        const uint32_t m = StationBit(se.usi);
        if ((se.keno | se.fcbno) & m) {
            SendIdentification(ch);
            return;
        }
        if (!se.lt[fault::kNoUserData] && se.c[se.usi].lg > 0) {
            SendStoredAnswer(ch);
            return;
        }
        if (st_.cmdresp && st_.cmdresp->CountPending(ch) > 0) {
            st_.cmdresp->SendPending(ch, se.rm);
            StartSend(ch);
            return;
        }
        // The first slot that IsUserItem accepts, else the second; other slot values are skipped.
        const int k = IsUserItem(se.nr1cl1) ? se.nr1cl1 : IsUserItem(se.nr2cl1) ? se.nr2cl1 : 0;
        if (k && BuildUserItem(ch, k)) {
            StartSend(ch);
            return;
        }
        if (st_.transfer && st_.transfer->NextTransferTelegram(ch)) {
            StartSend(ch);
            return;
        }
        BuildFixed(ch, fixed::kNoData);
        return;
    }
    default:
        // Acknowledgement, link status, not implemented: Owed's values are their frame kinds.
        BuildFixed(ch, int(a));
        return;
    }
}

}  // namespace mv
