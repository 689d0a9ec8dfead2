/*
 * Turns the text of an information-text file into three things: a table of object texts with
 * colour pairs, sorted by identity; a list of function texts; and colour pairs per cause, which
 * URS lines write into av.pfu. LoadInfoTexts reads the whole file within a size limit and hands it
 * to ParseInfoTexts, which counts and lists the lines it could not use. The lookups bisect the
 * sorted table and keep their position in t.li. ListNext relies on the t.id, t.msk and t.li that
 * ListFirst sets, so a listing must start with ListFirst.
 */
#include "interpret/infotexts.h"

#include "foundation/safefile.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "foundation/allgvar.h"
#include "foundation/textnumbers.h"

namespace mv {

namespace {

// Returned by reference for indices out of range, so it needs static storage.
const std::string kNoText;

// A decimal number 0..max made of digits only.
bool ParseSmall(std::string_view s, int max, int& v) {
    // At most six digits keeps v within int. With max 19, "19" gives true and "20" gives false.
    if (s.empty() || s.size() > 6) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    return v <= max;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits at every separator; a trailing separator does not open a field.
std::vector<std::string_view> Fields(std::string_view line, char tz) {
    std::vector<std::string_view> f;
    size_t start = 0;
    while (start < line.size()) {
        size_t p = line.find(tz, start);
        if (p == std::string_view::npos) {
            f.push_back(line.substr(start));
            break;
        }
        f.push_back(line.substr(start, p - start));
        start = p + 1;
    }
    return f;
}

// Reads the part before "=" of a function-type entry as a number (-1 when not one).
int LeadingNumber(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    bool neg = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        neg = s.front() == '-';
        s.remove_prefix(1);
    }
    // Nine digits at most keep v below 10^9. "+5" gives 5 and "-3" gives -3. Trailing spaces are
    // not trimmed, so "12 " gives -1.
    if (s.empty() || s.size() > 9) return -1;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return neg ? -v : v;
}

// Needs t.a sorted by id.u, with anz entries. On a miss, hiOut is the last index whose id is below
// id, or -1. With ids {10,20,30} and id 25, it returns -1 with hiOut 1.
int Search(const T_TxtVar& t, uint32_t id, int& hiOut) {
    int lo = 0, hi = t.anz - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        uint32_t u = t.a[size_t(mid)].id.u;
        if (u < id) lo = mid + 1;
        else if (u > id) hi = mid - 1;
        else { hiOut = mid; return mid; }
    }
    hiOut = hi;
    return -1;
}

}  // namespace

// Reads "fg-bg", each part 0..19, with the foreground in the low byte and the background in the
// high byte. "3-12" gives 3 | 12<<8 = 3075, "5-" gives 5, and "-4" fails because fg is empty.
bool ParseInfoColour(std::string_view s, uint16_t& cl) {
    cl = 0;
    if (s.empty() || s == "0") return true;
    size_t dash = s.find('-');
    std::string_view fg = s.substr(0, dash);
    int t = 0, b = 0;
    if (!ParseSmall(fg, 19, t)) return false;
    if (dash != std::string_view::npos) {
        std::string_view bg = s.substr(dash + 1);
        if (!bg.empty() && !ParseSmall(bg, 19, b)) return false;
    }
    cl = uint16_t(t | (b << 8));
    return true;
}

void ClearInfoTexts(InfoTexts& it) {
    it.txt.a.clear();
    it.txt.anz = 0;
    it.txt.li = -1;
    it.fkt.anz = 0;
}

int ParseInfoTexts(InfoTexts& it, std::string_view content, const std::string& name, T_AllgVar& av,
                   std::string* report) {
    ClearInfoTexts(it);
    const char tz = av.tz;
    int lines = 0, bad = 0;
    std::string list;
    // One entry per line is an upper bound; shrink_to_fit trims the excess afterwards.
    it.txt.a.reserve(size_t(std::count(content.begin(), content.end(), '\n') + 1));
    size_t pos = 0;
    while (pos < content.size()) {
        size_t end = content.find('\n', pos);
        if (end == std::string_view::npos) end = content.size();
        std::string_view line = content.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // k counts every line, including skipped ones, so the reported numbers are file line
        // numbers starting at 1.
        int k = ++lines;
        // Empty lines, lines that start with the separator and lines without one are skipped, and
        // they are not counted as bad.
        if (line.empty() || line.front() == tz || line.find(tz) == std::string_view::npos) continue;
        std::vector<std::string_view> f = Fields(line, tz);
        bool ok = false;
        // One or two fields make a function text, stored as the whole first field. Once
        // kMaxFunctionTexts are held, further such lines count as bad.
        if (f.size() <= 2) {
            if (it.fkt.anz < kMaxFunctionTexts) {
                it.fkt.tab[size_t(it.fkt.anz++)] = std::string(f[0]);
                ok = true;
            }
        } else if (Trim(f[0]) == "URS") {
            int cause;
            uint16_t cl;
            if (ParseSmall(f[1], 255, cause) && ParseInfoColour(f[2], cl)) {
                // Without av.pfu the line is still accepted, but nothing is stored.
                if (av.pfu) av.pfu->frb[size_t(cause)] = T_FarbIndex::FromWord(cl);
                ok = true;
            }
        } else {
            // The form is typ;fkt;inr[;colour[;text]]. Only typ is trimmed, so a space around fkt
            // or inr makes the line bad.
            int typ, fkt, inr;
            uint16_t cl;
            std::string_view colour = f.size() > 3 ? f[3] : std::string_view{};
            if (ParseSmall(Trim(f[0]), 255, typ) && ParseSmall(f[1], 255, fkt) && ParseSmall(f[2], 255, inr) &&
                ParseInfoColour(colour, cl)) {
                T_Element e;
                e.id.u = MakeId(typ, fkt, inr);
                e.cl = cl;
                if (f.size() > 4) e.s0 = std::string(f[4]);
                it.txt.a.push_back(std::move(e));
                ++it.txt.anz;
                ok = true;
            }
        }
        if (!ok) {
            // Only the first kMaxListedBadLines bad lines are listed, ten numbers to a row, while
            // bad still counts them all.
            if (bad < kMaxListedBadLines) {
                if (bad % 10 == 0) list += "\r\n" + av.Text(txt::infotexts::kLines) + std::to_string(k);
                else list += ",  " + std::to_string(k);
            }
            ++bad;
        }
    }
    it.txt.a.shrink_to_fit();
    av.dtInf = name;
    if (bad > 0 && report) *report = av.Fmt(txt::infotexts::kBadLines, {name, lines, bad, list});
    // stable_sort keeps file order among equal ids. Search returns whichever equal entry the
    // bisection meets.
    std::stable_sort(it.txt.a.begin(), it.txt.a.end(),
                     [](const T_Element& x, const T_Element& y) { return x.id.u < y.id.u; });
    // A file without function lines gets the eight texts from av.
    if (it.fkt.anz == 0) {
        for (int i = 0; i < 8; ++i) it.fkt.tab[size_t(i)] = av.Text(txt::infotexts::kFunctionTexts + i);
        it.fkt.anz = 8;
    }
    return bad;
}

