/*
 * Turns the bytes of a channel's port into frames: TakeBlock reads bounded blocks and passes them
 * to ScanBlock, which collects bytes in em.te from a start character up to the expected length, or
 * in free mode up to tlg bytes or a character gap. CloseFrame stamps the length, runs CheckFrame
 * (format, link layer, then ASDU rules), hands station frames to the engine and posts an engine
 * step, and logs the frame unless it is dropped as noise. Link checking keeps frame count bits per
 * listed station when simulating a secondary, and per address seen when only monitoring.
 */
#include "link/receiver.h"

#include <algorithm>

#include "foundation/codes.h"
#include "foundation/textnumbers.h"
#include "foundation/typetable.h"
#include "link/led.h"
#include "link/serialport.h"
#include "foundation/colours.h"

namespace mv {

namespace {

using namespace ft12;

// te.b holds 270 bytes; a frame never grows past it, whatever em.tlg says
// (a parameter file may carry any telegram length for the free mode).
constexpr int kFrameCap = int(sizeof(T_Telegramm::b));

// Start characters are only looked for while no frame is in sync.
constexpr bool IsStart(uint8_t x) { return x == kStartVariable || x == kStartFixed || x == kSingle; }

// Address at station position i of the list; outside the list it compares as 255.
int AddressAt(const T_LinkAdr& la, int i) {
    // The count is clamped to 0..31 so a bad count cannot index past a; e.g. index 5 with anz 3
    // yields kBroadcast.
    int anz = std::clamp<int>(la.anz, 0, 31);
    return i >= 0 && i < anz ? la.a[i] : kBroadcast;
}

// Digit d of function code fc from text 67 or 69; 0 = not defined.
int FcDigit(const AppState& st, int text, int fc) {
    // The text is indexed by function code; a missing or non-digit character gives 0, which
    // LinkCheck reports as undefined, and the digit's low bit is the FCV the code expects.
    const std::string& s = st.Text(text);
    if (size_t(fc) >= s.size()) return 0;
    char c = s[size_t(fc)];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

// Finds the address's index in the station list (usin: 0 for broadcast, anz when absent), then
// judges secondary frames by role, kind, station and DFC, and primary frames by kind, role,
// broadcast rules, FCV and frame count bit.
uint8_t LinkCheck(AppState& st, T_ComVar& c) {
    T_Telegramm& te = c.em.te;
    const bool variable = te.b[0] == kStartVariable;
    const bool fixed = te.b[0] == kStartFixed;
    const int fc = te.lc & cf::kFcMask;
    const bool prm = (te.lc & cf::kPrm) != 0;
    const bool fcv = (te.lc & cf::kFcv) != 0;   // DFC in a frame of a secondary station
    const int fcb = (te.lc & cf::kFcb) != 0 ? 1 : 0;

    const int d = FcDigit(st, prm ? txt::receiver::kFcPrimary : txt::receiver::kFcSecondary, fc);
    if (d == 0) return st::kFcUndefined;

    T_SendVar& se = c.se;
    const int anz = std::clamp<int>(c.bp.la.anz, 0, 31);
    const int addr = te.la;
    if (addr == kBroadcast) {
        se.usin = 0;
    } else {
        se.usin = anz;
        for (int i = 0; i < anz; ++i)
            if (c.bp.la.a[i] == addr) { se.usin = i; break; }
    }

    // Later checks overwrite earlier ones: DFC wins over another station, which wins over a kind
    // mismatch.
    if (!prm) {
        uint8_t r = se.sim == Role::kSecondary ? st::kUnexpectedSecondary : st::kCorrect;
        if ((fc == fcode::kUserData && fixed) || (fc != fcode::kUserData && variable)) r = st::kKindMismatch;
        // Two indices outside the list both compare as 255, so they count as the same station.
        if (se.sim != Role::kNone && se.usin != se.usi &&
            AddressAt(c.bp.la, se.usin) != AddressAt(c.bp.la, se.usi))
            r = st::kOtherStation;
        if (fcv) r = st::kDfc;
        return r;
    }

    const bool sendData = fc == fcode::kSendConfirm || fc == fcode::kSendNoReply;
    if ((sendData && fixed) || (!sendData && variable)) return st::kKindMismatch;
    if (se.sim == Role::kPrimary) return st::kPrimaryOnPrimary;
    // A broadcast is only accepted as send/no reply.
    if (addr == kBroadcast && fc != fcode::kSendNoReply) return st::kFcvWrong;
    if (int(fcv) != (d & 1)) return st::kFcvWrong;

    // usia keeps the previous station index and usi the current one.
    if (se.sim == Role::kSecondary) {
        if (se.usin >= anz) return st::kNotInList;
        se.usia = se.usi;
        se.usi = se.usin;
        const int m = se.usi;
        // Resets and status requests pass without link-state or frame count checks.
        if (fc == fcode::kResetLink || fc == fcode::kResetFcb || fc == fcode::kRequestStatus) return st::kCorrect;
        if (addr == kBroadcast) {
            // Not reset while no station of the list has its link established.
            const uint32_t listMask = anz >= 32 ? ~0u : (StationBit(anz) - 1);
            return (~se.uslstat & listMask) == 0 ? st::kNotReset : st::kCorrect;
        }
        if (StationSet(se.uslstat, m)) return st::kNotReset;
        if (!fcv) return st::kCorrect;
        // A frame count bit equal to the stored one is a repetition; otherwise the stored bit
        // toggles, e.g. stored 0 and FCB 1 is correct and leaves 1, so a resent frame with FCB 1
        // is then a repetition.
        if (fcb == int(StationSet(se.usfcb, m))) return st::kRepetition;
        se.usfcb ^= StationBit(m);
        return st::kCorrect;
    }

    // Monitor: follow the frame count bit per address seen on the line.
    T_EmpfVar& em = c.em;
    int i = 0;
    while (i < 31 && em.ela[i] != addr && em.ela[i] != 255) ++i;
    if (i == 31) return st::kCorrect;
    // A new address only records its FCB; it cannot be a repetition yet.
    if (em.ela[i] == 255) {
        em.ela[i] = uint8_t(addr);
        em.efcb = (em.efcb & ~StationBit(i)) | (fcb ? StationBit(i) : 0);
        return st::kCorrect;
    }
    if (!fcv) {
        // A reset clears the stored bit, so the next FCV frame is expected with FCB 1.
        if (fc == fcode::kResetLink || fc == fcode::kResetFcb) em.efcb &= ~StationBit(i);
        return st::kCorrect;
    }
    if (fcb == int(StationSet(em.efcb, i))) return st::kRepetition;
    em.efcb ^= StationBit(i);
    return st::kCorrect;
}

uint8_t AsduCheck(const AppState& st, const T_Telegramm& te) {
    const int lg = te.lg;
    // lg is the whole frame length; below 14 there is no complete ASDU head.
    if (lg < 14) return st::kAsduLength;
    const int typ = te.typ;
    if (!IsKnownType(typ)) return st::kUnknownType;
    const int n = te.struk & 0x7F;
    const bool sq = (te.struk & 0x80) != 0;
    // An object count of zero is accepted for type 23 only.
    if (n == 0 && typ != 23) return st::kVsqWrong;
    if (sq && n != 1) return st::kVsqWrong;
    if (!AllowsMultipleObjects(typ) && (n > 1 || !sq)) return st::kVsqWrong;
    // Types 10, 11 and 21 only need at least 16 bytes; their length is not otherwise checked.
    if (typ == 10 || typ == 11 || typ == 21) return lg < 16 ? st::kAsduLength : st::kCorrect;

    const int el = ElementLength(typ);
    int expected;
    // Types 29 and 30 take their size from a count byte inside the frame; all others use count
    // times element length, e.g. 2 objects of 4 bytes expect 20, so lg must be 22.
    if (typ == 29) expected = el + 12 + 3 * te.b[14];        // number of tags
    else if (typ == 30) expected = el + 12 + 2 * te.b[17];   // number of values
    else expected = n * el + 12;
    if (lg - 2 != expected) return st::kAsduLength;

    // The cause is valid when it appears in the cause text of this type, found by the type's
    // position in TypStr plus one.
    const char cause = char(te.urs);
    const size_t pos = st.av.TypStr.find(char(typ));
    if (pos != std::string::npos &&
        st.Text(txt::receiver::kCauses + int(pos) + 1).find(cause) != std::string::npos)
        return st::kCorrect;
    const T_TypUrsFarben* pfu = st.av.pfu;
    const bool noColour = pfu == nullptr || pfu->frb[te.urs].wd() == 0;
    // A cause with no colour, or one that appears in the general cause list, is known but not
    // allowed for this type; anything else is unknown.
    if (noColour || st.Text(txt::receiver::kCauses).find(cause) != std::string::npos) return st::kCotNotAllowed;
    return st::kUnknownCot;
}

uint8_t FormatCheck(AppState& st, T_ComVar& c) {
    T_Telegramm& te = c.em.te;
    const int lg = te.lg;
    const uint8_t* b = te.b;
    uint8_t r;
    switch (b[0]) {
    case kSingle:
        // A single character must stand alone, e.g. lg 2 gives kFrameLength; vwe5 1 forbids it.
        r = lg > 1 ? st::kFrameLength : c.bp.vwe5 == 1 ? st::kE5Forbidden : st::kCorrect;
        break;
    case kStartFixed:
        if (lg != kFixedLength) r = st::kFrameLength;
        else if (b[4] != kEnd) r = st::kNoEnd;
        else if (Checksum(b, 1, 3) != b[3]) r = st::kChecksum;
        else r = LinkCheck(st, c);
        break;
    case kStartVariable:
        if (lg != b[1] + 6) r = st::kFrameLength;
        else if (b[1] != b[2]) r = st::kLength2;
        else if (b[3] != b[0]) r = st::kStart2;
        else if (b[lg - 1] != kEnd) r = st::kNoEnd;
        else r = Checksum(b, kVariableHead, lg - 2) != b[lg - 2] ? st::kChecksum : LinkCheck(st, c);
        break;
    default:
        r = st::kNoStart;
    }
    // A correct variable frame then gets the ASDU status, which replaces the link check's
    // kCorrect.
    if (r == st::kCorrect && b[0] == kStartVariable) return AsduCheck(st, te);
    return r;
}

void StartFrame(AppState& st, int ch, uint8_t x) {
    T_EmpfVar& em = st.ch[ch]->em;
    // Bytes collected without a start character form a frame of their own.
    if (em.bnr > 0) CloseFrame(st, ch);
    em.te.b[0] = x;
    em.bnr = 1;
    em.syn = true;
    // A single character is a complete one-byte frame and closes at once.
    if (x == kSingle) {
        em.te.ta = ta::kFixed;
        CloseFrame(st, ch);
    } else if (x == kStartVariable) {
        em.te.ta = ta::kVariable;
        // Only the four header bytes are awaited first; ScanBlock then sets the real length from
        // them.
        em.tlg = 4;
    } else {
        em.te.ta = ta::kFixed;
        em.tlg = kFixedLength;
    }
}

void LogLinkReset(AppState& st, int ch) {
    T_ComVar& c = *st.ch[ch];
    // An event entry carrying the address and receive time of the frame that reset the link.
    T_Telegramm ev{};
    ev.stat = ev::kResetReceived;
    ev.ta = ta::kEvent;
    ev.la = c.em.te.la;
    ev.ek = c.em.enr;
    if (st.log) st.log->AppendTelegram(ev);
    if (st.triggers) st.triggers->LinkResetReceived(ch, c.em.te.la);
    if (st.chview) st.chview->RefreshChannelStatus(ch);
}

}  // namespace

uint8_t CheckAsdu(const AppState& st, const T_Telegramm& te) { return AsduCheck(st, te); }

void ClassifyFrame(T_Telegramm& te) {
    const uint8_t b0 = te.b[0];
    te.ta = b0 == kStartVariable ? ta::kVariable : (b0 == kSingle || b0 == kStartFixed) ? ta::kFixed : ta::kNoStart;
    TakeControlField(te);
}

void TakeControlField(T_Telegramm& te) {
    const int lg = te.lg;
    // Nothing of an earlier frame may show in the ASDU head of a short frame;
    // bytes that belong to this frame stay as they are.
    if (te.ta == ta::kFixed)
        for (int i = 6; i < 10; ++i)
            if (i >= lg) te.b[i] = 0;
    switch (te.b[0]) {
    case kSingle:
        te.lc = kSingle;
        te.la = 0;
        break;
    case kStartFixed:
        // A truncated frame reports 0 for fields it does not reach.
        te.lc = lg > 1 ? te.b[1] : 0;
        te.la = lg > 2 ? te.b[2] : 0;
        break;
    case kStartVariable:
        te.lc = lg > 4 ? te.b[4] : 0;
        te.la = lg > 5 ? te.b[5] : 0;
        break;
    default:
        break;
    }
}

void CheckFrame(AppState& st, int ch) {
    T_ComVar& c = *st.ch[ch];
    T_Telegramm& te = c.em.te;
    te.stat = st::kCorrect;
    te.lc = 0;
    te.la = 0;
    // The reserved word keeps which line error it was, for the capture export.
    te.f1 = c.em.fehl;
    // A line error decides the status before anything else; free mode frames are only classified,
    // and bytes without a start are kNoStart.
    if (c.em.fehl != 0) {
        te.stat = st::kLineError;
        return;
    }
    if (c.bp.fkt == fn::kFree) {
        ClassifyFrame(te);
        return;
    }
    if (!c.em.syn) {
        te.stat = st::kNoStart;
        return;
    }
    TakeControlField(te);
    te.stat = FormatCheck(st, c);
}

void CloseFrame(AppState& st, int ch) {
    T_ComVar& c = *st.ch[ch];
    T_EmpfVar& em = c.em;
    T_Telegramm& te = em.te;
    te.lg = int16_t(em.bnr);
    te.ek = em.enr;
    CheckFrame(st, ch);

    // mlke is cleared before the engine step, so only this frame's handling can set it and raise
    // the link-reset event below.
    c.se.mlke = false;
    const bool station = c.se.sim != Role::kNone;
    // The engine gets frames from kRepetition upward, except those for another station, outside
    // the list, or of the wrong kind.
    if (station && te.stat >= st::kRepetition && te.stat != st::kKindMismatch &&
        te.stat != st::kOtherStation && te.stat != st::kNotInList && st.engine)
        st.engine->ReceiveStep(ch);

    em.bnr = 0;
    em.fehl = 0;
    em.syn = false;

    // Short faulty fragments (noise on an idle line) are dropped, at most two in
    // a row so that a line that only produces noise still shows it.
    if (te.stat <= st::kNoEnd && te.lg <= 4 && c.bp.spik == 1 && em.anzspik < 2) {
        ++em.anzspik;
    } else {
        // The noise counter restarts only after a frame with a status beyond kNoEnd.
        if (te.stat > st::kNoEnd) em.anzspik = 0;
        if (st.log) st.log->AppendTelegram(te);
    }

    if (c.se.mlke) LogLinkReset(st, ch);
    if (station) st.host.Post(msg::kEngineStep, ch);

    te.ta = ta::kNoStart;
    // Outside free mode the length limit returns to its default for the next frame; free mode
    // keeps its configured length.
    if (c.bp.fkt != fn::kFree) em.tlg = kUnknownLimit;
}

void ScanBlock(AppState& st, int ch, const uint8_t* bytes, int n) {
    T_ComVar& c = *st.ch[ch];
    T_EmpfVar& em = c.em;
    const bool freeMode = c.bp.fkt == fn::kFree;
    // In free mode a frame left over from an earlier block closes first once its character gap has
    // passed.
    if (freeMode && em.bnr > 0 && ClockPast(st.tb.Now(), em.toc)) CloseFrame(st, ch);

    for (int i = 0; i < n; ++i) {
        const uint8_t x = bytes[i];
        if (freeMode) {
            em.te.b[em.bnr++] = x;
            // Free mode closes at the configured length, or at 270 bytes when that is smaller.
            if (em.bnr >= em.tlg || em.bnr >= kFrameCap) CloseFrame(st, ch);
            continue;
        }
        if (!em.syn && IsStart(x)) {
            StartFrame(st, ch, x);
            continue;
        }
        em.te.b[em.bnr++] = x;
        if (em.bnr < em.tlg && em.bnr < kFrameCap) continue;
        // After four header bytes, matching lengths, a repeated start and L >= kMinL extend the
        // frame to L + 6, e.g. L 12 gives 18 bytes; otherwise the four bytes close as a faulty
        // frame.
        if (em.tlg == 4 && em.bnr == 4 && em.te.b[0] == kStartVariable) {
            const uint8_t* b = em.te.b;
            if (b[1] == b[2] && b[3] == kStartVariable && b[1] >= kMinL) {
                em.tlg = uint16_t(b[1] + 6);
                continue;
            }
        }
        CloseFrame(st, ch);
    }

    // A line error belongs to the frame it hit; if none was closed in this
    // block, it is the one still being collected.
    if (em.fehl != 0) {
        if (em.bnr > 0) CloseFrame(st, ch);
        else em.fehl = 0;
    }
    // The gap deadline restarts after every block; FrameTimeout closes the frame once it has
    // passed.
    em.toc = st.tb.Now() + em.TOut;
}

void FrameTimeout(AppState& st, int ch) {
    T_EmpfVar& em = st.ch[ch]->em;
    if (em.bnr > 0 && ClockPast(st.tb.Now(), em.toc)) CloseFrame(st, ch);
}

bool TakeBlock(AppState& st, int ch) {
    T_ComVar& c = *st.ch[ch];
    SerialPort* port = c.pCp;
    if (!port) return false;
    uint8_t buf[kMaxBlock];
    bool took = false;
    for (int taken = 0;;) {
        const int avail = port->Available();
        if (avail <= 0) break;
        // After kMaxTakePerStep bytes it returns true so the caller comes back for the rest.
        if (taken >= kMaxTakePerStep) {
            if (took) FlashLed(c.LedR);
            return true;
        }
        const int n = port->Read(buf, std::min(avail, kMaxBlock));
        if (n <= 0) break;
        took = true;
        taken += n;
        c.em.anz = uint16_t(n);
        c.em.fehl = port->LineError();
        // A break overrides any other line error of the block.
        if (port->LineBreak()) c.em.fehl = lineerr::kBreak;
        ScanBlock(st, ch, buf, n);
    }
    // The receive LED flashes once per call when any bytes were taken.
    if (took) FlashLed(c.LedR);
    return false;
}

}  // namespace mv
