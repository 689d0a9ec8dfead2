// Why a serial device cannot be opened or behaves badly on Linux, and what the
// user can do about it without root: group membership, another program holding
// the device, ModemManager or brltty grabbing USB adapters, and the FTDI latency
// timer that delivers bytes in 16 ms lumps. Everything is read below `root`, so
// tests hand in a fake /dev, /proc, /sys and /etc.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace mv {

struct T_AllgVar;

enum class PortIssue {
    Missing,          // the device does not exist
    NotInGroup,       // the device's group (dialout) is not among the user's
    GroupNotActive,   // in the group per /etc/group, but this session began before
    NoPermission,     // no access for other reasons
    HeldBy,           // another process has it open
    ModemManager,     // probes USB serial adapters after plugging in
    Brltty,           // grabs some USB serial adapters
    Latency,          // FTDI latency timer above 1 ms
    NotSerial,        // no serial port at all (a plain file, a folder, /dev/null, /dev/zero)
};

struct PortFinding {
    PortIssue issue;
    std::string device;    // the device as the user named it
    std::string what;      // group, program name, or the latency_timer file
    int number = 0;        // process id, or the latency in ms
    bool fixable = false;  // Latency: the file is writable by this user
};

struct DiagEnv {
    std::string root = "/";   // with a trailing '/'
    uid_t uid = 0;
    std::string user;
    std::vector<gid_t> groups;   // of this process (primary and supplementary)
    pid_t self = 0;
    // A fake /dev of plain files stands for devices (tests); otherwise a path
    // that is no character device is reported as not a terminal.
    bool plainFilesAreDevices = false;
    // The running process's own view.
    static DiagEnv Current();
};

// The findings for `device` (a path below /dev, also /dev/serial/by-id/...);
// empty when nothing is wrong that we know of.
std::vector<PortFinding> DiagnosePort(const std::string& device, const DiagEnv& env);
// For a port this process holds open: only what slows it (the latency timer);
// the scan of every process for other holders is left out, as it is the costly part.
std::vector<PortFinding> DiagnoseOwnPort(const std::string& device, const DiagEnv& env);
// The findings as lines of program text (one line each).
std::string DescribeFindings(const T_AllgVar& av, const std::vector<PortFinding>& f);
// For a device below /dev: the findings of this process's user, each on a line of
// its own after a line break; empty when there is nothing to say.
std::string AdviceLines(const T_AllgVar& av, const std::string& device);
// Sets the FTDI latency timer of a finding to 1 ms; false with the system's reason.
[[nodiscard]] bool FixLatency(const PortFinding& f, std::string& error);

}  // namespace mv
