// The main window's word on the serial devices of the two channels: what keeps
// a port from opening or spoils its time stamps, shown at the right of the status
// bar while it lasts, with the whole advice as tool tip.
#pragma once

class QLabel;

namespace mv {
struct AppState;
}

namespace mv::gui {

class MainWindow;

// Adds the label "portAdvice" to the status bar and looks at the devices every few seconds.
void WirePortAdvice(MainWindow& w, AppState& st);
// Looks at once (after a port failed to open, and for the tests).
void RefreshPortAdvice(MainWindow& w, AppState& st);

}  // namespace mv::gui
