#include "view/logsource.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

#include "foundation/le.h"
#include "log/logfile.h"
#include "log/logstore.h"

namespace mv {

int ProbeLogFile(const std::string& path, bool& exists) {
    exists = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    exists = true;
    uint8_t image[kLogOpenSize];
    ssize_t n = ::pread(fd, image, sizeof image, 0);
    ::close(fd);
    if (n != ssize_t(sizeof image) || le::u32(image) != kLogMagic || le::i32(image + kLogHeaderSize) != kLogCtlSize)
        return 0;
    int32_t hs = le::i32(image + 8);
    if (hs == kLogHeaderSize) return 1;
    if (hs == kLogOpenSize) return 2;
    return 0;
}

namespace {
bool CopyFile(const std::string& from, const std::string& to) {
    std::FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    std::FILE* out = std::fopen(to.c_str(), "wb");
    if (!out) { std::fclose(in); return false; }
    static char buf[1 << 16];
    bool ok = true;
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, in)) > 0;)
        if (std::fwrite(buf, 1, n, out) != n) { ok = false; break; }
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    if (std::fclose(out) != 0) ok = false;
    return ok;
}
}  // namespace

LogSource::~LogSource() {
    if (!copy_.empty()) std::remove(copy_.c_str());
}

LogSourceError LogSource::Open(LogStore& log, const std::string& path) {
    bool exists;
    int kind = ProbeLogFile(path, exists);
    if (!exists) return LogSourceError::Missing;
    if (kind == 0) return LogSourceError::NotALog;
    std::string use = path;
    if (kind == 2 || ::access(path.c_str(), W_OK) != 0) {
        char tmpl[] = "/tmp/morvaten-log-XXXXXX";
        int fd = ::mkstemp(tmpl);
        if (fd < 0) return LogSourceError::CopyFailed;
        ::close(fd);
        copy_ = tmpl;
        if (!CopyFile(path, copy_)) return LogSourceError::CopyFailed;
        use = copy_;
    }
    // A private copy is opened only to read; what its opening repairs is the copy's business.
    const bool tell = log.tellUser;
    log.tellUser = copy_.empty();
    log.OpenLog(use, false);
    log.tellUser = tell;
    return LogSourceError::None;
}

}  // namespace mv
