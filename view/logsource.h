// Opening a log file only to read it (console show/export, tools): the file
// itself is never changed. A log that was never finalised (the program that
// writes it is running, or was killed) or that cannot be written is read from
// a private copy, since taking it over would rewrite it.
#pragma once

#include <string>

namespace mv {

class LogStore;

enum class LogSourceError { None, Missing, NotALog, CopyFailed };

class LogSource {
public:
    LogSource() = default;
    LogSource(const LogSource&) = delete;
    LogSource& operator=(const LogSource&) = delete;
    ~LogSource();
    // Checks the file and opens it (or its copy) in the store.
    LogSourceError Open(LogStore& log, const std::string& path);
    const std::string& copy() const { return copy_; }

private:
    std::string copy_;
};

// Reads the first bytes: 0 not a log, 1 finalised log, 2 log still open.
int ProbeLogFile(const std::string& path, bool& exists);

}  // namespace mv
