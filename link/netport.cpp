/*
 * Connects a serial-port interface to a device server over the network without ever blocking the
 * caller's thread. Open parses nothing itself: it resolves the address, at once for a numeric
 * address or else on a helper thread, and Progress then takes the lookup result and lets TryNext
 * walk the address list until one connect succeeds. Fill and Poll both call Progress. Up then
 * queues the Telnet offers. Fill pulls bytes from the socket, strips the Telnet layer through
 * reader_ and queues the data with its line errors in q_. Handle and ComPortReply answer
 * negotiations and record baud, line and modem state. Output collects in out_, and Drain sends
 * what the socket will take. Every failure goes through Fail, which keeps only the first reason;
 * Failed() reports that reason once.
 */
#include "link/netport.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <linux/sockios.h>
#include <thread>
#include <unistd.h>

namespace mv {

using namespace telnet;

namespace {

// Cap on unsent output (1 MiB). Write fails with ENOBUFS past it, so a server that stops reading
// cannot make out_ grow without bound.
constexpr size_t kOutLimit = 1 << 20;
constexpr char kTcp[] = "tcp://", kRfc2217[] = "rfc2217://";

// Compares only the first strlen(p) characters from position 0, so a string shorter than the
// prefix compares unequal rather than throwing.
bool StartsWith(const std::string& s, const char* p) { return s.compare(0, std::strlen(p), p) == 0; }

// Default for now(). It uses the monotonic clock, so timeouts measured against it are unaffected
// when the wall clock is set.
uint64_t SteadyMs() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count());
}

// The result of setsockopt is not looked at, so an option the system lacks leaves its default in
// place.
void SetOpt(int fd, int level, int name, int value) { ::setsockopt(fd, level, name, &value, sizeof value); }

}  // namespace

bool IsNetAddress(const std::string& s) { return StartsWith(s, kTcp) || StartsWith(s, kRfc2217); }

bool ParseNetAddress(const std::string& s, NetAddress& a) {
    std::string rest;
    if (StartsWith(s, kTcp)) {
        a.comPort = false;
        rest = s.substr(std::strlen(kTcp));
    } else if (StartsWith(s, kRfc2217)) {
        a.comPort = true;
        rest = s.substr(std::strlen(kRfc2217));
    } else {
        return false;
    }
    size_t colon;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        // The closing bracket must be followed directly by ':', so "[::1]2217" and "[::1]" are
        // refused.
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') return false;
        a.host = rest.substr(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.rfind(':');
        if (colon == std::string::npos) return false;
        a.host = rest.substr(0, colon);
        if (a.host.find(':') != std::string::npos) return false;   // IPv6 needs its brackets
    }
    a.service = rest.substr(colon + 1);
    // At most five digits means the accumulation below cannot overflow. "65536" passes this length
    // check but fails the range check.
    if (a.host.empty() || a.service.empty() || a.service.size() > 5) return false;
    for (char c : a.host)
        if (c <= ' ' || c == '/' || c == '@' || c == '[' || c == ']') return false;
    long port = 0;
    for (char c : a.service) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    // "0" and "00000" both come to 0 and are refused.
    return port >= 1 && port <= 65535;
}

// A host name looked up on a thread of its own, so that a slow or dead name
// server never holds the program's thread. The thread signals through an event
// descriptor; whoever lets go last (the port on close, the thread when done)
// frees the result.
struct NetPort::Lookup {
    // Event descriptor that the helper thread writes to once its lookup is finished. Fd() hands it
    // to the event loop while the port is resolving.
    int efd = -1;
    // Stored with release after gaiErr and result are set, and read with acquire in Progress, so a
    // true value guarantees those two fields are visible.
    std::atomic<bool> done{false};
    int gaiErr = 0;
    addrinfo* result = nullptr;
    // Runs when the last shared owner lets go, whether that is the port or the detached thread.
    ~Lookup() {
        if (result) ::freeaddrinfo(result);
        if (efd >= 0) ::close(efd);
    }
};

// The address is parsed once here. A malformed one makes every Open fail with EINVAL, rather than
// the constructor failing.
NetPort::NetPort(std::string address) : now(SteadyMs), text_(std::move(address)) {
    addrOk_ = ParseNetAddress(text_, addr_);
}

