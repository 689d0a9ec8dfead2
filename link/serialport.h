// The serial port of a channel: the operations the receiver and the station
// engine rely on. Implementations: POSIX termios devices (link/posixport.*) and
// the in-process virtual null-modem pair (link/virtualport.*).
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace mv {

struct PortSettings {
    int baud = 9600;
    int dataBits = 8;     // 5..8
    int parity = 2;       // 0 none, 1 odd, 2 even, 3 mark (always 1), 4 space (always 0)
    int stopBits = 1;     // 1..2
};

// Modem status byte: changes in bits 0..3, states in bits 4..7.
namespace modem {
inline constexpr uint8_t kDeltaCts = 0x01, kDeltaDsr = 0x02, kDeltaRi = 0x04, kDeltaDcd = 0x08;
inline constexpr uint8_t kCts = 0x10, kDsr = 0x20, kRi = 0x40, kDcd = 0x80;
}  // namespace modem

// Line error codes of a block; 5 stands for a break.
namespace lineerr {
inline constexpr uint16_t kNone = 0, kOverrun = 1, kParity = 2, kFraming = 3, kBreak = 5;
}

// Bytes received and not yet taken, each with its line error: what a port's
// Available and Read serve from.
class RxQueue {
public:
    static constexpr size_t kLimit = 1 << 16;
    void Push(uint8_t b, uint16_t err) {
        q_.push_back(b);
        err_.push_back(err);
    }
    size_t size() const { return q_.size(); }
    bool full() const { return q_.size() >= kLimit; }
    void clear() {
        q_.clear();
        err_.clear();
    }
    // The error slot of the newest byte, to mark it after the fact; null when none waits.
    uint16_t* Newest() { return err_.empty() ? nullptr : &err_.back(); }
    // Takes up to n bytes; the first error among them, and whether one was a break.
    int Take(uint8_t* buf, int n, uint16_t& error, bool& brk) {
        const int k = std::min<int>(n, int(q_.size()));
        error = 0;
        brk = false;
        for (int i = 0; i < k; ++i) {
            buf[i] = q_.front();
            q_.pop_front();
            const uint16_t e = err_.front();
            err_.pop_front();
            if (e == lineerr::kBreak) brk = true;
            else if (e && !error) error = e;
        }
        return k;
    }

private:
    std::deque<uint8_t> q_;
    std::deque<uint16_t> err_;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;

    // Settings are taken at Open. On failure returns false and a reason
    // (the system's message) in `error`; the port stays closed.
    [[nodiscard]] virtual bool Open(const PortSettings& s, std::string& error) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    virtual void FlushInput() = 0;

    // Bytes received and not yet taken.
    virtual int Available() = 0;
    // Takes up to n bytes; returns the number taken.
    virtual int Read(uint8_t* buf, int n) = 0;
    // Line error / break of the bytes taken by the last Read (0 = none).
    virtual uint16_t LineError() = 0;
    virtual bool LineBreak() = 0;

    // Modem status with change bits since the last call.
    virtual uint8_t ModemStatus() = 0;
    virtual bool DSR() = 0;
    virtual bool DCD() = 0;
    virtual void SetRTS(bool on) = 0;
    virtual void SetDTR(bool on) = 0;

    // Queues the bytes and returns at once; false when the port failed
    // (e.g. the device vanished).
    virtual bool Write(const uint8_t* data, int n) = 0;

    // Descriptor the event loop watches for input (-1 when the port signals
    // through onData instead, as the virtual pair does).
    virtual int Fd() const { return -1; }
    // A port that failed while open (USB unplugged) reports it here once.
    virtual bool Failed(std::string& reason) { (void)reason; return false; }
    // The port worked since it was opened (a network port that never got its
    // connection did not): tells a failure to connect from a lost line.
    virtual bool WasUp() const { return true; }

    // Called on the program's thread when bytes arrive (virtual ports) and
    // when the modem lines change.
    std::function<void()> onData;
    std::function<void()> onModem;

    // The modem-status trigger: fires onModem once when one of the lines in
    // `mask` (DCD 0x80, DSR 0x20, CTS 0x10) changes, then must be armed again.
    // 0 disarms it.
    virtual void ArmModemTrigger(uint8_t mask) { (void)mask; }
    // Called by the event loop on every tick: a port that cannot signal line
    // changes or its own failure by itself looks for them here.
    virtual void Poll() {}
};

// The ports the channels can use, by port number (1..64).
class PortProvider {
public:
    virtual ~PortProvider() = default;
    // The port object for channel ch and port number cnr (owned by the
    // provider, valid until the next call for that channel); null with a
    // reason when the number names no port.
    virtual SerialPort* PortFor(int ch, int cnr, std::string& error) = 0;
    // Whether port cnr could be opened now, without disturbing whoever holds it.
    virtual bool PortAvailable(int cnr) = 0;
    // What the number stands for (a device path), shown after it in lists.
    virtual std::string PortName(int cnr) { (void)cnr; return {}; }
};

// A provider with one port for every channel and number (a single device
// under test, a pseudo-terminal).
class OnePortProvider : public PortProvider {
public:
    std::unique_ptr<SerialPort> port;
    SerialPort* PortFor(int, int, std::string&) override { return port.get(); }
    bool PortAvailable(int) override { return true; }
};

}  // namespace mv
