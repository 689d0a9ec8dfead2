// The ports of the program: the port table of the instance for real devices
// and device servers on the network (tcp://, rfc2217://), and the built-in
// virtual null-modem pair as 63 and 64. One port object per channel for a
// device, so that each channel holds its own descriptor, lock or connection.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "foundation/clock.h"
#include "link/porttable.h"
#include "link/netport.h"
#include "link/posixport.h"
#include "link/virtualport.h"

namespace mv {

class PortSet : public PortProvider {
public:
    explicit PortSet(IClock& clock) : pair_(clock) {}

    // Loads the instance's table from the data directory, scans the devices
    // under devRoot for new ones and writes the table back when it grew.
    // A table that cannot be read or written is reported in `error`; the
    // ports found are usable all the same.
    // A table refused (no regular file, beyond its limits) is never written over.
    [[nodiscard]] bool LoadAndScan(const std::string& dataDir, int pnr, std::string& error,
                     const std::string& devRoot = "/dev", const std::string& sysRoot = kSysTtyRoot);
    // The program texts that word a refusal (null: the system's words).
    const T_AllgVar* texts = nullptr;

    SerialPort* PortFor(int ch, int cnr, std::string& error) override;
    bool PortAvailable(int cnr) override;
    std::string PortName(int cnr) override;

    // The number of a device path or network address: its entry in the table
    // (the same device under another name counts), or a new one in memory;
    // 0 when no number is left.
    int NumberFor(const std::string& path);

    PortTable& table() { return table_; }
    VirtualPair& pair() { return pair_; }

private:
    PortTable table_;
    VirtualPair pair_;
    std::array<std::unique_ptr<SerialPort>, 2> devices_;
    std::array<std::string, 2> deviceOf_;   // what devices_ was made for
};

}  // namespace mv
