/*
 * Backs the send telegram and send list editors: it turns a definition's fields into editor text
 * and back, checks and fits them against the descriptor texts of the telegram's type, and tells
 * whether an edited copy differs from the stored one. Type positions lead to descriptor indices,
 * which in turn drive how a value is shown, parsed, stepped and hinted. Byte, identification and
 * measurand fields have their own text forms, and raw bytes are read from a frame built for
 * display only. List rows are handled cell by cell, and the row a pass ends on is found by walking
 * active rows around the list.
 */
#include "send/sendedit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "foundation/textnumbers.h"
#include "interpret/asdu.h"
#include "interpret/infotexts.h"
#include "interpret/values.h"
#include "send/sendcore.h"
#include "send/sendfiles.h"

namespace mv {

namespace {

// A decimal integer within [lo, hi]; text from the first "=" on does not count.
bool Int(std::string_view s, int64_t lo, int64_t hi, int64_t& v) {
    // The search starts at position 1, so a leading "=" stays part of the number text; "12=abc" is
    // checked as "12".
    const size_t eq = s.find('=', 1);
    return IntField(eq == std::string_view::npos ? s : s.substr(0, eq), lo, hi, v);
}

// -1 marks a character that is not a hex digit; ParseHexText uses it as a separator between bytes.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The head with the fields that do not count for a change cleared.
T_SendHead Comparable(T_SendHead h) {
    // TelegramChanged and ListChanged compare heads byte by byte, so these three fields must be
    // zero on both sides.
    h.focus = 0;
    h.dueTick = 0;
    h.state = 0;
    return h;
}

// Types whose first value RowCell may show by a state name.
bool NamedStateType(int t) { return t == 1 || t == 2 || t == 20; }

// A second value in its 16-bit form read back as negative where the descriptor
// has a negative lower bound.
int32_t SignedValue2(const T_AllgVar& av, int d, int32_t v) {
    // Reverses the 16-bit storage done by SetRowCell: with lower bound -100 and upper 100, a
    // stored 65531 is above upper and comes back as -5.
    const DescRange r = DescriptorRange(av, d);
    if (r.lower < 0 && v > r.upper && v <= 65535) return int16_t(uint16_t(v));
    return v;
}

// Walks at most kListRows rows around the list from row (1 when out of range), wrapping from the
// last row to 1; returns the first active row, or 0 when none is active.
int NextActive(const T_SendList& l, int row) {
    if (row < 1 || row > kListRows) row = 1;
    for (int i = 0; i < kListRows; ++i) {
        if (l.Row(row).active) return row;
        row = row % kListRows + 1;
    }
    return 0;
}

}  // namespace

// Zero-based position of the type in the descriptor tables; -1 for t <= 0.
int TypeIndex(const T_AllgVar& av, int t) {
    if (t <= 0) return -1;
    return entry::TypePosition(av, t) - 1;
}

int ValueDescriptor(const T_AllgVar& av, int t) {
    const int i = TypeIndex(av, t);
    // 0 stands for "no descriptor" when the type has no position.
    return i < 0 ? 0 : txt::edit::kValueDesc + i;
}

int Value2Descriptor(const T_AllgVar& av, int t) {
    const int i = TypeIndex(av, t);
    return i < 0 ? 0 : txt::edit::kValue2Desc + i;
}

// ---------------------------------------------------------------- element rows

std::vector<ElemRow> ElementRows(const T_AllgVar& av, int type) {
    std::vector<ElemRow> r;
    const int i = TypeIndex(av, type);
    // The value row comes first, and only when the type has a non-empty element label.
    if (i >= 0 && !av.Text(txt::edit::kElementLabel + i).empty()) r.push_back({Elem::Value, 1, txt::edit::kElementLabel + i});
    auto time = [&] { r.push_back({Elem::Time, 2, txt::edit::kTimeRow}); };
    switch (type) {
    case 1:
        time();
        r.push_back({Elem::Sin, 3, txt::edit::kSin});
        break;
    case 2:
        time();
        r.push_back({Elem::Ret, 3, txt::edit::kRet});
        r.push_back({Elem::Fan, 4, txt::edit::kFan});
        r.push_back({Elem::Sin, 5, txt::edit::kSin});
        break;
    case 3:
    case 9:
        // Row 2 has no label and rows 3 to 7 take consecutive labels; the last field runs 0, 3, 6,
        // 9, 12, 15.
        for (int row = 2; row <= 7; ++row)
            r.push_back({Elem::Measurands, row, row >= 3 ? txt::edit::kMeasurandRows + row - 3 : 0, 3 * (row - 2)});
        break;
    case 4:
        time();
        r.push_back({Elem::Ret, 3, txt::edit::kRet});
        r.push_back({Elem::Fan, 4, txt::edit::kFan});
        break;
    // The rows of one area are named by their type.
    case 5: r.push_back({Elem::Ident, 2, txt::asdu::kTypeNames + 5}); break;
    case 6:
        r.push_back({Elem::Date, 1, txt::edit::kDate});
        time();
        break;
    case 10:
    case 11:
    case 21: r.push_back({Elem::Bytes, 1, txt::asdu::kTypeNames + type}); break;
    case 20: r.push_back({Elem::Rii, 2, txt::edit::kRii}); break;
    case 23: r.push_back({Elem::Faults, 1, txt::asdu::kTypeNames + 23}); break;
    case 24:
        r.push_back({Elem::Tov, 2, txt::edit::kTov});
        r.push_back({Elem::Fan, 3, txt::edit::kFan});
        r.push_back({Elem::Acc, 4, txt::edit::kAcc});
        break;
    default: break;
    }
    return r;
}

std::string ElementLabel(const T_AllgVar& av, const ElemRow& r) {
    // The caption is "&" and the row number, with the label added only when it is non-zero.
    std::string s = "&" + std::to_string(r.row);
    if (r.label) s += " " + av.Text(r.label);
    return s;
}

// ---------------------------------------------------------------- hexadecimal text

std::string HexText(const uint8_t* p, int n) {
    // Two upper-case digits and a blank per byte, and a line break before every 16th byte after
    // the first: {0x0A, 0xFF} gives "0A FF ".
    static const char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (int i = 0; i < n; ++i) {
        if (i > 0 && i % 16 == 0) s += '\n';
        s += kDigits[p[i] >> 4];
        s += kDigits[p[i] & 15];
        s += ' ';
    }
    return s;
}

// Digits pair into bytes. A lone digit followed by any other character becomes a byte of its own,
// text between double quotes is taken byte for byte, and reading stops at max bytes. For example,
// `01 2 "ab"` gives 01, 02, 'a', 'b'.
std::vector<uint8_t> ParseHexText(std::string_view s, size_t max) {
    std::vector<uint8_t> out;
    bool quoted = false;
    int pending = -1;   // a first hex digit waiting for its second
    auto flush = [&] {
        if (pending >= 0 && out.size() < max) out.push_back(uint8_t(pending));
        pending = -1;
    };
    for (char c : s) {
        if (out.size() >= max) break;
        if (quoted) {
            if (c == '"') quoted = false;
            else out.push_back(uint8_t(c));
            continue;
        }
        const int d = HexDigit(c);
        if (d >= 0) {
            if (pending < 0) {
                pending = d;
            } else {
                out.push_back(uint8_t(pending * 16 + d));
                pending = -1;
            }
            continue;
        }
        // Any non-hex character ends a pending single digit.
        flush();
        if (c == '"') quoted = true;
    }
    flush();
    return out;
}

// ---------------------------------------------------------------- measurands

std::string MeasurandText(int16_t w) {
    // Value in the upper 13 bits (arithmetic shift), quality in the low 3: w = 83 gives "10 3",
    // and w = -8 gives "-1".
    const int v = w >> 3, q = w & 7;
    std::string s = std::to_string(v);
    if (q) s += " " + std::to_string(q);
    return s;
}

bool ParseMeasurand(std::string_view s, int16_t& w) {
    s = TrimField(s);
    // An empty field stores the word 0.
    if (s.empty()) {
        w = 0;
        return true;
    }
    int64_t v, q = 0;
    const size_t blank = s.find(' ');
    if (blank == std::string_view::npos) {
        if (!Int(s, -4096, 4095, v)) return false;
    } else {
        // One blank between the value and the quality bits.
        if (s.substr(blank + 1).find(' ') != std::string_view::npos) return false;
        if (!Int(s.substr(0, blank), -4096, 4095, v) || !Int(s.substr(blank + 1), 0, 7, q)) return false;
    }
    // The inverse of MeasurandText: 10 and 3 give 83. The ranges keep the word within int16, since
    // 4095 * 8 + 7 = 32767.
    w = int16_t(v * 8 + q);
    return true;
}

// ---------------------------------------------------------------- value field

uint32_t StepValue(const T_AllgVar& av, int d, uint32_t v, int dir) {
    // Kind 5 steps the float held in the bits by 1.0. Kinds 1 to 3 with distinct bounds wrap
    // around, so with bounds 0..3, stepping 3 up gives 0; any other value steps without a limit.
    const DescRange r = DescriptorRange(av, d);
    const int step = dir > 0 ? 1 : -1;
    if (r.kind == 5) return FloatBits(BitsFloat(v) + float(step));
    int64_t x = int64_t(int32_t(v)) + step;
    if (r.kind >= 1 && r.kind <= 3 && r.lower != r.upper) {
        if (x > r.upper) x = r.lower;
        if (x < r.lower) x = r.upper;
    }
    return uint32_t(int32_t(x));
}

// Uses the requested cause if the type at position p allows it, else the fallback, else the first
// non-zero character of the type's cause list, else the requested cause unchanged.
int FitCause(const T_AllgVar& av, int p, int cause, int fallback) {
    if (entry::CauseAllowed(av, p, cause)) return cause;
    if (entry::CauseAllowed(av, p, fallback)) return fallback;
    const std::string& list = av.Text(txt::receiver::kCauses + p);
    for (char c : list)
        if (uint8_t(c) >= 1) return uint8_t(c);
    return cause;
}

double EditorTime(int secondsOfDay, int ms) {
    // A non-positive second count gives 0 whatever ms is.
    if (secondsOfDay <= 0) return 0;
    // Fraction of a day: 43200 s and 500 ms give 43200500 / 86400000 ≈ 0.5000058.
    return (secondsOfDay * 1000.0 + std::clamp(ms, 0, 999)) / 86400000.0;
}

int SecondsOfDay(double time) {
    if (time <= 0) return 0;
    // Whole days are dropped; 1e-6 keeps a value just below a whole second from rounding down, so
    // 0.5 gives 43200.
    const double frac = time - std::floor(time);
    return std::clamp(int(std::floor(frac * 86400.0 + 1e-6)), 0, 86399);
}

std::vector<uint8_t> RawBytes(AppState& st, int ch, const T_SendTelegram& d, int newType) {
    // BuildTelegram takes a mutable definition, so it frames a copy and d stays untouched; a
    // negative channel is framed as channel 0.
    auto copy = std::make_unique<T_SendTelegram>(d);
    const T_Telegramm t = BuildTelegram(st, ch < 0 ? 0 : ch, *copy, false);
    const int lg = std::clamp<int>(t.lg, 0, int(sizeof t.b));
    // A frame defined as it stands keeps no checksum or end of its own.
    if (newType == 129) return {t.b, t.b + lg};
    if (copy->h.typ == 129 || lg < 8) return lg > 6 ? std::vector<uint8_t>(t.b + 6, t.b + lg) : std::vector<uint8_t>();
    // Drops the first 6 and the last 2 bytes of the frame: a 20-byte frame gives 12 bytes from
    // offset 6.
    return {t.b + 6, t.b + lg - 2};
}

void StoreRawBytes(T_SendTelegram& d, const std::vector<uint8_t>& bytes) {
    // Clearing first leaves no old bytes past the new ones, which matters because TelegramChanged
    // compares whole definitions.
    std::memset(d.data, 0, sizeof d.data);
    const size_t n = std::min(bytes.size(), sizeof d.data);
    std::copy_n(bytes.begin(), n, d.data);   // an empty vector may have no data() to copy from
    // byteCount is capped at kMaxByteCount even when more bytes were stored.
    d.byteCount = int32_t(std::min<size_t>(n, kMaxByteCount));
}

void StoreIdent(T_SendTelegram& d, const std::vector<uint8_t>& bytes) {
    std::memset(d.Ident(), 0, 12);
    std::copy_n(bytes.begin(), std::min<size_t>(bytes.size(), 12), d.Ident());
}

void DefaultIdent(T_SendTelegram& d) {
    const uint8_t* shown = ShownIdent(d);
    // Copies only when ShownIdent returns other bytes than the telegram's own, making the shown
    // default the stored identification.
    if (shown != d.Ident()) std::memcpy(d.Ident(), shown, 12);
}

std::vector<std::string> FaultLines(const FormatEnv& env, const T_Asdu23& a) {
    std::vector<std::string> out;
    // At most 8 fault entries are read, whatever anzf says.
    const int n = std::clamp<int>(int(a.anzf), 0, 8);
    for (int i = 0; i < n; ++i) {
        const T_FaultId& f = a.fid[i];
        // Packs the 10 bytes FaultEntry reads: fan low byte, fan high byte, sof, then the 7 time
        // bytes.
        uint8_t b[10] = {uint8_t(f.fan & 0xFF), uint8_t(f.fan >> 8), f.sof};
        std::memcpy(b + 3, f.time56, 7);
        out.push_back(el::FaultEntry(env, b, false));
    }
    return out;
}

// ---------------------------------------------------------------- changes

bool TelegramChanged(const T_SendTelegram& edited, const T_SendTelegram& stored) {
    // The heads are cleared on copies; every other byte of the definition, including data past
    // byteCount, counts as a change.
    auto a = std::make_unique<T_SendTelegram>(edited);
    auto b = std::make_unique<T_SendTelegram>(stored);
    a->h = Comparable(a->h);
    b->h = Comparable(b->h);
    return std::memcmp(a.get(), b.get(), sizeof(T_SendTelegram)) != 0;
}

bool ListChanged(const T_SendList& edited, const T_SendList& stored) {
    const T_SendHead a = Comparable(edited.h), b = Comparable(stored.h);
    return std::memcmp(&a, &b, sizeof a) != 0 || std::memcmp(edited.rows, stored.rows, sizeof edited.rows) != 0;
}

// ---------------------------------------------------------------- list rows

std::string RowCell(const T_AllgVar& av, InfoTexts* info, const T_ListRow& r, int col) {
    switch (col) {
    case kColAct: return r.active ? "1" : "0";
    case kColTyp: return std::to_string(r.typ);
    case kColUrs: return std::to_string(r.urs);
    case kColFkt: return std::to_string(r.fkt);
    case kColInr: return std::to_string(r.inr);
    case kColText: {
        if (!info) return {};
        // Empty without info texts or when the type, function and information number have no
        // entry.
        const int i = InfoLookup(info->txt, MakeId(r.typ, r.fkt, r.inr));
        return i < 0 ? std::string() : InfoText(info->txt, i);
    }
    case kColData1: {
        const int d = ValueDescriptor(av, r.typ);
        // For state types with a descriptor, a fitted value of 0 to 3 is shown by its state name.
        if (NamedStateType(r.typ) && !av.Text(d).empty()) {
            const uint32_t v = FitValue(av, d, uint32_t(r.value));
            if (v <= 3) return av.Text(txt::asdu::kStateNames + int(v));
        }
        return ShowValue(av, uint32_t(r.value), d);
    }
    case kColData2: {
        const int d = Value2Descriptor(av, r.typ);
        return ShowValue(av, uint32_t(SignedValue2(av, d, r.value2)), d);
    }
    default: return {};
    }
}

void FitRowToType(const T_AllgVar& av, T_ListRow& r) {
    r.value = int32_t(FitValue(av, ValueDescriptor(av, r.typ), uint32_t(r.value)));
    const int p = entry::TypePosition(av, r.typ);
    // Only the low 6 bits are checked; when they are replaced, the cause becomes FitCause's result
    // with fallback 1, so the upper two bits are lost.
    if (!entry::CauseAllowed(av, p, r.urs & 0x3F)) r.urs = uint8_t(FitCause(av, p, r.urs & 0x3F, 1));
}

bool SetRowCell(const T_AllgVar& av, T_ListRow& r, int col, std::string_view text) {
    int64_t v = 0;
    switch (col) {
    case kColAct:
        if (!Int(text, 0, 1, v)) return false;
        r.active = uint8_t(v);
        return true;
    case kColTyp:
        // A new type refits the row's value and cause to it.
        if (!Int(text, 1, 113, v) || !entry::IsKnownType(int(v))) return false;
        r.typ = uint8_t(v);
        FitRowToType(av, r);
        return true;
    case kColUrs:
        // Any cause 1 to 255 is accepted when its low 6 bits are allowed for the type.
        if (!Int(text, 1, 255, v) || !entry::CauseAllowed(av, entry::TypePosition(av, r.typ), int(v) & 0x3F))
            return false;
        r.urs = uint8_t(v);
        return true;
    case kColFkt:
    case kColInr:
        if (!Int(text, 0, 255, v)) return false;
        (col == kColFkt ? r.fkt : r.inr) = uint8_t(v);
        return true;
    case kColData1:
    case kColData2: {
        const int d = col == kColData1 ? ValueDescriptor(av, r.typ) : Value2Descriptor(av, r.typ);
        const auto [ok, x] = ParseValue(av, d, std::string(text));
        if (!ok) return false;
        if (col == kColData1) {
            r.value = int32_t(x);
            return true;
        }
        // Row text lines carry the second value in 16 bits: a negative
        // measurand is kept in its 16-bit form, which sends the same word.
        if (int32_t(x) < -32768 || int32_t(x) > 65535) return false;
        // -5 is stored as 65531; SignedValue2 shows it as -5 again when the lower bound is
        // negative.
        r.value2 = int32_t(x) & 0xFFFF;
        return true;
    }
    default: return false;
    }
}

bool RowValid(const T_AllgVar& av, const T_ListRow& r, int* badCol) {
    auto bad = [&](int c) {
        if (badCol) *badCol = c;
        return false;
    };
    // Only type and cause are checked; badCol gets the first failing column.
    if (r.typ < 1 || r.typ > 113 || !entry::IsKnownType(r.typ)) return bad(kColTyp);
    if (r.urs < 1 || !entry::CauseAllowed(av, entry::TypePosition(av, r.typ), r.urs & 0x3F)) return bad(kColUrs);
    return true;
}

std::string ColumnHint(const T_AllgVar& av, const T_AllgPar& ap, const T_ListRow& r, int col) {
    auto from = [&](int d, size_t k) {
        const std::string& t = av.Text(d);
        // The descriptor text from offset k on, or empty when it is shorter.
        return t.size() > k ? t.substr(k) : std::string();
    };
    switch (col) {
    case kColTyp: return av.Text(txt::edit::kHintType);
    case kColUrs: return av.Text(txt::edit::kHintCause);
    case kColFkt:
    case kColInr: return av.Text(txt::edit::kHintFunInf);
    case kColText: return av.Text(txt::values::kDisplayOnly);
    case kColData1: return from(ValueDescriptor(av, r.typ), 2);
    case kColData2: {
        const int d = Value2Descriptor(av, r.typ);
        const std::string& t = av.Text(d);
        // A '%' at offset 14 of the descriptor text makes the hint end with the settings' mea100
        // value.
        if (t.size() >= 15 && t[14] == '%') return av.Text(txt::edit::kHintMea100) + std::to_string(ap.mea100);
        return from(d, 2);
    }
    default: return av.Text(txt::dialog::kButtonHint);
    }
}

int RowAfterPass(const T_SendList& l, int row) {
    // With no active row, the pass stays on row (1 when out of range). Otherwise it takes the
    // first active row from row, then moves rowsPerPass more active rows around the list (negative
    // counts as 0). With active rows 2, 5 and 7, row 1 and two rows per pass, it goes 2, 5, 7.
    int r = NextActive(l, row);
    if (r == 0) return row < 1 || row > kListRows ? 1 : row;
    for (int k = std::max<int>(l.h.rowsPerPass, 0); k > 0; --k) {
        r = NextActive(l, r % kListRows + 1);
    }
    return r;
}

}  // namespace mv
