/*
 * Opens, reads, replaces and locks the program's files so that a pipe, a device, an oversized
 * file, an overlong line or a half-written file cannot disturb it. OpenRegular is the common gate:
 * OpenRegularStream and ReadWhole build on it, and LockHolder reads kernel lists through
 * ReadWhole. FileReplacement is used as Begin, then writing through fd() or temp(), then Commit or
 * Abandon; the destructor abandons a temporary file that was not committed. FileLock takes an
 * exclusive flock without waiting and, when refused, asks LockHolder who holds it.
 */
#include "foundation/safefile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "foundation/allgvar.h"
#include "foundation/platformdirs.h"
#include "foundation/textnumbers.h"

namespace mv {

namespace {

FileCheck Fault(FileFault f, size_t limit = 0, int err = 0) { return FileCheck{f, limit, err}; }

// The longest line of a text stays within the limit.
bool LinesWithin(const std::string& text, size_t maxLine) {
    // Example: "ab\r\ncd" with maxLine 2 gives lengths 2 and 2, because the CR is not counted; a
    // last line without LF is measured up to the end of the text.
    size_t start = 0;
    while (start < text.size()) {
        size_t e = text.find('\n', start);
        if (e == std::string::npos) e = text.size();
        size_t len = e - start;
        if (len > 0 && text[e - 1] == '\r') --len;   // a CR before the LF is no character of the line
        if (len > maxLine) return false;
        start = e + 1;
    }
    return true;
}

}  // namespace

int OpenRegular(const std::string& path, FileCheck& c) {
    c = {};
    // Non-blocking: opening a pipe for reading would wait for a writer forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // Missing is kept apart from other errors so that callers can tell an absent file from a
        // broken one.
        c = Fault(errno == ENOENT ? FileFault::Missing : FileFault::System, 0, errno);
        return -1;
    }
    struct stat sb {};
    // A directory, FIFO or device is refused after opening, and its descriptor is closed here.
    if (::fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        ::close(fd);
        c = Fault(FileFault::NotRegular);
        return -1;
    }
    return fd;
}

std::FILE* OpenRegularStream(const std::string& path, FileCheck& c) {
    const int fd = OpenRegular(path, c);
    if (fd < 0) return nullptr;
    // On success the stream owns fd; on failure fd is closed here.
    std::FILE* f = ::fdopen(fd, "rb");
    if (!f) {
        c = Fault(FileFault::System, 0, errno);
        ::close(fd);
    }
    return f;
}

FileCheck ReadWhole(const std::string& path, const TextLimits& lim, std::string& out) {
    out.clear();
    FileCheck c;
    const int fd = OpenRegular(path, c);
    if (fd < 0) return c;
    struct stat sb {};
    // The reported size refuses a large file early, but the read loop below is what decides.
    if (::fstat(fd, &sb) != 0 || size_t(sb.st_size) > lim.maxBytes) {
        ::close(fd);
        return Fault(FileFault::TooLarge, lim.maxBytes);
    }
    // Read to the end rather than trusting the size (the kernel's own files say
    // 0); one byte beyond the limit tells a file that grew meanwhile.
    size_t got = 0;
    for (;;) {
        // The buffer at least doubles from 64 KiB and is capped at maxBytes + 1. Example: with
        // maxBytes 100000, it grows to 65536 and then to 100001.
        if (out.size() - got < 4096) out.resize(std::min(out.size() + std::max<size_t>(out.size(), 65536), lim.maxBytes + 1));
        if (got == out.size()) break;
        const ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        // A read cut short by a signal is retried.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            const int e = errno;
            ::close(fd);
            out.clear();
            return Fault(FileFault::System, 0, e);
        }
        if (r == 0) break;
        got += size_t(r);
        if (got > lim.maxBytes) break;
    }
    ::close(fd);
    out.resize(got);
    // On any failure out is left empty.
    if (got > lim.maxBytes) {
        out.clear();
        return Fault(FileFault::TooLarge, lim.maxBytes);
    }
    // maxLine 0 marks a binary file, so no line test is made.
    if (lim.maxLine > 0 && !LinesWithin(out, lim.maxLine)) {
        out.clear();
        return Fault(FileFault::LineTooLong, lim.maxLine);
    }
    return {};
}

std::string DescribeFileCheck(const T_AllgVar& av, const std::string& path, const FileCheck& c) {
    switch (c.fault) {
    case FileFault::None: return {};
    case FileFault::NotRegular: return av.Fmt(txt::filecheck::kNotRegular, {path});
    case FileFault::TooLarge: return av.Fmt(txt::filecheck::kTooLarge, {path, std::to_string(c.limit)});
    case FileFault::LineTooLong: return av.Fmt(txt::filecheck::kLineTooLong, {path, std::to_string(c.limit)});
    case FileFault::LeadsOutside: return av.Fmt(txt::filecheck::kLeadsOutside, {path, av.DataDir});
    case FileFault::Missing:
    case FileFault::System: break;
    }
    // For Missing and System, the system's text is used, and EIO stands in when no error number
    // was kept.
    return path + ": " + std::strerror(c.err ? c.err : EIO);
}

