#include "view/logsource.h"

#include "log/logstore.h"

namespace mv {

LogSourceError LogSource::Open(LogStore& log, const std::string& path) {
    switch (log.OpenReadOnly(path)) {
    case LogRead::Finalised:
    case LogRead::Rebuilt: return LogSourceError::None;
    case LogRead::Missing: return LogSourceError::Missing;
    case LogRead::NotALog: return LogSourceError::NotALog;
    case LogRead::NothingReadable: return LogSourceError::NothingReadable;
    }
    return LogSourceError::NotALog;
}

std::string SkippedReport(const LogStore& log, bool walkedToEnd) {
    const int64_t missing =
        log.missingTelegrams + log.lostTelegrams + (walkedToEnd ? log.MissingAtEnd() : 0);
    // The block under the writer is counted by the open, the others by the walk.
    const int blocks = log.unreadableBlocks;
    std::string s;
    auto add = [&s](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
    if (log.ctlRebuilt) add("its control block did not agree with its blocks and was rebuilt from them");
    if (log.repairedBlocks > 0)
        add(std::to_string(log.repairedBlocks) + (log.repairedBlocks == 1 ? " block" : " blocks") +
            " with a damaged head read record by record");
    if (blocks > 0 || missing > 0) {
        add(std::to_string(blocks) + (blocks == 1 ? " unreadable block" : " unreadable blocks") + " skipped");
        add(std::to_string(missing) + (missing == 1 ? " telegram" : " telegrams") + " missing");
    }
    return s;
}

}  // namespace mv
