/*
 * Turns one stored telegram into display lines, one per call, in several layouts. These are the
 * classic one with header, byte dump, link, data unit, function and object lines; compact and
 * bytes variants of it; the new logical layout with one head line; and export lines of separated
 * fields. PrepareOutput resets the output state. NextLine asks StepLine which line comes next and
 * how far it moves the decode cursor, rewinds, writes the line with WriteLine, then puts the
 * cursor where StepLine left it. PlanLines runs StepLine on a copy of the state to count lines and
 * head lines without building their texts, and long lines of program entries are kept in the state
 * and given out piece by piece.
 */
#include "interpret/formatter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

#include "foundation/allgvar.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/textnumbers.h"
#include "foundation/typetable.h"
#include "interpret/asdu.h"

namespace mv {

namespace stc = ::mv::st;

namespace {

// Used when the environment carries no colour table.
const T_TelFarben kDefaultColours{};

const T_TelFarben& Colours(const FormatEnv& env) { return env.tf ? *env.tf : kDefaultColours; }

// Sources 1 to 8 have their own pair; any other number gets the error pair.
T_FarbIndex SourcePair(const FormatEnv& env, int ek) {
    if (ek >= 1 && ek <= 8) return Colours(env).Pair(ek);
    return Colours(env).Pair(kPairError);
}

// Export output always carries the link and time fields, whatever the column switches say.
bool LinkOn(const FormatEnv& env) { return env.out.format == ofmt::kExport || env.out.linkCol; }
bool TimeOn(const FormatEnv& env) { return env.out.format == ofmt::kExport || env.out.timeCol; }

// The previous header's time and source live in env->prev when it is set, so they carry over
// between separate output states; otherwise they live in this state.
T_TeleAusgabe& PrevHolder(T_TeleAusgabe& st) { return st.env->prev ? *st.env->prev : st; }

}  // namespace

namespace fmtp {

const std::string& SourceName(const T_AllgVar& av, int ek) { return av.Text(txt::format::kSourceNames + ek); }

// Example: 42 takes the short path and gives "42"; negatives and values from 1000 up go through
// to_chars.
void AppendInt(std::string& out, long long v) {
    // Most fields are bytes: up to three digits without the general conversion.
    if (v >= 0 && v < 1000) {
        char buf[3];
        int n = v < 10 ? 1 : v < 100 ? 2 : 3;
        for (int i = n - 1; i >= 0; --i, v /= 10) buf[i] = char('0' + v % 10);
        out.append(buf, size_t(n));
        return;
    }
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

void AppendLabelled(std::string& out, const T_AllgVar& av, int t, long long v) {
    out += av.Text(t);
    AppendInt(out, v);
}

// Pads with blanks until the text from `from` is w wide; a longer text is never cut.
void PadFrom(std::string& out, size_t from, int w) {
    const size_t n = out.size() - from;
    if (int(n) < w) out.append(size_t(w) - n, ' ');
}

// Example in the classic layout: "FAN=5" plus three blanks is 8 wide and is padded to 10. The new
// logical layout only adds two blanks.
void ColumnFrom(std::string& out, size_t from, bool newLogical) {
    out.append(newLogical ? 2 : 3, ' ');
    if (!newLogical) PadFrom(out, from, 10);
}

// The integer as the "%*.0n" directive writes it (width 2, thousands grouped).
void AppendNumber(std::string& out, const T_AllgVar& av, int32_t n) {
    // Example with '.' as the thousands separator: -1234567 gives "-1.234.567" and 5 gives " 5". A
    // zero separator turns grouping off. The magnitude is converted first, then the sign goes in
    // front.
    char digits[16];
    const long long v = n;
    const unsigned long long u = v < 0 ? 0ull - (unsigned long long)v : (unsigned long long)v;
    auto r = std::to_chars(digits, digits + sizeof digits, u);
    const int nd = int(r.ptr - digits);
    const char sep = av.numfmt.thousandSep;
    char buf[32];
    int k = 0;
    if (v < 0) buf[k++] = '-';
    for (int i = 0; i < nd; ++i) {
        buf[k++] = digits[i];
        const int rest = nd - 1 - i;
        if (sep && rest > 0 && rest % 3 == 0) buf[k++] = sep;
    }
    if (k < 2) out.append(size_t(2 - k), ' ');
    out.append(buf, size_t(k));
}

std::string Number(const T_AllgVar& av, int32_t n) {
    std::string s;
    AppendNumber(s, av, n);
    return s;
}

void AppendClockTime(std::string& out, const FormatEnv& env, TDateTime dt) {
    DateTimeParts p = SplitDateTime(dt);
    env.time.AppendClockTime(out, p.hour, p.minute, p.second, p.ms);
}

std::string ClockTime(const FormatEnv& env, TDateTime dt) {
    std::string s;
    AppendClockTime(s, env, dt);
    return s;
}

void Hex2(std::string& out, uint8_t b) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
}

std::string Hex2(uint8_t b) {
    std::string s;
    Hex2(s, b);
    return s;
}

// Left and Right pad to w and never cut a longer text.
std::string Left(std::string_view s, int w) {
    std::string r(s);
    if (int(r.size()) < w) r.append(size_t(w) - r.size(), ' ');
    return r;
}

std::string Right(std::string_view s, int w) {
    std::string r;
    if (int(s.size()) < w) r.assign(size_t(w) - s.size(), ' ');
    r += s;
    return r;
}

// The string form of ColumnFrom: two blanks after the text in the new logical layout, three and a
// width of at least 10 in the classic one.
std::string Column(std::string_view s, bool newLogical) {
    int w = int(s.size()) + (newLogical ? 2 : 3);
    if (!newLogical && w < 10) w = 10;
    return Left(s, w);
}

std::string Labelled(const T_AllgVar& av, int t, long long v) {
    std::string s;
    AppendLabelled(s, av, t, v);
    return s;
}

// Fills a 70-column field. Byte i goes in hex at column 3i + i/4, so each group of four gets an
// extra blank (byte 5 lands at column 16), and as a character at column 52 + i. Positions for
// bytes past the end of te.b stay blank.
void AppendHexLine(std::string& out, const T_Telegramm& te, int from, int n) {
    const size_t at = out.size();
    out.append(70, ' ');
    char* s = out.data() + at;
    int limit = int(sizeof te.b);
    for (int i = 0; i < n && from + i < limit; ++i) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        uint8_t b = te.b[from + i];
        size_t col = size_t(3 * i + i / 4);
        s[col] = kDigits[b >> 4];
        s[col + 1] = kDigits[b & 15];
        // DEL is a control character too; it would not show.
        s[size_t(52 + i)] = b >= 0x20 && b < 0x7F ? char(b) : '.';
    }
}

// Example: 17 to 32 gives "17-32:  ", 8 characters, so with w 12 four blanks go in front.
void AppendRange(std::string& out, int from, int to, int w) {
    size_t at = out.size();
    AppendInt(out, from);
    out += '-';
    AppendInt(out, to);
    out += ":  ";
    if (int(out.size() - at) < w) out.insert(at, size_t(w) - (out.size() - at), ' ');
}

std::string HexLine(const T_Telegramm& te, int from, int n) {
    std::string s;
    AppendHexLine(s, te, from, n);
    return s;
}

// Stored texts also set the line colour: kText2 takes the program pair, kText the error pair.
void AppendStatusText(std::string& out, T_TeleAusgabe& st) {
    const T_AllgVar& av = *st.env->av;
    const T_Telegramm& te = st.te;
    const int s = te.stat;
    switch (s) {
    case ev::kText2:
    case ev::kText: {
        st.tcl = Colours(*st.env).Pair(s == ev::kText2 ? kPairProgram : kPairError);
        // The text is length-prefixed: its first byte holds the count of characters that follow.
        out.append(reinterpret_cast<const char*>(te.s0 + 1), size_t(te.s0[0]));
        return;
    }
    case ev::kModem: {
        out += SourceName(av, te.ek);
        out += av.Text(StatusTextNr(ev::kModem));
        // The low four bits of la say which lines are present and the high four give their state;
        // lines are listed from bit 3 down to bit 0.
        for (int n = 3; n >= 0; --n)
            if (te.la & (1u << n)) {
                out += av.Text(txt::format::kModemLines + n);
                out += (te.la & (1u << (n + 4))) ? '1' : '0';
            }
        return;
    }
    case ev::kOpened:
    case ev::kClosed: {
        std::string a, b;
        // Function and bit rate are read from bytes 16 and 20 only when the frame is longer than
        // 16 bytes; the counters of two sources come from bytes 0 to 15.
        if (te.lg > 16) {
            int fkt = le::i32(te.b + 16);
            if (fkt >= 0 && fkt <= 3) a = av.Text(txt::port::kFunctionNames + fkt);
            b = av.Fmt(txt::format::kBitRate, {le::i32(te.b + 20)});
        }
        out += av.Fmt(StatusTextNr(s), {te.la, a, b});
        if (te.lg >= 16)
            for (int i = 0; i < 2; ++i)
                out += av.Fmt(txt::format::kSourceCount, {av.Text(txt::format::kSourceNames + te.ek + i), double(le::i32(te.b + 8 * i)),
                                    double(le::i32(te.b + 8 * i + 4))});
        return;
    }
    case ev::kRts:
        out += SourceName(av, te.ek);
        AppendLabelled(out, av, StatusTextNr(ev::kRts), te.la);
        return;
    case mv::st::kCorrect: out += av.Text(StatusTextNr(mv::st::kCorrect)); return;
    default: out += av.Text(StatusTextNr(s)); return;
    }
}

std::string StatusText(T_TeleAusgabe& st) {
    std::string s;
    AppendStatusText(s, st);
    return s;
}

}  // namespace fmtp

