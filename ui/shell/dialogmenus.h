// The main window's menu items of the dialogs: filters, channels, general
// parameters, options, link test and the info window.
#pragma once

namespace mv::gui {

class MainWindow;
class AppCore;

void WireDialogs(MainWindow& w, AppCore& core);

}  // namespace mv::gui
