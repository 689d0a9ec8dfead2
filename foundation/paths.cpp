/*
 * Builds the names of each instance's files in the data directory. It keeps the data directory per
 * instance in the configuration file, under kConfigKey plus the instance suffix.
 */
#include "foundation/paths.h"

#include <cstdio>

#include "foundation/clock.h"
#include "foundation/textnumbers.h"

namespace mv {

std::string InstanceSuffix(const T_AllgVar& av) {
    return av.pnr == 1 ? std::string() : std::to_string(av.pnr);
}

// With daily log files, day 7 appends "07" before the extension text n+1. Without them, a set
// start log name is returned as it stands, with no data directory or suffix.
std::string FileName(AppState& st, int n) {
    const T_AllgVar& av = st.av;
    std::string name = av.DataDir + av.Text(n) + InstanceSuffix(av);
    if (n == txt::files::kLog) {
        if (st.set.opt[opt::kDailyLog]) {
            int y, m, d;
            DecodeDate(st.tb.Today(), y, m, d);
            char day[8];
            std::snprintf(day, sizeof day, "%.2d", d);
            name += day;
        } else if (!av.dtStartLog.empty()) {
            return av.dtStartLog;
        }
    }
    return name + av.Text(n + 1);
}

std::string DataFileName(const T_AllgVar& av, int n) { return av.DataDir + av.Text(n); }

std::string NamesFileName(const T_AllgVar& av) {
    return av.DataDir + "zMorvaten_Dateinamen" + InstanceSuffix(av) + ".txt";
}

std::string CompleteName(const T_AllgVar& av, const std::string& name) {
    return HasDirectoryPart(name) ? name : av.DataDir + name;
}

// Instance 2 reads kConfigKey plus "2" first, then kConfigKey itself.
std::string ReadRegistryDataDir(const AppState& st) {
    std::string d = ConfigValue(st.dirs.configFile, kConfigKey + InstanceSuffix(st.av));
    if (d.empty() && st.av.pnr != 1) d = ConfigValue(st.dirs.configFile, kConfigKey);
    return d;
}

bool WriteRegistryDataDir(AppState& st, const std::string& d) {
    const std::string& file = st.dirs.configFile;
    std::string own = kConfigKey + InstanceSuffix(st.av);
    std::string err;
    // When d equals the stored value of the first instance, instance 1 writes nothing and a later
    // instance removes its own key, so its reads fall back to the shared value. Any other d is
    // stored under this instance's key.
    bool ok = true;
    // Paths on this platform are case-sensitive, so the comparison is too.
    if (d != ConfigValue(file, kConfigKey))
        ok = SetConfigValue(file, own, d, err);
    else if (st.av.pnr != 1)
        ok = SetConfigValue(file, own, std::string(), err);
    if (!ok) st.host.Message(MsgKind::Error, err + "\n" + file);
    return ok;
}

}  // namespace mv
