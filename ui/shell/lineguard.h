// The window's side of triggered commands on a real line: when a channel whose
// triggers would send commands opens on a real line, it asks once, plainly,
// which commands they are and whether to keep them on this line; the answer is
// kept per line and set of commands in the data directory (app/commandlines.h)
// and holds or frees the channel's triggers. The question does not wait: the
// lines run meanwhile, with the commands held.
#pragma once

namespace mv::gui {

class AppCore;
class MainWindow;

void WireLineGuard(MainWindow& w, AppCore& core);

}  // namespace mv::gui