using namespace fmtp;

// Resets the output state for a new telegram; it must run before the first NextLine or PlanLines.
void PrepareOutput(T_TeleAusgabe& st, const FormatEnv& env, const T_Telegramm& t) {
    st.env = &env;
    st.te = t;
    // Sources 3 and 4 use the second channel entry, all others the first.
    st.pcv = env.ch[st.te.ek == 3 || st.te.ek == 4 ? 1 : 0];
    const T_TelFarben& tf = Colours(env);
    const int s = st.te.stat;
    // The first match wins. Status 58 takes the program pair; status 33, faulty statuses and
    // sources outside 1 to 6 take the error pair; events take the program pair; everything else
    // takes its source's pair.
    if (s == 58) st.tcl = tf.Pair(kPairProgram);
    else if (s == 33) st.tcl = tf.Pair(kPairError);
    else if (s <= stc::kLastFaulty || st.te.ek < 1 || st.te.ek > 6) st.tcl = tf.Pair(kPairError);
    else if (st.te.ta == ta::kEvent) st.tcl = tf.Pair(kPairProgram);
    else st.tcl = tf.Pair(st.te.ek);
    st.base = st.tcl;
    st.infi = -1;
    // Numbers count from the oldest stored telegram and wrap in 31 bits, so with oldestNr 100,
    // telegram 100 becomes 1.
    st.te.nr = int32_t(uint32_t(st.te.nr - env.oldestNr + 1) & 0x7FFFFFFFu);
    st.znr = st.objnr = st.objzl = 0;
    // The low 7 bits of struk give the object count.
    st.objanz = st.te.struk & 0x7F;
    st.tjs += 1;
    // Decoding starts at byte 10 of the frame.
    st.pb = 10;
    st.dumpk = 0;
    st.expOk = false;
    st.wrap.clear();
    st.wrapAt = 0;
}

