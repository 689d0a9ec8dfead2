#include "link/posixport.h"

#include <algorithm>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#ifndef CMSPAR
#define CMSPAR 010000000000
#endif

namespace mv {

namespace {

struct Speed {
    int baud;
    speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50}, {75, B75}, {110, B110}, {134, B134}, {150, B150}, {200, B200}, {300, B300},
    {600, B600}, {1200, B1200}, {1800, B1800}, {2400, B2400}, {4800, B4800}, {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
    {460800, B460800}, {500000, B500000}, {576000, B576000}, {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000},
};

bool SpeedCode(int baud, speed_t& code) {
    for (const Speed& s : kSpeeds)
        if (s.baud == baud) { code = s.code; return true; }
    return false;
}

std::string Reason(const std::string& path, int err) { return path + ": " + std::strerror(err); }

int OpenTty(const std::string& path, int& err) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) { err = errno; return -1; }
    if (!::isatty(fd)) {
        err = ENOTTY;
        ::close(fd);
        return -1;
    }
    // Two programs never share a port: whoever holds the lock has it.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        err = errno == EWOULDBLOCK ? EBUSY : errno;
        ::close(fd);
        return -1;
    }
    return fd;
}


}  // namespace

bool MakeTermios(const PortSettings& s, termios& t) {
    speed_t speed;
    if (!SpeedCode(s.baud, speed) || s.dataBits < 5 || s.dataBits > 8 || s.parity < 0 || s.parity > 4 ||
        s.stopBits < 1 || s.stopBits > 2)
        return false;
    ::cfmakeraw(&t);
    t.c_cflag &= ~tcflag_t(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    static constexpr tcflag_t kSize[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= kSize[s.dataBits - 5];
    switch (s.parity) {
    case 1: t.c_cflag |= PARENB | PARODD; break;
    case 2: t.c_cflag |= PARENB; break;
    case 3: t.c_cflag |= PARENB | CMSPAR | PARODD; break;   // always 1
    case 4: t.c_cflag |= PARENB | CMSPAR; break;            // always 0
    default: break;
    }
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    // Errors and breaks are marked in the stream rather than dropped.
    t.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | IGNPAR | ISTRIP | IXON | IXOFF);
    t.c_iflag |= PARMRK | (s.parity != 0 ? INPCK : 0);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    return true;
}

namespace {

// A pseudo-terminal has no line: the kernel keeps 8 bits without parity and
// refuses a request that changes nothing else.
bool IsPseudoTerminal(int fd) {
    struct stat sb {};
    return ::fstat(fd, &sb) == 0 && S_ISCHR(sb.st_mode) && major(sb.st_rdev) >= 136 && major(sb.st_rdev) <= 143;
}

bool SameLine(const termios& want, const termios& got, tcflag_t mask) {
    return (want.c_cflag & mask) == (got.c_cflag & mask) && ::cfgetospeed(&want) == ::cfgetospeed(&got) &&
           ::cfgetispeed(&want) == ::cfgetispeed(&got);
}

}  // namespace

int SetUpLine(int fd, const PortSettings& s) {
    // In two steps every tty driver takes: raw mode and the bit rate with 8
    // bits and no parity first, then character size, parity and stop bits. A
    // pseudo-terminal refuses a single request whose only change is the parity
    // (so it could not be opened again at the same bit rate), and some USB
    // adapters take the rate only when nothing else changes with it.
    termios cur{};
    if (::tcgetattr(fd, &cur) != 0) return errno;
    termios first = cur;
    if (!MakeTermios({s.baud, 8, 0, 1}, first)) return EINVAL;
    if (::tcsetattr(fd, TCSANOW, &first) != 0) return errno;
    termios got{};
    if (::tcgetattr(fd, &got) != 0) return errno;
    if (!SameLine(first, got, 0)) return EINVAL;   // the rate did not take
    termios full = got;
    if (!MakeTermios(s, full)) return EINVAL;
    const tcflag_t frame = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
    if (SameLine(full, got, frame) && full.c_iflag == got.c_iflag) return 0;
    const bool pty = IsPseudoTerminal(fd);
    if (::tcsetattr(fd, TCSANOW, &full) != 0 && !(pty && errno == EINVAL)) return errno;
    if (::tcgetattr(fd, &got) != 0) return errno;
    // What a pseudo-terminal cannot carry (size, parity) it drops; a real line
    // that drops it would garble every frame.
    if (!SameLine(full, got, pty ? tcflag_t(PARODD | CMSPAR | CSTOPB) : frame)) return EINVAL;
    return 0;
}

bool PosixBaudSupported(int baud) {
    speed_t c;
    return SpeedCode(baud, c);
}

namespace {
// Whether a lock is held on the file (device and inode) by anyone, from the
// kernel's list of locks: the port need not be opened to know.
bool Locked(const struct stat& sb) {
    std::ifstream in("/proc/locks");
    char want[64];
    std::snprintf(want, sizeof want, "%02x:%02x:%llu", major(sb.st_dev), minor(sb.st_dev),
                  static_cast<unsigned long long>(sb.st_ino));
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        for (std::string w; f >> w;)
            if (w == want) return true;
    }
    return false;
}
}  // namespace

