// The port table of an instance: a small text file in the data directory that
// maps the port numbers the parameter file stores (1..64) to devices, one line
// per port: the number, blanks, the device path. A scan gives devices without
// a number the lowest free one, and they keep it; a user may add any path (a
// pseudo-terminal, a socat link) or a serial device server on the network
// (tcp://HOST:PORT for raw bytes, rfc2217://HOST:PORT for Telnet with the
// COM-port option) by a line of their own. Every line read is
// written back as it was. 63 and 64 are always the virtual null-modem pair.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace mv {

struct T_AllgVar;

struct PortEntry {
    int nr;
    std::string path;
};

class PortTable {
public:
    // File name of the table of instance pnr inside the data directory.
    static std::string FileName(const std::string& dataDir, int pnr);

    // Reads the table; a missing file gives an empty table. Lines that are no
    // entry (comments, blank lines, numbers out of range or taken, 63/64) are
    // kept as text and take no number.
    // A file beyond the table's limits, or no regular file, is refused with the
    // reason in `error` (worded from the program texts when av is given).
    [[nodiscard]] bool Load(const std::string& file, std::string& error, const T_AllgVar* av = nullptr);
    [[nodiscard]] bool Save(const std::string& file, std::string& error) const;
    // Parses table text (Load without the file).
    void Parse(const std::string& text);
    std::string Text() const;

    // Candidate devices in the order of the scan: /dev/serial/by-id/* (stable
    // names) first, then ttyS* that answer, ttyUSB*, ttyACM*, ttyAMA*, rfcomm*.
    // `answers` decides for a ttyS* whether hardware is behind it.
    static std::vector<std::string> ScanDevices(const std::string& devRoot,
                                                const std::function<bool(const std::string&)>& answers);
    // Numbers the candidates that are not in the table yet (the same device
    // under another name counts as in it). Returns how many were added.
    int AddDevices(const std::vector<std::string>& candidates);

    // Number of the entry for `path` (the same device under another name
    // counts); 0 when the table has none.
    int NumberOf(const std::string& path) const;
    // Device path of port nr; empty when the table has none.
    std::string PathOf(int nr) const;
    const std::vector<PortEntry>& Entries() const { return entries_; }
    bool changed() const { return changed_; }

private:
    int LowestFree() const;

    std::vector<std::string> lines_;   // the file as read, plus lines added
    std::vector<PortEntry> entries_;
    bool changed_ = false;
};

inline constexpr const char* kSysTtyRoot = "/sys/class/tty";
// Whether a ttyS* device has a UART behind it (its driver knows a port type),
// found without opening the device.
bool SerialHardwarePresent(const std::string& path, const std::string& sysRoot = kSysTtyRoot);

}  // namespace mv