// The info entry is looked up for every telegram, so faulty ones still show their text; only the
// colour is skipped for them.
void ObjectColour(T_TeleAusgabe& st) {
    const FormatEnv& env = *st.env;
    const T_Telegramm& te = st.te;
    st.idtxt = MakeId(te.typ, te.fkt, te.inr);
    st.infi = env.info ? InfoLookup(env.info->txt, st.idtxt) : -1;
    if (te.stat <= stc::kLastFaulty) return;
    T_FarbIndex info = st.infi >= 0 ? InfoColour(env.info->txt, st.infi) : T_FarbIndex{};
    T_FarbIndex v = ObjectPair(Colours(env), uint8_t(QualityBits(st)), info, env.av->pft, env.av->pfu, te.typ, te.urs);
    // Each object starts again from the telegram's own pair, so one object's
    // colour never leaks into the next.
    st.tcl = v.wd() == 0 ? SourcePair(env, te.ek) : ApplyPair(st.base, v);
}

namespace {

// "d=" and the time since the previous header in seconds, as "%1.*f" writes
// it: k decimals, rounded to nearest. Whole milliseconds give the digits
// without printf, except at an exact tie, where the binary value decides.
void AppendDelta(std::string& l, long long ms, double x, int k, const NumberFormat& nf) {
    // Example with k 2: 12346 ms leaves a remainder of 6 on the divisor 10 and rounds up to 1235,
    // written "12,35" with a comma separator. 12345 ms is an exact tie and goes through snprintf,
    // as do magnitudes from 10^15 up.
    static constexpr long long kPow[] = {1, 10, 100, 1000};
    l += "d=";
    const long long div = kPow[3 - k];
    const long long a = ms < 0 ? -ms : ms;
    const long long r = a % div;
    if (ms > -1000000000000000LL && ms < 1000000000000000LL && !(div > 1 && 2 * r == div)) {
        const long long q = a / div + (2 * r > div ? 1 : 0);
        if (ms < 0) l += '-';
        AppendInt(l, q / kPow[k]);
        if (k > 0) {
            l += nf.decimalSep;
            long long f = q % kPow[k];
            for (long long p = kPow[k - 1]; p > 0; p /= 10) l += char('0' + f / p % 10);
        }
    } else {
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", k, x);
        for (char* c = buf; *c; ++c) l += *c == '.' ? nf.decimalSep : *c;
    }
    l += "s  ";
}

// record: this header becomes the previous time (not when only measured).
void HeaderLine(T_TeleAusgabe& st, std::string& l, bool record) {
    const T_AllgVar& av = *st.env->av;
    const T_Telegramm& te = st.te;
    AppendNumber(l, av, te.nr);
    PadFrom(l, 0, 12);
    AppendClockTime(l, *st.env, te.dt);
    l += "  ";
    T_TeleAusgabe& prev = PrevHolder(st);
    bool delta = false;
    // A previous time of 0 means there is none yet, so the first header has no delta.
    if (prev.dtalt != 0) {
        // Time stamps carry milliseconds; rounding keeps 9.999 s from becoming 9.9990001.
        long long ms = std::llround((te.dt - prev.dtalt) * 86400000.0);
        double x = double(ms) / 1000.0;
        // No delta is shown when both the time and the source are the same.
        if (!(ms == 0 && te.ek == prev.ekalt)) {
            // Fewer decimals as the delta grows: 12.5 s gets 2, 150 s gets 1, and anything over
            // 999.9 s none.
            int k = x > 999.9 ? 0 : x > 99.99 ? 1 : x > 9.999 ? 2 : 3;
            AppendDelta(l, ms, x, k, av.numfmt);
            delta = true;
        }
    }
    // Ten blanks hold the column when no delta is shown.
    if (!delta) l.append(10, ' ');
    if (record) {
        prev.dtalt = te.dt;
        prev.ekalt = te.ek;
    }
    if (te.ta == ta::kEvent && (te.stat == 32 || te.stat == 44 || te.stat == 45)) {
        l += SourceName(av, te.ek);
        AppendLabelled(l, av, txt::field::kFixedLa, te.la);
        l += "  ";
    }
    AppendStatusText(l, st);
}

// Dumps the k-th block of 16 bytes of the frame, numbered from 1. The first block is led by the
// source name with a range width of 10; later ones use 12. Example: a frame limit of 40 and k 2
// give bytes 33 to 40.
void DumpLine(T_TeleAusgabe& st, int k, std::string& l) {
    const int lg = FrameLimit(st.te);
    int a = 16 * k;
    int e = std::min(a + 15, lg - 1);
    if (e < a) return;
    if (k == 0) l += SourceName(*st.env->av, st.te.ek);
    AppendRange(l, a + 1, e + 1, k == 0 ? 10 : 12);
    AppendHexLine(l, st.te, a, e - a + 1);
    st.pb = e + 1;
}

void LinkLine(T_TeleAusgabe& st, std::string& l) {
    const T_AllgVar& av = *st.env->av;
    const T_Telegramm& te = st.te;
    const uint8_t c = te.lc;
    if (te.ta == ta::kVariable) {
        l += av.Text(txt::format::kLink);
    } else {
        l += SourceName(av, te.ek);
        l += av.Text(txt::format::kColon);
    }
    PadFrom(l, 0, 12);
    // A single 0xE5 byte has no fields to split.
    if (c == 0xE5 && te.lg == 1) {
        l += av.Text(txt::format::kSingleChar);
        Hex2(l, c);
        return;
    }
    // Bit 0x40 chooses the primary or secondary function code names. It also decides whether bits
    // 5 and 4 are labelled FCB and FCV or ACD and DFC.
    const bool prm = (c & 0x40) != 0;
    int f = (prm ? txt::format::kFcNamesPrimary : txt::format::kFcNamesSecondary) + (c & 0x0F);
    size_t at = l.size();
    AppendLabelled(l, av, txt::field::kLa, te.la);
    PadFrom(l, at, 10);
    AppendLabelled(l, av, txt::field::kFc, c & 0x0F);
    l += '=';
    l += av.Text(f);
    l += "  ";
    l += av.Text(txt::format::kControlField);
    Hex2(l, c);
    AppendLabelled(l, av, txt::field::kCtlRes, (c >> 7) & 1);
    AppendLabelled(l, av, txt::field::kPrm, (c >> 6) & 1);
    AppendLabelled(l, av, prm ? txt::field::kFcb : txt::field::kAcd, (c >> 5) & 1);
    AppendLabelled(l, av, prm ? txt::field::kFcv : txt::field::kDfc, (c >> 4) & 1);
}

void AppendInfoPart(std::string& l, T_TeleAusgabe& st, int inr, bool newLogical) {
    const T_AllgVar& av = *st.env->av;
    size_t at = l.size();
    AppendLabelled(l, av, newLogical ? txt::field::kInfShort : txt::field::kInf, inr);
    if (st.infi >= 0 && st.env->info) {
        l += '=';
        l += InfoText(st.env->info->txt, st.infi);
    }
    ColumnFrom(l, at, newLogical);
}

std::string_view FunNameOf(const T_TeleAusgabe& st, int fkt) {
    return st.env->info ? FunNameView(st.env->info->fkt, fkt) : std::string_view();
}

void LabelledColumn(std::string& l, const T_AllgVar& av, int t, long long v) {
    size_t at = l.size();
    AppendLabelled(l, av, t, v);
    ColumnFrom(l, at, false);
}

void DataUnitLine(T_TeleAusgabe& st, std::string& l) {
    const T_AllgVar& av = *st.env->av;
    const T_Telegramm& te = st.te;
    // A frame shorter than 9 bytes gives an empty line.
    if (te.lg < 9) return;
    l += SourceName(av, te.ek);
    l += av.Text(txt::format::kColon);
    PadFrom(l, 0, 12);
    LabelledColumn(l, av, txt::field::kCa, te.ca);
    // The compact layout also shows the function and information number here and moves the cursor
    // past them, as StepLine does for this line.
    if (st.env->out.format == ofmt::kCompact) {
        int fkt = te.b[st.pb], inr = te.b[st.pb + 1];
        st.pb += 2;
        LabelledColumn(l, av, txt::field::kTyp, te.typ);
        LabelledColumn(l, av, txt::field::kCot, te.urs);
        LabelledColumn(l, av, txt::field::kFun, fkt);
        LabelledColumn(l, av, txt::field::kInf, inr);
        return;
    }
    AppendLabelled(l, av, txt::field::kTyp, te.typ);
    l += '=';
    l += TypeName(av, te.typ);
    l += "   ";
    AppendLabelled(l, av, txt::field::kCot, te.urs);
    l += '=';
    l += CauseName(av, te.urs, te.typ);
}

void FunctionLine(T_TeleAusgabe& st, std::string& l) {
    const T_AllgVar& av = *st.env->av;
    // Consumes the function type and information number bytes at the cursor.
    int fkt = st.te.b[st.pb], inr = st.te.b[st.pb + 1];
    st.pb += 2;
    l += av.Text(0);
    PadFrom(l, 0, 12);
    std::string_view n = FunNameOf(st, fkt);
    // Without a name the function number is padded as a column; with one, the name follows the
    // number.
    if (n.empty()) {
        LabelledColumn(l, av, txt::field::kFun, fkt);
    } else {
        AppendLabelled(l, av, txt::field::kFun, fkt);
        l += n;
        l += "  ";
    }
    AppendInfoPart(l, st, inr, NewLogicalLayout(st));
}

// Guarantees progress: a renderer that consumed nothing would repeat forever.
void ObjectTextAdvancing(T_TeleAusgabe& st, std::string& l) {
    int before = st.pb;
    AppendObjectText(l, st);
    if (st.pb == before && !AtEnd(st)) AppendContinuationDump(l, st);
}

// The same for export fields: what the renderer left is shown as bytes.
void ObjectFieldsAdvancing(T_TeleAusgabe& st, std::string& l) {
    int before = st.pb;
    AppendObjectFields(l, st);
    while (st.pb == before && !AtEnd(st)) {
        int n = std::min(16, BytesLeft(st));
        AppendHexLine(l, st.te, st.pb, n);
        st.pb += n;
    }
}

void NewLogicalObject(T_TeleAusgabe& st, std::string& l) {
    ObjectColour(st);
    // Indents by the head's width before its type field, less 4.
    l.append(size_t(std::max(0, st.lgztlk - 4)), ' ');
    ObjectTextAdvancing(st, l);
}

void NewLogicalHead(T_TeleAusgabe& st, std::string& l) {
    const FormatEnv& env = *st.env;
    const T_AllgVar& av = *env.av;
    const T_Telegramm& te = st.te;
    const int s = te.stat;
    l += SourceName(av, te.ek);
    l += "  ";
    if (TimeOn(env)) {
        AppendNumber(l, av, te.nr);
        l += "  ";
        AppendClockTime(l, env, te.dt);
        l += "  ";
    }
    // Statuses 50 and 43 end the head after the time.
    if (s == 50 || s == 43) return AppendStatusText(l, st);
    if (te.ta == ta::kEvent) {
        if (s == 44 || s == 45) AppendInt(l, te.la);
        l += "  ";
        return AppendStatusText(l, st);
    }
    if (LinkOn(env)) {
        // A single-character frame shows three blanks in place of the address.
        if (te.lc == 0xE5) {
            l += "   ";
        } else {
            AppendInt(l, te.la);
            l += "  ";
        }
        l += av.khex;
        Hex2(l, te.lc);
        l += "  ";
    }
    if (te.ta == ta::kFixed) return AppendStatusText(l, st);
    // Remembers where the type field starts, for the indent of the object lines.
    st.lgztlk = int(l.size());
    int fkt = te.b[st.pb], inr = te.b[st.pb + 1];
    st.pb += 2;
    size_t at = l.size();
    AppendLabelled(l, av, txt::field::kTypShort, te.typ);
    PadFrom(l, at, 5);
    at = l.size();
    AppendLabelled(l, av, txt::field::kCotShort, te.urs);
    PadFrom(l, at, 5);
    at = l.size();
    AppendLabelled(l, av, txt::field::kFunShort, fkt);
    l += FunNameOf(st, fkt);
    l += "  ";
    AppendInfoPart(l, st, inr, true);
    // The information part is padded to the configured width OfsInf.
    PadFrom(l, at, av.OfsInf);
    // Measurand types start on the next line. Every other type puts its first object here, as
    // StepLine has counted.
    if (te.typ != 3 && te.typ != 9 && !AtEnd(st)) AppendObjectText(l, st);
    AppendStatusText(l, st);
}

// The head line holds number, object counter, source, date, time, milliseconds, status, link
// fields and, for variable frames, the data unit fields. Everything from the source on is kept in
// ExpStr for the object lines.
void ExportLine(T_TeleAusgabe& st, std::string& l) {
    const FormatEnv& env = *st.env;
    const T_AllgVar& av = *env.av;
    const T_Telegramm& te = st.te;
    const char tz = av.tz;
    auto field = [tz, &l](std::string_view v) {
        l += v;
        l += tz;
    };
    auto number = [tz, &l](long long v) {
        AppendInt(l, v);
        l += tz;
    };
    if (st.znr >= 4) {
        number(te.nr);
        number(st.znr - 3);
        l += st.ExpStr;
        ObjectFieldsAdvancing(st, l);
        return;
    }
    DateTimeParts p = SplitDateTime(te.dt);
    std::string date;
    env.time.ShortDate(p.year, p.month, p.day, date);
    number(te.nr);
    number(st.objzl);
    size_t cut = l.size();
    field(SourceName(av, te.ek));
    field(date);
    field(env.time.LongTime(p.hour, p.minute, p.second));
    number(p.ms);
    AppendStatusText(l, st);
    l += tz;
    if (te.lg != 0 && te.ta != ta::kEvent) {
        number(te.lc);
        if (te.lg != 1) number(te.la);
    }
    if (te.ta == ta::kVariable) {
        int f = te.b[st.pb], i = te.b[st.pb + 1];
        st.pb += 2;
        std::string_view n = FunNameOf(st, f);
        // A function name longer than one character loses its first character here.
        if (n.size() > 1) n.remove_prefix(1);
        field(TypeName(av, te.typ));
        number(te.typ);
        number(te.struk);
        number(te.urs);
        number(te.ca);
        number(f);
        field(n);
        number(i);
        if (st.infi >= 0 && env.info) field(InfoText(env.info->txt, st.infi));
        else l += tz;
        // The head fields are kept only when objects follow; expOk tells StepLine it may go on.
        if (!AtEnd(st)) {
            st.ExpStr.assign(l, cut);
            st.expOk = true;
            ObjectFieldsAdvancing(st, l);
        }
    }
}

}  // namespace

