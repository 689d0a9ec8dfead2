/*
 * Writes send telegrams and send lists as lines of separated fields and reads them back, moves
 * list rows through the editor's clipboard, and imports telegram, list and command files,
 * including the automation files polled from the data directory. A telegram is three lines (head,
 * data, bytes): TelegramLines writes them, and ReadTelegramLines reads each one only when the line
 * before was accepted. A list file is a head line followed by row lines. FillList fills one list
 * and returns where it stopped, so LoadListLines and ImportListFile can go on into the following
 * lists, stopping before they come round to the list they began with. Every number passes
 * IntField's range check before anything is stored.
 */
#include "send/sendfiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "foundation/codes.h"
#include "foundation/platformdirs.h"
#include "foundation/safefile.h"
#include "foundation/textfile.h"
#include "foundation/textnumbers.h"
#include "send/sendcore.h"

namespace mv {

// Leading blanks and tabs are stripped; at the end a carriage return is stripped too, so lines
// with CR LF endings still parse.
std::string_view TrimField(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// One optional sign, then digits only; a blank inside the number, or a lone "-", gives false.
// Example: " -42 " with lo -100 and hi 100 yields -42 and true. v is assigned before the range
// check, so it holds the parsed value even when the result is false.
bool IntField(std::string_view s, int64_t lo, int64_t hi, int64_t& v) {
    s = TrimField(s);
    bool neg = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        neg = s[0] == '-';
        s.remove_prefix(1);
    }
    // At most 12 digits keeps x below 10^12, far from int64 overflow, yet wide enough for the
    // 32-bit ranges callers ask for.
    if (s.empty() || s.size() > 12) return false;
    int64_t x = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        x = x * 10 + (c - '0');
    }
    v = neg ? -x : x;
    return v >= lo && v <= hi;
}

namespace {

constexpr int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX;

// Field i of f within [lo, hi]; false when missing or invalid.
bool Field(const std::vector<std::string_view>& f, size_t i, int64_t lo, int64_t hi, int64_t& v) {
    // A field past the end of the line counts as invalid, just like a malformed one.
    return i < f.size() && IntField(f[i], lo, hi, v);
}

std::string Stem(const std::string& path) { return std::filesystem::path(path).stem().string(); }

// The name is cut to 25 characters, and a blank goes before a one-digit number: "Alarms" with 3
// gives "Alarms 3", with 12 gives "Alarms12".
std::string Numbered(const std::string& name, int i) {
    std::string s = name.substr(0, 25);
    if (i < 10) s += ' ';
    return s + std::to_string(i);
}

// A row counts as unused only when every byte equals kDefaultRow.
bool IsDefaultRow(const T_ListRow& r) { return std::memcmp(&r, &kDefaultRow, sizeof r) == 0; }

int LastUsedRow(const T_SendList& l) {
    // Scans from the last row upward. An all-default list still reports 1, so a saved list keeps
    // at least one row line.
    for (int n = kListRows; n >= 1; --n)
        if (!IsDefaultRow(l.Row(n))) return n;
    return 1;
}

// Cycles 1..kSendDefs: the last list is followed by list 1.
int NextList(int n) { return n % kSendDefs + 1; }

void Recaption(const RecaptionFn& fn, int item) {
    if (fn) fn(item);
}

// A file to take over, under the limits of command files; a refusal is
// written into the telegram stream.
bool ReadImport(AppState& st, const std::string& name, std::vector<std::string>& lines) {
    // A refused file is logged here, so callers only return.
    const FileCheck c = ReadLines(name, limits::kCommandFile, lines);
    if (!c) LogText(st, ev::kText, DescribeFileCheck(st.av, name, c));
    return bool(c);
}

void EmptyFile(AppState& st, const std::string& name) {
    std::string err;
    // An automation or command file is emptied rather than deleted once it has been taken.
    if (!WriteLines(name, {}, err)) LogText(st, ev::kText, err + " " + name);
}

void LogListsLoaded(AppState& st, int first, int last, int lists, int active) {
    // The range text appears only when several lists were filled, e.g. first 3 and last 5 give
    // "-5".
    const std::string range = lists > 1 ? "-" + std::to_string(last) : std::string();
    LogText(st, ev::kText2, st.av.Fmt(txt::send::kListsLoaded, {first, range, active}));
}

// The link address index that names la in the channel's list, kept when none does.
void MatchAddressIndex(const AppState& st, T_SendHead& h) {
    // A sender without a channel leaves the index as it is.
    const int c = ChannelOfSender(h.sender);
    if (c < 0) return;
    const T_LinkAdr& a = st.ch[c]->bp.la;
    // The count is clamped, so the search never runs past 31 entries, whatever the stored count
    // says.
    const int anz = std::clamp<int>(int(a.anz), 0, 31);
    // Address 255 maps to the index just past the listed addresses.
    if (h.la == 255) {
        h.laIndex = anz;
        return;
    }
    // An index that already names la is kept, so when la appears twice the chosen entry stays
    // chosen.
    if (h.laIndex >= 0 && h.laIndex < anz && a.a[h.laIndex] == h.la) return;
    for (int i = 0; i < anz; ++i)
        if (a.a[i] == h.la) {
            h.laIndex = i;
            return;
        }
}

}  // namespace