NetPort::~NetPort() { Close(); }

// Resolving: the eventfd becomes readable when the lookup ends. Connecting: the socket becomes
// writable when connect settles. Up: the same socket carries the data.
int NetPort::Fd() const {
    switch (phase_) {
    case Phase::Resolving: return lookup_ ? lookup_->efd : -1;
    case Phase::Connecting:
    case Phase::Up: return sock_;
    default: return -1;   // a failed connection is no longer watched
    }
}

bool NetPort::Open(const PortSettings& s, std::string& error) {
    // Any phase but Closed counts as busy, including Failed, so a port that failed after Open must
    // be closed before it can be opened again.
    if (phase_ != Phase::Closed) {
        error = text_ + ": " + std::strerror(EBUSY);
        return false;
    }
    if (!addrOk_) {
        error = text_ + ": " + std::strerror(EINVAL);
        return false;
    }
    // Everything per connection is reset here, so that state from an earlier session (queued
    // bytes, negotiation, modem lines, the watchdog) never leaks into the new one.
    settings_ = s;
    failReported_ = false;
    wasUp_ = false;
    failReason_.clear();
    q_.clear();
    out_.clear();
    reader_.Reset();
    agreed_ = false;
    answered_.clear();
    serverBaud_ = 0;
    pendingErr_ = lastError_ = 0;
    lastBreak_ = false;
    lines_ = lastRead_ = deltas_ = 0;
    armMask_ = 0;
    awaitSince_ = probeAt_ = 0;
    addrs_.clear();
    addrLens_.clear();
    next_ = 0;
    // The error reported when no address even reaches a connect attempt, for example with an empty
    // address list.
    lastErr_ = ECONNREFUSED;
    // One start time covers the lookup and every connect attempt together: kConnectMs bounds the
    // whole sequence.
    connectStart_ = now();

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;   // every address is tried in turn
    addrinfo* res = nullptr;
    // A numeric-only lookup never waits on a name server. If it fails, the host is a name and goes
    // to the helper thread with the ordinary hints.
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (::getaddrinfo(addr_.host.c_str(), addr_.service.c_str(), &numeric, &res) == 0) {
        for (addrinfo* a = res; a; a = a->ai_next) {
            sockaddr_storage ss{};
            std::memcpy(&ss, a->ai_addr, a->ai_addrlen);
            addrs_.push_back(ss);
            addrLens_.push_back(a->ai_addrlen);
        }
        ::freeaddrinfo(res);
        phase_ = Phase::Connecting;
        TryNext();
    } else {
        // The thread holds its own shared_ptr, so Close may drop lookup_ while the lookup still
        // runs. The Lookup, its result and its eventfd are then freed when the thread finishes.
        auto l = std::make_shared<Lookup>();
        l->efd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (l->efd < 0) {
            error = text_ + ": " + std::strerror(errno);
            return false;
        }
        lookup_ = l;
        phase_ = Phase::Resolving;
        try {
            // Host, service and hints are copied into the thread, so it never touches the port's
            // members, which may already be gone.
            std::thread([l, host = addr_.host, service = addr_.service, hints] {
                l->gaiErr = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &l->result);
                // done is set before the eventfd write, so a wakeup from the descriptor always
                // finds the result ready.
                l->done.store(true, std::memory_order_release);
                const uint64_t one = 1;
                (void)!::write(l->efd, &one, sizeof one);
            }).detach();
        } catch (const std::system_error& e) {
            // Thread creation failed: the port goes back to Closed, and the shared Lookup dies
            // with l.
            lookup_.reset();
            phase_ = Phase::Closed;
            error = text_ + ": " + e.what();
            return false;
        }
    }
    // TryNext can fail synchronously when every address is refused at once. The reason goes to the
    // caller instead, and failReported_ keeps Failed() from reporting it a second time.
    if (phase_ == Phase::Failed) {
        // Refused at once (no route, a local port nobody listens on).
        error = failReason_;
        failReported_ = true;
        Close();
        return false;
    }
    return true;
}

