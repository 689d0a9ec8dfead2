#include "ui/shell/endsignals.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mv::gui {

namespace {
int g_pipe[2] = {-1, -1};

void OnSignal(int sig) {
    const int saved = errno;
    const char b = char(sig);
    [[maybe_unused]] ssize_t n = ::write(g_pipe[0], &b, 1);
    errno = saved;
}
}  // namespace

void WatchEndSignals(QObject* owner, std::function<void()> onEnd) {
    if (g_pipe[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) return;
    auto* n = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, owner);
    QObject::connect(n, &QSocketNotifier::activated, owner, [fn = std::move(onEnd)] {
        char buf[16];
        while (::read(g_pipe[1], buf, sizeof buf) > 0) {
        }
        fn();
    });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace mv::gui
