// What the colour dialogs show: the font-size item of the telegram colours,
// the lines of the tables per type and per cause, and how an entry of the
// palette is drawn in the colour lists.
#pragma once

#include <string>

#include "foundation/allgvar.h"
#include "foundation/colours.h"
#include "foundation/textnumbers.h"

namespace mv {

// Index in the font-size list of `size`: its position in text 1402 (1-based)
// divided by 6; -1 when the size is not in the list.
int FontSizeIndex(const std::string& sizes, int size);

// Line v (0..255) of a table: v in four places, four blanks, the name of a
// known type identification or cause of transmission (nothing otherwise).
std::string TableLine(const T_AllgVar& av, int v, bool byType);
// The pair a table line is drawn in: unset text (0, 255) black, unset
// background (0, 255) the window colour.
T_FarbIndex TableLinePair(T_FarbIndex p);

// Whether the name of palette entry i is written in white on its colour: in
// the telegram colour lists, and in the lists of the type and cause tables.
bool WhiteOnTelegramList(int i);
bool WhiteOnTableList(int i);

}  // namespace mv
