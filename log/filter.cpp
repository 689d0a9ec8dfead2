/*
 * Decides which logged telegrams a filter lets through and keeps named filters as fixed-size files
 * in the data directory. FilterTest applies the common tests first (relative number, time range,
 * fault state) and lets event entries through on those alone. It then checks the source bit and
 * the value rows in order, and OutputShown wraps it for the output view. Every file function
 * builds its path through FilterFilePath, so a refused name never reaches the disk.
 */
#include "log/filter.h"

#include "foundation/safefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "foundation/codes.h"
#include "foundation/le.h"

namespace mv {

// join 0 compares with value1, join 1 with either value, and any other join is an inclusive range;
// mode 2 inverts the result.
bool RowMatch(const T_FilterRow& row, int32_t v) {
    bool m;
    if (row.join == 0)
        m = v == row.value1;
    else if (row.join == 1)
        m = v == row.value1 || v == row.value2;
    else if (row.value1 <= row.value2)
        m = row.value1 <= v && v <= row.value2;
    else  // a range that wraps: 250..5 is 250 to the top and 0 to 5
        m = v >= row.value1 || v <= row.value2;
    if (row.mode == 2) m = !m;
    return m;
}

// Position counted from the oldest telegram, which is 1: nr 105 with oldest 100 gives 6. The
// 31-bit mask keeps it non-negative across a wrap.
int32_t RelativeNumber(int32_t nr, int32_t oldestNr) {
    return int32_t((uint32_t(nr) - uint32_t(oldestNr) + 1u) & uint32_t(0x7FFFFFFF));
}

namespace {

int32_t KindValue(int kind, const T_Telegramm& t) {
    switch (kind) {
    case fk::kLength: return t.lg;
    // The function code is the low four bits of lc; an lc of 0xE5 counts as 0.
    case fk::kFunction: return t.lc == 0xE5 ? 0 : (t.lc & 0x0F);
    case fk::kLinkAddr: return t.la;
    case fk::kType: return t.typ;
    case fk::kCause: return t.urs;
    case fk::kCommonAddr: return t.ca;
    case fk::kFunType: return t.fkt;
    case fk::kInfoNr: return t.inr;
    default: return 0;
    }
}

}  // namespace

bool FilterTest(const T_Filter& f, const T_Telegramm& t, int32_t oldestNr, bool outputFilter,
                bool linkColumnOff) {
    // Row 0 always tests the relative number, whatever its kind field says.
    if (f.rows[0].mode != 0 && !RowMatch(f.rows[0], RelativeNumber(t.nr, oldestNr))) return false;
    if (f.fromOn && t.dt < f.timeFrom) return false;
    if (f.toOn && t.dt > f.timeTo) return false;
    // With both or neither of errorFree and faulty set, fault state does not restrict.
    if (!(f.errorFree && f.faulty)) {
        const bool good = t.stat > st::kLastFaulty;
        if (f.errorFree && !good) return false;
        if (f.faulty && good) return false;
    }
    if (t.ta == ta::kEvent) return true;
    // Sources 1 to 4 map to bits 0 to 3 of f.sources; any other source is rejected.
    if (t.ek < 1 || t.ek > 4 || ((f.sources >> (t.ek - 1)) & 1) == 0) return false;
    if (t.stat <= 12) return true;
    if (outputFilter && linkColumnOff && t.ta == ta::kFixed) return false;
    const int rows = std::clamp(int(f.rowCount), 0, kFilterRows);
    for (int r = 1; r < rows; ++r) {
        const T_FilterRow& row = f.rows[r];
        if (row.mode == 0) continue;
        if (row.kind >= fk::kFunction && t.lg == 0) continue;
        // The early returns pass the telegram without looking at later rows; after Normalise, row
        // kinds rise with the row index.
        if (row.kind > fk::kFunction && t.lc == 0xE5) return true;
        if (row.kind > fk::kLinkAddr && t.ta == ta::kFixed) return true;
        if (!RowMatch(row, KindValue(row.kind, t))) return false;
    }
    return true;
}

bool OutputShown(const T_Filter& ofil, const T_Telegramm& t, int32_t oldestNr, bool linkColumnOff) {
    if (t.lga == 0) return false;
    if (ofil.active) return FilterTest(ofil, t, oldestNr, true, linkColumnOff);
    // Without an active filter, only good fixed-frame telegrams are hidden, and only when the link
    // column is off.
    return !(linkColumnOff && t.stat > st::kLastFaulty && t.ta == ta::kFixed);
}

void Normalise(T_Filter& f) {
    f.rowCount = kFilterRows;
    for (int r = 0; r < kFilterRows; ++r) f.rows[r].kind = r + 5;
    if (!f.errorFree && !f.faulty) f.errorFree = f.faulty = 1;
    if (f.sources == 0) f.sources = 15;
    bool restricts = f.fromOn || f.toOn || (f.errorFree != 0) != (f.faulty != 0) || f.sources != 15;
    for (const auto& row : f.rows) restricts = restricts || row.mode != 0;
    f.restricts = restricts ? 1 : 0;
}

// ---------------------------------------------------------------- named filter files

bool ValidFilterName(const std::string& name) {
    // Names starting with a dot, holding a slash, backslash or control byte, or over 200 bytes are
    // refused, so a name stays one directory entry.
    if (name.empty() || name.size() > 200) return false;
    if (name == "." || name == ".." || name.front() == '.') return false;
    for (unsigned char c : name)
        if (c < 32 || c == '/' || c == '\\' || c == 127) return false;
    return true;
}

std::string FilterFilePath(const std::string& dataDir, const std::string& name, const std::string& ext) {
    // An empty result marks a refused name or extension; e.g. "data", "a", "flt" gives
    // "data/a.flt".
    if (!ValidFilterName(name) || ext.empty() || ext.find('/') != std::string::npos) return {};
    std::string dir = dataDir;
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir + name + "." + ext;
}

bool LoadFilterFile(const std::string& path, T_Filter& f) {
    FileCheck c;
    int fd = OpenRegular(path, c);   // never waits on a pipe
    if (fd < 0) return false;
    struct stat sb {};
    uint8_t buf[kFilterFileSize + 1];
    bool ok = ::fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size == kFilterFileSize;
    // Read one byte more than wanted: a file that grew meanwhile is refused too.
    ssize_t n = ok ? ::pread(fd, buf, sizeof buf, 0) : -1;
    ::close(fd);
    // Only a read of exactly kFilterFileSize bytes whose own recLen field says the same is
    // accepted.
    if (n != kFilterFileSize || le::u16(buf + offsetof(T_Filter, recLen)) != kFilterFileSize) return false;
    // The caller's rowCount survives the load; the file's value is ignored.
    const int32_t rowCount = f.rowCount;
    le::FromBytes(buf, f);
    f.rowCount = rowCount;
    return true;
}

bool LoadNamedFilter(const std::string& dataDir, const std::string& name, const std::string& ext, T_Filter& f) {
    std::string path = FilterFilePath(dataDir, name, ext);
    return !path.empty() && LoadFilterFile(path, f);
}

bool SaveNamedFilter(const std::string& dataDir, const std::string& name, const std::string& ext, T_Filter& f) {
    std::string path = FilterFilePath(dataDir, name, ext);
    if (path.empty()) return false;
    // Set before serialising so LoadFilterFile's recLen check accepts the file.
    f.recLen = kFilterFileSize;
    uint8_t buf[kFilterFileSize];
    le::ToBytes(f, buf);
    // Written beside and renamed over, so a failed write never leaves half a filter.
    std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, buf, sizeof buf) == ssize_t(sizeof buf);
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

bool DeleteNamedFilter(const std::string& dataDir, const std::string& name, const std::string& ext) {
    std::string path = FilterFilePath(dataDir, name, ext);
    return !path.empty() && ::unlink(path.c_str()) == 0;
}

std::vector<std::string> ListNamedFilters(const std::string& dataDir, const std::string& ext) {
    std::vector<std::string> names;
    std::error_code ec;
    const std::string suffix = "." + ext;
    // With the error_code overload, a directory that cannot be opened gives an empty list instead
    // of an exception.
    for (const auto& e : std::filesystem::directory_iterator(dataDir, ec)) {
        std::string fn = e.path().filename().string();
        if (fn.size() <= suffix.size() || fn.compare(fn.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::string name = fn.substr(0, fn.size() - suffix.size());
        if (ValidFilterName(name) && e.is_regular_file(ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace mv
