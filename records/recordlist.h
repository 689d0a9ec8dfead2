// The disturbance records of a directory ("103nnnnn.dsd"), newest first, as
// the list of the records window shows them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/record.h"

namespace mv {

enum class RecordState : uint8_t {
    Complete,     // read whole, nothing wrong
    Incomplete,   // the transfer did not complete
    Damaged,      // something else is wrong (see the record's problems), or no header
};

struct RecordEntry {
    std::string path, file;
    uint16_t fan = 0;           // from the file name
    RecordState state = RecordState::Damaged;
    bool timeKnown = false;
    int64_t faultUs = 0;        // time of the fault (RecordTime::us)
    int64_t modifiedNs = 0;     // the file's modification time, for records without a fault time
    uint8_t la = 0, ca = 0, fun = 0;
    int channels = 0, samples = 0;
    double durationMs = 0;
};

RecordState StateOf(const DisturbanceRecord& r);
// The records of dir, newest first: by the time of the fault, records without
// one by the time of their file; equal times by fault number, highest first.
std::vector<RecordEntry> ListRecords(const std::string& dir);

}  // namespace mv
