#include "link/portset.h"

#include <cerrno>
#include <cstring>

namespace mv {

bool PortSet::LoadAndScan(const std::string& dataDir, int pnr, std::string& error, const std::string& devRoot) {
    const std::string file = PortTable::FileName(dataDir, pnr);
    bool ok = table_.Load(file, error);
    table_.AddDevices(PortTable::ScanDevices(devRoot, SerialHardwarePresent));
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
    auto& dev = devices_[size_t(ch & 1)];
    if (!dev || dev->path() != path) {
        if (dev) dev->Close();
        dev = std::make_unique<PosixPort>(path);
    }
    return dev.get();
}

bool PortSet::PortAvailable(int cnr) {
    if (VirtualPort* v = pair_.ByNumber(cnr)) return !v->IsOpen();
    const std::string path = table_.PathOf(cnr);
    return !path.empty() && PosixPort::Probe(path);
}

std::string PortSet::PortName(int cnr) {
    if (IsVirtualPort(cnr)) return {};
    return table_.PathOf(cnr);
}

}  // namespace mv
