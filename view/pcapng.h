// Line captures for Wireshark: the frames of a log as pcapng packets with the
// RTAC serial-line header (link type 250), one interface per channel. The
// payload is the FT1.2 frame as it crossed the line, so Wireshark decodes it
// with "Decode As" rtacser.data -> IEC 60870-5-103.
#pragma once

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
    // One packet per entry with line bytes; a faulty frame carries its status text
    // as the packet comment. Other entries are skipped (false only on a write failure).
    bool Add(const T_Telegramm& t);
    bool failed() const { return failed_; }
    int packets() const { return packets_; }

private:
    void Block(uint32_t type, const std::vector<uint8_t>& body);
    int64_t Micros(double dt);   // UnixMicros for one export

    std::FILE* out_;
    const T_AllgVar& av_;
    bool failed_ = false;
    int packets_ = 0;
    bool haveMinute_ = false;
    int64_t minute_ = 0, offset_ = 0;   // local minute and its offset to UTC, seconds
};

}  // namespace mv