bool LoadInfoTexts(InfoTexts& it, const std::string& name, T_AllgVar& av, IHost& host) {
    if (name.empty()) return false;
    std::string text;
    // A pipe or a file beyond the limits of an information-text file is named
    // and refused, never waited on or read without end.
    if (const FileCheck c = ReadWhole(name, limits::kInfoTexts, text); !c) {
        // A missing file fails silently; other faults are shown. Bad lines are reported, yet the
        // load still returns true.
        if (c.fault != FileFault::Missing) host.Message(MsgKind::Error, DescribeFileCheck(av, name, c));
        return false;
    }
    std::string report;
    if (ParseInfoTexts(it, text, name, av, &report) > 0) host.Message(MsgKind::Error, report);
    return true;
}

int InfoLookup(T_TxtVar& t, uint32_t id) {
    int hi;
    int r = Search(t, id, hi);
    // On a miss, t.li holds the predecessor index, where a listing would continue.
    t.li = r >= 0 ? r : hi;
    return r;
}

T_FarbIndex InfoColour(const T_TxtVar& t, int i) {
    if (i < 0 || i >= t.anz) return {};
    return T_FarbIndex::FromWord(t.a[size_t(i)].cl);
}

const std::string& InfoText(const T_TxtVar& t, int i) {
    if (i < 0 || i >= t.anz) return kNoText;
    return t.a[size_t(i)].s0;
}

uint32_t InfoIdentity(const T_TxtVar& t, int i) {
    if (i < 0 || i >= t.anz) return 0;
    return t.a[size_t(i)].id.u;
}

std::string_view FunNameView(const T_FktTexte& f, int fkt) {
    for (int i = 0; i < f.anz; ++i) {
        const std::string& e = f.tab[size_t(i)];
        size_t eq = e.find('=');
        if (eq == std::string::npos) continue;
        // The first match wins, and the view keeps the '=': "3=Read" with fkt 3 gives "=Read". The
        // view points into the table's string.
        if (LeadingNumber(std::string_view(e).substr(0, eq)) == fkt) return std::string_view(e).substr(eq);
    }
    return {};
}

std::string FunName(const T_FktTexte& f, int fkt) { return std::string(FunNameView(f, fkt)); }

std::pair<int, std::string> ListFirst(T_TxtVar& t, uint32_t key) {
    if (t.anz == 0) return {0, {}};
    // A key with a nonzero third byte matches by prefix. Key 0x01020000 sets msk 0xFFFF0000, so
    // every entry with those top two bytes matches.
    if ((key & 0x00FF0000u) != 0) {
        t.msk = (key & 0x0000FF00u) == 0 ? 0xFFFF0000u : 0xFFFFFF00u;
        t.id.u = key & t.msk;
        int hi;
        int r = Search(t, t.id.u, hi);
        // An exact hit returns 0 rather than the entry's inr. A miss starts ListNext after the
        // predecessor.
        if (r >= 0) {
            t.li = r;
            return {0, t.a[size_t(r)].s0};
        }
        t.li = hi;
        return ListNext(t);
    }
    t.id.u = key;
    // A key without that byte lists from the start, filtered by typ alone.
    t.li = -1;
    return ListNext(t);
}

std::pair<int, std::string> ListNext(T_TxtVar& t) {
    if (t.anz == 0) return {0, {}};
    for (;;) {
        ++t.li;
        if (t.li >= t.anz) {
            t.li = t.anz;
            return {0, {}};
        }
        const T_Element& e = t.a[size_t(t.li)];
        if ((t.id.u & 0x00FF0000u) != 0) {
            // Because the table is sorted, the first entry outside the prefix ends the list. Typ 0
            // lists every entry.
            if (((e.id.u ^ t.id.u) & t.msk) != 0) return {0, {}};
        } else if (t.id.typ != 0 && t.id.typ != e.id.typ) {
            continue;
        }
        return {e.id.inr, e.s0};
    }
}

}  // namespace mv
