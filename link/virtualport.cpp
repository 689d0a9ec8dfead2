/*
 * Simulates two serial ports joined by a null-modem cable, driven only by the clock's counter and
 * one-shot timers. Write places each byte on the peer's in-flight queue at its character time and
 * sets timers that run the peer's Deliver, which moves due bytes into the receive queue and calls
 * onData. RTS and DTR changes reach the peer through PeerLinesChanged, which queues the armed
 * modem trigger. Every callback goes through VirtualPair::After, whose shared alive flag makes
 * timers that outlive the pair do nothing.
 */
#include "link/virtualport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace mv {

namespace {
bool ValidSettings(const PortSettings& s) {
    return s.baud > 0 && s.dataBits >= 5 && s.dataBits <= 8 && s.parity >= 0 && s.parity <= 4 &&
           (s.stopBits == 1 || s.stopBits == 2);
}
bool SameLine(const PortSettings& a, const PortSettings& b) {
    return a.baud == b.baud && a.dataBits == b.dataBits && a.parity == b.parity && a.stopBits == b.stopBits;
}
}  // namespace

// ---------------------------------------------------------------- pair

VirtualPair::VirtualPair(IClock& clock)
    : clock_(clock), lastCounter_(clock.Counter()), alive_(std::make_shared<bool>(true)) {
    ends_[0] = std::make_unique<VirtualPort>(*this, 0);
    ends_[1] = std::make_unique<VirtualPort>(*this, 1);
}

VirtualPair::~VirtualPair() { *alive_ = false; }

uint64_t VirtualPair::NowUs() {
    const uint32_t c = clock_.Counter();
    // Unsigned subtraction keeps the count right when the 32-bit millisecond counter wraps; the
    // result has millisecond resolution, only scaled to microseconds.
    elapsedMs_ += uint32_t(c - lastCounter_);
    lastCounter_ = c;
    return elapsedMs_ * 1000;
}

void VirtualPair::After(uint32_t ms, std::function<void()> fn) {
    // The lambda holds its own share of alive_, so it can still read the flag after the pair is
    // destroyed.
    clock_.StartTimer(ms, [alive = alive_, fn = std::move(fn)] {
        if (*alive) fn();
    });
}

// ---------------------------------------------------------------- one end

VirtualPort::~VirtualPort() = default;

VirtualPort& VirtualPort::Peer() { return pair_.End(1 - side_); }

uint8_t VirtualPort::Lines() {
    const VirtualPort& p = Peer();
    if (!p.open_) return 0;
    uint8_t l = 0;
    if (p.rts_) l |= modem::kCts;
    if (p.dtr_) l |= modem::kDsr | modem::kDcd;
    return l;
}

bool VirtualPort::Open(const PortSettings& s, std::string& error) {
    if (open_) {
        error = std::strerror(EBUSY);
        return false;
    }
    if (!ValidSettings(s)) {
        error = std::strerror(EINVAL);
        return false;
    }
    settings_ = s;
    open_ = true;
    rx_.clear();
    rxErr_.clear();
    lastError_ = 0;
    // A new transmission starts now rather than behind a schedule left from an earlier opening.
    txFreeUs_ = pair_.NowUs();
    lastRead_ = Lines();
    armMask_ = 0;
    Peer().PeerLinesChanged();
    return true;
}

void VirtualPort::Close() {
    if (!open_) return;
    open_ = false;
    rx_.clear();
    rxErr_.clear();
    armMask_ = 0;
    Peer().PeerLinesChanged();
}

void VirtualPort::FlushInput() {
    rx_.clear();
    rxErr_.clear();
}

int VirtualPort::Read(uint8_t* buf, int n) {
    const int k = std::min<int>(n, int(rx_.size()));
    lastError_ = 0;
    for (int i = 0; i < k; ++i) {
        buf[i] = rx_.front();
        rx_.pop_front();
        // lastError_ becomes the first non-zero error among the bytes read; a call that reads
        // nothing leaves it 0.
        if (!lastError_) lastError_ = rxErr_.front();
        rxErr_.pop_front();
    }
    return k;
}

uint8_t VirtualPort::ModemStatus() {
    const uint8_t cur = Lines();
    // Bits that changed since the last call, shifted down four places, are reported beside the
    // current lines.
    const uint8_t delta = uint8_t((cur ^ lastRead_) >> 4);
    lastRead_ = cur;
    return uint8_t(cur | delta);
}

void VirtualPort::SetRTS(bool on) {
    if (rts_ == on) return;
    rts_ = on;
    if (open_) Peer().PeerLinesChanged();
}

void VirtualPort::SetDTR(bool on) {
    if (dtr_ == on) return;
    dtr_ = on;
    if (open_) Peer().PeerLinesChanged();
}

void VirtualPort::ArmModemTrigger(uint8_t mask) {
    armMask_ = mask;
    armLines_ = Lines();
}

void VirtualPort::PeerLinesChanged() {
    // While a trigger is queued, further changes add nothing; one callback covers them.
    if (!open_ || !armMask_ || modemQueued_) return;
    if (((Lines() ^ armLines_) & armMask_) == 0) return;
    // The trigger fires once, later on the program's thread, like a port event.
    modemQueued_ = true;
    pair_.After(0, [this] {
        modemQueued_ = false;
        if (!open_ || !armMask_) return;
        armMask_ = 0;
        if (onModem) onModem();
    });
}

bool VirtualPort::Write(const uint8_t* data, int n) {
    if (!open_) return false;
    if (n <= 0) return true;
    VirtualPort& peer = Peer();
    const uint64_t now = pair_.NowUs();
    const uint64_t start = std::max(now, txFreeUs_);
    const uint64_t bits = uint64_t(BitsPerCharacter(settings_));
    const uint64_t baud = uint64_t(settings_.baud);
    // A receiver set to another speed or framing gets every byte with an error.
    const bool garbled = !peer.open_ || !SameLine(settings_, peer.settings_);
    uint64_t lastMs = 0;
    for (int k = 0; k < n; ++k) {
        // Arrival of byte k, rounded to the nearest microsecond: at 9600 baud 8N1 (10 bits) the
        // first byte is due start + 1042, the second start + 2083.
        const uint64_t due = start + (uint64_t(k + 1) * bits * 1000000 + baud / 2) / baud;
        peer.inFlight_.push_back({due, data[k], garbled});
        // One delivery per millisecond in which bytes complete.
        const uint64_t ms = (due - now + 999) / 1000;
        if (ms != lastMs) {
            lastMs = ms;
            pair_.After(uint32_t(ms), [&peer] { peer.Deliver(); });
        }
        txFreeUs_ = due;
    }
    return true;
}

void VirtualPort::Deliver() {
    const uint64_t now = pair_.NowUs();
    bool any = false;
    // Write on the sending end keeps this queue in arrival order, so delivery stops at the first
    // byte not yet due.
    while (!inFlight_.empty() && inFlight_.front().dueUs <= now) {
        const Pending p = inFlight_.front();
        inFlight_.pop_front();
        if (!open_) continue;   // nobody listens: the bytes are lost on the wire
        rx_.push_back(p.byte);
        rxErr_.push_back(p.garbled ? lineerr::kFraming : lineerr::kNone);
        any = true;
    }
    if (any && onData) onData();
}

}  // namespace mv
