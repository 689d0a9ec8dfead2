/*
 * Turns port numbers into port objects: a number the virtual pair claims goes to the pair, any
 * other is looked up in the port table and served by a NetPort or PosixPort. LoadAndScan fills the
 * table first, and PortAvailable, PortName and NumberFor all read or extend that same table.
 * PortFor keeps one object per channel slot and reuses it until that slot asks for another path.
 */
#include "link/portset.h"

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace mv {

bool PortSet::LoadAndScan(const std::string& dataDir, int pnr, std::string& error, const std::string& devRoot,
                          const std::string& sysRoot) {
    const std::string file = PortTable::FileName(dataDir, pnr);
    bool ok = table_.Load(file, error, texts);
    table_.AddDevices(PortTable::ScanDevices(
        devRoot, [&](const std::string& path) { return SerialHardwarePresent(path, sysRoot); }));
    // A table that failed to load is never saved, so a refused file is not overwritten, though the
    // scanned devices stay usable in memory.
    if (ok && table_.changed()) ok = table_.Save(file, error);
    return ok;
}

SerialPort* PortSet::PortFor(int ch, int cnr, std::string& error) {
    if (VirtualPort* v = pair_.ByNumber(cnr)) return v;
    const std::string path = table_.PathOf(cnr);
    if (path.empty()) {
        error = std::strerror(ENODEV);
        return nullptr;
    }
    // Only the low bit picks the slot, so channels 0, 2 and 4 share one object and 1, 3 and 5
    // share the other.
    auto& dev = devices_[size_t(ch & 1)];
    // The same path asked for again returns the existing object with its descriptor still open;
    // another path closes the old device first.
    if (!dev || deviceOf_[size_t(ch & 1)] != path) {
        if (dev) dev->Close();
        if (IsNetAddress(path)) dev = std::make_unique<NetPort>(path);
        else dev = std::make_unique<PosixPort>(path);
        deviceOf_[size_t(ch & 1)] = path;
    }
    return dev.get();
}

bool PortSet::PortAvailable(int cnr) {
    if (VirtualPort* v = pair_.ByNumber(cnr)) return !v->IsOpen();
    const std::string path = table_.PathOf(cnr);
    if (path.empty()) return false;
    // Listing the ports never connects anywhere; a malformed address is no port.
    if (IsNetAddress(path)) {
        NetAddress a;
        return ParseNetAddress(path, a);
    }
    return PosixPort::Probe(path);
}

int PortSet::NumberFor(const std::string& path) {
    // The new entry lives only in memory and marks the table changed until a later save.
    table_.AddDevices({path});
    return table_.NumberOf(path);
}

std::string PortSet::PortName(int cnr) {
    if (IsVirtualPort(cnr)) return {};
    return table_.PathOf(cnr);
}

}  // namespace mv
