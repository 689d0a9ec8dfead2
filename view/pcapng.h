// Line captures for Wireshark: the frames of a log as pcapng packets with the
// RTAC serial-line header (link type 250), one interface per channel. The
// payload is the FT1.2 frame as it crossed the line, so Wireshark decodes it
// with "Decode As" rtacser.data -> IEC 60870-5-103.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/records.h"

namespace mv {

struct T_AllgVar;

inline constexpr uint16_t kLinktypeRtacSerial = 250;
inline constexpr int kRtacHeaderLength = 12;

// Event types of the RTAC serial header.
namespace rtac {
inline constexpr uint8_t kTxStart = 1, kRxStart = 2, kFramingError = 7, kParityError = 8, kBreak = 9,
                         kOverflow = 10;
}

// The RTAC event of a log entry: direction by source (receiver = RX, sender = TX),
// a line error by its kind; -1 for entries that carry no line bytes (program
// messages, port and modem events).
int RtacEvent(const T_Telegramm& t);

// Microseconds since 1970-01-01 UTC of a log time stamp (local wall-clock time).
int64_t UnixMicros(double dt);

// The 12-byte RTAC header followed by the frame bytes.
std::vector<uint8_t> RtacPacket(const T_Telegramm& t, int event);

class PcapngWriter {
public:
    // Section header and one interface per channel, named by the channel captions.
    PcapngWriter(std::FILE* out, const T_AllgVar& av);
    // Section header and one interface per name (a live capture: by direction).
    PcapngWriter(std::FILE* out, const T_AllgVar& av, const std::vector<std::string>& interfaces);
    // One packet per entry with line bytes; a faulty frame carries its status text
    // as the packet comment. Other entries are skipped (false only on a write failure).
    [[nodiscard]] bool Add(const T_Telegramm& t);
    // One packet on interface `iface` with RTAC event `event` (no allocation:
    // a live capture writes from the receive path).
    [[nodiscard]] bool AddPacket(const T_Telegramm& t, uint32_t iface, int event);
    // Each packet is flushed to the reader as soon as it is written (from now:
    // what is written so far goes out at once).
    void FlushEachPacket(bool on) {
        flushEach_ = on;
        if (on && !failed_ && std::fflush(out_) != 0) failed_ = true;
    }
    bool failed() const { return failed_; }
    int packets() const { return packets_; }

    // A block is built here before it is written: the largest packet (RTAC
    // header, the largest frame, a status comment) fits with room to spare.
    static constexpr size_t kMaxBlock = 1024;

private:
    void Header(const std::vector<std::string>& interfaces);
    void Begin(uint32_t type);
    void Put16(uint16_t x);
    void Put32(uint32_t x);
    void PutBytes(const void* p, size_t n);
    void Pad4();
    void Option(uint16_t code, const std::string& s);
    void EndOptions();
    void Finish();
    int64_t Micros(double dt);   // UnixMicros for one export

    std::FILE* out_;
    const T_AllgVar& av_;
    std::array<uint8_t, kMaxBlock> buf_{};
    size_t n_ = 0;
    bool failed_ = false;
    bool flushEach_ = false;
    int packets_ = 0;
    bool haveMinute_ = false;
    int64_t minute_ = 0, offset_ = 0;   // local minute and its offset to UTC, seconds
};

}  // namespace mv
