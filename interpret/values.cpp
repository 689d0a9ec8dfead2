/*
 * Reads, checks and shows the values of entry fields, and builds the item lists of the type
 * picker. A descriptor text begins with a kind digit, optionally followed by bounds.
 * DescriptorRange reads it, and ParseValue uses the result to choose decimal or hex, binary, or
 * float reading and to check the bounds. FitValue and ShowValue bring a stored value back into
 * range and print it according to its kind. The entry helpers map list positions in av.TypStr to
 * type codes, and positions in each type's cause text to causes. PickItems combines these with the
 * information texts to fill one of six picker modes from a packed key.
 */
#include "interpret/values.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/allgvar.h"
#include "foundation/textnumbers.h"
#include "foundation/typetable.h"
#include "interpret/asdu.h"
#include "interpret/infotexts.h"
#include "interpret/localetime.h"

namespace mv {

namespace entry {

// Positions count from 1 and must lie within both maxpicktyp and TypStr, else 0. The byte is read
// unsigned, so private types come back as 128..255.
int TypeAt(const T_AllgVar& av, int p) {
    if (p < 1 || p > av.maxpicktyp || p > int(av.TypStr.size())) return 0;
    return uint8_t(av.TypStr[size_t(p - 1)]);
}

// Only the low byte of t is compared; the first match wins, and 0 means absent.
int TypePosition(const T_AllgVar& av, int t) {
    size_t k = av.TypStr.find(char(t));
    return k == std::string::npos ? 0 : int(k) + 1;
}

bool IsKnownType(int t) { return t >= 0 && t <= 127 && (TypeProp(t) & 0x8000) != 0; }
bool IsDisturbanceType(int t) { return t >= 25 && t <= 31; }

std::string ListItem(int n, const std::string& s) {
    std::string r(1, ' ');
    r += std::to_string(n);
    r += '=';
    r += s;
    return r;
}

std::string TypeItem(const T_AllgVar& av, int p, bool full) {
    int t = TypeAt(av, p);
    // Private types take their whole text from their own table, indexed by t - 128, without the
    // number prefix.
    if (t >= 128) return av.Text(txt::values::kPrivateTypes + (t - 128));
    return ListItem(t, !full && IsDisturbanceType(t) ? av.Text(txt::values::kDisplayOnly) : TypeName(av, t));
}

std::string CauseItem(const T_AllgVar& av, int c, int p) {
    // Cause 20 under type 20 uses the name at offset 64 instead of 20.
    int n = txt::asdu::kCauseNames + (c == 20 && TypeAt(av, p) == 20 ? 64 : c);   // the positive answer to a command: a name of its own
    return ListItem(c, av.Text(n));
}

// The cause text of position p lists the allowed causes as single bytes; 0 is excluded explicitly.
bool CauseAllowed(const T_AllgVar& av, int p, int c) {
    return c >= 1 && c <= 255 && av.Text(txt::receiver::kCauses + p).find(char(c)) != std::string::npos;
}

int CausePosition(const T_AllgVar& av, int p, int c) {
    if (c < 0 || c > 255) return 0;
    size_t k = av.Text(txt::receiver::kCauses + p).find(char(c));
    return k == std::string::npos ? 0 : int(k) + 1;
}

}  // namespace entry

// memcpy moves the raw IEEE bits without aliasing trouble: 1.0f becomes 0x3F800000.
uint32_t FloatBits(float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    return v;
}
float BitsFloat(uint32_t v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

namespace {

bool IsNumChar(char c) { return (c >= '0' && c <= '9') || c == '+' || c == '-'; }

std::string Upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

std::string TrimBlanks(const std::string& s) {
    size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

// Optional sign and decimal digits, or hex digits after "$", "X" or "0X"; blanks in front.
bool ReadInteger(std::string s, uint32_t& v) {
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    s = s.substr(i);
    if (s.empty()) return false;
    int base = 10;
    bool neg = false;
    if (s[0] == '$' || s[0] == 'X') { base = 16; s.erase(0, 1); }
    else if (s.size() > 1 && s[0] == '0' && s[1] == 'X') { base = 16; s.erase(0, 2); }
    else if (s[0] == '+' || s[0] == '-') { neg = s[0] == '-'; s.erase(0, 1); }
    // At most 12 digits, so r cannot overflow int64 before the range test.
    if (s.empty() || s.size() > 12) return false;
    int64_t r = 0;
    for (char c : s) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        r = r * base + d;
    }
    if (neg) r = -r;
    // Values from INT32_MIN to UINT32_MAX are accepted; negatives are stored in two's complement,
    // so "-1" gives 0xFFFFFFFF.
    if (r > int64_t(UINT32_MAX) || r < int64_t(INT32_MIN)) return false;
    v = uint32_t(r);
    return true;
}

}  // namespace

// Texts shorter than 7 characters give kind 0. A kind outside 1..3 is returned as read, with
// bounds 0. Character 1 is skipped unread, so "1:-5..20" yields kind 1, lower -5 and upper 20. A
// missing upper equals lower, and equal bounds switch off every range check.
DescRange DescriptorRange(const T_AllgVar& av, int d) {
    DescRange r;
    const std::string& t = av.Text(d);
    if (t.size() < 7) return r;
    r.kind = t[0] - '0';
    if (r.kind < 1 || r.kind > 3) return r;
    size_t i = 2;
    auto run = [&](int32_t& out) {
        size_t a = i;
        while (i < t.size() && IsNumChar(t[i])) ++i;
        if (i == a) return false;
        out = int32_t(std::strtol(t.substr(a, i - a).c_str(), nullptr, 10));
        return true;
    };
    if (!run(r.lower)) return r;
    while (i < t.size() && !IsNumChar(t[i])) ++i;
    if (!run(r.upper)) r.upper = r.lower;
    return r;
}

std::pair<bool, uint32_t> BinaryValue(const T_AllgVar& av, const std::string& s) {
    const std::string& digits = av.Text(txt::values::kDigits);
    uint32_t v = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        size_t k = digits.find(s[i]);
        if (k == std::string::npos) return {false, uint32_t(i + 1)};
        // The first three characters of the digit text read as 0 and every later one as 1.
        v = 2 * v + (k + 1 > 3 ? 1 : 0);
    }
    return {true, v};
}

// With w > 0 exactly the lowest w bits are written, so 5 with w 4 gives 0101. With w <= 0 the
// shortest form is used, which is still one digit for 0.
std::string BinaryText(const T_AllgVar& av, uint32_t v, int w) {
    std::string s;
    int n = 0;
    do {
        s.insert(s.begin(), (v & 1) ? av.bitz[1] : av.bitz[0]);
        v >>= 1;
        ++n;
    } while (w > 0 ? n < w : v != 0);
    return s;
}

std::pair<bool, uint32_t> ParseValue(const T_AllgVar& av, int d, const std::string& text) {
    std::string s = TrimBlanks(Upper(text));
    if (s.empty()) return {false, 0};
    // Text after an '=' is dropped so that a picked item such as "5=name" reads as 5; an '=' in
    // front is kept.
    size_t eq = s.find('=', 1);
    if (eq != std::string::npos) s = TrimBlanks(s.substr(0, eq));
    int m = 0;
    // The sign text holds pairs: its characters 0 and 1 give m 1, 2 and 3 give m 2, and so on. An
    // m of at most 2 means integer reading; 3 or more means binary.
    size_t k = av.Text(txt::values::kSigns).find(s[0]);
    if (k != std::string::npos) m = int(k) / 2 + 1;
    // A decimal marker alone means 0.
    if (m == 1) s = TrimBlanks(s.substr(1));
    if (s.empty()) s.assign(1, '0');
    DescRange r = DescriptorRange(av, d);
    uint32_t v = 0;
    bool ok;
    // A comma is taken as the decimal point. The whole text must be consumed, with only trailing
    // blanks allowed.
    if (r.kind == 5) {
        std::replace(s.begin(), s.end(), ',', '.');
        const char* b = s.c_str();
        char* e = nullptr;
        float f = std::strtof(b, &e);
        while (e && *e == ' ') ++e;
        ok = e != b && e && *e == 0 && !TrimBlanks(s).empty();
        v = FloatBits(f);
    } else if (m <= 2) {
        ok = ReadInteger(s, v);
    } else {
        auto bv = BinaryValue(av, s);
        ok = bv.first;
        v = bv.second;
    }
    if (!ok) return {false, 0};
    // Bounds are compared signed: with -5..20, "30" is refused.
    if (r.kind >= 1 && r.kind <= 3 && r.lower != r.upper &&
        (int32_t(v) < r.lower || int32_t(v) > r.upper))
        return {false, 0};
    return {true, v};
}

// NaN, infinity, zero and magnitudes outside 1e-20..1e20 become 10000.0f. An integer outside its
// bounds becomes 10000 when upper exceeds 20000, else 1 (bounds 1..255 turn 300 into 1).
uint32_t FitValue(const T_AllgVar& av, int d, uint32_t v) {
    DescRange r = DescriptorRange(av, d);
    if (r.kind == 5) {
        float f = BitsFloat(v);
        float a = std::fabs(f);
        if (std::isnan(f) || a < 1e-20f || a > 1e20f) return FloatBits(10000.0f);
        return v;
    }
    if (r.kind >= 1 && r.kind <= 3 && r.lower != r.upper && (int32_t(v) < r.lower || int32_t(v) > r.upper))
        return r.upper > 20000 ? 10000 : 1;
    return v;
}

std::string ShowValue(const T_AllgVar& av, uint32_t v, int d) {
    v = FitValue(av, d, v);
    const std::string& t = av.Text(d);
    if (t.empty()) return {};
    switch (t[0]) {
    case '1': return std::to_string(int32_t(v));
    case '2': {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%X", v);
        return std::string(1, av.khex) + buf;
    }
    case '3': return BinaryText(av, v, 0);
    case '5': return Format("%.7g", {double(BitsFloat(v))}, av.numfmt);
    default: return {};
    }
}

// 12.345 s gives 12345 = 0x3039, stored low byte first as 0x39 then 0x30; at most 59999, so it
// fits in 16 bits.
void TimeTag7(double dt, uint8_t out[7]) {
    DateTimeParts p = SplitDateTime(dt);
    uint16_t ms = uint16_t(p.second * 1000 + p.ms);
    out[0] = uint8_t(ms);
    out[1] = uint8_t(ms >> 8);
    out[2] = uint8_t(p.minute);
    out[3] = uint8_t(p.hour);
    out[4] = uint8_t(p.day);
    out[5] = uint8_t(p.month);
    out[6] = uint8_t(p.year % 100);
}

// " 17=Name" gives 17; "17 =x" gives 0 because strtol stops at the blank before '='.
int PickValue(const std::string& item) {
    size_t eq = item.find('=');
    if (eq == std::string::npos) return 0;
    std::string s = item.substr(0, eq);
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos) return 0;
    s = s.substr(i);
    char* e = nullptr;
    long v = std::strtol(s.c_str(), &e, 10);
    if (e == s.c_str() || *e != 0) return 0;
    return int(v);
}

