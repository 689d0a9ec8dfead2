// Defaults of the channel and general parameters.
#pragma once

#include "foundation/records.h"
#include "foundation/texts.h"

namespace mv {

inline constexpr int kBaudListText = 657;   // bit rate i is text 657 + i

void AllgParDefaults(T_AllgPar& ap);
void BetriebsParDefaults(T_BetriebsPar& bp);
// Every value of a stored record inside the range its field allows (zero
// where a record written before the defaults were set carries zero). A record
// out of range is damage and must not be taken over.
bool ChannelParamsInRange(const T_BetriebsPar& bp);
bool GeneralParamsInRange(const T_AllgPar& ap);
// Bit rate of list index i (0 when the text is no number).
int BaudOfIndex(const TextTable& t, int index);
// Channel 1 from the defaults, channel 2 a copy with its own source numbers and
// first link address 2.
void ChannelDefaults(T_ComVar& c1, T_ComVar& c2, const TextTable& t);

}  // namespace mv