namespace {

// What a line of a telegram is.
enum class Kind : uint8_t {
    None, Header, Dump, Link, DataUnit, Function, Object, ContinuationDump,
    NewLogicalHead, NewLogicalObject, ExportHead, ExportObject
};

int DumpBytes(int left) { return left <= 0 ? 0 : left < 16 ? left : 16; }

// What an object line takes; a renderer that would take nothing dumps instead.
int ObjectLineBytes(const T_TeleAusgabe& st, bool fields) {
    const int n = fields ? ObjectFieldsBytes(st) : ObjectTextBytes(st);
    return n > 0 ? n : DumpBytes(BytesLeft(st));
}

// Example: with a frame limit of 40, k 3 gives a start of 48, past the last byte 39, so the result
// is None; k 2 sets the cursor to 40.
Kind DumpAt(T_TeleAusgabe& st, int k, int& dump) {
    const int a = 16 * k;
    const int e = std::min(a + 15, FrameLimit(st.te) - 1);
    if (e < a) return Kind::None;
    dump = k;
    st.pb = e + 1;
    return Kind::Dump;
}

// Decides the next line and moves the line number and the decode cursor past
// it as writing it does; None when the telegram has no more lines. NextLine
// and the line plan both run on it, so the plan cannot drift from the lines.
// colour: pick the telegram's colour pair (writing; the plan needs none).
Kind StepLine(T_TeleAusgabe& st, int& dump, bool colour) {
    const FormatEnv& env = *st.env;
    const T_Telegramm& te = st.te;
    const int s = te.stat;
    const int F = env.out.format;
    const bool T = TimeOn(env), L = LinkOn(env);
    st.znr += 1;
    // The colour is picked once, at the first line, for variable frames with a status above 12.
    if (colour && st.znr == 1 && te.ta == ta::kVariable && s > 12) ObjectColour(st);
    if (F == ofmt::kExport) {
        if (st.znr >= 4) {
            if (te.ta == ta::kEvent || AtEnd(st) || !st.expOk) return Kind::None;
            st.pb += ObjectLineBytes(st, true);
            return Kind::ExportObject;
        }
        st.znr = 3;
        if (te.ta == ta::kVariable) {
            st.pb += 2;   // function type and information number
            if (!AtEnd(st)) {
                st.expOk = true;
                st.pb += ObjectLineBytes(st, true);
            }
        }
        return Kind::ExportHead;
    }
    if (NewLogicalLayout(st)) {
        if (st.znr >= 2) {
            if (AtEnd(st) || te.ta == ta::kEvent) return Kind::None;
            st.pb += ObjectLineBytes(st, false);
            return Kind::NewLogicalObject;
        }
        // A fixed frame that is not faulty has no head when the link column is off.
        if (te.ta == ta::kFixed && !L && s > stc::kLastFaulty) return Kind::None;
        if (s == 50 || s == 43 || te.ta == ta::kEvent || te.ta == ta::kFixed) return Kind::NewLogicalHead;
        st.pb += 2;
        // Must match NewLogicalHead, which writes the first object on the head for every type
        // except 3 and 9.
        if (te.typ != 3 && te.typ != 9 && !AtEnd(st)) st.pb += ObjectTextBytes(st);
        return Kind::NewLogicalHead;
    }
    if (st.znr == 1) {
        if (te.ta == ta::kEvent || s != stc::kCorrect || (T && (L || te.ta == ta::kVariable || te.ta == ta::kNoStart)))
            return Kind::Header;
        st.znr = 2;
    }
    // Statuses up to 12, kAsDefined and frames without start show only dump lines: line n dumps
    // block n - 2.
    if (s <= 12 || s == stc::kAsDefined || te.ta == ta::kNoStart) return DumpAt(st, st.znr - 2, dump);
    if (te.ta == ta::kEvent || te.lg == 0) return Kind::None;
    if (F == ofmt::kBytes) {
        if (!L && s == stc::kCorrect && te.ta != ta::kVariable) return Kind::None;
        return DumpAt(st, st.znr - 2, dump);
    }
    // Without the link column, a non-faulty frame skips the link line, and a non-variable one ends
    // there.
    if (st.znr == 2 && !L && s > stc::kLastFaulty) {
        if (te.ta != ta::kVariable) return Kind::None;
        st.znr = 3;
    }
    if (st.znr > 2 && AtEnd(st)) return Kind::None;
    // Compact output has no function line; DataUnitLine shows those bytes.
    if (F == ofmt::kCompact && st.znr == 4) st.znr = 5;
    switch (st.znr) {
    case 2: return Kind::Link;
    case 3:
        if (te.lg < 9) return Kind::None;
        if (F == ofmt::kCompact) st.pb += 2;
        return Kind::DataUnit;
    case 4: st.pb += 2; return Kind::Function;
    default:
        if (st.znr >= 6 && !IsKnownType(te.typ)) {
            st.pb += DumpBytes(BytesLeft(st));
            return Kind::ContinuationDump;
        }
        st.pb += ObjectLineBytes(st, false);
        return Kind::Object;
    }
}

// Writes a line that StepLine decided, with the cursor at its start.
void WriteLine(T_TeleAusgabe& st, Kind k, int dump, std::string& l, bool record) {
    switch (k) {
    case Kind::None: return;
    case Kind::Header: return HeaderLine(st, l, record);
    case Kind::Dump: return DumpLine(st, dump, l);
    case Kind::Link: return LinkLine(st, l);
    case Kind::DataUnit: return DataUnitLine(st, l);
    case Kind::Function: return FunctionLine(st, l);
    case Kind::ContinuationDump: return AppendContinuationDump(l, st);
    case Kind::Object:
        // Object lines pick their colour from their own quality, then lead with text 0 padded to
        // 12.
        ObjectColour(st);
        l += st.env->av->Text(0);
        PadFrom(l, 0, 12);
        return ObjectTextAdvancing(st, l);
    case Kind::NewLogicalHead: return NewLogicalHead(st, l);
    case Kind::NewLogicalObject: return NewLogicalObject(st, l);
    case Kind::ExportHead:
    case Kind::ExportObject: return ExportLine(st, l);
    }
}

// Lines of the program's own entries can be long (a port's counters, a stored
// text): within a width they go on over further lines, indented as the object
// lines of a telegram. Widths count characters, not bytes.
constexpr int kWrapIndent = 12;

bool IsBlank(char c) { return c == ' '; }
bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Continuation pieces are indented by 12 only when the width is at least 24.
int Indent(int cols) { return cols >= 2 * kWrapIndent ? kWrapIndent : 0; }

struct Piece {
    size_t end;    // the piece is [at, end)
    size_t next;   // where the next piece begins; the line's size when none
};

// The piece of s from `at` that fits in `room` characters: up to a line break,
// else broken before a run of blanks (a field gap of two or more where one
// lies in the second half), else at the room's end.
Piece NextPiece(std::string_view s, size_t at, int room) {
    // Example at room 10 in "FAN=12  TOV=3": the blanks at 6 and 7 form a gap at count 6, and at V
    // (count 10) the room is full. Since 6 * 2 >= 10, the piece is "FAN=12" and the next one
    // starts at "TOV". A room below 1 is raised to 1.
    room = std::max(room, 1);
    int count = 0;              // characters before i
    size_t full = s.size();     // where the room ends
    size_t gap = 0, word = 0;   // before a run of two blanks, before a blank: where the piece could end
    int gapAt = 0, wordAt = 0;
    size_t end = s.size();
    for (size_t i = at; i < s.size(); ++i) {
        const char c = s[i];
        if (IsBreak(c)) {
            end = i;
            break;
        }
        if ((uint8_t(c) & 0xC0) == 0x80) continue;   // inside a character
        if (count == room) full = i;
        if (IsBlank(c)) {
            if (i > at && !IsBlank(s[i - 1])) {
                word = i;
                wordAt = count;
            } else if (i > at + 1 && word == i - 1) {
                gap = word;
                gapAt = wordAt;
            }
        } else if (count >= room) {
            // A gap counts only in the second half of the room, and a single blank only past its
            // first third.
            if (gap > at && gapAt * 2 >= room) end = gap;
            else if (word > at && wordAt * 3 >= room) end = word;
            else end = full;
            break;
        }
        ++count;
    }
    // Blanks beyond the room are not kept at the end of a piece.
    end = std::min(end, full);
    // Blanks and line breaks after the piece are skipped, so the next piece starts on text.
    size_t next = end;
    while (next < s.size() && (IsBlank(s[next]) || IsBreak(s[next]))) ++next;
    return {end, next};
}

// The next piece of the line being wrapped into l.
void NextWrapPiece(T_TeleAusgabe& st, std::string& l) {
    const int cols = st.env->wrap;
    const bool first = st.wrapAt == 0;
    const int indent = first ? 0 : Indent(cols);
    // Only pieces after the first are indented; wrapAt moves past the blanks that ended the piece.
    const Piece p = NextPiece(st.wrap, st.wrapAt, cols - indent);
    l.append(size_t(indent), ' ');
    l.append(st.wrap, st.wrapAt, p.end - st.wrapAt);
    st.wrapAt = p.next;
}

// Lines the text takes at the width (1 when it fits or there is no width).
int PieceCount(std::string_view s, int cols) {
    if (cols <= 0) return 1;
    int n = 0;
    // Counts pieces with the same indents NextWrapPiece uses, so the count matches the lines given
    // out.
    for (size_t at = 0; at < s.size(); ++n) at = NextPiece(s, at, cols - (n == 0 ? 0 : Indent(cols))).next;
    return std::max(n, 1);
}

}  // namespace

