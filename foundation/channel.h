// Defaults of the channel and general parameters.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/records.h"
#include "foundation/textnumbers.h"
#include "foundation/texts.h"

namespace mv {

void AllgParDefaults(T_AllgPar& ap);
void BetriebsParDefaults(T_BetriebsPar& bp);
// The channel parameters with the values each may take: the one table that
// the parameter file check, the channel dialog, `run --chN` and `decode`
// take their limits from.
enum class Param {
    kPort, kPage, kBaudIndex, kBaud, kTlg, kWh, kQzt, kZztl, kTv, kTn, kSverz, kLres, kFkt,
    kAbf, kZykcl1, kVwe5, kPari, kData, kStop, kSpik, kZztpoll, kRts,
};
struct ParamRange {
    Param param;
    const char* field;    // its name in T_BetriebsPar
    int64_t lo, hi;
    bool fileZero;        // a stored record may carry 0 (written before the defaults were set)
};
std::span<const ParamRange> ChannelParamRanges();
const ParamRange& RangeOf(Param p);
int64_t ParamValue(const T_BetriebsPar& bp, Param p);
// Stores v in the field (cut to the field's width; check the range first).
void SetParamValue(T_BetriebsPar& bp, Param p, int64_t v);
constexpr bool InRange(const ParamRange& r, int64_t v) { return v >= r.lo && v <= r.hi; }

// Every value of a stored record inside the range its field allows (zero
// where the table allows it for files). A record out of range is damage and
// must not be taken over.
bool ChannelParamsInRange(const T_BetriebsPar& bp);
bool GeneralParamsInRange(const T_AllgPar& ap);
// Bit rate of list index i (0 when the text is no number).
int BaudOfIndex(const TextTable& t, int index);
// Channel 1 from the defaults, channel 2 a copy with its own source numbers and
// first link address 2.
void ChannelDefaults(T_ComVar& c1, T_ComVar& c2, const TextTable& t);

}  // namespace mv