bool PosixPort::Probe(const std::string& path) {
    // Without opening it: an open raises DTR and RTS on a real UART.
    struct stat sb {};
    return ::stat(path.c_str(), &sb) == 0 && S_ISCHR(sb.st_mode) && ::access(path.c_str(), R_OK | W_OK) == 0 &&
           !Locked(sb);
}

bool PosixPort::Open(const PortSettings& s, std::string& error) {
    if (fd_ >= 0) {
        error = Reason(path_, EBUSY);
        return false;
    }
    termios t{};
    if (!MakeTermios(s, t)) {
        error = Reason(path_, EINVAL);
        return false;
    }
    int err = 0;
    int fd = OpenTty(path_, err);
    if (fd < 0) {
        error = Reason(path_, err);
        return false;
    }
    if (const int e = SetUpLine(fd, s); e != 0) {
        error = Reason(path_, e);
        ::close(fd);
        return false;
    }
    ::tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    failed_ = failReported_ = false;
    failReason_.clear();
    q_.clear();
    out_.clear();
    marks_.Reset();
    lastError_ = 0;
    lastBreak_ = false;
    ApplyLine(rts_ ? TIOCMBIS : TIOCMBIC, TIOCM_RTS, rts_);
    ApplyLine(dtr_ ? TIOCMBIS : TIOCMBIC, TIOCM_DTR, dtr_);
    serial_icounter_struct ic{};
    haveCounts_ = ::ioctl(fd_, TIOCGICOUNT, &ic) == 0;
    if (haveCounts_) {
        cntFrame_ = ic.frame;
        cntParity_ = ic.parity;
        cntOverrun_ = ic.overrun;
        cntBrk_ = ic.brk;
        cntBufOverrun_ = ic.buf_overrun;
    }
    lastRead_ = Lines();
    armMask_ = 0;
    return true;
}

void PosixPort::Close() {
    if (fd_ < 0) return;
    ::close(fd_);   // releases the lock
    fd_ = -1;
    q_.clear();
    out_.clear();
    armMask_ = 0;
}

void PosixPort::FlushInput() {
    if (fd_ >= 0) ::tcflush(fd_, TCIFLUSH);
    q_.clear();
    marks_.Reset();
}

void PosixPort::Fail(int err) {
    if (failed_) return;
    failed_ = true;
    failReason_ = Reason(path_, err);
}

bool PosixPort::Failed(std::string& reason) {
    if (!failed_ || failReported_) return false;
    failReported_ = true;
    reason = failReason_;
    return true;
}

