// A serial device through POSIX termios (/dev/ttyS*, ttyUSB*, ttyACM*,
// /dev/serial/by-id/*, pseudo-terminals). Reads are non-blocking; the event
// loop watches Fd() and calls the receiver, and calls Poll() on every tick for
// modem-line changes and a device that went away. An advisory lock (flock)
// keeps two programs off the same port.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "link/serialport.h"

struct termios;

namespace mv {

// Splits a byte stream read with PARMRK into data bytes and their line error:
// FF FF is a data byte FF, FF 00 00 a break (a NUL with error kBreak), FF 00 x
// a byte x received with a parity or framing error. Keeps its state between
// calls, since a mark may be cut by a read.
class MarkParser {
public:
    template <class Out>   // out(byte, lineError)
    void Feed(const uint8_t* p, int n, Out&& out) {
        for (int i = 0; i < n; ++i) {
            const uint8_t x = p[i];
            switch (state_) {
            case 0:
                if (x == 0xFF) state_ = 1;
                else out(x, uint16_t(0));
                break;
            case 1:
                if (x == 0xFF) { out(uint8_t(0xFF), uint16_t(0)); state_ = 0; }
                else if (x == 0x00) state_ = 2;
                else { out(uint8_t(0xFF), uint16_t(0)); out(x, uint16_t(0)); state_ = 0; }
                break;
            default:
                out(x, x == 0 ? lineerr::kBreak : lineerr::kParity);
                state_ = 0;
            }
        }
    }
    void Reset() { state_ = 0; }

private:
    int state_ = 0;
};

// Raw line settings with marked errors; false for a rate or framing termios
// cannot express.
[[nodiscard]] bool MakeTermios(const PortSettings& s, termios& t);
// Sets an open tty to the settings in checked steps; 0 or the errno.
[[nodiscard]] int SetUpLine(int fd, const PortSettings& s);
// Whether a standard bit rate has a termios speed.
bool PosixBaudSupported(int baud);

class PosixPort : public SerialPort {
public:
    explicit PosixPort(std::string path) : path_(std::move(path)) {}
    ~PosixPort() override { Close(); }
    PosixPort(const PosixPort&) = delete;
    PosixPort& operator=(const PosixPort&) = delete;

    [[nodiscard]] bool Open(const PortSettings& s, std::string& error) override;
    void Close() override;
    bool IsOpen() const override { return fd_ >= 0; }
    void FlushInput() override;
    int Available() override;
    int Read(uint8_t* buf, int n) override;
    uint16_t LineError() override { return lastError_; }
    bool LineBreak() override { return lastBreak_; }
    uint8_t ModemStatus() override;
    bool DSR() override { return (Lines() & modem::kDsr) != 0; }
    bool DCD() override { return (Lines() & modem::kDcd) != 0; }
    void SetRTS(bool on) override;
    void SetDTR(bool on) override;
    bool Write(const uint8_t* data, int n) override;
    // A failed device is no longer watched (its hang-up would wake the loop
    // again and again until the tick closes the channel).
    int Fd() const override { return failed_ ? -1 : fd_; }
    bool Failed(std::string& reason) override;
    void ArmModemTrigger(uint8_t mask) override;
    void Poll() override;

    const std::string& path() const { return path_; }
    // Whether the device's driver counts line errors (TIOCGICOUNT).
    bool CountsErrors() const { return haveCounts_; }

    // Whether `path` is a character device this program may open and nobody
    // holds locked. It is not opened: that would raise DTR and RTS.
    static bool Probe(const std::string& path);

private:
    uint8_t Lines();
    void Fill();
    void Drain();
    void Fail(int err);
    void ApplyLine(int request, int bit, bool on);

    std::string path_;
    int fd_ = -1;
    bool rts_ = false, dtr_ = false;
    MarkParser marks_;
    RxQueue q_;
    std::vector<uint8_t> out_;
    uint16_t lastError_ = 0;
    bool lastBreak_ = false;
    uint8_t lastRead_ = 0;
    uint8_t armMask_ = 0, armLines_ = 0;
    bool failed_ = false, failReported_ = false;
    std::string failReason_;
    bool haveCounts_ = false;
    int cntFrame_ = 0, cntParity_ = 0, cntOverrun_ = 0, cntBrk_ = 0, cntBufOverrun_ = 0;
};

}  // namespace mv
