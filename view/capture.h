// A live line capture for Wireshark: every frame the receiver closes or the
// engine sends goes at once into a pcapng stream (a file, a named pipe, the
// FIFO of a Wireshark capture interface), each packet flushed so that the
// reader shows it while the line runs. It sits in front of the log as its
// sink (or takes the log's place when there is none) and sees every frame
// before the log filter, with its time stamp.
#pragma once

#include <bitset>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "foundation/services.h"
#include "view/pcapng.h"

namespace mv {

struct AppState;

// Which frames a capture keeps, by link address and ASDU type:
// "addr 1,2", "type 5", "addr 1 and type 1,9"; empty keeps every frame.
class CaptureFilter {
public:
    // False with the complaint in `error` (what was not understood and what
    // the filter takes); the filter is then unchanged.
    bool Parse(const std::string& text, std::string& error);
    bool Pass(const T_Telegramm& t) const;
    bool empty() const { return !byAddr_ && !byType_; }

private:
    std::bitset<256> addr_, type_;
    bool byAddr_ = false, byType_ = false;
};

// Who sent a frame, by its control field: 1 a primary station (PRM 1), 2 a
// secondary (PRM 0, or the single character 0xE5), 0 unknown (no control field).
int FrameDirection(const T_Telegramm& t);

enum class CaptureLayout {
    Channels,   // one interface per channel; the event says received or sent (the export's way)
    Line,       // one port: interfaces "from primary", "from secondary", "direction unknown"
    Tap,        // two ports, one per direction of a line: one interface per port
};

struct CaptureOptions {
    CaptureLayout layout = CaptureLayout::Channels;
    // Interface names in the order of the layout (Channels: empty takes the
    // channel captions).
    std::vector<std::string> interfaces;
    // Line errors as RTAC error events; otherwise the bytes as received data.
    bool lineErrorEvents = true;
    CaptureFilter filter;
};

// Opening the target of the window's capture without blocking the program: a
// file (created or overwritten), or a named pipe (made when missing) that a
// reader such as `wireshark -k -i PIPE` opens.
enum class TargetState { Open, WaitingForReader, Failed };
// `out` is set when Open; WaitingForReader means: no reader yet, try again.
TargetState OpenCaptureTarget(const std::string& path, bool pipe, std::FILE*& out, std::string& error);

class LineCapture : public ILogSink {
public:
    // Writes the header to `out` (not owned) at once. `inner` is the log the
    // telegrams go on to; without one the capture stamps them itself.
    LineCapture(AppState& st, std::FILE* out, CaptureOptions o, ILogSink* inner);
    void AppendTelegram(T_Telegramm& t) override;
    void SourceCounters(int ek, int32_t& telegrams, int32_t& faulty) override;

    // The interface and event of a telegram; false when it carries no line bytes.
    bool Place(const T_Telegramm& t, uint32_t& iface, int& event) const;
    // The reader went away or the disk is full: nothing more is written.
    bool failed() const { return writer_.failed(); }
    int packets() const { return writer_.packets(); }
    ILogSink* inner() const { return inner_; }

private:
    AppState& st_;
    CaptureOptions o_;
    ILogSink* inner_;
    PcapngWriter writer_;
    int32_t nr_ = 0;
};

}  // namespace mv
