// Taking over an edited copy of the general parameters (menu item miAllg):
// what applies at once, what needs the program offline, a new log size, and
// a move of the whole state to another data directory.
#pragma once

#include <functional>
#include <string>

#include "foundation/state.h"
#include "foundation/textnumbers.h"

namespace mv {

struct GeneralParamsSteps {
    bool online = false;
    std::function<void()> goOffline;                       // SetOnline(false) of the window
    std::function<void()> afterMove;                       // the window reloads what it shows
};

enum class GeneralOutcome {
    Cancelled,     // no consent to going offline: nothing but the focus index taken
    AtOnce,        // only what applies while online (focus, time-out, call mode)
    Applied,       // the whole copy taken, the channels reset
    Moved,         // ... and the state moved to the new data directory
    NotWritable,   // ... the new data directory cannot be used (the user was told)
};

// copy: the dialog's record; dir: the data directory the dialog ends with.
GeneralOutcome ApplyGeneralParams(AppState& st, const T_AllgPar& copy, const std::string& dir,
                                  const GeneralParamsSteps& steps);

// Moves the program's state to data directory d (writable): the log closed,
// unsaved send definitions offered for saving, the settings written to the old
// directory, d made the data directory and recorded, then settings, names,
// parameters and log taken from d.
void MoveDataDirectory(AppState& st, const std::string& d);

}  // namespace mv