// The key puts the type in the low byte, unlike T_Id, whose function type sits in bits 16..23.
PickList PickItems(const T_AllgVar& av, InfoTexts* info, int mode, uint32_t key, int hidden) {
    PickList pl;
    const int typ = int(key & 0xFF), cause = int((key >> 8) & 0xFF), fkt = int((key >> 16) & 0xFF),
              inr = int(key >> 24);
    const int p = entry::TypePosition(av, typ);
    pl.caption = av.Text(txt::values::kPickCaptions - 1 + mode);
    switch (mode) {
    case 1:
        // The last hidden types are left out; selected becomes -1 when the type is not in TypStr.
        for (int i = 1; i <= av.maxpicktyp - hidden; ++i) pl.items.push_back(entry::TypeItem(av, i, true));
        pl.selected = p - 1;
        break;
    case 2: {
        std::string cs = av.Text(txt::receiver::kCauses + p);
        for (char c : cs) pl.items.push_back(entry::CauseItem(av, uint8_t(c), p));
        pl.selected = entry::CausePosition(av, p, cause) - 1;
        break;
    }
    case 3: {
        if (!info) break;
        std::string digits = std::to_string(fkt);
        for (int i = 0; i < info->fkt.anz; ++i) {
            pl.items.push_back(info->fkt.tab[size_t(i)]);
            // This is a substring match, so function type 1 also selects a text containing "12";
            // the last match wins.
            if (info->fkt.tab[size_t(i)].find(digits) != std::string::npos) pl.selected = i;
        }
        break;
    }
    case 4: {
        pl.caption = typ == 0 ? av.Text(txt::values::kInfoNumber) : av.Text(txt::asdu::kTypeNames + typ);
        std::vector<std::pair<int, std::string>> found;
        if (info) {
            auto r = ListFirst(info->txt, MakeId(typ, fkt, 0));
            for (; !r.second.empty(); r = ListNext(info->txt)) found.push_back(r);
        }
        if (found.empty()) found.push_back({0, " "});
        // Right-aligning to width 4 makes the string sort numeric for numbers up to 9999; when no
        // text matches, a single " " item with number 0 stands in.
        for (auto& [n, s] : found) pl.items.push_back(Format("%*d", {4, n}) + "=" + s);
        std::sort(pl.items.begin(), pl.items.end());
        for (size_t i = 0; i < pl.items.size(); ++i)
            if (PickValue(pl.items[i]) == inr) { pl.selected = int(i); break; }
        break;
    }
    case 5: {
        pl.caption = av.Text(txt::values::kToo);   // kPickCaptions + 4 is the end-of-output line
        const std::string& too = av.Text(txt::asdu::kTooList);
        for (size_t k = 0; k < too.size(); ++k)
            pl.items.push_back(entry::ListItem(uint8_t(too[k]), av.Text(txt::asdu::kTooList + 1 + int(k))));
        pl.selected = pl.items.empty() ? -1 : 0;
        break;
    }
    case 6:
        pl.caption = Format("%*d", {4, info ? info->txt.anz : 0}) + av.Text(txt::values::kInfoTexts);
        if (info)
            for (const auto& e : info->txt.a)
                pl.items.push_back(Format("%*d", {4, e.id.fkt}) + Format("%*d", {4, e.id.typ}) +
                                   Format("%*d", {4, e.id.inr}) + "   " + e.s0);
        break;
    }
    return pl;
}

}  // namespace mv