// failReason_, failReported_, wasUp_ and the settings survive a Close. Only Open resets them.
void NetPort::Close() {
    if (sock_ >= 0) ::close(sock_);
    sock_ = -1;
    lookup_.reset();
    phase_ = Phase::Closed;
    q_.clear();
    out_.clear();
    armMask_ = 0;
    agreed_ = false;
}

void NetPort::Fail(int err) { Fail(std::strerror(err)); }

// Only the first failure counts: later calls in the Failed or Closed phase return at once, so the
// reason names the original cause. The socket stays open until Close, but Fd() no longer offers
// it.
void NetPort::Fail(const std::string& why) {
    if (phase_ == Phase::Failed || phase_ == Phase::Closed) return;
    phase_ = Phase::Failed;
    failReason_ = text_ + ": " + why;
    out_.clear();
}

// Returns true once per failure. Later calls return false even though the phase is still Failed.
bool NetPort::Failed(std::string& reason) {
    if (phase_ != Phase::Failed || failReported_) return false;
    failReported_ = true;
    reason = failReason_;
    return true;
}

// The port drops its reference here. A lookup error ends the connection with the resolver's own
// message instead of an errno text.
void NetPort::TakeLookup() {
    std::shared_ptr<Lookup> l = std::move(lookup_);
    if (l->gaiErr != 0) {
        Fail(::gai_strerror(l->gaiErr));
        return;
    }
    for (addrinfo* a = l->result; a; a = a->ai_next) {
        sockaddr_storage ss{};
        std::memcpy(&ss, a->ai_addr, a->ai_addrlen);
        addrs_.push_back(ss);
        addrLens_.push_back(a->ai_addrlen);
    }
    phase_ = Phase::Connecting;
    TryNext();
}

// Closes any earlier attempt and tries the remaining addresses in order. An immediate connect goes
// Up, and EINPROGRESS waits for Progress. An immediate refusal records errno and moves on. Once
// the list runs out, the last error recorded is the one reported.
void NetPort::TryNext() {
    if (sock_ >= 0) ::close(sock_);
    sock_ = -1;
    while (next_ < addrs_.size()) {
        const sockaddr_storage& ss = addrs_[next_];
        const socklen_t len = addrLens_[next_++];
        const int fd = ::socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            lastErr_ = errno;
            continue;
        }
        // Frames go out as written; a dead peer or path shows within seconds
        // rather than the system's hours.
        SetOpt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
        SetOpt(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
        SetOpt(fd, IPPROTO_TCP, TCP_KEEPIDLE, 10);
        SetOpt(fd, IPPROTO_TCP, TCP_KEEPINTVL, 5);
        SetOpt(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
        // Unacknowledged data aborts the connection after 15000 ms (kSilenceMs + kProbeMs), the
        // same time the watchdog allows. On an idle link, keepalive gives up after 10 s idle plus
        // 3 probes 5 s apart.
        SetOpt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, int(kSilenceMs + kProbeMs));
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&ss), len) == 0) {
            sock_ = fd;
            Up();
            return;
        }
        if (errno == EINPROGRESS) {
            sock_ = fd;
            return;
        }
        lastErr_ = errno;
        ::close(fd);
    }
    Fail(lastErr_);
}

// wasUp_ tells callers that this session did reach the server, even if it fails later.
void NetPort::Up() {
    phase_ = Phase::Up;
    wasUp_ = true;
    if (addr_.comPort) {
        // Our offers go ahead of anything written while connecting.
        std::vector<uint8_t> hello;
        AppendNegotiation(kWILL, kOptComPort, hello);
        AppendNegotiation(kWILL, kOptBinary, hello);
        AppendNegotiation(kDO, kOptBinary, hello);
        AppendNegotiation(kWILL, kOptSuppressGoAhead, hello);
        AppendNegotiation(kDO, kOptSuppressGoAhead, hello);
        // Write may already have queued data while connecting. The offers are inserted in front of
        // it so the server sees the negotiation first.
        out_.insert(out_.begin(), hello.begin(), hello.end());
    }
    Drain();
}