void PosixPort::Fill() {
    if (fd_ < 0 || failed_) return;
    uint8_t raw[4096];
    while (!q_.full()) {
        const ssize_t r = ::read(fd_, raw, sizeof raw);
        if (r > 0) {
            marks_.Feed(raw, int(r), [this](uint8_t b, uint16_t e) {
                q_.Push(b, e);
            });
            continue;
        }
        if (r == 0) {
            // With VMIN = VTIME = 0 an empty read is "no data"; a hang-up
            // (the device is gone) reads empty as well and shows in poll.
            pollfd pf{fd_, POLLIN, 0};
            if (::poll(&pf, 1, 0) > 0 && (pf.revents & (POLLHUP | POLLERR | POLLNVAL))) Fail(EIO);
        } else if (errno != EAGAIN && errno != EINTR) {
            Fail(errno);
        }
        return;
    }
}

int PosixPort::Available() {
    Fill();
    return int(q_.size());
}

int PosixPort::Read(uint8_t* buf, int n) {
    if (int(q_.size()) < n) Fill();
    const int k = q_.Take(buf, n, lastError_, lastBreak_);
    // The driver's counters tell what the marks cannot: overruns, and framing
    // apart from parity. They belong to the block just taken.
    serial_icounter_struct ic{};
    if (haveCounts_ && fd_ >= 0 && ::ioctl(fd_, TIOCGICOUNT, &ic) == 0) {
        if (ic.overrun != cntOverrun_ || ic.buf_overrun != cntBufOverrun_) lastError_ = lineerr::kOverrun;
        else if (ic.frame != cntFrame_) lastError_ = lineerr::kFraming;
        else if (ic.parity != cntParity_ && !lastError_) lastError_ = lineerr::kParity;
        if (ic.brk != cntBrk_) lastBreak_ = true;
        cntFrame_ = ic.frame;
        cntParity_ = ic.parity;
        cntOverrun_ = ic.overrun;
        cntBrk_ = ic.brk;
        cntBufOverrun_ = ic.buf_overrun;
    }
    return k;
}

uint8_t PosixPort::Lines() {
    int bits = 0;
    if (fd_ < 0 || ::ioctl(fd_, TIOCMGET, &bits) != 0) return 0;   // a pty has no modem lines
    uint8_t l = 0;
    if (bits & TIOCM_CTS) l |= modem::kCts;
    if (bits & TIOCM_DSR) l |= modem::kDsr;
    if (bits & TIOCM_RNG) l |= modem::kRi;
    if (bits & TIOCM_CAR) l |= modem::kDcd;
    return l;
}

uint8_t PosixPort::ModemStatus() {
    const uint8_t cur = Lines();
    const uint8_t delta = uint8_t((cur ^ lastRead_) >> 4);
    lastRead_ = cur;
    return uint8_t(cur | delta);
}

void PosixPort::ApplyLine(int request, int bit, bool) {
    if (fd_ >= 0) ::ioctl(fd_, request, &bit);
}

void PosixPort::SetRTS(bool on) {
    rts_ = on;
    ApplyLine(on ? TIOCMBIS : TIOCMBIC, TIOCM_RTS, on);
}

void PosixPort::SetDTR(bool on) {
    dtr_ = on;
    ApplyLine(on ? TIOCMBIS : TIOCMBIC, TIOCM_DTR, on);
}

void PosixPort::Drain() {
    size_t done = 0;
    while (done < out_.size()) {
        const ssize_t w = ::write(fd_, out_.data() + done, out_.size() - done);
        if (w > 0) { done += size_t(w); continue; }
        if (w < 0 && (errno == EAGAIN || errno == EINTR)) break;
        Fail(w < 0 ? errno : EIO);
        out_.clear();
        return;
    }
    out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(done));
}

bool PosixPort::Write(const uint8_t* data, int n) {
    if (fd_ < 0 || failed_) return false;
    out_.insert(out_.end(), data, data + n);
    Drain();
    return !failed_;
}

void PosixPort::ArmModemTrigger(uint8_t mask) {
    armMask_ = mask;
    armLines_ = Lines();
}

void PosixPort::Poll() {
    if (fd_ < 0 || failed_) return;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        Fail(EIO);
        return;
    }
    if (!out_.empty()) Drain();
    if (armMask_ && ((Lines() ^ armLines_) & armMask_)) {
        armMask_ = 0;
        if (onModem) onModem();
    }
}

}  // namespace mv