// ---------------------------------------------------------------- send telegram file

std::string HeadLine(const T_SendHead& h, char tz) {
    // The name comes first, then 16 numbers. This order must stay in step with kBounds and the
    // switch in ReadHeadLine.
    std::string name = h.Name();
    std::replace(name.begin(), name.end(), tz, ' ');   // the separator cannot live in a field
    std::string s = name + tz;
    for (int64_t v : {int64_t(h.trigger), int64_t(h.typePar), int64_t(h.count), int64_t(h.sender),
                      int64_t(h.rowsPerPass), int64_t(h.waitMs), int64_t(h.mode), int64_t(h.la),
                      int64_t(h.ca), int64_t(h.typ), int64_t(h.urs), int64_t(h.fkt), int64_t(h.inr),
                      int64_t(h.value), int64_t(h.dtrOption), int64_t(h.dtrHold)})
        s += std::to_string(v) + tz;
    return s;
}

std::string DataLine(const T_SendTelegram& t, char tz) {
    const T_SendHead& h = t.h;
    std::string s;
    for (int64_t v : {int64_t(h.ms), int64_t(h.data2), int64_t(h.data3), int64_t(h.data4),
                      int64_t(h.iv), int64_t(h.su)})
        s += std::to_string(v) + tz;
    // Measurands are written as unsigned 16-bit values, so a stored -1 appears as 65535, which
    // fits the 0..65535 range ReadDataLine accepts.
    for (int i = 0; i < kMaxMeasurands; ++i) s += std::to_string(uint16_t(t.Measurand(i))) + tz;
    return s;
}

std::string BytesLine(const T_SendTelegram& t, char tz) {
    // Writes the count, then bytes 0 through n (n + 1 values), matching the loop in ReadBytesLine.
    const int n = std::clamp<int>(int(t.byteCount), 0, kMaxByteCount);
    std::string s = std::to_string(n) + tz;
    for (int i = 0; i <= n; ++i) s += std::to_string(t.data[i]) + tz;
    return s;
}