// poll with a zero timeout only checks. Any returned event, including an error or hangup, is
// settled through SO_ERROR: 0 means connected, anything else moves on to the next address.
void NetPort::Progress() {
    if (phase_ == Phase::Resolving) {
        if (lookup_ && lookup_->done.load(std::memory_order_acquire)) TakeLookup();
        else if (now() - connectStart_ > kConnectMs) Fail(ETIMEDOUT);
        return;
    }
    if (phase_ != Phase::Connecting) return;
    pollfd p{sock_, POLLOUT, 0};
    if (::poll(&p, 1, 0) > 0 && p.revents) {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(sock_, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err == 0) {
            Up();
            return;
        }
        lastErr_ = err;
        TryNext();
        return;
    }
    if (now() - connectStart_ > kConnectMs) Fail(ETIMEDOUT);
}

void NetPort::Fill() {
    Progress();
    if (phase_ != Phase::Up) return;
    uint8_t raw[4096];
    std::vector<uint8_t> data;
    std::vector<Event> events;
    // A bounded amount per call: a server that floods Telnet commands (which
    // fill no queue) must not hold the program in here.
    for (int round = 0; round < 16 && !q_.full(); ++round) {
        const ssize_t r = ::recv(sock_, raw, sizeof raw, 0);
        if (r > 0) {
            // Any received bytes, even Telnet commands alone, show the server is alive, so the
            // watchdog restarts.
            awaitSince_ = probeAt_ = 0;
            data.clear();
            events.clear();
            if (addr_.comPort) reader_.Feed(raw, size_t(r), data, events);
            else data.assign(raw, raw + r);
            for (uint8_t b : data) {
                // An error reported before any byte was queued attaches to the first byte that
                // follows, then is cleared.
                q_.Push(b, pendingErr_);
                pendingErr_ = 0;
            }
            for (const Event& e : events) Handle(e);
            // Handling an event can fail the port (DONT COM-PORT); reading stops then.
            if (phase_ != Phase::Up) return;
            continue;
        }
        // recv returning 0 means an orderly close by the peer. EAGAIN, EWOULDBLOCK and EINTR mean
        // only that nothing more is waiting now.
        if (r == 0) Fail(ECONNRESET);   // the server closed the connection
        else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) Fail(errno);
        return;
    }
}

void NetPort::Handle(const Event& e) {
    // The three options offered in Up. Any other option is refused: DO gets WONT and WILL gets
    // DONT.
    const bool ours = e.code == kOptComPort || e.code == kOptBinary || e.code == kOptSuppressGoAhead;
    auto answer = [&](uint8_t verb) {
        // Each refusal once, so two peers never argue in a loop.
        if (std::find(answered_.begin(), answered_.end(), e.code) != answered_.end()) return;
        answered_.push_back(e.code);
        AppendNegotiation(verb, e.code, out_);
        Drain();
    };
    switch (e.kind) {
    case Event::Kind::Do:
        if (!ours) answer(kWONT);
        else if (e.code == kOptComPort && !agreed_) {
            agreed_ = true;
            SendSettings();
        }
        break;
    case Event::Kind::Dont:
        // The server refuses the COM-port option, so the port fails with EPROTONOSUPPORT.
        if (e.code == kOptComPort) Fail(EPROTONOSUPPORT);
        break;
    case Event::Kind::Will:
        if (!ours) answer(kDONT);
        break;
    case Event::Kind::Wont: break;
    case Event::Kind::Command:
        if (e.code == kBRK) MarkLineError(lineerr::kBreak);
        break;
    case Event::Kind::Sub:
        if (e.code == kOptComPort) ComPortReply(e.payload);
        break;
    }
}

