// A window's placement as the settings keep it (top, left, height, width, state).
#pragma once

#include "foundation/settings.h"

class QWidget;

namespace mv::gui {

// Puts the window where the record says: nothing when none was recorded; centred
// on the primary screen when the record lies off every screen; within the
// screen's available area; maximised for state 3.
void PlaceWindow(QWidget& w, const T_WinPlace& p);
// Keeps the window, frame included, inside the available area of its screen:
// made smaller where it is larger, moved in where it sticks out.
void FitOnScreen(QWidget& w);
// State 1 with the geometry of a normal window, 3 for a maximised one (which,
// like a minimised one, keeps the geometry recorded before).
void RecordWindowPlace(const QWidget& w, T_WinPlace& p);

}  // namespace mv::gui
