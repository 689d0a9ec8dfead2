// The output filter and the log filter: one record shape (T_Filter), one test.
// FilterTest runs for every stored and every shown telegram, so it works on the
// fixed records only and allocates nothing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/records.h"

namespace mv {

inline constexpr int kFilterRows = 9;
inline constexpr int kFilterFileSize = 240;

// Kinds of the criterion rows (row r tests kind r + 4).
namespace fk {
inline constexpr int kRelNr = 5, kLength = 6, kFunction = 7, kLinkAddr = 8, kType = 9,
                     kCause = 10, kCommonAddr = 11, kFunType = 12, kInfoNr = 13;
}

bool RowMatch(const T_FilterRow& row, int32_t v);
// nr - oldestNr + 1, modulo 2^31.
int32_t RelativeNumber(int32_t nr, int32_t oldestNr);
// The full test. outputFilter: the test of the displays, where a switched-off
// link-layer column hides short frames.
bool FilterTest(const T_Filter& f, const T_Telegramm& t, int32_t oldestNr, bool outputFilter,
                bool linkColumnOff);
// The decision of the displays, the online ring, printing and export.
bool OutputShown(const T_Filter& ofil, const T_Telegramm& t, int32_t oldestNr, bool linkColumnOff);
void Normalise(T_Filter& f);

// Named filter files in the data directory: name + "." + ext (ext from the
// language file). A name that could leave the directory is refused.
bool ValidFilterName(const std::string& name);
// Full path, or empty when the name is not acceptable.
std::string FilterFilePath(const std::string& dataDir, const std::string& name, const std::string& ext);
// Reads a filter file: only a file of exactly 240 bytes with recLen 240 counts.
// On success its contents replace f except rowCount.
[[nodiscard]] bool LoadFilterFile(const std::string& path, T_Filter& f);
[[nodiscard]] bool LoadNamedFilter(const std::string& dataDir, const std::string& name, const std::string& ext, T_Filter& f);
// Writes f with recLen 240 (set in f too); replaces an existing file whole.
[[nodiscard]] bool SaveNamedFilter(const std::string& dataDir, const std::string& name, const std::string& ext, T_Filter& f);
[[nodiscard]] bool DeleteNamedFilter(const std::string& dataDir, const std::string& name, const std::string& ext);
// Names (without extension) of the filter files in the data directory, sorted.
std::vector<std::string> ListNamedFilters(const std::string& dataDir, const std::string& ext);

}  // namespace mv