void NetPort::ComPortReply(const std::vector<uint8_t>& p) {
    if (p.empty()) return;
    // Server replies carry the command code plus kServerOffset; the subtraction recovers the code
    // used when sending.
    const uint8_t cmd = uint8_t(p[0] - cpc::kServerOffset);
    if (cmd == cpc::kSetBaudRate && p.size() >= 5) {
        // Four bytes, most significant first. Example: 00 00 4B 00 gives 19200.
        serverBaud_ = int((uint32_t(p[1]) << 24) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 8) | p[4]);
    } else if (cmd == cpc::kNotifyLineState && p.size() >= 2) {
        const uint8_t v = p[1];
        // A break is always marked. Of the other errors only the first present is marked, in the
        // order overrun, framing, parity.
        if (v & cpc::kLineBreak) MarkLineError(lineerr::kBreak);
        if (v & cpc::kLineOverrun) MarkLineError(lineerr::kOverrun);
        else if (v & cpc::kLineFraming) MarkLineError(lineerr::kFraming);
        else if (v & cpc::kLineParity) MarkLineError(lineerr::kParity);
    } else if (cmd == cpc::kNotifyModemState && p.size() >= 2) {
        // The upper nibble holds the current lines and is replaced. The lower nibble holds change
        // bits, which accumulate until ModemStatus clears deltas_ or ArmModemTrigger clears
        // armDeltas_.
        lines_ = uint8_t(p[1] & 0xF0);
        deltas_ |= uint8_t(p[1] & 0x0F);
        armDeltas_ |= uint8_t(p[1] & 0x0F);
    }
}

// The server reports a line error after the bytes it hit; it belongs to the
// last byte not yet taken, or to the next one when all were.
void NetPort::MarkLineError(uint16_t err) {
    uint16_t* newest = q_.Newest();
    uint16_t& slot = newest ? *newest : pendingErr_;
    // A break overrides whatever is in the slot. Any other error only fills an empty slot.
    // Example: the newest byte already carries framing, so a parity report leaves framing in
    // place.
    if (err == lineerr::kBreak || slot == 0) slot = err;
}

void NetPort::SendComPort(uint8_t command, std::vector<uint8_t> value) {
    AppendComPort(command, value, out_);
}

// Sent once the server agrees to the option. It carries the baud rate most significant byte first
// (19200 gives 00 00 4B 00), the stored DTR and RTS states, masks asking for all four line errors
// and every modem bit, and a purge of the server's receive buffer.
void NetPort::SendSettings() {
    const uint32_t b = uint32_t(settings_.baud);
    SendComPort(cpc::kSetBaudRate, {uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)});
    SendComPort(cpc::kSetDataSize, {uint8_t(settings_.dataBits)});
    SendComPort(cpc::kSetParity, {uint8_t(settings_.parity + 1)});   // 1 none, 2 odd, 3 even, 4 mark, 5 space
    SendComPort(cpc::kSetStopSize, {uint8_t(settings_.stopBits)});
    SendComPort(cpc::kSetControl, {cpc::kNoFlowControl});
    SendComPort(cpc::kSetControl, {dtr_ ? cpc::kDtrOn : cpc::kDtrOff});
    SendComPort(cpc::kSetControl, {rts_ ? cpc::kRtsOn : cpc::kRtsOff});
    SendComPort(cpc::kSetLineStateMask,
                {uint8_t(cpc::kLineOverrun | cpc::kLineParity | cpc::kLineFraming | cpc::kLineBreak)});
    SendComPort(cpc::kSetModemStateMask, {0xFF});
    SendComPort(cpc::kPurgeData, {cpc::kPurgeReceive});
    Drain();
}

// Sends until the socket would block. Whatever remains stays in out_ for the next Drain, which
// Poll calls on every tick. A send of 0 bytes is treated as EIO.
void NetPort::Drain() {
    if (phase_ != Phase::Up) return;
    size_t done = 0;
    while (done < out_.size()) {
        const ssize_t w = ::send(sock_, out_.data() + done, out_.size() - done, MSG_NOSIGNAL);
        if (w > 0) {
            done += size_t(w);
            continue;
        }
        if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
        Fail(w < 0 ? errno : EIO);
        return;
    }
    out_.erase(out_.begin(), out_.begin() + std::ptrdiff_t(done));
}

void NetPort::FlushInput() {
    // Fill first, so bytes already waiting in the socket are discarded along with the queue. With
    // the COM-port option the server is also told to purge its own buffer.
    Fill();
    q_.clear();
    pendingErr_ = 0;
    if (Ready() && addr_.comPort) {
        SendComPort(cpc::kPurgeData, {cpc::kPurgeReceive});
        Drain();
    }
}

int NetPort::Available() {
    Fill();
    return int(q_.size());
}