bool ReadHeadLine(const AppState& st, std::string_view line, T_SendHead& h) {
    const auto f = SplitFields(line, st.av.tz);
    // At least the name and 11 numbers (up to fkt) are required.
    if (f.size() <= 11) return false;
    // Works on a copy, so h stays unchanged when any field fails.
    T_SendHead c = h;
    struct Bounds { int64_t lo, hi; };
    static constexpr Bounds kBounds[16] = {
        {0, 5}, {0, 257}, {0, 100000}, {1, 4}, {0, 100000}, {0, 100000}, {0, 2}, {0, 255},
        {0, 255}, {0, 255}, {0, 255}, {0, 255}, {0, 255}, {kI32Min, kI32Max}, {0, 1}, {0, 65535},
    };
    int64_t v[16] = {};
    // Only the first 16 numbers after the name are used; any further fields are ignored.
    const size_t n = std::min<size_t>(f.size(), 17);
    // Every present field is validated before any of them is assigned.
    for (size_t i = 1; i < n; ++i)
        if (!IntField(f[i], kBounds[i - 1].lo, kBounds[i - 1].hi, v[i - 1])) return false;
    c.SetName(std::string(f[0]));
    // Fields beyond the line's end keep their values. (Packed fields: no
    // pointers to them, each is assigned by name.)
    for (size_t i = 1; i < n; ++i) {
        const int k = int(i) - 1;
        const int64_t x = v[k];
        switch (k) {
        case 0: c.trigger = int32_t(x); break;
        case 1: c.typePar = uint16_t(x); break;
        case 2: c.count = int32_t(x); break;
        case 3: c.sender = int32_t(x); break;
        case 4: c.rowsPerPass = int32_t(x); break;
        case 5: c.waitMs = int32_t(x); break;
        case 6: c.mode = int32_t(x); break;
        case 7: c.la = uint8_t(x); break;
        case 8: c.ca = uint8_t(x); break;
        case 9: c.typ = uint8_t(x); break;
        case 10: c.urs = uint8_t(x); break;
        case 11: c.fkt = uint8_t(x); break;
        case 12: c.inr = uint8_t(x); break;
        case 13: c.value = int32_t(x); break;
        case 14: c.dtrOption = int16_t(x); break;
        case 15: c.dtrHold = uint16_t(x); break;
        default: break;
        }
    }
    // The link address index is recomputed last, after la and sender have their new values.
    MatchAddressIndex(st, c);
    h = c;
    return true;
}

bool ReadDataLine(std::string_view line, char tz, T_SendTelegram& t) {
    const auto f = SplitFields(line, tz);
    // The five fixed fields up to iv are required; su and the measurands are optional.
    if (f.size() <= 4) return false;
    T_SendHead& h = t.h;
    int64_t v;
    if (!Field(f, 0, 0, 59999, v)) return false;
    h.ms = int32_t(v);
    if (!Field(f, 1, kI32Min, kI32Max, v)) return false;
    h.data2 = int32_t(v);
    if (!Field(f, 2, kI32Min, kI32Max, v)) return false;
    h.data3 = int32_t(v);
    if (!Field(f, 3, kI32Min, kI32Max, v)) return false;
    h.data4 = int32_t(v);
    if (!Field(f, 4, 0, 1, v)) return false;
    h.iv = v > 0 ? 1 : 0;
    // A five-field line is accepted, and su and the measurands keep their previous values.
    if (f.size() <= 5) return true;
    if (!Field(f, 5, 0, 1, v)) return false;
    h.su = v > 0 ? 1 : 0;
    // Measurands are read up to the first missing or invalid field; the later ones keep their
    // values.
    for (int i = 0; i < kMaxMeasurands && Field(f, size_t(6 + i), 0, 65535, v); ++i)
        t.SetMeasurand(i, int(v));
    return true;
}

void ReadBytesLine(std::string_view line, char tz, T_SendTelegram& t) {
    const auto f = SplitFields(line, tz);
    int64_t v;
    // An invalid or missing count leaves the telegram untouched.
    if (!Field(f, 0, 0, kMaxByteCount, v)) return;
    t.byteCount = int32_t(v);
    // The count is stored even when fewer bytes follow; bytes that are not read keep their old
    // contents.
    for (int i = 0; i <= t.byteCount && Field(f, size_t(1 + i), 0, 255, v); ++i) t.data[i] = uint8_t(v);
}

void ReadTelegramLines(const AppState& st, const std::vector<std::string>& lines, T_SendTelegram& t) {
    // A rejected head line stops everything, so a bad file leaves the telegram as it was.
    if (lines.empty() || !ReadHeadLine(st, lines[0], t.h)) return;
    if (lines.size() < 2 || !ReadDataLine(lines[1], st.av.tz, t)) return;
    if (lines.size() >= 3) ReadBytesLine(lines[2], st.av.tz, t);
}

