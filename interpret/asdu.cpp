/*
 * Decodes the information objects of a telegram's data unit into display text, or into export
 * fields that are each followed by the separator. TextStep and FieldsStep use the type, the line
 * number and the bytes left to decide how many bytes the next object line takes, and whether those
 * bytes are decoded or dumped as hex. AppendObjectText and AppendObjectFields then read at the
 * shared cursor st.pb and leave it exactly that far on, so the byte counts given to the line plan
 * match what writing consumes. Small appenders render single elements into a string, and the el
 * functions return their results as fresh strings through Collect. QualityBits reads the quality
 * of the object at the cursor.
 */
#include "interpret/asdu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "foundation/allgvar.h"
#include "foundation/le.h"
#include "foundation/textnumbers.h"
#include "foundation/typetable.h"

namespace mv {

using fmtp::Column;
using fmtp::Left;

namespace {

bool NewLogical(const T_TeleAusgabe& st) { return NewLogicalLayout(st); }

// First object line of the telegram: line 1 of a new logical line, line 3 of
// an export line, line 5 otherwise.
bool FirstObjectLine(const T_TeleAusgabe& st) {
    const int f = st.env->out.format;
    if (f == ofmt::kExport) return st.znr <= 3;
    if (NewLogicalLayout(st)) return st.znr == 1;
    return st.znr == 5;
}

const uint8_t* Cur(const T_TeleAusgabe& st) { return st.te.b + st.pb; }
uint8_t Take8(T_TeleAusgabe& st) { return st.te.b[st.pb++]; }
// Reads a little-endian 16-bit value at the cursor and moves two bytes on. The decoders call it
// only after TextStep has found all of the object's bytes present.
uint16_t Take16(T_TeleAusgabe& st) {
    uint16_t v = le::u16(Cur(st));
    st.pb += 2;
    return v;
}

// Bytes of the first and of every further object line of a type; 0 = not decoded.
struct Need { int first, other; };
// Example: type 26 takes 6 bytes on its first line (a skipped byte, TOV, FAN and NOF) and 9 on
// each later one (NOC, NOE, INT and a 4-byte time). Types 29 and 30 decode only their first line,
// so their later lines fall to the dump.
Need NeedOf(int typ) {
    switch (typ) {
    case 1: return {6, 6};
    case 2: return {10, 10};
    case 3: case 9: return {2, 2};
    case 4: return {12, 12};
    case 5: return {13, 13};
    case 6: return {7, 7};
    case 7: case 8: return {1, 1};
    case 20: return {2, 2};
    case 23: return {10, 10};
    case 24: case 25: case 31: return {5, 5};
    case 26: return {6, 9};
    case 27: return {5, 12};
    case 28: return {4, 4};
    case 29: return {5, 0};
    case 30: return {8, 0};
    default: return {0, 0};
    }
}

// At most 16 bytes go to a dump line: 20 left gives 16, 5 left gives 5, and none or a negative
// count gives 0.
int DumpBytes(int left) { return left <= 0 ? 0 : left < 16 ? left : 16; }

// What the next object line takes from the cursor: the object decoded, or its
// bytes dumped. One decision for the writer and for the line plan.
struct Step {
    int bytes;
    bool decoded;
};

Step TextStep(const T_TeleAusgabe& st) {
    const int typ = st.te.typ;
    const bool first = FirstObjectLine(st);
    const Need need = NeedOf(typ);
    const int n = first ? need.first : need.other;
    const int left = BytesLeft(st);
    // An unknown or undecoded type takes no bytes on the head line of the new logical layout, so
    // the head shows no object and the object lines after it dump the bytes. Everywhere else it
    // dumps the next block.
    if (n == 0 || !IsKnownType(typ)) return {first && NewLogical(st) ? 0 : DumpBytes(left), false};
    // An object cut short by the end of the frame is shown as bytes.
    if (left < n) return {DumpBytes(left), false};
    // Up to three measurands to a line.
    if (typ == 3 || typ == 9) return {std::min(3, left / 2) * 2, true};
    return {n, true};
}

// Export puts a whole object on each line. For type 26 the 15 bytes are its first and later text
// lines joined (6 + 9), and for type 27 the 17 bytes likewise (5 + 12). Types 29 and 30 take the
// head with their first element (5 + 3, 8 + 2), then the element alone.
Step FieldsStep(const T_TeleAusgabe& st) {
    const int typ = st.te.typ;
    const bool first = FirstObjectLine(st);
    int n = NeedOf(typ).first;
    if (typ == 26) n = 15;
    if (typ == 27) n = 17;
    if (typ == 29) n = first ? 8 : 3;
    if (typ == 30) n = first ? 10 : 2;
    const int left = BytesLeft(st);
    if (n == 0 || !IsKnownType(typ) || left < n) return {DumpBytes(left), false};
    // Every measurand of the telegram on the one line.
    if (typ == 3 || typ == 9) return {std::max(0, std::min(st.objanz, left / 2)) * 2, true};
    return {n, true};
}

// Each export field is its number followed by the separator character tz.
void AddField(std::string& s, long long v, char tz) {
    fmtp::AppendInt(s, v);
    s += tz;
}

// Characters of an identification as readable UTF-8: Latin-1 above 0x9F is
// converted, control characters become ".".
void AppendChars(std::string& s, const uint8_t* p, int n) {
    // A byte from 0xA0 up becomes two UTF-8 bytes, so 0xE9 gives 0xC3 0xA9. Bytes 0x7F to 0x9F
    // fall to the dot, as control characters do.
    for (int i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c >= 0x20 && c < 0x7F) s += char(c);
        else if (c >= 0xA0) { s += char(0xC0 | (c >> 6)); s += char(0x80 | (c & 0x3F)); }
        else s += '.';
    }
}

// A float as "%.7g" writes it (upper-case exponent), 0 when not finite.
void AppendFloat(std::string& s, const T_AllgVar& av, float f) {
    if (!std::isfinite(f)) {
        s += '0';
        return;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", 7, double(f));
    // The point written by snprintf is swapped for the configured decimal separator, so 1.5
    // becomes "1,5" when that separator is a comma.
    for (const char* c = buf; *c; ++c) s += *c == '.' ? av.numfmt.decimalSep : *c;
}

// Interprets four little-endian bytes as a float's bit pattern; memcpy copies the bits without
// breaking aliasing rules.
float F32(const uint8_t* p) {
    uint32_t u = le::u32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// A 4-byte time is written as three raw fields: the 16-bit millisecond word, then the next two
// bytes unmasked, so their flag bits stay in the numbers. AddTime6 adds three more raw bytes for
// the 7-byte form.
void AddTime3(std::string& s, const uint8_t* p, char tz) {
    AddField(s, le::u16(p), tz);
    AddField(s, p[2], tz);
    AddField(s, p[3], tz);
}
void AddTime6(std::string& s, const uint8_t* p, char tz) {
    AddTime3(s, p, tz);
    AddField(s, p[4], tz);
    AddField(s, p[5], tz);
    AddField(s, p[6], tz);
}

// v as at least `digits` decimal digits (v >= 0).
void AppendDigits(std::string& s, int v, int digits) {
    // Example: 7 with 2 digits gives "07", and 1234 with 3 digits gives "1234", since digits is
    // only a minimum.
    char buf[12];
    int n = 0;
    do {
        buf[n++] = char('0' + v % 10);
        v /= 10;
    } while (v > 0 || n < digits);
    while (n > 0) s += buf[--n];
}

// The two low bits pick one of four names. The classic layout pads the name to 10 columns; the new
// logical layout adds just two blanks after it.
void AppendDpi(std::string& s, const T_AllgVar& av, uint8_t v, bool newLogical) {
    const std::string& t = av.Text(txt::asdu::kDpiNames + (v & 3));
    size_t at = s.size();
    s += t;
    fmtp::PadFrom(s, at, newLogical ? int(t.size()) + 2 : 10);
}

// Byte layout: a 16-bit millisecond word, then minutes in the low 6 bits with flag bits 0x80 and
// 0x40, then hours in the low 5 bits with flag bit 0x80. Example: word 12345, minute byte 5 and
// hour byte 14 give "14:05:12,345" with no flag texts.
void AppendCp32(std::string& s, const T_AllgVar& av, const uint8_t* p) {
    uint16_t m = le::u16(p);
    uint8_t o = p[2], h = p[3];
    if (o & 0x80) s += av.Text(txt::asdu::kIv);
    if (o & 0x40) s += av.Text(txt::asdu::kRes);
    if (h & 0x80) s += av.Text(txt::asdu::kSu);
    AppendDigits(s, h & 0x1F, 2);
    s += ':';
    AppendDigits(s, o & 0x3F, 2);
    s += ':';
    AppendDigits(s, m / 1000, 2);
    s += ',';
    AppendDigits(s, m % 1000, 3);
}

void AppendCp56(std::string& s, const FormatEnv& env, const uint8_t* p) {
    const T_AllgVar& av = *env.av;
    // These are bytes 4 to 6 after the 4-byte time: day in the low 5 bits with a weekday number in
    // the top 3, month in the low 4 bits, and a two-digit year in the low 7 bits. Years up to 80
    // count from 2000, later ones from 1900.
    int day = p[4] & 0x1F, w = p[4] >> 5, month = p[5] & 0x0F, yo = p[6] & 0x7F;
    int year = yo <= 80 ? 2000 + yo : 1900 + yo;
    // A weekday of 0 is left out.
    if (w != 0) {
        s += av.Text(txt::asdu::kDow);
        fmtp::AppendInt(s, w);
        s += ' ';
    }
    std::string date;
    // When the configured short date cannot be made, day, month and year are written in that fixed
    // order with the configured separator, followed by "_?".
    if (!env.time.ShortDate(year, month, day, date)) {
        std::string sep(1, env.time.DateSeparator());
        date = Format("%.2d%s%.2d%s%4d_?", {day, sep, month, sep, year});
    }
    s += date;
    s += "  ";
    AppendCp32(s, av, p);
}

void AppendMea(std::string& s, const FormatEnv& env, uint16_t w) {
    const T_AllgVar& av = *env.av;
    // The value is the signed upper 13 bits and the low 3 bits are flags. Example: w 0x1AA8 gives
    // 853; with the default 3413 as 100 % that is 24.9927..., written with two decimals as "
    // 853= 24.99%".
    int v = int16_t(w) >> 3;
    // A 100 % value outside its range would divide by zero or mislead; use the default.
    int hundred = env.mea100 >= 100 && env.mea100 <= 32767 ? env.mea100 : 3413;
    float p = float(v) * 100.0f / float(hundred);
    float a = std::fabs(p);
    // Three decimals below 10 %, two below 100 %, one from there up. The magnitude decides, so
    // negative values get the same decimals.
    int dec = a < 10.0f ? 3 : a < 100.0f ? 2 : 1;
    // "%6d=%6.*f%%"
    size_t at = s.size();
    fmtp::AppendInt(s, v);
    if (s.size() - at < 6) s.insert(at, 6 - (s.size() - at), ' ');
    s += '=';
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.*f", dec, double(p));
    if (n < 6) s.append(size_t(6 - n), ' ');
    for (const char* c = buf; *c; ++c) s += *c == '.' ? av.numfmt.decimalSep : *c;
    s += '%';
    if (w & 1) s += av.Text(txt::asdu::kOv);
    if (w & 2) s += av.Text(txt::asdu::kEr);
    if (w & 4) s += av.Text(txt::asdu::kRes);
}

void AppendRet(std::string& s, const T_AllgVar& av, uint16_t v) {
    fmtp::AppendInt(s, v);
    s += av.Text(txt::asdu::kMs);
}

// The list text is a string of codes. The byte's position k in it picks the name at kTooList + 1 +
// k, shown as "name=value"; a byte not in the list gets the generic TOO label.
void AppendToo(std::string& s, const T_AllgVar& av, uint8_t v, bool newLogical) {
    const std::string& list = av.Text(txt::asdu::kTooList);
    size_t k = list.find(char(v));
    size_t at = s.size();
    if (k != std::string::npos) {
        s += av.Text(txt::asdu::kTooList + 1 + int(k));
        s += '=';
        fmtp::AppendInt(s, v);
    } else {
        fmtp::AppendLabelled(s, av, txt::field::kToo, v);
    }
    fmtp::ColumnFrom(s, at, newLogical);
}

void AppendSof(std::string& s, const T_AllgVar& av, uint8_t v, bool newLogical) {
    size_t at = s.size();
    s += av.Text(txt::asdu::kSof);
    fmtp::Hex2(s, v);
    fmtp::ColumnFrom(s, at, newLogical);
}

void AppendLabelledColumn(std::string& s, const T_AllgVar& av, int t, long long v, bool newLogical) {
    size_t at = s.size();
    fmtp::AppendLabelled(s, av, t, v);
    fmtp::ColumnFrom(s, at, newLogical);
}

// One entry of the list of recorded disturbances: FAN, SOF and the time tag.
void AppendFaultEntry(std::string& s, const FormatEnv& env, const uint8_t* p, bool newLogical) {
    size_t at = s.size();
    AppendLabelledColumn(s, *env.av, txt::field::kFan, le::u16(p), newLogical);
    // The FAN column is padded to at least 11 characters before the SOF column starts.
    fmtp::PadFrom(s, at, 11);
    AppendSof(s, *env.av, p[2], newLogical);
    AppendCp56(s, env, p + 3);
}

// Runs an appender on an empty string and returns that string, so each el function reuses its
// Append counterpart.
template <class Fn>
std::string Collect(Fn fn) {
    std::string s;
    fn(s);
    return s;
}

}  // namespace

// Types 0 to 127 index the name table, and every other value shares one text. A type whose name
// text is empty falls back to entry 0 of the table.
const std::string& TypeName(const T_AllgVar& av, int typ) {
    const std::string& t = av.Text(typ >= 0 && typ < 128 ? txt::asdu::kTypeNames + typ : txt::asdu::kPrivateRange);
    return t.empty() ? av.Text(txt::asdu::kTypeNames) : t;
}

// Causes outside 0 to 63 use entry 0. Cause 20 in a type-20 telegram has a text of its own at
// entry 64.
const std::string& CauseName(const T_AllgVar& av, int cause, int typ) {
    int c = cause >= 0 && cause <= 63 ? cause : 0;
    if (cause == 20 && typ == 20) c = 64;
    return av.Text(txt::asdu::kCauseNames + c);
}

namespace el {

std::string Dpi(const T_AllgVar& av, uint8_t v, bool newLogical) {
    return Collect([&](std::string& s) { AppendDpi(s, av, v, newLogical); });
}
std::string Cp32(const T_AllgVar& av, const uint8_t* p) {
    return Collect([&](std::string& s) { AppendCp32(s, av, p); });
}
std::string Cp56(const FormatEnv& env, const uint8_t* p) {
    return Collect([&](std::string& s) { AppendCp56(s, env, p); });
}
std::string FaultEntry(const FormatEnv& env, const uint8_t* p, bool newLogical) {
    return Collect([&](std::string& s) { AppendFaultEntry(s, env, p, newLogical); });
}
std::string Mea(const FormatEnv& env, uint16_t w) {
    return Collect([&](std::string& s) { AppendMea(s, env, w); });
}
std::string R32(const T_AllgVar& av, const uint8_t* p) {
    return Collect([&](std::string& s) { AppendFloat(s, av, F32(p)); });
}
std::string Ret(const T_AllgVar& av, uint16_t v) {
    return Collect([&](std::string& s) { AppendRet(s, av, v); });
}
std::string Too(const T_AllgVar& av, uint8_t v, bool newLogical) {
    return Collect([&](std::string& s) { AppendToo(s, av, v, newLogical); });
}
std::string Sof(const T_AllgVar& av, uint8_t v, bool newLogical) {
    return Collect([&](std::string& s) { AppendSof(s, av, v, newLogical); });
}
std::string Labelled(const T_AllgVar& av, int t, long long v, bool newLogical) {
    return Collect([&](std::string& s) { AppendLabelledColumn(s, av, t, v, newLogical); });
}

}  // namespace el

// Dump lines are numbered by st.dumpk, not by frame offset: the second such line of 16 bytes reads
// "17-32:" right-aligned in 12 columns. When no bytes are left, nothing is written and the cursor
// stays.
void AppendContinuationDump(std::string& s, T_TeleAusgabe& st) {
    int left = BytesLeft(st);
    if (left <= 0) return;
    int n = left < 16 ? left : 16;
    int k = st.dumpk++;
    fmtp::AppendRange(s, 16 * k + 1, 16 * k + n, 12);
    fmtp::AppendHexLine(s, st.te, st.pb, n);
    st.pb += n;
}

std::string ContinuationDumpLine(T_TeleAusgabe& st) {
    return Collect([&](std::string& s) { AppendContinuationDump(s, st); });
}

// Writes the object or objects of one line and moves the cursor by exactly what TextStep planned.
void AppendObjectText(std::string& s, T_TeleAusgabe& st) {
    const T_AllgVar& av = *st.env->av;
    const bool nl = NewLogical(st);
    const int typ = st.te.typ;
    const bool first = FirstObjectLine(st);
    const Step step = TextStep(st);
    // Undecoded lines dump from the cursor. With a planned count of 0, nothing is written and the
    // cursor stays, which callers treat as no progress.
    if (!step.decoded) {
        if (step.bytes > 0) AppendContinuationDump(s, st);
        return;
    }
    const int start = st.pb;

    auto lab = [&](int t, long long v) { AppendLabelledColumn(s, av, t, v, nl); };
    switch (typ) {
    case 1: {
        AppendDpi(s, av, Take8(st), nl);
        AppendCp32(s, av, Cur(st));
        st.pb += 4;
        s += "  ";
        lab(txt::field::kSin, Take8(st));
        break;
    }
    case 2: {
        uint8_t dpi = Take8(st);
        uint16_t ret = Take16(st);
        uint16_t fan = Take16(st);
        AppendDpi(s, av, dpi, nl);
        AppendRet(s, av, ret);
        s += "  ";
        lab(txt::field::kFan, fan);
        s += "  ";
        AppendCp32(s, av, Cur(st));
        st.pb += 4;
        s += "  ";
        lab(txt::field::kSin, Take8(st));
        break;
    }
    // Writes up to three measurands, each padded to 22 columns; TextStep has counted the same
    // bytes.
    case 3: case 9:
        for (int i = 0; i < 3 && BytesLeft(st) >= 2; ++i) {
            size_t at = s.size();
            AppendMea(s, *st.env, Take16(st));
            fmtp::PadFrom(s, at, 22);
        }
        break;
    case 4: {
        AppendFloat(s, av, F32(Cur(st)));
        st.pb += 4;
        uint16_t ret = Take16(st);
        uint16_t fan = Take16(st);
        s += "  ";
        AppendRet(s, av, ret);
        s += "  ";
        lab(txt::field::kFan, fan);
        s += "  ";
        AppendCp32(s, av, Cur(st));
        st.pb += 4;
        break;
    }
    case 5: {
        // Writes one byte in hex, then 8 characters, then four bytes as $-prefixed hex: 13 bytes
        // in all.
        uint8_t col = Take8(st);
        s += av.khex;
        fmtp::Hex2(s, col);
        s += "  ";
        AppendChars(s, Cur(st), 8);
        st.pb += 8;
        const uint8_t* m = Cur(st);
        for (int i = 0; i < 4; ++i) {
            s += i == 0 ? "  $" : " $";
            fmtp::Hex2(s, m[i]);
        }
        st.pb += 4;
        break;
    }
    case 6:
        AppendCp56(s, *st.env, Cur(st));
        st.pb += 7;
        break;
    case 7: case 8:
        fmtp::AppendLabelled(s, av, txt::field::kScn, Take8(st));
        break;
    case 20: {
        AppendDpi(s, av, Take8(st), nl);
        fmtp::AppendLabelled(s, av, txt::field::kRii, Take8(st));
        break;
    }
    case 23:
        AppendFaultEntry(s, *st.env, Cur(st), nl);
        st.pb += 10;
        break;
    case 24: case 25: case 31: {
        // The fields are read in frame order TOO, TOV, FAN, ACC, but shown as FAN, ACC, TOV, TOO.
        uint8_t too = Take8(st), tov = Take8(st);
        uint16_t fan = Take16(st);
        uint8_t acc = Take8(st);
        lab(txt::field::kFan, fan);
        lab(txt::field::kAcc, acc);
        lab(txt::field::kTov, tov);
        AppendToo(s, av, too, nl);
        break;
    }
    case 26:
    case 27:
        if (first) {
            // Both start with a byte not used, TOV and FAN; then NOF (26) or ACC (27).
            st.pb += 1;
            uint8_t tov = Take8(st);
            uint16_t fan = Take16(st);
            lab(txt::field::kFan, fan);
            if (typ == 26) {
                lab(txt::field::kTov, tov);
                lab(txt::field::kNof, Take16(st));
            } else {
                lab(txt::field::kAcc, Take8(st));
                lab(txt::field::kTov, tov);
            }
        } else if (typ == 26) {
            // Later lines of type 26 hold NOC, NOE, INT and a 4-byte time, 9 bytes.
            uint8_t noc = Take8(st);
            uint16_t noe = Take16(st);
            uint16_t intv = Take16(st);
            lab(txt::field::kNoc, noc);
            lab(txt::field::kNoe, noe);
            lab(txt::field::kInt, intv);
            AppendCp32(s, av, Cur(st));
            st.pb += 4;
        } else {
            // On later lines of type 27, each label from kRpv through kRfa is followed by a float
            // from the next 4 bytes.
            for (int t = txt::field::kRpv; t <= txt::field::kRfa; ++t) {
                s += av.Text(t);
                AppendFloat(s, av, F32(Cur(st)));
                s += "  ";
                st.pb += 4;
            }
        }
        break;
    case 28:
        // The two bytes before the FAN are skipped.
        st.pb += 2;
        lab(txt::field::kFan, Take16(st));
        break;
    case 29: {
        uint16_t fan = Take16(st);
        uint8_t nt = Take8(st);
        uint16_t tap = Take16(st);
        lab(txt::field::kFan, fan);
        lab(txt::field::kNot, nt);
        lab(txt::field::kTap, tap);
        break;
    }
    case 30: {
        // Layout: one skipped byte, TOV, FAN, ACC, NDV and NFE, 8 bytes on the first line. Later
        // lines are dumped because NeedOf gives 0 for them.
        st.pb += 1;
        uint8_t tov = Take8(st);
        uint16_t fan = Take16(st);
        uint8_t acc = Take8(st), ndv = Take8(st);
        uint16_t nfe = Take16(st);
        lab(txt::field::kFan, fan);
        lab(txt::field::kAcc, acc);
        lab(txt::field::kTov, tov);
        lab(txt::field::kNdv, ndv);
        lab(txt::field::kNfe, nfe);
        break;
    }
    }
    // The cursor goes to the planned end, not to where the reads stopped, which keeps writing and
    // line planning in step whatever the case above read.
    st.pb = start + step.bytes;
}

// These are the byte counts for the line plan, made by the same decisions the writers use.
int ObjectTextBytes(const T_TeleAusgabe& st) { return TextStep(st).bytes; }
int ObjectFieldsBytes(const T_TeleAusgabe& st) { return FieldsStep(st).bytes; }

std::string ObjectText(T_TeleAusgabe& st) {
    return Collect([&](std::string& s) { AppendObjectText(s, st); });
}

void AppendObjectFields(std::string& s, T_TeleAusgabe& st) {
    const T_AllgVar& av = *st.env->av;
    const char tz = av.tz;
    const int typ = st.te.typ;
    const bool first = FirstObjectLine(st);
    const Step step = FieldsStep(st);
    if (!step.decoded) {
        // An undecoded line becomes a hex line of up to 16 bytes; with 0 planned, the cursor
        // stays.
        if (step.bytes > 0) fmtp::AppendHexLine(s, st.te, st.pb, step.bytes);
        st.pb += step.bytes;
        return;
    }
    const int n = step.bytes;
    const uint8_t* p = Cur(st);
    auto real = [&](const uint8_t* q) {
        AppendFloat(s, av, F32(q));
        s += tz;
    };
    switch (typ) {
    case 1:
        AddField(s, p[0], tz); AddTime3(s, p + 1, tz); AddField(s, p[5], tz);
        break;
    case 2:
        AddField(s, p[0], tz); AddField(s, le::u16(p + 1), tz); AddField(s, le::u16(p + 3), tz);
        AddTime3(s, p + 5, tz); AddField(s, p[9], tz);
        break;
    case 3: case 9:
        for (int i = 0; i < n; i += 2) {
            uint16_t w = le::u16(p + i);
            AddField(s, w & 7, tz);
            // Each measurand gives two fields: the flag bits, then the signed value. Example:
            // 0xFFF9 gives 1 and -1, since 0xFFF8 as int16 is -8.
            AddField(s, int16_t(w & 0xFFF8) / 8, tz);
        }
        break;
    case 4:
        real(p); AddField(s, le::u16(p + 4), tz); AddField(s, le::u16(p + 6), tz);
        AddTime3(s, p + 8, tz);
        break;
    case 5: {
        AddField(s, p[0], tz);
        AppendChars(s, p + 1, 8);
        s += tz;
        // The four bytes that the text shows in hex form one signed 32-bit field here.
        AddField(s, le::i32(p + 9), tz);
        break;
    }
    case 6: AddTime6(s, p, tz); break;
    case 7: case 8: AddField(s, p[0], tz); break;
    case 20: AddField(s, p[0], tz); AddField(s, p[1], tz); break;
    case 23: AddField(s, le::u16(p), tz); AddField(s, p[2], tz); AddTime6(s, p + 3, tz); break;
    case 24: case 25: case 31:
        AddField(s, p[0], tz); AddField(s, p[1], tz); AddField(s, le::u16(p + 2), tz); AddField(s, p[4], tz);
        break;
    case 26:
        // The first 6 bytes are the head of the text's first line; bytes 6 to 14 are an element as
        // on its later lines.
        AddField(s, p[0], tz); AddField(s, p[1], tz); AddField(s, le::u16(p + 2), tz); AddField(s, le::u16(p + 4), tz);
        AddField(s, p[6], tz); AddField(s, le::u16(p + 7), tz); AddField(s, le::u16(p + 9), tz); AddTime3(s, p + 11, tz);
        break;
    case 27:
        AddField(s, p[0], tz); AddField(s, p[1], tz); AddField(s, le::u16(p + 2), tz); AddField(s, p[4], tz);
        for (int i = 0; i < 3; ++i) real(p + 5 + 4 * i);
        break;
    case 28: AddField(s, p[0], tz); AddField(s, p[1], tz); AddField(s, le::u16(p + 2), tz); break;
    case 29:
        // Only the first line carries the 5-byte head; every line then has a 3-byte element.
        if (first) {
            AddField(s, le::u16(p), tz); AddField(s, p[2], tz); AddField(s, le::u16(p + 3), tz);
            p += 5;
        }
        AddField(s, p[0], tz); AddField(s, p[1], tz); AddField(s, p[2], tz);
        break;
    case 30:
        if (first) {
            AddField(s, p[0], tz); AddField(s, p[1], tz); AddField(s, le::u16(p + 2), tz); AddField(s, p[4], tz);
            AddField(s, p[5], tz); AddField(s, le::u16(p + 6), tz);
            p += 8;
        }
        AddField(s, le::u16(p), tz);
        break;
    }
    // Advancing by n, not by what the fields read, keeps the cursor with the plan.
    st.pb += n;
}

std::string ObjectFields(T_TeleAusgabe& st) {
    return Collect([&](std::string& s) { AppendObjectFields(s, st); });
}

int QualityBits(const T_TeleAusgabe& st) {
    const int typ = st.te.typ;
    int pb = st.pb;
    if (st.znr == 1) {
        if (!NewLogicalLayout(st)) return 0;
        if (typ == 3 || typ == 9 || typ == 23 || typ == 26) return 0;
        pb += 2;
    }
    // The last two bytes of the frame are never read as quality.
    const int end = FrameLimit(st.te) - 2;
    if (typ == 3 || typ == 9) {
        int q = 0;
        // ORs together the flag bits of up to three measurands. A measurand counts only when both
        // its bytes lie before the end.
        for (int i = 0; i < 3 && pb + 2 * i + 1 < end; ++i) q |= st.te.b[pb + 2 * i] & 7;
        return q;
    }
    int k;
    // k is the offset of the minute byte of the object's time, whose top two bits are returned.
    // Type 1 has one byte before its 4-byte time, type 2 five, type 4 eight, type 6 none, type 23
    // three, and a later type 26 line five.
    switch (typ) {
    case 1: k = 3; break;
    case 2: k = 7; break;
    case 4: k = 10; break;
    case 6: k = 2; break;
    case 23: k = 5; break;
    case 26:
        if (FirstObjectLine(st)) return 0;
        k = 7;
        break;
    default: return 0;
    }
    if (pb + k >= end) return 0;
    return st.te.b[pb + k] & 0xC0;
}

}  // namespace mv
