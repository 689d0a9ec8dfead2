/*
 * Runs the command-response simulation and keeps its table as text. Rows of st.rm become lines of
 * numbers, each ended by the separator tz, and are read back the same way for table files and the
 * clipboard; the editing functions count rows from 1. When a general command arrives, TakeCommand
 * matches its information number against the rows. A matching row takes a copy of the command and
 * marks an acknowledgement and/or a response as pending; with no match, Refuse puts a negative
 * ASDU 1 into the send side. CountPending then finds the first row with work for the polled link
 * address, and SendPending turns one pending step of that row into an ASDU 1.
 */
#include "link/cmdresp.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/codes.h"
#include "foundation/ft12.h"
#include "foundation/le.h"
#include "foundation/textentry.h"
#include "foundation/textfile.h"

namespace mv {

namespace {

// Positions in a variable frame of a general command (ASDU 20) and of the
// ASDU 1 built from it.
using asdu::kTyp, asdu::kCot, asdu::kInf;
// The DCO and RII are bytes 12 and 13 of the ASDU 20. ASDU 1 puts its time tag from byte 13 on, so
// the RII must be read before that tag is written.
constexpr int kDco = 12, kRii = 13;
constexpr int kTime = 13, kSin = 17;
constexpr int kAsdu1Lg = 18;    // frame bytes of an ASDU 1 before checksum and end
constexpr uint8_t kCotResponse = 12, kCotAck = 20, kCotNack = 21;

// Strips blanks and tabs at both ends, and a trailing CR, so that lines with CR LF endings still
// parse.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// A whole decimal number with optional sign; false for anything else.
bool ToInt(std::string_view s, int& v) {
    s = Trim(s);
    if (s.empty()) return false;
    bool neg = false;
    if (s.front() == '-' || s.front() == '+') {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    // At most nine digits keep x below 10^9, which fits an int. For example " -12\r" gives -12,
    // and "12a" gives false.
    if (s.empty() || s.size() > 9) return false;
    int x = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        x = x * 10 + (c - '0');
    }
    v = neg ? -x : x;
    return true;
}

// Double-point information of a response: 0..3 as given, 4 the command's DCO,
// 5 the DCO with OFF and ON exchanged.
uint8_t ResponseDpi(uint8_t value, uint8_t dco) {
    // Examples: value 2 gives 2. Value 4 with DCO 1 gives 1. Value 5 with DCO 1 gives 2. Value 5
    // with DCO 0 or 3 gives the DCO unchanged.
    if (value <= 3) return value;
    if (value == 5) return dco == 1 ? 2 : dco == 2 ? 1 : dco;
    return dco;
}

}  // namespace

// ---------------------------------------------------------------- rows as text

bool IsEmptyRmRow(const T_RmZeile& z) {
    return z.inrCmd == 0 && z.pos == 0 && z.neg == 0 && z.inrRsp == -1 && z.rspWert == 4;
}

// Example with tz ';': the row 5, 1, 0, -1, 2 gives "5;1;0;-1;2;", with a separator after the last
// number as well.
std::string RmRowText(const T_RmZeile& z, char tz) {
    std::string s;
    for (int v : {int(z.inrCmd), int(z.pos), int(z.neg), int(z.inrRsp), int(z.rspWert)}) {
        s += std::to_string(v);
        s += tz;
    }
    return s;
}

bool ParseRmRow(std::string_view line, char tz, T_RmZeile& z) {
    auto f = SplitFields(line, tz);
    int v[4];
    if (f.size() < 4) return false;
    for (int i = 0; i < 4; ++i)
        if (!ToInt(f[i], v[i])) return false;
    // Ranges: the command INF is 0..255, the positive and negative flags are 0 or 1, and the
    // response INF is -1..255, where -1 means no response.
    if (v[0] < 0 || v[0] > 255 || v[1] < 0 || v[1] > 1 || v[2] < 0 || v[2] > 1 || v[3] < -1 || v[3] > 255)
        return false;
    int w = 2;
    // The response value is optional. When it is missing, not a number or outside 0..5, it becomes
    // 2, so "7;1;0;9" reads with value 2.
    if (f.size() < 5 || !ToInt(f[4], w) || w < 0 || w > 5) w = 2;
    z.inrCmd = uint8_t(v[0]);
    z.pos = uint8_t(v[1]);
    z.neg = uint8_t(v[2]);
    z.inrRsp = v[3];
    z.rspWert = uint8_t(w);
    return true;
}

std::vector<std::string> RmTableLines(const T_RmTab& t, char tz) {
    std::vector<std::string> out;
    out.push_back(std::to_string(t.ein == 1 ? 1 : 0) + tz);
    // Trailing empty rows are not written. Row 1 is always written, even when every row is empty.
    int last = 1;
    for (int i = kRmRows; i >= 1; --i)
        if (!IsEmptyRmRow(t.z[i - 1])) {
            last = i;
            break;
        }
    for (int i = 1; i <= last; ++i) out.push_back(RmRowText(t.z[i - 1], tz));
    return out;
}

bool LoadRmTable(T_RmTab& t, const std::vector<std::string>& lines, char tz) {
    if (lines.size() < 2) return false;
    // Rows that do not parse are skipped rather than kept as blanks, so the valid rows move up. A
    // missing or invalid switch keeps the value NewRmTab gives.
    T_RmTab n = NewRmTab();
    // Keep where the window stood; only the rows and the switch come from the file.
    n.ilo = t.ilo;
    n.row = t.row;
    n.col = t.col;
    int sw;
    auto head = SplitFields(lines[0], tz);
    if (!head.empty() && ToInt(head[0], sw) && (sw == 0 || sw == 1)) n.ein = sw;
    int r = 0;
    for (size_t i = 1; i < lines.size() && r < kRmRows; ++i) {
        T_RmZeile z = EmptyRmRow();
        if (ParseRmRow(lines[i], tz, z)) n.z[r++] = z;
    }
    t = n;
    return true;
}

std::string RmRowsText(const T_RmTab& t, int first, int last, char tz) {
    // The range is clipped to 1..kRmRows. When first ends up greater than last, the result is an
    // empty string.
    first = std::max(first, 1);
    last = std::min(last, kRmRows);
    std::string s;
    for (int i = first; i <= last; ++i) {
        s += RmRowText(t.z[i - 1], tz);
        s += "\r\n";
    }
    return s;
}

void CutRmRows(T_RmTab& t, int first, int last) {
    first = std::max(first, 1);
    last = std::min(last, kRmRows);
    if (first > last) return;
    int n = last - first + 1;
    // Example with 100 rows, cutting rows 3..5: n is 3, rows 6..100 move to 3..97, and rows
    // 98..100 are emptied.
    for (int i = first - 1; i + n < kRmRows; ++i) t.z[i] = t.z[i + n];
    for (int i = kRmRows - n; i < kRmRows; ++i) t.z[i] = EmptyRmRow();
}

bool CanPasteRm(std::string_view text, char tz) {
    auto l = SplitLines(text);
    T_RmZeile z = EmptyRmRow();
    return !l.empty() && ParseRmRow(l[0], tz, z);
}

int PasteRmRows(T_RmTab& t, int at, std::string_view text, char tz) {
    if (at < 1 || at > kRmRows) return 0;
    std::vector<T_RmZeile> in;
    for (auto& l : SplitLines(text)) {
        // Reading stops at the first line that is not a row, or when the rows from `at` to the end
        // are filled. With `at` 99 and 100 rows, at most two lines are taken.
        if (int(in.size()) >= kRmRows - at + 1) break;
        T_RmZeile z = EmptyRmRow();
        if (!ParseRmRow(l, tz, z)) break;
        in.push_back(z);
    }
    int n = int(in.size());
    if (n == 0) return 0;
    // Move the rows from `at` on down behind the inserted ones.
    for (int i = kRmRows - 1; i >= at - 1 + n; --i) t.z[i] = t.z[i - n];
    for (int k = 0; k < n; ++k) t.z[at - 1 + k] = in[k];
    return n;
}

// ---------------------------------------------------------------- files

bool ReadTextLines(const T_AllgVar& av, const std::string& path, std::vector<std::string>& lines, std::string& err) {
    const FileCheck c = ReadLines(path, limits::kCommandFile, lines);
    if (c) return true;
    err = DescribeFileCheck(av, path, c);
    return false;
}

bool SaveRmTableFile(const T_RmTab& t, const std::string& path, char tz, std::string& err) {
    if (WriteLines(path, RmTableLines(t, tz), err)) return true;
    err = path + ": " + err;
    return false;
}

// ---------------------------------------------------------------- helpers

void PutTimeOfDay(AppState& st, uint8_t* p) {
    // The fraction of the day times the milliseconds of a day, rounded. The modulo turns a value
    // that rounds up to a whole day into 0.
    const auto ms = uint32_t(std::llround(st.tb.TimeOfDay() * kMsPerDay)) % kMsPerDay;
    PutTimeTag(p, ms, st.ap.szt != 0);
}

void LogTextEntry(AppState& st, uint8_t ek, const std::string& text) {
    if (!st.log) return;
    T_Telegramm t = TextRecord(ev::kText, ek, text);
    st.log->AppendTelegram(t);
}

// ---------------------------------------------------------------- the simulation

void CommandResponses::TakeCommand(int ch) {
    // Each row whose command INF equals the frame's INF takes the command: up to 32 of its bytes,
    // its status and its link address. An acknowledgement is pending when either flag is set, and
    // a response when the response INF is not -1. taker_ records which channel took the row. With
    // no matching row the command is refused.
    T_Telegramm& te = st_.ch[ch]->em.te;
    const uint8_t inf = te.b[kInf];
    bool found = false;
    for (int i = 0; i < kRmRows; ++i) {
        T_RmZeile& z = st_.rm.z[i];
        if (z.inrCmd != inf) continue;
        found = true;
        // A row still answering the previous command refuses the new one.
        if (z.ackPend || z.rspPend) {
            Refuse(ch);
            return;
        }
        int n = std::clamp<int>(te.lg, 0, 32);
        // The buffer is zeroed first so that no bytes of a longer earlier command remain behind a
        // shorter one.
        std::memset(z.b, 0, sizeof z.b);
        std::memcpy(z.b, te.b, size_t(n));
        z.lg = int16_t(n);
        z.stat = te.stat;
        z.la = te.la;
        z.ackPend = (z.pos || z.neg) ? 1 : 0;
        z.rspPend = z.inrRsp >= 0 ? 1 : 0;
        taker_[size_t(i)] = int8_t(ch);
    }
    if (!found) Refuse(ch);
}

void CommandResponses::Refuse(int ch) {
    T_ComVar& c = *st_.ch[ch];
    T_Telegramm& te = c.em.te;
    // The send-side buffer chosen by se.usi, with the index held to 0..30.
    T_CmdBuf& cb = c.se.c[std::clamp(c.se.usi, 0, 30)];
    // The answer always has the layout of an ASDU 1, whatever the length of
    // the command was, so nothing of an earlier frame stays in it.
    uint8_t f[32]{};
    // The bytes before the RII come from the command, so the addressing, FUN, INF and DCO stay as
    // they were ordered.
    std::memcpy(f, te.b, kRii);
    const uint8_t rii = te.b[kRii];
    f[0] = f[3] = ft12::kStartVariable;
    f[kTyp] = 1;
    f[kCot] = kCotNack;
    PutTimeOfDay(st_, f + kTime);
    f[kSin] = rii;
    cb.lg = int16_t(ft12::CloseVariable(f, kAsdu1Lg));
    cb.stat = te.stat;
    cb.res = 0;
    std::memcpy(cb.b, f, sizeof f);
    te.stat = st::kOtherStation;
}

// Sets se.rm to the first row, counted from 1, that has work for this channel's link address, or
// to 0 when none does. A row taken by the other channel is skipped, while a row with taker -1
// counts on either channel. Returns the number of pending steps. Example: row 3 with an
// acknowledgement and row 7 with both give 3, with se.rm 3.
int CommandResponses::CountPending(int ch) {
    T_SendVar& se = st_.ch[ch]->se;
    se.rm = 0;
    if (!IsOn() || se.lt[fault::kNoUserData]) return 0;
    int n = 0;
    for (int i = 0; i < kRmRows; ++i) {
        const T_RmZeile& z = st_.rm.z[i];
        if (z.la != se.la) continue;
        if (taker_[size_t(i)] >= 0 && taker_[size_t(i)] != ch) continue;
        int p = (z.ackPend ? 1 : 0) + (z.rspPend ? 1 : 0);
        if (p && se.rm == 0) se.rm = uint8_t(i + 1);
        n += p;
    }
    return n;
}

// Sends one step per call: the acknowledgement first, then the response on a later call. The frame
// is the stored command turned into an ASDU 1. For the response, the INF is replaced and the DPI
// is derived from the response value.
void CommandResponses::SendPending(int ch, int row) {
    if (row < 1 || row > kRmRows) return;
    T_RmZeile& z = st_.rm.z[row - 1];
    if (!z.ackPend && !z.rspPend) return;
    T_Telegramm& t = st_.ch[ch]->se.te;
    t = T_Telegramm{};
    std::memcpy(t.b, z.b, size_t(std::clamp<int>(z.lg, 0, 32)));
    const uint8_t dco = z.b[kDco], rii = z.b[kRii];
    t.ta = ta::kVariable;
    t.stat = st::kCorrect;
    t.b[0] = t.b[3] = ft12::kStartVariable;
    t.b[4] = 0x08;
    t.b[kTyp] = 1;
    if (z.ackPend) {
        z.ackPend = 0;
        t.b[kCot] = z.neg ? kCotNack : kCotAck;   // negative wins when both are set
        t.b[kDco] = dco;
    } else {
        z.rspPend = 0;
        t.b[kCot] = kCotResponse;
        t.b[kInf] = uint8_t(z.inrRsp);
        t.b[kDco] = ResponseDpi(z.rspWert, dco);
    }
    PutTimeOfDay(st_, t.b + kTime);
    t.b[kSin] = rii;
    t.lg = kAsdu1Lg;
    // The link address is taken from byte 5 of the copied command.
    t.la = t.b[5];
    if (st_.engine) st_.engine->FinishVariable(ch, t);
    t.stat = st::kCorrect;
}

bool CommandResponses::LoadTableFrom(const std::string& path, std::string& err) {
    std::vector<std::string> lines;
    if (!ReadTextLines(st_.av, path, lines, err)) return false;
    if (!LoadRmTable(st_.rm, lines, st_.av.tz)) {
        // When the file was read but has fewer than two lines, err is cleared. The callers log
        // only a non-empty err, so such a file passes silently.
        err.clear();
        return false;
    }
    // The row cursor goes back to 1, and setelisav marks the parameters as changed.
    st_.rm.row = 1;
    st_.av.setelisav = true;
    return true;
}

void CommandResponses::TakePickupFile(const std::string& path) {
    std::string err;
    if (!LoadTableFrom(path, err) && !err.empty()) {
        // Not read (gone, or beyond its limits since it was looked at): it stays as it is.
        LogTextEntry(st_, st_.ch[0]->se.snr, err);
        return;
    }
    // Emptied so that it is taken once; an empty file is left alone.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return;
    bool empty = std::fgetc(f) == EOF;
    std::fclose(f);
    if (empty) return;
    // A file with content is truncated by writing no lines. This also applies when it held only
    // one line and so changed nothing.
    if (!WriteLines(path, {}, err)) LogTextEntry(st_, st_.ch[0]->se.snr, path + ": " + err);
}

void CommandResponses::LoadTableFile(const std::string& path) {
    std::string err;
    if (!LoadTableFrom(path, err) && !err.empty()) LogTextEntry(st_, st_.ch[0]->se.snr, err);
}

}  // namespace mv