std::vector<std::string> TelegramLines(const T_SendTelegram& t, char tz) {
    return {HeadLine(t.h, tz), DataLine(t, tz), BytesLine(t, tz)};
}

// ---------------------------------------------------------------- send list file

std::string RowLine(const T_ListRow& r, char tz) {
    // Writes seven fields in the order read by ReadRow's text-line branch.
    std::string s;
    for (int64_t v : {int64_t(r.active), int64_t(r.typ), int64_t(r.urs), int64_t(r.fkt), int64_t(r.inr),
                      int64_t(r.value), int64_t(r.value2)})
        s += std::to_string(v) + tz;
    return s;
}

std::optional<T_ListRow> ReadRow(std::string_view line, char tz) {
    const auto f = SplitFields(line, tz);
    const size_t n = f.size();
    // Exactly 17 fields marks a head line (the name plus 16 numbers from HeadLine), which is never
    // taken as a row.
    if (n == 17) return std::nullopt;   // a head line
    T_ListRow r = kDefaultRow;
    int64_t v[7];
    // Fewer than 16 fields is a row text line: its first seven fields must all be valid, and any
    // further ones are ignored.
    if (n < 16) {
        static constexpr int64_t kLo[7] = {0, 0, 0, 0, 0, kI32Min, 0};
        static constexpr int64_t kHi[7] = {1, 255, 255, 255, 255, kI32Max, 65535};
        for (size_t i = 0; i < 7; ++i)
            if (!Field(f, i, kLo[i], kHi[i], v[i])) return std::nullopt;
        r.active = uint8_t(v[0]);
        r.typ = uint8_t(v[1]);
        r.urs = uint8_t(v[2]);
        r.fkt = uint8_t(v[3]);
        r.inr = uint8_t(v[4]);
        r.value = int32_t(v[5]);
        r.value2 = int32_t(v[6]);
        return r;
    }
    // A line of the export output format; fields counted from 1.
    auto at = [&](int k) { return size_t(k - 1); };
    // Type, cause, function and information number sit in fields 11, 13, 15 and 17.
    for (int i = 0; i < 4; ++i)
        if (!Field(f, at(11 + 2 * i), 0, 255, v[i])) return std::nullopt;
    r.typ = uint8_t(v[0]);
    r.urs = uint8_t(v[1]);
    r.fkt = uint8_t(v[2]);
    r.inr = uint8_t(v[3]);
    // The value fields depend on the type. By default value is field 19 and value2 is field 20.
    // Type 1 takes value2 from 23 and type 2 from 25. Types 3 and 9 swap to value from 23 and
    // value2 from 19. Type 6 reads both from 18.
    int k1 = 19, k2 = 20;
    switch (r.typ) {
    case 1: k2 = 23; break;
    case 2: k2 = 25; break;
    case 3:
    case 9: k1 = 23; k2 = 19; break;
    case 6: k1 = k2 = 18; break;
    case 23: {
        int64_t x;
        // A type 23 export line is taken only when field 2 is exactly 0.
        if (!Field(f, at(2), 0, 0, x)) return std::nullopt;
        break;
    }
    default: break;
    }
    auto num = [&](int k) {
        int64_t x;
        // A missing or invalid value field gives 0 instead of rejecting the row.
        return Field(f, at(k), kI32Min, kI32Max, x) ? int32_t(x) : 0;
    };
    r.value = num(k1);
    r.value2 = num(k2);
    // The second value of a row is 16 bits wide in row text lines; a row taken
    // from an export line must be savable and readable again.
    if (r.value2 < 0 || r.value2 > 65535) r.value2 = 0;
    // Rows taken from export lines are always active.
    r.active = 1;
    return r;
}

size_t FillList(AppState& st, T_SendList& l, int n, const std::vector<std::string>& lines, size_t first) {
    InitList(st, l, n);
    const char tz = st.av.tz;
    // The head line is read only when the first line has 17 fields; otherwise the list keeps
    // InitList's head.
    if (first < lines.size() && SplitFields(lines[first], tz).size() == 17) ReadHeadLine(st, lines[first], l.h);
    int row = 0;
    size_t i = first;
    // A list ends only when its rows are full. Head lines and unreadable lines met earlier are
    // skipped, so a following call starts at a head line only when that line comes right after a
    // full list.
    for (; i < lines.size() && row < kListRows; ++i)
        if (auto r = ReadRow(lines[i], tz)) l.rows[row++] = *r;
    return i;
}