int NetPort::Read(uint8_t* buf, int n) {
    // The socket is read only when the queue holds fewer than n bytes. Take sets lastError_ and
    // lastBreak_ for the bytes handed out.
    if (int(q_.size()) < n) Fill();
    return q_.Take(buf, n, lastError_, lastBreak_);
}

uint8_t NetPort::ModemStatus() {
    // Lines that changed since the last call become change bits: the upper-nibble XOR is shifted
    // down, and the server's reported changes are added. Example: lastRead_ 0x10 and lines_ 0x30
    // give a delta of 0x02, so 0x32 is returned.
    const uint8_t delta = uint8_t(((lines_ ^ lastRead_) >> 4) | deltas_);
    lastRead_ = lines_;
    deltas_ = 0;
    return uint8_t(lines_ | delta);
}

void NetPort::SetRTS(bool on) {
    // The state is always stored, so SendSettings applies it after agreement. It is sent now only
    // when the server is ready.
    rts_ = on;
    if (Ready() && addr_.comPort) {
        SendComPort(cpc::kSetControl, {on ? cpc::kRtsOn : cpc::kRtsOff});
        Drain();
    }
}

void NetPort::SetDTR(bool on) {
    dtr_ = on;
    if (Ready() && addr_.comPort) {
        SendComPort(cpc::kSetControl, {on ? cpc::kDtrOn : cpc::kDtrOff});
        Drain();
    }
}

bool NetPort::Write(const uint8_t* data, int n) {
    // Writes made while resolving or connecting are queued and go out after the offers in Up.
    if (phase_ == Phase::Closed || phase_ == Phase::Failed) return false;
    if (addr_.comPort) AppendEscaped(data, size_t(n), out_);
    else out_.insert(out_.end(), data, data + n);
    if (out_.size() > kOutLimit) {
        Fail(ENOBUFS);
        return false;
    }
    // Marks the first write since the last received byte; that time is what the watchdog measures
    // silence from.
    if (n > 0 && awaitSince_ == 0) awaitSince_ = now();
    Drain();
    return phase_ != Phase::Failed;
}

// Snapshots the current lines. Poll fires onModem once, when a masked line differs from the
// snapshot or the server reported a change, and then disarms.
void NetPort::ArmModemTrigger(uint8_t mask) {
    armMask_ = mask;
    armLines_ = lines_;
    armDeltas_ = 0;
}

// Silence after we wrote may be the relay's (the engine's business) or a
// connection that died without a word. The COM-port option lets us ask the
// server itself; over raw TCP only bytes it never acknowledged tell.
void NetPort::Watchdog() {
    // Example: a write at t=0 with nothing received. At t=10001 the probe goes out, and without
    // any reply by t=15002 the port fails with ETIMEDOUT. Any received byte clears both times in
    // Fill.
    if (awaitSince_ == 0) return;
    const uint64_t t = now();
    if (probeAt_ != 0) {
        if (t - probeAt_ > kProbeMs) Fail(ETIMEDOUT);
        return;
    }
    if (t - awaitSince_ <= kSilenceMs) return;
    if (addr_.comPort) {
        SendComPort(cpc::kSetBaudRate, {0, 0, 0, 0});   // asks for the current rate
        probeAt_ = t;
        Drain();
        return;
    }
    int unacked = 0;
    // Bytes still unacknowledged in the send queue mean the path is dead. An empty queue means the
    // peer took everything, so the silence belongs to the device, and the watch ends until the
    // next write.
    if (::ioctl(sock_, SIOCOUTQ, &unacked) == 0 && unacked > 0) Fail(ETIMEDOUT);
    else awaitSince_ = 0;
}

void NetPort::Poll() {
    Progress();
    if (phase_ != Phase::Up) return;
    Drain();
    Watchdog();
    if (phase_ != Phase::Up) return;
    // Shifting the change bits into the line positions lets a line that toggled and came back
    // still fire the trigger.
    const uint8_t armDelta = uint8_t(armDeltas_ << 4);
    if (armMask_ && (((lines_ ^ armLines_) | armDelta) & armMask_)) {
        armMask_ = 0;
        if (onModem) onModem();
    }
}

}  // namespace mv