bool LinkLeadsOutside(const std::string& dir, const std::string& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p = path;
    // The chain is followed by hand; a relative target is resolved against the directory of the
    // link that names it.
    for (int hop = 0; fs::is_symlink(fs::symlink_status(p, ec)); ++hop) {
        if (hop == 40) return true;   // a loop of links
        const fs::path to = fs::read_symlink(p, ec);
        // A link that cannot be read counts as leading outside.
        if (ec) return true;
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    // p still equals path only when no link was followed.
    if (p == fs::path(path)) return false;   // no link at all
    // Only the end of the chain is tested against dir.
    return !InsideDirectory(dir, p.string());
}

FileReplacement::~FileReplacement() { Abandon(); }

bool FileReplacement::Begin(const std::string& target, int& err) {
    Abandon();
    target_ = target;
    // The temporary file lies in the target's directory, so the rename stays within one file
    // system.
    std::string tmpl = target + ".XXXXXX";
    fd_ = ::mkstemp(tmpl.data());
    if (fd_ < 0) {
        err = errno;
        return false;
    }
    ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
    temp_ = tmpl;
    // mkstemp makes it private; the finished file gets the mode a new file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat sb {};
    // Example: with umask 022 and no target yet, the mode is 0644; an existing regular target
    // keeps its own bits.
    const mode_t mode = ::stat(target.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) ? (sb.st_mode & 07777) : (0666 & ~mask);
    ::fchmod(fd_, mode);
    return true;
}

void FileReplacement::CloseFd() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool FileReplacement::Commit(int& err) {
    err = 0;
    if (temp_.empty()) {
        err = EBADF;
        return false;
    }
    // After CloseFd, the temporary file is opened again so that it can still be synced.
    int fd = fd_ >= 0 ? fd_ : ::open(temp_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) err = errno ? errno : EIO;
    if (fd >= 0 && fd != fd_) ::close(fd);
    // A close error is reported only when fsync succeeded.
    if (fd_ >= 0 && ::close(fd_) != 0 && err == 0) err = errno;
    fd_ = -1;
    // The rename happens only once the data is on disk.
    if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) err = errno;
    if (err != 0) {
        Abandon();
        return false;
    }
    temp_.clear();
    // The rename itself made durable.
    const size_t slash = target_.rfind('/');
    // Example: "a/b.dat" gives "a/", and a name without a slash gives ".".
    const std::string dir = slash == std::string::npos ? "." : target_.substr(0, slash + 1);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

void FileReplacement::Abandon() {
    CloseFd();
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
}

bool FileLock::Take(const std::string& path) {
    Release();
    holderPid = 0;
    holderProgram.clear();
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    // A lock file that cannot be made at all counts as taken.
    if (fd < 0) return true;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        fd_ = fd;
        return true;
    }
    struct stat sb {};
    // The holder is looked up by the lock file's device and inode.
    if (::fstat(fd, &sb) == 0) LockHolder(sb.st_dev, sb.st_ino, holderPid, holderProgram);
    ::close(fd);
    return false;
}

void FileLock::Release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool LockHolder(dev_t dev, ino_t ino, int& pid, std::string& program) {
    std::string locks;
    // The kernel's list: "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234 0 EOF".
    if (!ReadWhole("/proc/locks", {1u << 22, 0}, locks)) return false;
    char want[64];
    // The spaces around the key keep a longer inode number from matching a shorter one.
    std::snprintf(want, sizeof want, " %02x:%02x:%llu ", major(dev), minor(dev), static_cast<unsigned long long>(ino));
    const size_t at = locks.find(want);
    if (at == std::string::npos) return false;
    const size_t lineStart = locks.rfind('\n', at);
    // The part of the line before the match ends with the holder's pid.
    const std::string line = locks.substr(lineStart == std::string::npos ? 0 : lineStart + 1, at - (lineStart == std::string::npos ? 0 : lineStart + 1));
    const size_t sp = line.find_last_of(' ');
    pid = std::atoi(line.c_str() + (sp == std::string::npos ? 0 : sp + 1));
    program.clear();
    std::string comm;
    // When the pid is unknown, program stays empty, yet the lock still counts as held.
    if (pid > 0 && ReadWhole("/proc/" + std::to_string(pid) + "/comm", {4096, 0}, comm)) {
        while (!comm.empty() && (comm.back() == '\n' || comm.back() == ' ')) comm.pop_back();
        program = comm;
    }
    return true;
}

}  // namespace mv