std::vector<std::string> fmtp::WrapPieces(std::string_view s, int cols) {
    // A text that fits comes back whole, even when it is empty.
    if (PieceCount(s, cols) <= 1) return {std::string(s)};
    std::vector<std::string> pieces;
    for (size_t at = 0; at < s.size();) {
        const int indent = pieces.empty() ? 0 : Indent(cols);
        const Piece p = NextPiece(s, at, cols - indent);
        pieces.push_back(std::string(size_t(indent), ' ') + std::string(s.substr(at, p.end - at)));
        at = p.next;
    }
    return pieces;
}

bool NextLine(T_TeleAusgabe& st, std::string& l) {
    l.clear();
    // Pending pieces of a wrapped line come before any new line.
    if (st.wrapAt < st.wrap.size()) {
        NextWrapPiece(st, l);
        return true;
    }
    const T_Telegramm& te = st.te;
    const int from = st.pb;
    int dump = 0;
    const Kind k = StepLine(st, dump, true);
    if (k == Kind::None) return false;
    const int to = st.pb;
    // StepLine has already moved the cursor, so writing starts again from the line's start. The
    // cursor is then set to StepLine's end, so what the writer reads never changes the plan.
    st.pb = from;
    WriteLine(st, k, dump, l, true);
    st.pb = to;
    // Only event lines are wrapped.
    if (te.ta == ta::kEvent && st.env->wrap > 0 && PieceCount(l, st.env->wrap) > 1) {
        // The whole line waits in the state; its pieces come one per call.
        st.wrap.swap(l);
        st.wrapAt = 0;
        l.clear();
        NextWrapPiece(st, l);
    }
    // An empty line counts as no line, which also ends FormatTelegram's loop.
    return !l.empty();
}

