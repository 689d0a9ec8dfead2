// The main window's menu items of the dialogs: filters, channels, general
// parameters, options, link test, the info window, the capture for Wireshark
// and help.
#pragma once

#include "foundation/allgvar.h"

namespace mv::gui {

class MainWindow;
class AppCore;

void WireDialogs(MainWindow& w, AppCore& core);
// The main window's help: its state for ShowHelp and the contents item.
void WireHelp(MainWindow& w, const T_AllgVar& av);

}  // namespace mv::gui
