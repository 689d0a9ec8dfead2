#include "interpret/asdu.h"

#include <cmath>
#include <cstring>

#include "foundation/allgvar.h"
#include "foundation/le.h"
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
uint16_t Take16(T_TeleAusgabe& st) {
    uint16_t v = le::u16(Cur(st));
    st.pb += 2;
    return v;
}

// Bytes of the first and of every further object line of a type; 0 = not decoded.
struct Need { int first, other; };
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

void AddField(std::string& s, long long v, char tz) {
    s += std::to_string(v);
    s += tz;
}
void AddField(std::string& s, const std::string& v, char tz) {
    s += v;
    s += tz;
}

// Characters of an identification as readable UTF-8: Latin-1 above 0x9F is
// converted, control characters become ".".
void AppendChars(std::string& s, const uint8_t* p, int n) {
    for (int i = 0; i < n; ++i) {
        uint8_t c = p[i];
        if (c >= 0x20 && c < 0x7F) s += char(c);
        else if (c >= 0xA0) { s += char(0xC0 | (c >> 6)); s += char(0x80 | (c & 0x3F)); }
        else s += '.';
    }
}

std::string FloatText(const T_AllgVar& av, float f) {
    if (!std::isfinite(f)) return "0";
    return Format("%.7g", {double(f)}, av.numfmt);
}

float F32(const uint8_t* p) {
    uint32_t u = le::u32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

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

}  // namespace

const std::string& TypeName(const T_AllgVar& av, int typ) {
    const std::string& t = av.Text(typ >= 0 && typ < 128 ? 70 + typ : 198);
    return t.empty() ? av.Text(70) : t;
}

const std::string& CauseName(const T_AllgVar& av, int cause, int typ) {
    int c = cause >= 0 && cause <= 63 ? cause : 0;
    if (cause == 20 && typ == 20) c = 64;
    return av.Text(200 + c);
}

namespace el {

std::string Dpi(const T_AllgVar& av, uint8_t v, bool newLogical) {
    const std::string& t = av.Text(310 + (v & 3));
    return Left(t, newLogical ? int(t.size()) + 2 : 10);
}

std::string Cp32(const T_AllgVar& av, const uint8_t* p) {
    uint16_t m = le::u16(p);
    uint8_t o = p[2], h = p[3];
    std::string s;
    if (o & 0x80) s += av.Text(276);
    if (o & 0x40) s += av.Text(278);
    if (h & 0x80) s += av.Text(277);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%2.2d:%2.2d:%.2d,%.3d", h & 0x1F, o & 0x3F, m / 1000, m % 1000);
    return s + buf;
}

std::string Cp56(const FormatEnv& env, const uint8_t* p) {
    const T_AllgVar& av = *env.av;
    std::string t = Cp32(av, p);
    int day = p[4] & 0x1F, w = p[4] >> 5, month = p[5] & 0x0F, yo = p[6] & 0x7F;
    int year = yo <= 80 ? 2000 + yo : 1900 + yo;
    std::string s;
    if (w != 0) s = Format("%s%d ", {av.Text(279), w});
    std::string date;
    if (!env.time.ShortDate(year, month, day, date)) {
        std::string sep(1, env.time.DateSeparator());
        date = Format("%.2d%s%.2d%s%4d_?", {day, sep, month, sep, year});
    }
    return s + date + "  " + t;
}

std::string FaultEntry(const FormatEnv& env, const uint8_t* p, bool newLogical) {
    const T_AllgVar& av = *env.av;
    return Left(Labelled(av, 290, le::u16(p), newLogical), 11) + Sof(av, p[2], newLogical) + Cp56(env, p + 3);
}

std::string Mea(const FormatEnv& env, uint16_t w) {
    const T_AllgVar& av = *env.av;
    int v = int16_t(w) >> 3;
    // A 100 % value outside its range would divide by zero or mislead; use the default.
    int hundred = env.mea100 >= 100 && env.mea100 <= 32767 ? env.mea100 : 3413;
    float p = float(v) * 100.0f / float(hundred);
    float a = std::fabs(p);
    int dec = a < 10.0f ? 3 : a < 100.0f ? 2 : 1;
    std::string s = Format("%6d=%6.*f%%", {v, dec, double(p)}, av.numfmt);
    if (w & 1) s += av.Text(274);
    if (w & 2) s += av.Text(275);
    if (w & 4) s += av.Text(278);
    return s;
}

std::string R32(const T_AllgVar& av, const uint8_t* p) { return FloatText(av, F32(p)); }

std::string Ret(const T_AllgVar& av, uint16_t v) { return std::to_string(v) + av.Text(1229); }

std::string Too(const T_AllgVar& av, uint8_t v, bool newLogical) {
    const std::string& list = av.Text(1370);
    size_t k = list.find(char(v));
    if (k != std::string::npos) return Column(av.Text(1370 + int(k) + 1) + "=" + std::to_string(v), newLogical);
    return Column(fmtp::Labelled(av, 292, v), newLogical);
}

std::string Sof(const T_AllgVar& av, uint8_t v, bool newLogical) {
    return Column(av.Text(291) + fmtp::Hex2(v), newLogical);
}

std::string Labelled(const T_AllgVar& av, int t, long long v, bool newLogical) {
    return Column(fmtp::Labelled(av, t, v), newLogical);
}

}  // namespace el

