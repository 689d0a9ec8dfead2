#include "records/recordlist.h"

#include <algorithm>
#include <filesystem>

#include "link/disturb.h"

namespace mv {

RecordState StateOf(const DisturbanceRecord& r) {
    if (r.Has(RecordFault::NoHeader)) return RecordState::Damaged;
    if (r.problems.empty()) return RecordState::Complete;
    return r.complete ? RecordState::Damaged : RecordState::Incomplete;
}

std::vector<RecordEntry> ListRecords(const std::string& dir) {
    namespace fs = std::filesystem;
    std::vector<RecordEntry> out;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? "." : dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        RecordEntry e;
        e.file = it->path().filename().string();
        if (!FaultNumberFromName(e.file, e.fan) || !it->is_regular_file(ec)) continue;
        e.path = it->path().string();
        DisturbanceRecord r;
        std::string err;
        // A file that cannot be read at all is listed, as damaged.
        e.state = ReadDisturbanceRecord(e.path, r, err) ? StateOf(r) : RecordState::Damaged;
        e.timeKnown = r.faultTimeKnown;
        e.faultUs = r.faultTime.us;
        e.la = r.la;
        e.ca = r.ca;
        e.fun = r.fun;
        e.channels = int(r.channels.size());
        e.samples = r.samples;
        e.durationMs = r.HasTimeAxis() ? r.DurationMs() : 0;
        std::error_code tec;
        const auto t = fs::last_write_time(it->path(), tec);
        if (!tec) e.modifiedNs = int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
        out.push_back(std::move(e));
    }
    std::sort(out.begin(), out.end(), [](const RecordEntry& a, const RecordEntry& b) {
        if (a.timeKnown != b.timeKnown) return a.timeKnown;   // dated records first
        const int64_t ta = a.timeKnown ? a.faultUs : a.modifiedNs, tb = b.timeKnown ? b.faultUs : b.modifiedNs;
        if (ta != tb) return ta > tb;
        return a.fan > b.fan;
    });
    return out;
}

}  // namespace mv
