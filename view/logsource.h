// Opening a log file only to read it (console show/export, tools): the file
// itself is never written, renamed or truncated, and no copy of it is made. A
// log that was never finalised (the program that writes it is running, or was
// killed) or whose control block is damaged is rebuilt in memory.
#pragma once

#include <cstdint>
#include <string>

namespace mv {

class LogStore;

enum class LogSourceError { None, Missing, NotALog, NothingReadable };

class LogSource {
public:
    // Checks the file and opens it in the store for reading.
    LogSourceError Open(LogStore& log, const std::string& path);
};

// What a walk over a log opened for reading could not read: "" when nothing was
// skipped, otherwise a sentence for the user.
std::string SkippedReport(const LogStore& log, bool walkedToEnd);

}  // namespace mv