std::string ContinuationDumpLine(T_TeleAusgabe& st) {
    int left = BytesLeft(st);
    if (left <= 0) return {};
    int n = left < 16 ? left : 16;
    int k = st.dumpk++;
    std::string label = std::to_string(16 * k + 1) + "-" + std::to_string(16 * k + n) + ":  ";
    std::string s = fmtp::Right(label, 12) + fmtp::HexLine(st.te, st.pb, n);
    st.pb += n;
    return s;
}

std::string ObjectText(T_TeleAusgabe& st) {
    const T_AllgVar& av = *st.env->av;
    const bool nl = NewLogical(st);
    const int typ = st.te.typ;
    const bool first = FirstObjectLine(st);
    const bool firstNl = first && nl;
    Need need = NeedOf(typ);
    int n = first ? need.first : need.other;
    if (n == 0 || !IsKnownType(typ)) return firstNl ? std::string() : ContinuationDumpLine(st);
    // An object cut short by the end of the frame is shown as bytes.
    if (BytesLeft(st) < n) return ContinuationDumpLine(st);

    auto lab = [&](int t, long long v) { return el::Labelled(av, t, v, nl); };
    std::string s;
    switch (typ) {
    case 1: {
        uint8_t dpi = Take8(st);
        s = el::Dpi(av, dpi, nl) + el::Cp32(av, Cur(st));
        st.pb += 4;
        s += "  " + lab(306, Take8(st));
        break;
    }
    case 2: {
        uint8_t dpi = Take8(st);
        uint16_t ret = Take16(st);
        uint16_t fan = Take16(st);
        s = el::Dpi(av, dpi, nl) + el::Ret(av, ret) + "  " + lab(290, fan) + "  " + el::Cp32(av, Cur(st));
        st.pb += 4;
        s += "  " + lab(306, Take8(st));
        break;
    }
    case 3: case 9:
        for (int i = 0; i < 3 && BytesLeft(st) >= 2; ++i) s += Left(el::Mea(*st.env, Take16(st)), 22);
        break;
    case 4: {
        s = el::R32(av, Cur(st));
        st.pb += 4;
        uint16_t ret = Take16(st);
        uint16_t fan = Take16(st);
        s += "  " + el::Ret(av, ret) + "  " + lab(290, fan) + "  " + el::Cp32(av, Cur(st));
        st.pb += 4;
        break;
    }
    case 5: {
        uint8_t col = Take8(st);
        s = std::string(1, av.khex) + fmtp::Hex2(col) + "  ";
        AppendChars(s, Cur(st), 8);
        st.pb += 8;
        const uint8_t* m = Cur(st);
        s += Format("  $%.2x $%.2x $%.2x $%.2x", {m[0], m[1], m[2], m[3]});
        st.pb += 4;
        break;
    }
    case 6:
        s = el::Cp56(*st.env, Cur(st));
        st.pb += 7;
        break;
    case 7: case 8:
        s = fmtp::Labelled(av, 281, Take8(st));
        break;
    case 20: {
        uint8_t dco = Take8(st);
        s = el::Dpi(av, dco, nl) + fmtp::Labelled(av, 307, Take8(st));
        break;
    }
    case 23:
        s = el::FaultEntry(*st.env, Cur(st), nl);
        st.pb += 10;
        break;
    case 24: case 25: case 31: {
        uint8_t too = Take8(st), tov = Take8(st);
        uint16_t fan = Take16(st);
        uint8_t acc = Take8(st);
        s = lab(290, fan) + lab(294, acc) + lab(293, tov) + el::Too(av, too, nl);
        break;
    }
    case 26:
    case 27:
        if (first) {
            // Both start with a byte not used, TOV and FAN; then NOF (26) or ACC (27).
            st.pb += 1;
            uint8_t tov = Take8(st);
            uint16_t fan = Take16(st);
            if (typ == 26) s = lab(290, fan) + lab(293, tov) + lab(295, Take16(st));
            else s = lab(290, fan) + lab(294, Take8(st)) + lab(293, tov);
        } else if (typ == 26) {
            uint8_t noc = Take8(st);
            uint16_t noe = Take16(st);
            uint16_t intv = Take16(st);
            s = lab(296, noc) + lab(297, noe) + lab(298, intv) + el::Cp32(av, Cur(st));
            st.pb += 4;
        } else {
            for (int t = 299; t <= 301; ++t) {
                s += av.Text(t) + el::R32(av, Cur(st)) + "  ";
                st.pb += 4;
            }
        }
        break;
    case 28:
        st.pb += 2;
        s = lab(290, Take16(st));
        break;
    case 29: {
        uint16_t fan = Take16(st);
        uint8_t nt = Take8(st);
        uint16_t tap = Take16(st);
        s = lab(290, fan) + lab(302, nt) + lab(303, tap);
        break;
    }
    case 30: {
        st.pb += 1;
        uint8_t tov = Take8(st);
        uint16_t fan = Take16(st);
        uint8_t acc = Take8(st), ndv = Take8(st);
        uint16_t nfe = Take16(st);
        s = lab(290, fan) + lab(294, acc) + lab(293, tov) + lab(304, ndv) + lab(305, nfe);
        break;
    }
    }
    return s;
}

