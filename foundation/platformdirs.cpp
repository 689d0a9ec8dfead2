/*
 * Finds the per-user configuration, data and lock folders from the XDG and locale variables, and
 * provides file primitives. The configuration file is a list of key=value lines: ConfigLines
 * splits it, ConfigValue reads a key, and SetConfigValue rebuilds the whole text and writes it
 * through WriteFileSafely. InstanceLock gives a running copy one of two slots by holding an
 * exclusive flock for as long as its descriptor stays open.
 */
#include "foundation/platformdirs.h"
#include "foundation/safefile.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mv {

namespace {

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// XDG: a relative value is invalid and must be ignored.
std::string XdgDir(const char* var, const std::string& home, const char* fallback) {
    // An unset or relative value such as "cfg" is ignored and the fallback below home is used:
    // home "/h" with ".config/" gives "/h/.config/".
    std::string v = Env(var);
    if (IsAbsolutePath(v)) return WithSlash(v);
    return WithSlash(home) + fallback;
}

// Carriage returns are stripped too, so files with CR LF line ends still yield clean keys and
// values.
std::string Trim(const std::string& s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r");
    return s.substr(a, b - a + 1);
}

std::string ErrText(int e) { return std::strerror(e); }

// Loops until every byte is written, since write may take fewer bytes than asked, and retries
// after a signal interrupts it. On failure errno is left set for the caller.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= size_t(w);
    }
    return true;
}

}  // namespace

PlatformDirs PlatformDirs::FromEnvironment() {
    PlatformDirs d;
    std::string home = Env("HOME");
    if (home.empty()) home = "/";
    d.configFile = XdgDir("XDG_CONFIG_HOME", home, ".config/") + "Valdor/DemoMorvaten.conf";
    d.userDataDir = XdgDir("XDG_DATA_HOME", home, ".local/share/") + "Valdor/DemoMorvaten/";
    std::string run = Env("XDG_RUNTIME_DIR");
    // The runtime folder must be absolute and exist. Otherwise TMPDIR is tried under the same
    // rule, then /tmp.
    if (!IsAbsolutePath(run) || !DirectoryExists(run)) {
        run = Env("TMPDIR");
        if (!IsAbsolutePath(run) || !DirectoryExists(run)) run = "/tmp";
    }
    d.lockDir = WithSlash(run);
    d.installPrefixes = {"/usr/", "/opt/"};
#ifdef MORVATEN_INSTALL_PREFIX
    if (!BelowAnyPrefix(MORVATEN_INSTALL_PREFIX, d.installPrefixes))
        d.installPrefixes.push_back(WithSlash(MORVATEN_INSTALL_PREFIX));
#endif
    // The first of LC_ALL, LC_MESSAGES, LANG that is set decides, as in gettext.
    std::string lang;
    for (const char* v : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        lang = Env(v);
        if (!lang.empty()) break;
    }
    // Only the first two characters count: "de_AT.UTF-8" gives true, while "C" or an empty value
    // gives false.
    d.systemGerman = lang.size() >= 2 && lang.compare(0, 2, "de") == 0;
    return d;
}

namespace {
// The lines of the configuration file, each with its key ("" when it has none).
struct ConfigLine {
    std::string text, key, value;
};
// At most 64 KiB are read, and an unreadable file yields no lines. A last line without a final
// newline is still taken, and a line without '=' keeps an empty key.
std::vector<ConfigLine> ConfigLines(const std::string& file, std::string& raw) {
    size_t size = 0;
    std::vector<ConfigLine> lines;
    if (!ReadFileLimited(file, 1 << 16, raw, size)) return lines;
    size_t pos = 0;
    while (pos < raw.size()) {
        size_t end = raw.find('\n', pos);
        if (end == std::string::npos) end = raw.size();
        ConfigLine l{raw.substr(pos, end - pos), {}, {}};
        pos = end + 1;
        size_t eq = l.text.find('=');
        if (eq != std::string::npos) {
            l.key = Trim(l.text.substr(0, eq));
            l.value = Trim(l.text.substr(eq + 1));
        }
        lines.push_back(std::move(l));
    }
    return lines;
}
}  // namespace

std::string ConfigValue(const std::string& file, const std::string& key) {
    std::string raw;
    // An empty key matches nothing, so lines without '=' are never found. With a duplicated key,
    // the first line wins.
    for (const auto& l : ConfigLines(file, raw))
        if (!key.empty() && l.key == key) return l.value;
    return {};
}

bool SetConfigValue(const std::string& file, const std::string& key, const std::string& value,
                    std::string& err) {
    std::string text, out;
    bool done = false;
    for (const auto& l : ConfigLines(file, text)) {
        // Every line with the key is dropped and only the first is replaced by key=value, so
        // duplicates collapse into one. An empty value removes them all, and empty lines are
        // dropped as well.
        if (l.key == key) {
            if (!value.empty() && !done) out += key + "=" + value + "\n";
            done = true;
        } else if (!l.text.empty()) {
            out += l.text + "\n";
        }
    }
    if (!done && !value.empty()) out += key + "=" + value + "\n";
    // An unchanged text is not written, which includes removing a key from a file that does not
    // exist.
    if (out == text) return true;
    size_t slash = file.rfind('/');
    if (slash != std::string::npos && !MakeDirectories(file.substr(0, slash + 1))) {
        err = ErrText(errno);
        return false;
    }
    return WriteFileSafely(file, out.data(), out.size(), err);
}

InstanceLock::~InstanceLock() { Release(); }

