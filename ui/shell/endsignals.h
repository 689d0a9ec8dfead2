// SIGTERM, SIGINT and SIGHUP end the window program the way closing it does
// (without the question about unsaved parameters): the handler only writes a
// byte into a pipe, the window thread reads it and calls back.
#pragma once

#include <QObject>

#include <functional>

namespace mv::gui {

// Installs the handlers once; onEnd runs on the thread of the event loop.
void WatchEndSignals(QObject* owner, std::function<void()> onEnd);

}  // namespace mv::gui
