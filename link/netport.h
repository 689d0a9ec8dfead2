// A channel's line behind a serial device server on the network: raw TCP
// (tcp://HOST:PORT, the bytes as they are, the server's own line settings) or
// Telnet with the COM-port option (rfc2217://HOST:PORT, settings, control
// lines, modem and line state carried in-band). Everything happens on the
// program's thread without blocking: the host name is looked up on a helper
// thread that signals through a descriptor, the connection is made
// non-blocking, and the event loop watches Fd() and calls Poll() on its tick as
// for a local device. A failure is reported once through Failed(), naming host
// and port; connecting again is the user's business (going online again).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

#include "link/serialport.h"
#include "link/telnet.h"

namespace mv {

struct NetAddress {
    bool comPort = false;   // rfc2217:// rather than tcp://
    std::string host;       // without the brackets of an IPv6 literal
    std::string service;    // the port, digits
};

// Whether the text names a network port at all (tcp:// or rfc2217://).
bool IsNetAddress(const std::string& s);
// Splits tcp://HOST:PORT or rfc2217://HOST:PORT ([v6]:PORT for IPv6); false
// for anything malformed (no host, a port outside 1..65535).
bool ParseNetAddress(const std::string& s, NetAddress& a);

class NetPort : public SerialPort {
public:
    // Silence while an answer is awaited before the server is asked whether it
    // is still there (COM-port option) or the unacknowledged bytes are looked
    // at (raw TCP), and the time its answer may take.
    static constexpr uint32_t kSilenceMs = 10000, kProbeMs = 5000;
    // A connection that is neither made nor refused by then is given up.
    static constexpr uint32_t kConnectMs = 10000;

    explicit NetPort(std::string address);
    ~NetPort() override;
    NetPort(const NetPort&) = delete;
    NetPort& operator=(const NetPort&) = delete;

    [[nodiscard]] bool Open(const PortSettings& s, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return phase_ != Phase::Closed; }
    void FlushInput() override;
    int Available() override;
    int Read(uint8_t* buf, int n) override;
    uint16_t LineError() override { return lastError_; }
    bool LineBreak() override { return lastBreak_; }
    uint8_t ModemStatus() override;
    bool DSR() override { return (lines_ & modem::kDsr) != 0; }
    bool DCD() override { return (lines_ & modem::kDcd) != 0; }
    void SetRTS(bool on) override;
    void SetDTR(bool on) override;
    bool Write(const uint8_t* data, int n) override;
    int Fd() const override;
    bool Failed(std::string& reason) override;
    bool WasUp() const override { return wasUp_; }
    void ArmModemTrigger(uint8_t mask) override;
    void Poll() override;

    const std::string& address() const { return text_; }
    // Connected, and with the COM-port option the server agreed to it.
    bool Ready() const { return phase_ == Phase::Up && (!addr_.comPort || agreed_); }
    // The bit rate the server last reported (COM-port option), 0 before.
    int ServerBaud() const { return serverBaud_; }
    // Telnet faults the server's stream showed.
    const telnet::Reader& reader() const { return reader_; }

    // Milliseconds of a monotonic clock; tests set their own.
    std::function<uint64_t()> now;

private:
    enum class Phase : uint8_t { Closed, Resolving, Connecting, Up, Failed };
    struct Lookup;

    void Progress();
    void TakeLookup();
    void TryNext();
    void Up();
    void Fill();
    void Drain();
    void Handle(const telnet::Event& e);
    void ComPortReply(const std::vector<uint8_t>& p);
    void SendComPort(uint8_t command, std::vector<uint8_t> value);
    void SendSettings();
    void MarkLineError(uint16_t err);
    void Watchdog();
    void Fail(int err);
    void Fail(const std::string& why);

    std::string text_;
    NetAddress addr_;
    bool addrOk_ = false;
    PortSettings settings_;
    Phase phase_ = Phase::Closed;
    int sock_ = -1;
    std::shared_ptr<Lookup> lookup_;
    std::vector<sockaddr_storage> addrs_;
    std::vector<socklen_t> addrLens_;
    size_t next_ = 0;
    int lastErr_ = 0;
    uint64_t connectStart_ = 0;

    telnet::Reader reader_;
    bool agreed_ = false;
    std::vector<uint8_t> answered_;   // options we answered on our own, never twice
    int serverBaud_ = 0;

    RxQueue q_;
    std::vector<uint8_t> out_;   // as it goes on the wire (escaped)
    uint16_t pendingErr_ = 0;
    uint16_t lastError_ = 0;
    bool lastBreak_ = false;
    bool rts_ = false, dtr_ = false;
    uint8_t lines_ = 0, lastRead_ = 0, deltas_ = 0;
    uint8_t armMask_ = 0, armLines_ = 0, armDeltas_ = 0;

    uint64_t awaitSince_ = 0;   // first write after the last byte received, 0 none
    uint64_t probeAt_ = 0;

    bool failReported_ = false;
    bool wasUp_ = false;
    std::string failReason_;
};

}  // namespace mv