void InstanceLock::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    slot_ = 0;
}

// Releases any held slot first. A file that cannot be opened, including a symbolic link refused by
// O_NOFOLLOW, is skipped. A file locked by another process is closed and the next one is tried.
int InstanceLock::Acquire(const std::string& dir) {
    Release();
    for (int i = 1; i <= 2; ++i) {
        std::string name = WithSlash(dir) + "KaluBrenz" + std::to_string(i);
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            slot_ = i;
            return i;
        }
        ::close(fd);
    }
    return 0;
}

bool FileExists(const std::string& path) {
    struct stat s;
    return !path.empty() && ::stat(path.c_str(), &s) == 0 && S_ISREG(s.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat s;
    return !path.empty() && ::stat(path.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

bool IsAbsolutePath(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string WithSlash(std::string dir) {
    if (dir.empty() || dir.back() != '/') dir += '/';
    return dir;
}

std::string ExtractFileExt(const std::string& name) {
    size_t dot = name.rfind('.');
    size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return name.substr(dot);
}

bool HasDirectoryPart(const std::string& name) { return name.find('/') != std::string::npos; }

// Creates a probe file, writes 4096 zero bytes and closes it; both the write and the close must
// succeed. The file is removed either way.
bool IsWritableDirectory(const std::string& d) {
    if (!DirectoryExists(d)) return false;
    std::string probe = WithSlash(d) + "012345-asdfghxyz-67890.x1y2z3";
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    std::string block(4096, '\0');
    bool ok = WriteAll(fd, block.data(), block.size());
    ok = (::close(fd) == 0) && ok;
    ::unlink(probe.c_str());
    return ok;
}

// Calls mkdir on each prefix before a '/' and then on the whole path: "/a/b/" tries "/a", "/a/b"
// and "/a/b/". Folders that already exist are accepted, and the result is whether dir is a folder
// at the end.
bool MakeDirectories(const std::string& dir) {
    if (dir.empty()) return false;
    std::string path;
    size_t pos = 0;
    while (pos <= dir.size()) {
        size_t next = dir.find('/', pos);
        if (next == std::string::npos) next = dir.size();
        path = dir.substr(0, next);
        pos = next + 1;
        if (path.empty()) continue;
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return DirectoryExists(dir);
}

std::string ExecutableDir() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "./";
    buf[n] = 0;
    std::string p(buf);
    return p.substr(0, p.rfind('/') + 1);
}

bool InsideDirectory(const std::string& dir, const std::string& path) {
    if (dir.empty() || path.empty()) return false;
    std::error_code ec;
    const std::string d = WithSlash(std::filesystem::weakly_canonical(dir, ec).string());
    if (ec) return false;
    const std::string p = std::filesystem::weakly_canonical(path, ec).string();
    if (ec) return false;
    // The folder gets a trailing '/' so "/data2" is not inside "/data". The path must also be
    // longer, so dir is not inside itself.
    return p.size() > d.size() && p.compare(0, d.size(), d) == 0;
}

bool RenameAside(const std::string& name, std::string& aside) {
    std::string to = name + ".bad";
    // Tries name.bad, then name.1.bad up to name.999.bad, and gives up when all of them exist.
    for (int i = 1; ::access(to.c_str(), F_OK) == 0; ++i) {
        if (i > 999) return false;
        to = name + "." + std::to_string(i) + ".bad";
    }
    if (::rename(name.c_str(), to.c_str()) != 0) return false;
    aside = to;
    return true;
}

bool BelowAnyPrefix(const std::string& path, const std::vector<std::string>& prefixes) {
    // The added slash lets "/usr" match the prefix "/usr/". Empty prefixes are ignored.
    std::string p = WithSlash(path);
    for (const auto& pre : prefixes)
        if (!pre.empty() && p.compare(0, pre.size(), pre) == 0) return true;
    return false;
}

bool ReadFileLimited(const std::string& path, size_t limit, std::string& out, size_t& size) {
    out.clear();
    size = 0;
    FileCheck c;
    // Never waits on a pipe; takes nothing but a regular file.
    int fd = OpenRegular(path, c);
    if (fd < 0) return false;
    struct stat s;
    if (::fstat(fd, &s) != 0) {
        ::close(fd);
        return false;
    }
    // size keeps the file's real size while out holds at most limit bytes. A read error or an
    // early end leaves out shorter and still returns true, so callers compare the two.
    size = size_t(s.st_size);
    out.resize(std::min(size, limit));
    size_t got = 0;
    while (got < out.size()) {
        ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    ::close(fd);
    out.resize(got);
    return true;
}

bool WriteFileSafely(const std::string& path, const void* data, size_t n, std::string& err) {
    FileReplacement r;
    int e = 0;
    if (!r.Begin(path, e)) {
        err = ErrText(e);
        return false;
    }
    if (!WriteAll(r.fd(), static_cast<const char*>(data), n)) {
        err = ErrText(errno);
        return false;
    }
    if (!r.Commit(e)) {
        err = ErrText(e);
        return false;
    }
    return true;
}

bool CopyFileSafely(const std::string& src, const std::string& dst, std::string& err) {
    std::string data;
    size_t size = 0;
    // A file of 2 GiB or more, or one read short, does not match its stated size and fails here.
    if (!ReadFileLimited(src, size_t(1) << 31, data, size) || data.size() != size) {
        err = ErrText(errno ? errno : EIO);
        return false;
    }
    return WriteFileSafely(dst, data.data(), data.size(), err);
}

}  // namespace mv