// Counts the lines NextLine will give for a telegram prepared by PrepareOutput, and how many head
// lines come before the first dump or object line.
LinePlan PlanLines(const T_TeleAusgabe& st) {
    // A copy of the cursor from the telegram's start; the texts stay unbuilt,
    // except the one line of a program entry, whose width decides its lines.
    T_TeleAusgabe sim;
    sim.env = st.env;
    sim.te = st.te;
    sim.pcv = st.pcv;
    sim.tcl = sim.base = st.base;
    sim.dtalt = st.dtalt;
    sim.ekalt = st.ekalt;
    sim.objanz = st.objanz;
    sim.pb = 10;
    LinePlan plan;
    bool body = false;
    // At most kMaxPlannedLines lines are counted.
    for (int guard = 0; guard < kMaxPlannedLines; ++guard) {
        int dump = 0;
        const int from = sim.pb;
        const Kind k = StepLine(sim, dump, false);
        if (k == Kind::None) break;
        int n = 1;
        if (sim.te.ta == ta::kEvent) {
            // One buffer per thread is reused for the event lines written to measure their width.
            static thread_local std::string line;
            line.clear();
            const int to = sim.pb;
            sim.pb = from;
            WriteLine(sim, k, dump, line, false);
            sim.pb = to;
            n = PieceCount(line, sim.env->wrap);
        }
        // Once a body line is seen, every later line counts as body too.
        body = body || k == Kind::Dump || k == Kind::Object || k == Kind::ContinuationDump ||
               k == Kind::NewLogicalObject || k == Kind::ExportObject;
        if (!body) plan.header += 1;
        plan.lines += n;
        // The pieces after a program entry's first line are not its head.
        body = body || n > 1;
    }
    return plan;
}

std::string NextLine(T_TeleAusgabe& st) {
    std::string l;
    NextLine(st, l);
    return l;
}

std::vector<std::string> FormatTelegram(T_TeleAusgabe& st, const FormatEnv& env, const T_Telegramm& t) {
    std::vector<std::string> lines;
    PrepareOutput(st, env, t);
    std::string l;
    // At most 1000 lines are collected; output stops at the first empty or missing line.
    for (int guard = 0; guard < 1000 && NextLine(st, l); ++guard) lines.push_back(l);
    return lines;
}

}  // namespace mv