std::vector<std::string> ListFileLines(AppState& st, const T_SendList& l, int n) {
    const char tz = st.av.tz;
    // Only the edited list contributes a head line; lists that continue it add their rows only.
    std::vector<std::string> out{HeadLine(l.h, tz)};
    const T_SendList* cur = &l;
    int curN = n;
    for (;;) {
        // Trailing default rows are not written.
        const int k = LastUsedRow(*cur);
        for (int r = 1; r <= k; ++r) out.push_back(RowLine(cur->Row(r), tz));
        const int next = NextList(curN);
        // A full list may go on in the next one; never round to the first again.
        if (k < kListRows || next == n) break;
        if (st.host.Ask(st.av.Fmt(txt::send::kAskSaveNext, {curN, next}), false) != Answer::Yes) break;
        cur = &st.sdef.List(next);
        curN = next;
    }
    return out;
}

int LoadListLines(AppState& st, T_SendList& work, int n, const std::vector<std::string>& lines,
                  const std::string& fileName) {
    const char tz = st.av.tz;
    size_t idx = FillList(st, work, n, lines, 0);
    CountRows(st, work);
    // Without a head line, the list is named after the file name without directory or extension.
    if (lines.empty() || SplitFields(lines[0], tz).size() != 17) work.h.SetName(Stem(fileName));
    int filled = 1, cur = n, active = work.activeRows;
    while (idx < lines.size()) {
        // A single unreadable line left at the end ends loading without asking the user.
        if (lines.size() - idx == 1 && !ReadRow(lines[idx], tz)) break;
        const int next = NextList(cur);
        if (next == n) break;   // the rest would overwrite the list being edited
        if (st.host.Ask(st.av.Fmt(txt::send::kAskLoadRest, {cur, next}), false) != Answer::Yes) break;
        T_SendList& l = st.sdef.List(next);
        idx = FillList(st, l, next, lines, idx);
        CountRows(st, l);
        ++filled;
        // Continuation lists are named after the edited list with their number, e.g. "Plant 2",
        // "Plant 3"; the edited list then gets "Plant 1".
        l.h.SetName(Numbered(work.h.Name(), filled));
        active += l.activeRows;
        cur = next;
    }
    if (filled > 1) work.h.SetName(work.h.Name().substr(0, 25) + " 1");
    LogListsLoaded(st, n, cur, filled, active);
    st.av.setelisav = true;
    // The editor cursor returns to row 1 after a load.
    work.edRow = 1;
    return filled;
}

// ---------------------------------------------------------------- clipboard

std::string RowsText(const T_SendList& l, int from, int to, char tz) {
    std::string s;
    // The range is clamped to the list; from greater than to gives an empty string.
    from = std::max(from, 1);
    to = std::min(to, kListRows);
    for (int r = from; r <= to; ++r) {
        if (r > from) s += "\r\n";
        s += RowLine(l.Row(r), tz);
    }
    return s;
}

void RemoveRows(T_SendList& l, int from, int to) {
    from = std::max(from, 1);
    to = std::min(to, kListRows);
    if (from > to) return;
    const int n = to - from + 1;
    // Rows after `to` move up to `from`. Example: removing 3..5 moves row 6 to row 3, and the last
    // three rows become default rows.
    std::copy(l.rows + to, l.rows + kListRows, l.rows + from - 1);
    std::fill(l.rows + kListRows - n, l.rows + kListRows, kDefaultRow);
}

