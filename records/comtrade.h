// COMTRADE (IEEE C37.111-1999 and -2013, IEC 60255-24) of a disturbance record:
// a configuration file NAME.cfg and a data file NAME.dat, ASCII or 16-bit binary.
// The data file carries each SDV as it arrived and the configuration its step
// (a = RFA, or RFA * RPV / RSV for primary values; b = 0), so a reader gets
// every value back exactly as the record scales it. A sample that never
// arrived is written as missing (99999 in ASCII, 0x8000 in binary; a binary
// channel that reaches -32768 is written one step up with b = -a).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/records.h"
#include "records/record.h"

namespace mv {

struct ComtradeOptions {
    int rev = 1999;          // 1999 or 2013
    bool binary = false;
    bool primary = true;     // primary values (per channel secondary when its rated values are unusable)
    double lineHz = 50;
    std::string station;     // station name and recording device
    std::string device;
};

// The options of the disturbance records ride in the general parameters'
// reserved word after the call mode (offset 84, zero in files written before):
// its first byte the line frequency (60, otherwise 50 Hz), its second whether
// the records window opens when a fetch completes.
struct RecordOptions {
    uint8_t lineHz = 0;
    bool openOnFetch = false;
};
RecordOptions GetRecordOptions(const T_AllgPar& ap);
void SetRecordOptions(T_AllgPar& ap, const RecordOptions& o);
// The line frequency of the general parameters (50 Hz unless 60 is set).
double LineHz(const T_AllgPar& ap);

// Whether the record can be written at all: it needs a time axis.
bool ComtradeWritable(const DisturbanceRecord& r);
std::string ComtradeConfig(const DisturbanceRecord& r, const ComtradeOptions& o);
// clipped: values of -32768 written as -32767 in a binary file (a channel
// that reaches both ends of the 16-bit range).
std::vector<uint8_t> ComtradeData(const DisturbanceRecord& r, const ComtradeOptions& o, int* clipped = nullptr);
// The two files of a base name (path without extension).
std::string ComtradeCfgPath(const std::string& base);
std::string ComtradeDatPath(const std::string& base);
// Whether either file of the base name exists.
bool ComtradeExists(const std::string& base);
// Writes both files; false with err (the file and the reason) when one cannot
// be written, in which case neither is left behind.
[[nodiscard]] bool WriteComtrade(const DisturbanceRecord& r, const ComtradeOptions& o, const std::string& base, std::string& err,
                   int* clipped = nullptr);

}  // namespace mv
