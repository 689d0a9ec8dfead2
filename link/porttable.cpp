/*
 * Keeps an instance's port table as two views: the file's lines, written back unchanged, and the
 * entries parsed from them. Parse or Load rebuilds both, and AddDevices appends new lines and
 * entries together and sets the changed flag. ScanDevices lists candidate device paths, which
 * AddDevices numbers from the lowest free number. Save writes the lines back, and lookups compare
 * paths both literally and after resolving links.
 */
#include "link/porttable.h"

#include "foundation/allgvar.h"
#include "foundation/safefile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "link/virtualport.h"

namespace mv {

namespace {

std::vector<std::string> ListDir(const std::string& dir, const std::string& prefix) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (dirent* e = ::readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        // An empty prefix matches every name, which the by-id listing relies on.
        if (n.compare(0, prefix.size(), prefix) == 0) names.push_back(n);
    }
    ::closedir(d);
    // ttyUSB2 before ttyUSB10: by length, then by name.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // For example, ttyUSB2 (7 characters) sorts before ttyUSB10 (8 characters), where a plain
        // string compare would put "1" before "2".
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

// The device a path stands for, so that a by-id link and its ttyUSB node count once.
std::string Canonical(const std::string& path) {
    char buf[PATH_MAX];
    // A path that cannot be resolved, such as a missing device, stays as written, so two
    // unresolvable names merge only if they are spelled the same.
    if (::realpath(path.c_str(), buf)) return buf;
    return path;
}

std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

}  // namespace

std::string PortTable::FileName(const std::string& dataDir, int pnr) {
    return dataDir + "ports" + std::to_string(pnr) + ".txt";
}

void PortTable::Parse(const std::string& text) {
    lines_.clear();
    entries_.clear();
    changed_ = false;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines_.push_back(line);
        const std::string t = Trim(line);
        if (t.empty() || t[0] == '#') continue;
        size_t i = 0;
        int nr = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9' && nr < 1000) nr = nr * 10 + (t[i++] - '0');
        // The number must be followed by a blank or tab, so "7" alone, "x7" or "7x" is no entry.
        if (i == 0 || i >= t.size() || (t[i] != ' ' && t[i] != '\t')) continue;
        const std::string path = Trim(t.substr(i));
        if (path.empty() || nr < 1 || nr > 64 || IsVirtualPort(nr)) continue;
        // A later line for a number already taken stays in lines_ as text and maps to nothing.
        if (!PathOf(nr).empty()) continue;   // the first line of a number counts
        entries_.push_back({nr, path});
    }
}

bool PortTable::Load(const std::string& file, std::string& error, const T_AllgVar* av) {
    std::string text;
    const FileCheck c = ReadWhole(file, limits::kPortTable, text);
    // Parse runs before the check is judged, so the table is reset even when the file is refused.
    Parse(text);
    if (c || c.fault == FileFault::Missing) return true;
    error = av ? DescribeFileCheck(*av, file, c) : file + ": " + std::strerror(c.err ? c.err : EINVAL);
    return false;
}

std::string PortTable::Text() const {
    std::string s;
    for (const std::string& l : lines_) s += l + "\n";
    return s;
}

bool PortTable::Save(const std::string& file, std::string& error) const {
    // Written beside and renamed, so a failed write never leaves half a table.
    const std::string tmp = file + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << Text();
        // A flush that fails, such as on a full disk, drops the temporary file and leaves the old
        // table in place.
        if (!out.flush()) {
            error = tmp + ": " + std::strerror(errno);
            ::unlink(tmp.c_str());
            return false;
        }
    }
    if (::rename(tmp.c_str(), file.c_str()) != 0) {
        error = file + ": " + std::strerror(errno);
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> PortTable::ScanDevices(const std::string& devRoot,
                                                const std::function<bool(const std::string&)>& answers) {
    std::vector<std::string> out;
    const std::string byId = devRoot + "/serial/by-id";
    // By-id links come first, so a device gets its number under the stable name, and its ttyUSB
    // node later resolves to the same device and is skipped.
    for (const std::string& n : ListDir(byId, "")) out.push_back(byId + "/" + n);
    for (const std::string& n : ListDir(devRoot, "ttyS")) {
        const std::string p = devRoot + "/" + n;
        // A ttyS node is taken only when an answers callback is given and says true.
        if (answers && answers(p)) out.push_back(p);
    }
    for (const char* prefix : {"ttyUSB", "ttyACM", "ttyAMA", "rfcomm"})
        for (const std::string& n : ListDir(devRoot, prefix)) out.push_back(devRoot + "/" + n);
    return out;
}

int PortTable::LowestFree() const {
    // Numbers claimed by IsVirtualPort are never handed out; 0 means every number from 1 to 64 is
    // used.
    for (int nr = 1; nr <= 64; ++nr)
        if (!IsVirtualPort(nr) && PathOf(nr).empty()) return nr;
    return 0;
}

int PortTable::AddDevices(const std::vector<std::string>& candidates) {
    std::vector<std::string> known;
    for (const PortEntry& e : entries_) known.push_back(Canonical(e.path));
    int added = 0;
    for (const std::string& c : candidates) {
        const std::string canon = Canonical(c);
        if (std::find(known.begin(), known.end(), canon) != known.end()) continue;
        const int nr = LowestFree();
        // Once no number is left, the remaining candidates are ignored.
        if (nr == 0) break;
        entries_.push_back({nr, c});
        known.push_back(canon);
        // The number, two blanks and the path make a line Parse reads back as the same entry.
        lines_.push_back(std::to_string(nr) + "  " + c);
        changed_ = true;
        ++added;
    }
    return added;
}

int PortTable::NumberOf(const std::string& path) const {
    for (const PortEntry& e : entries_)
        if (e.path == path) return e.nr;
    // The exact path is tried first; only then is each entry resolved, which touches the
    // filesystem once per entry.
    const std::string canon = Canonical(path);
    for (const PortEntry& e : entries_)
        if (Canonical(e.path) == canon) return e.nr;
    return 0;
}

std::string PortTable::PathOf(int nr) const {
    for (const PortEntry& e : entries_)
        if (e.nr == nr) return e.path;
    return {};
}

bool SerialHardwarePresent(const std::string& path, const std::string& sysRoot) {
    // The serial core names the UART type of each port in sysfs; 0 is "unknown",
    // no hardware. Opening the device instead would raise DTR and RTS.
    const std::string name = path.substr(path.rfind('/') + 1);
    std::ifstream in(sysRoot + "/" + name + "/type");
    int type = 0;
    // A missing or unreadable type file fails the read and counts as no hardware.
    return in >> type && type != 0;
}

}  // namespace mv
