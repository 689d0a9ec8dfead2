// Telnet (RFC 854/855) with the COM-port option (RFC 2217) as a serial device
// server speaks it: a push-based reader that splits what the server sends into
// line bytes, option negotiations and sub-negotiations, and the writers for the
// other direction. The reader never blocks and keeps its state between calls,
// since a command may be cut anywhere by the network.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mv::telnet {

inline constexpr uint8_t kSE = 240, kNOP = 241, kDM = 242, kBRK = 243, kIP = 244, kAO = 245, kAYT = 246,
                         kEC = 247, kEL = 248, kGA = 249, kSB = 250, kWILL = 251, kWONT = 252, kDO = 253,
                         kDONT = 254, kIAC = 255;

inline constexpr uint8_t kOptBinary = 0, kOptEcho = 1, kOptSuppressGoAhead = 3, kOptComPort = 44;

// COM-port commands from client to server; the server answers with the same
// number plus kServerOffset.
namespace cpc {
inline constexpr uint8_t kSignature = 0, kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                         kSetControl = 5, kNotifyLineState = 6, kNotifyModemState = 7, kFlowSuspend = 8,
                         kFlowResume = 9, kSetLineStateMask = 10, kSetModemStateMask = 11, kPurgeData = 12;
inline constexpr uint8_t kServerOffset = 100;
// SET-CONTROL values.
inline constexpr uint8_t kNoFlowControl = 1, kBreakOn = 5, kBreakOff = 6, kDtrOn = 8, kDtrOff = 9, kRtsOn = 11,
                         kRtsOff = 12;
// PURGE-DATA values.
inline constexpr uint8_t kPurgeReceive = 1, kPurgeTransmit = 2, kPurgeBoth = 3;
// NOTIFY-LINESTATE bits.
inline constexpr uint8_t kLineOverrun = 0x02, kLineParity = 0x04, kLineFraming = 0x08, kLineBreak = 0x10;
}  // namespace cpc

// What the reader found besides line bytes.
struct Event {
    enum class Kind : uint8_t { Command, Will, Wont, Do, Dont, Sub };
    Kind kind;
    uint8_t code;                  // command byte, or the option
    std::vector<uint8_t> payload;  // Sub: the bytes after the option, unescaped
    bool operator==(const Event&) const = default;
};

class Reader {
public:
    // Longer sub-negotiations are dropped and counted; the COM-port option
    // needs six bytes at most.
    static constexpr size_t kMaxSub = 64;

    // Appends line bytes to `data` and everything else to `events`.
    void Feed(const uint8_t* p, size_t n, std::vector<uint8_t>& data, std::vector<Event>& events);
    void Reset();

    // Sub-negotiations dropped for their length, and bytes after IAC that name
    // no command.
    int overlong() const { return overlong_; }
    int malformed() const { return malformed_; }

private:
    void AfterIac(uint8_t x, std::vector<uint8_t>& data, std::vector<Event>& events);

    enum class State : uint8_t { Data, Iac, Option, SubOption, Sub, SubIac };
    State state_ = State::Data;
    uint8_t verb_ = 0;
    uint8_t subOption_ = 0;
    bool subTooLong_ = false;
    std::vector<uint8_t> sub_;
    int overlong_ = 0, malformed_ = 0;
};

// Line bytes with IAC doubled.
void AppendEscaped(const uint8_t* p, size_t n, std::vector<uint8_t>& out);
// IAC verb option.
void AppendNegotiation(uint8_t verb, uint8_t option, std::vector<uint8_t>& out);
// IAC SB COM-PORT command value... IAC SE, the value escaped.
void AppendComPort(uint8_t command, const std::vector<uint8_t>& value, std::vector<uint8_t>& out);

}  // namespace mv::telnet