std::string ObjectFields(T_TeleAusgabe& st) {
    const T_AllgVar& av = *st.env->av;
    const char tz = av.tz;
    const int typ = st.te.typ;
    const bool first = FirstObjectLine(st);
    int n = NeedOf(typ).first;
    if (typ == 26) n = 15;
    if (typ == 27) n = 17;
    if (typ == 29) n = first ? 8 : 3;
    if (typ == 30) n = first ? 10 : 2;
    std::string s;
    if (n == 0 || !IsKnownType(typ) || BytesLeft(st) < n) {
        int left = BytesLeft(st);
        if (left <= 0) return s;
        int k = left < 16 ? left : 16;
        s = fmtp::HexLine(st.te, st.pb, k);
        st.pb += k;
        return s;
    }
    const uint8_t* p = Cur(st);
    switch (typ) {
    case 1:
        AddField(s, p[0], tz); AddTime3(s, p + 1, tz); AddField(s, p[5], tz);
        break;
    case 2:
        AddField(s, p[0], tz); AddField(s, le::u16(p + 1), tz); AddField(s, le::u16(p + 3), tz);
        AddTime3(s, p + 5, tz); AddField(s, p[9], tz);
        break;
    case 3: case 9:
        for (int i = 0; i < st.objanz && BytesLeft(st) >= 2; ++i) {
            uint16_t w = le::u16(Cur(st));
            AddField(s, w & 7, tz);
            AddField(s, int16_t(w & 0xFFF8) / 8, tz);
            st.pb += 2;
        }
        return s;
    case 4:
        AddField(s, FloatText(av, F32(p)), tz); AddField(s, le::u16(p + 4), tz); AddField(s, le::u16(p + 6), tz);
        AddTime3(s, p + 8, tz);
        break;
    case 5: {
        AddField(s, p[0], tz);
        std::string chars;
        AppendChars(chars, p + 1, 8);
        AddField(s, chars, tz);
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
        AddField(s, p[0], tz); AddField(s, p[1], tz); AddField(s, le::u16(p + 2), tz); AddField(s, le::u16(p + 4), tz);
        AddField(s, p[6], tz); AddField(s, le::u16(p + 7), tz); AddField(s, le::u16(p + 9), tz); AddTime3(s, p + 11, tz);
        break;
    case 27:
        AddField(s, p[0], tz); AddField(s, p[1], tz); AddField(s, le::u16(p + 2), tz); AddField(s, p[4], tz);
        for (int i = 0; i < 3; ++i) AddField(s, FloatText(av, F32(p + 5 + 4 * i)), tz);
        break;
    case 28: AddField(s, p[0], tz); AddField(s, p[1], tz); AddField(s, le::u16(p + 2), tz); break;
    case 29:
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
    st.pb += n;
    return s;
}

int QualityBits(const T_TeleAusgabe& st) {
    const int typ = st.te.typ;
    int pb = st.pb;
    if (st.znr == 1) {
        if (!NewLogicalLayout(st)) return 0;
        if (typ == 3 || typ == 9 || typ == 23 || typ == 26) return 0;
        pb += 2;
    }
    const int end = FrameLimit(st.te) - 2;
    if (typ == 3 || typ == 9) {
        int q = 0;
        for (int i = 0; i < 3 && pb + 2 * i + 1 < end; ++i) q |= st.te.b[pb + 2 * i] & 7;
        return q;
    }
    int k;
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