int PasteRows(T_SendList& l, int at, std::string_view text, char tz) {
    if (at < 1 || at > kListRows) return 0;
    std::vector<T_ListRow> in;
    for (const std::string& line : SplitLines(text))
        if (auto r = ReadRow(line, tz)) in.push_back(*r);
    const int n = std::min<int>(int(in.size()), kListRows - at + 1);
    if (n <= 0) return 0;
    // Move the rows from the cursor down; those beyond the last row drop off.
    std::copy_backward(l.rows + at - 1, l.rows + kListRows - n, l.rows + kListRows);
    std::copy(in.begin(), in.begin() + n, l.rows + at - 1);
    return n;
}

// ---------------------------------------------------------------- imports

void ImportTelegramFile(AppState& st, const std::string& name, int n, const RecaptionFn& recaption) {
    if (n < 0 || n > kSendDefs) return;
    // n = 0 is the automation file, which always goes to the last telegram.
    const int target = n == 0 ? kSendDefs : n;
    T_SendTelegram& t = st.sdef.Tele(target);
    // The automation file waits while telegram 12 is still busy.
    if (n == 0 && t.h.state != sd::kIdle) return;
    std::vector<std::string> lines;
    // A head line and a data line are needed; a one-line file is ignored.
    if (!ReadImport(st, name, lines) || lines.size() <= 1) return;
    ReadTelegramLines(st, lines, t);
    if (n == 0) {
        EmptyFile(st, name);
        // An automation telegram is marked due immediately after being read.
        t.h.state = sd::kDue;
    }
    Recaption(recaption, target);
}

void ImportListFile(AppState& st, const std::string& name, int n, const RecaptionFn& recaption) {
    std::vector<std::string> lines;
    if (!ReadImport(st, name, lines) || lines.empty()) return;
    // The list number is then taken from the leading digits of the first line (at most nine).
    // Example: "3;..." gives list 3; no digits or a number out of range gives the last list.
    const bool automatic = n < 1 || n > kSendDefs;
    if (automatic) {
        std::string_view s = TrimField(lines[0]);
        int64_t v = 0;
        size_t d = 0;
        while (d < s.size() && d < 9 && std::isdigit(uint8_t(s[d]))) v = v * 10 + (s[d++] - '0');
        n = d > 0 && v >= 1 && v <= kSendDefs ? int(v) : kSendDefs;
    }
    const std::string base = Stem(name);
    const int first = n;
    int active = 0, i = 1;
    size_t idx = 0;
    for (;; ++i) {
        T_SendList& l = st.sdef.List(n);
        idx = FillList(st, l, n, lines, idx);
        CountRows(st, l);
        // A list without a name from a head line takes the file name.
        if (l.h.Name().empty()) l.h.SetName(base);
        // Lists are numbered only when the file fills more than one of them.
        if (i > 1 || idx < lines.size()) l.h.SetName(Numbered(l.h.Name(), i));
        active += l.activeRows;
        // List items follow the kSendDefs telegram items in the recaption numbering.
        Recaption(recaption, kSendDefs + n);
        // Twelve lists at most: a longer file must not overwrite its own start.
        if (idx >= lines.size() || i == kSendDefs) break;
        n = NextList(n);
    }
    LogListsLoaded(st, first, n, i, active);
    if (automatic) EmptyFile(st, name);
    st.av.setelisav = true;
}

