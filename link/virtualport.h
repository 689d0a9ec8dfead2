// The virtual null-modem pair: two ports (numbers 63 and 64) wired to each
// other inside the program. What one end sends the other receives after the
// character time of the sender's bit rate; RTS drives the other end's CTS and
// DTR its DSR and DCD, as a null-modem cable does. Everything runs on the
// injected clock's one-shot timers, so tests are deterministic and the program
// can run without hardware.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

#include "foundation/clock.h"
#include "link/serialport.h"

namespace mv {

inline constexpr int kVirtualPortA = 63;
inline constexpr int kVirtualPortB = 64;
constexpr bool IsVirtualPort(int cnr) { return cnr == kVirtualPortA || cnr == kVirtualPortB; }

// Bits on the line per character: start, data, parity, stop.
constexpr int BitsPerCharacter(const PortSettings& s) { return 1 + s.dataBits + (s.parity != 0 ? 1 : 0) + s.stopBits; }

class VirtualPair;

class VirtualPort : public SerialPort {
public:
    VirtualPort(VirtualPair& pair, int side) : pair_(pair), side_(side) {}
    ~VirtualPort() override;

    [[nodiscard]] bool Open(const PortSettings& s, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return open_; }
    void FlushInput() override;
    int Available() override { return int(rx_.size()); }
    int Read(uint8_t* buf, int n) override;
    uint16_t LineError() override { return lastError_; }
    bool LineBreak() override { return false; }
    uint8_t ModemStatus() override;
    bool DSR() override { return (Lines() & modem::kDsr) != 0; }
    bool DCD() override { return (Lines() & modem::kDcd) != 0; }
    void SetRTS(bool on) override;
    void SetDTR(bool on) override;
    bool Write(const uint8_t* data, int n) override;
    void ArmModemTrigger(uint8_t mask) override;

    const PortSettings& settings() const { return settings_; }
    bool rts() const { return rts_; }
    bool dtr() const { return dtr_; }

private:
    friend class VirtualPair;
    struct Pending {
        uint64_t dueUs;     // arrival time on the pair's microsecond line clock
        uint8_t byte;
        bool garbled;       // sent with settings the receiver does not share
    };
    VirtualPort& Peer();
    // Lines this end sees: CTS from the peer's RTS, DSR and DCD from its DTR.
    uint8_t Lines();
    // The peer's output lines changed.
    void PeerLinesChanged();
    void Deliver();

    VirtualPair& pair_;
    int side_;
    bool open_ = false;
    PortSettings settings_;
    bool rts_ = false, dtr_ = false;
    std::deque<uint8_t> rx_;
    std::deque<uint8_t> rxErr_;      // per received byte: its line error
    std::deque<Pending> inFlight_;   // bytes on the wire toward this end
    uint16_t lastError_ = 0;
    uint64_t txFreeUs_ = 0;          // the transmitter is busy until then
    uint8_t lastRead_ = 0;           // lines at the last ModemStatus
    uint8_t armMask_ = 0;            // modem trigger armed for these lines
    uint8_t armLines_ = 0;           // lines when it was armed
    bool modemQueued_ = false;
};

class VirtualPair {
public:
    explicit VirtualPair(IClock& clock);
    VirtualPair(const VirtualPair&) = delete;
    VirtualPair& operator=(const VirtualPair&) = delete;
    ~VirtualPair();

    // End 0 is port 63, end 1 port 64.
    VirtualPort& End(int side) { return *ends_[size_t(side & 1)]; }
    VirtualPort* ByNumber(int cnr) {
        return cnr == kVirtualPortA ? ends_[0].get() : cnr == kVirtualPortB ? ends_[1].get() : nullptr;
    }
    IClock& clock() { return clock_; }

private:
    friend class VirtualPort;
    // Microseconds since the pair was made, from the wrapping millisecond counter.
    uint64_t NowUs();
    // Runs fn after ms on the clock unless the pair is gone by then.
    void After(uint32_t ms, std::function<void()> fn);

    IClock& clock_;
    uint32_t lastCounter_;
    uint64_t elapsedMs_ = 0;
    std::array<std::unique_ptr<VirtualPort>, 2> ends_;
    std::shared_ptr<bool> alive_;
};

}  // namespace mv
