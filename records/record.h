// A disturbance record as a protection engineer reads it: the channels of a
// disturbance-data file ("103nnnnn.dsd", the ASDUs 26..31 as received) scaled
// to secondary and primary values on a common time axis, and its tags as
// binary channels. A damaged or incomplete file gives what is sound and says
// what was wrong; the time axis is never guessed.
//
// Scaling (IEC 60870-5-103, ASDU 27 and 30): a single disturbance value SDV is
// a signed 16-bit number;
//     secondary value = SDV * RFA
//     primary value   = SDV * RFA * RPV / RSV
// with RFA the reference factor, RPV and RSV the rated primary and secondary
// values of the channel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mv {

struct InfoTexts;

// What a record lacks or where its file was wrong. `acc` names the channel
// (-1 none), `n` a count or value, `at` the file offset of the record concerned
// (-1 none). The window and the console word them from program texts.
enum class RecordFault : uint8_t {
    NoHeader,             // shorter than its header or without the mark: nothing read
    FileShorter,          // the header's end of records lies n bytes beyond the file
    RecordsBeyondEnd,     // n bytes of records after the header's end (recording never closed)
    RecordCut,            // the record at `at` runs past the end of the file
    ZeroLength,           // a record length of 0 at `at`: the rest (n bytes) cannot be walked
    BadRecords,           // n records of an unknown type or too short for their type
    OtherFault,           // n records of another fault number (the first at `at`): skipped
    NoAnnouncement,       // no ASDU 26: number of samples and interval from the file header
    NoInterval,           // interval 0: the record has no time axis
    NoFaultTime,          // the time of the fault is no date: times relative to the first sample
    ChannelsMissing,      // n channels announced, fewer arrived
    ValuesWithoutChannel, // n ASDU 30 of channel acc without its ASDU 27: skipped
    SamplesMissing,       // channel acc lacks n samples (shown as gaps)
    SamplesOutOfOrder,    // channel acc: values not in the order of their NFE (placed by NFE)
    SamplesBeyond,        // channel acc: n values beyond the last sample: dropped
    SamplesTwice,         // channel acc: n samples sent twice in one transmission (the later kept)
    BadScale,             // channel acc: RFA, RPV or RSV not usable: primary values not given
    TagsBeyond,           // n tag changes beyond the last sample: dropped
    TagsOutOfOrder,       // tag positions went backwards (placed by position)
    TagsCut,              // the ASDU 29 at `at` holds fewer tags than it says
    NoEnd,                // no end of the disturbance data: the transfer did not complete
    EndAborted,           // the transfer was ended early (TOO n: 33 by us, 34 by the device)
};

struct RecordProblem {
    RecordFault fault;
    int acc = -1;
    long n = 0;
    long at = -1;
};

// One analog channel. sdv holds the raw values by sample number; a sample that
// never arrived has have[k] == 0.
struct RecordChannel {
    uint8_t acc = 0;        // actual channel ACC
    uint8_t tov = 0;        // type of disturbance values
    float rpv = 0, rsv = 0, rfa = 0;
    std::string name;       // IL1 .. UEN, or from the information texts
    std::string unit;       // A or V for the standard channels, or from the information texts
    std::vector<int16_t> sdv;
    std::vector<uint8_t> have;
    int received = 0;       // samples that arrived

    bool Has(int k) const { return k >= 0 && k < int(have.size()) && have[size_t(k)]; }
    // Whether primary values can be given (finite factors, RSV not 0).
    bool PrimaryKnown() const;
    // Value of one SDV step: RFA, or RFA * RPV / RSV for primary values.
    double Scale(bool primary) const;
    double Value(int k, bool primary) const { return sdv[size_t(k)] * Scale(primary); }
};

// One tag (FUN, INF) as a binary channel: its double-point value DPI from each
// change's sample on; 0 before the first change.
struct RecordTag {
    uint8_t fun = 0, inf = 0;
    std::string name;
    struct Change {
        int sample;
        uint8_t dpi;
    };
    std::vector<Change> changes;   // ascending by sample

