// Names of the per-instance files and the data directory value of each instance.
#pragma once

#include <string>

#include "foundation/state.h"
#include "foundation/textnumbers.h"

namespace mv {

inline constexpr const char* kConfigKey = "DataDirectory";

// "" for instance 1, the instance number otherwise.
std::string InstanceSuffix(const T_AllgVar& av);
// Data directory + text n + suffix + text n+1. The log file (1199) carries the
// day of the month with daily log files, or is the start log when one was given.
std::string FileName(AppState& st, int n);
// Data directory + text n, the same for both instances.
std::string DataFileName(const T_AllgVar& av, int n);
// The names file of this instance.
std::string NamesFileName(const T_AllgVar& av);
// A name without a directory part lies in the data directory.
std::string CompleteName(const T_AllgVar& av, const std::string& name);

// Data directory of this instance from the configuration file; the second
// instance falls back to the value of the first. Empty when none is stored.
std::string ReadRegistryDataDir(const AppState& st);
// Stores d for this instance; a second instance using the first one's directory
// drops its own value. A failure is shown with the platform's error text.
bool WriteRegistryDataDir(AppState& st, const std::string& d);

}  // namespace mv
