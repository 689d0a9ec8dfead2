// Sending one send telegram record as the station engine's item (also a
// record that is not among the twelve, such as a test plan's own telegram).
#pragma once

#include "foundation/sendrecords.h"
#include "foundation/state.h"

namespace mv {

// Builds the record's telegram into se.te of channel ch and moves its state on:
// an order of a disturbance record on a primary first asks whether to
// overwrite its file (-1 when declined, nothing built); 0 when se.te is to be sent.
int SendTelegramItem(AppState& st, int ch, T_SendTelegram& d);

}  // namespace mv