std::string ResolveDataFile(const AppState& st, const std::string& name) {
    if (name.empty()) return {};
    // A name is read in the data directory whatever the working directory, and a
    // name that leads out of it ("..", absolute, a link) is refused: the file may
    // be emptied after it was taken.
    const std::string path = IsAbsolutePath(name) ? name : WithSlash(st.av.DataDir) + name;
    // InsideDirectory must accept the joined path; otherwise the name is refused and the file is
    // neither read nor emptied.
    if (!InsideDirectory(st.av.DataDir, path)) return {};
    std::error_code ec;
    // The error_code overload reports failure as an empty result instead of throwing.
    return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

void ImportCommandFile(AppState& st, const std::string& name, const RecaptionFn& recaption) {
    std::vector<std::string> lines;
    if (!ReadImport(st, name, lines) || lines.size() <= 1) return;
    const char tz = st.av.tz;
    auto lower = [](std::string_view s) {
        std::string r(s);
        for (char& c : r) c = char(std::tolower(uint8_t(c)));
        return r;
    };
    const auto f0 = SplitFields(lines[0], tz);
    // A first line that is not exactly the mark text (ignoring case and blanks) makes the whole
    // file an automatic list file.
    if (f0.size() != 1 || lower(TrimField(f0[0])) != lower(TrimField(st.Text(txt::send::kCommandFileMark)))) {
        ImportListFile(st, name, 0, recaption);
        return;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        const auto f = SplitFields(line, tz);
        int64_t d = -1;
        std::string path;
        // A line needs a number 0..24 and a file name. 0 loads the command/response table,
        // 1..kSendDefs a list, and higher numbers telegram d - kSendDefs.
        if (f.size() >= 2 && IntField(f[0], 0, 24, d)) path = ResolveDataFile(st, std::string(TrimField(f[1])));
        if (path.empty()) {
            // The line number in the message counts from 1.
            LogText(st, ev::kText, st.Text(txt::send::kLineNumber) + std::to_string(i + 1) +
                                       st.Text(txt::send::kLineRefused) + line);
            continue;
        }
        LogText(st, ev::kText2, line);
        if (d == 0) {
            if (st.cmdresp) {
                st.cmdresp->LoadTableFile(path);
                LogText(st, ev::kText2, st.Text(txt::send::kCmdResp) + st.Text(txt::send::kLoaded));
            }
        } else if (d <= kSendDefs) {
            ImportListFile(st, path, int(d), recaption);
        } else {
            ImportTelegramFile(st, path, int(d) - kSendDefs, recaption);
            LogText(st, ev::kText2, st.Text(txt::send::kTelegram) + std::to_string(d - kSendDefs) + st.Text(txt::send::kLoaded));
        }
    }
    // The command file is emptied only after all its lines are processed.
    EmptyFile(st, name);
}

void PollAutomationFiles(AppState& st, const RecaptionFn& recaption, AutomationPoll* poll) {
    // Polls only on every 16th tick, while online and with the automation option set.
    if (st.av.Tick % 16 != 0 || !ProgramOnline(st) || !st.set.opt[opt::kAutomation]) return;
    // Each is read and then emptied: one that is a link out of the data
    // directory, no regular file or beyond the limits of a command file is
    // neither read nor replaced, and said once.
    auto file = [&](int text) {
        const std::string& t = st.Text(text);
        // An empty file-name text disables that automation file.
        if (t.empty()) return std::string();
        const std::string path = st.av.DataDir + t;
        const bool known = poll && std::find(poll->refused.begin(), poll->refused.end(), path) != poll->refused.end();
        struct stat sb {};
        FileCheck refused;
        std::string content;
        // lstat examines a link itself rather than its target.
        if (::lstat(path.c_str(), &sb) != 0) refused.fault = FileFault::Missing;
        else if (LinkLeadsOutside(st.av.DataDir, path)) refused.fault = FileFault::LeadsOutside;
        else refused = ReadWhole(path, limits::kCommandFile, content);
        // A readable or missing file clears its earlier refusal, so a later refusal is reported
        // again; only a readable file is returned.
        if (refused || refused.fault == FileFault::Missing) {
            if (known) std::erase(poll->refused, path);
            return refused ? path : std::string();
        }
        // A refused file is logged once per path while poll remembers it; without a poll it is
        // logged on every pass.
        if (!known) {
            if (poll) poll->refused.push_back(path);
            LogText(st, ev::kText, DescribeFileCheck(st.av, path, refused));
        }
        return std::string();
    };
    // Order of each pass: the telegram file, then the list or command file, then the
    // command/response pickup file.
    if (auto p = file(txt::send::kFileSendTelegram); !p.empty()) ImportTelegramFile(st, p, 0, recaption);
    if (auto p = file(txt::send::kFileSendList); !p.empty()) ImportCommandFile(st, p, recaption);
    if (auto p = file(txt::send::kFileCmdResp); !p.empty() && st.cmdresp) st.cmdresp->TakePickupFile(p);
}

}  // namespace mv