    uint8_t DpiAt(int k) const;
    bool OnAt(int k) const { return DpiAt(k) == 2; }
};

// Time of day and date as the device stamped them (no time zone), in
// microseconds since 1970-01-01 00:00.
struct RecordTime {
    int64_t us = 0;
    bool summer = false;    // SU bit
    bool invalid = false;   // IV bit
};
// Year, month, day, hour, minute, second, microsecond of a RecordTime.
struct CivilTime {
    int year, month, day, hour, minute, second, micro;
};
CivilTime Civil(int64_t us);
// CP56Time2a to a RecordTime; false when its date is no date.
bool FromCp56(const uint8_t t[7], RecordTime& out);

struct DisturbanceRecord {
    // Fault identification and header.
    uint16_t fan = 0;       // fault number
    uint8_t sof = 0;        // status of fault
    uint8_t time56[7] = {}; // time of the fault as stored
    uint16_t nof = 0;       // network fault number
    uint8_t la = 0;         // link address of the device
    uint8_t ca = 0;         // common address of the device
    uint8_t fun = 0;        // function type of the transfer
    uint8_t tov = 0;        // type of disturbance values
    uint8_t noc = 0;        // channels announced
    uint16_t noe = 0;       // samples per channel announced
    uint16_t intervalUs = 0;// interval between samples (INT)

    bool faultTimeKnown = false;
    RecordTime faultTime;   // time of the fault (trigger)
    RecordTime firstSample; // time of the first sample
    bool firstFromAsdu = false;   // first sample's time from ASDU 26 (else the fault time)

    int samples = 0;        // length of the time axis
    std::vector<RecordChannel> channels;   // in the order received
    std::vector<RecordTag> tags;           // in the order first seen
    bool complete = false;  // the end of the disturbance data arrived (TOO 32)
    std::vector<RecordProblem> problems;

    bool HasTimeAxis() const { return intervalUs > 0; }
    // Time of sample k in ms relative to the fault (the first sample when the
    // fault time is not known).
    double TimeMs(double k) const { return (offsetUs + k * intervalUs) / 1000.0; }
    // Sample (fractional) at a time in ms relative to the fault.
    double SampleAt(double ms) const { return intervalUs ? (ms * 1000.0 - offsetUs) / intervalUs : 0; }
    // Absolute time of sample k.
    int64_t AbsoluteUs(double k) const { return firstSample.us + int64_t(k * intervalUs); }
    double DurationMs() const { return samples > 0 ? (samples - 1) * double(intervalUs) / 1000.0 : 0; }
    bool Has(RecordFault f) const;

    int64_t offsetUs = 0;   // first sample minus fault time
};

// Reads a file image. False only when there is no header (NoHeader in problems);
// otherwise the record holds what is sound and problems what was wrong.
bool ParseDisturbanceRecord(const uint8_t* p, size_t n, DisturbanceRecord& r);
// The same from a file; false with err when it cannot be read or has no header.
[[nodiscard]] bool ReadDisturbanceRecord(const std::string& path, DisturbanceRecord& r, std::string& err);

// Names of the channels, tags, station and recording device: the information
// texts where they name them (see NameOf*), otherwise the standard names.
void NameRecord(DisturbanceRecord& r, InfoTexts* info);
// Standard name of an actual channel: IL1 IL2 IL3 IN UL1E UL2E UL3E UEN, or "ACC n".
std::string StandardChannelName(int acc);
// Station and recording device: information texts of type 26 with the record's
// function type and information number 0 (station) or 1 (device); otherwise
// made of the device's addresses.
std::string StationName(const DisturbanceRecord& r, InfoTexts* info);
std::string DeviceName(const DisturbanceRecord& r, InfoTexts* info);

// Root mean square of channel c over the cycle (1/lineHz) that ends at sample k;
// false when a sample of that cycle is missing or the cycle starts before the record.
bool CycleRms(const DisturbanceRecord& r, const RecordChannel& c, int k, double lineHz, bool primary, double& rms);

}  // namespace mv
