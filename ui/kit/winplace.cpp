#include "ui/kit/winplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace mv::gui {

void PlaceWindow(QWidget& w, const T_WinPlace& p) {
    if (p.state == 0) return;
    const QScreen* s = QGuiApplication::primaryScreen();
    const QRect screen = s ? s->availableGeometry() : QRect(0, 0, 1280, 800);
    // A size no screen holds (a damaged settings file) keeps the default size.
    if (p.width > 100 && p.height > 100 && p.width <= screen.width() && p.height <= screen.height())
        w.resize(p.width, p.height);
    // The title bar must be reachable on some screen, else the default place.
    const QRect title(p.left, p.top, std::max(p.width, 100), 30);
    bool reachable = false;
    for (const QScreen* sc : QGuiApplication::screens())
        reachable = reachable || sc->availableGeometry().intersected(title).width() >= 50;
    if (!reachable || p.top < -10)
        w.move(screen.center() - w.rect().center());
    else
        w.move(p.left, p.top);
    if (p.state == 3) w.setWindowState(Qt::WindowMaximized);
}

void RecordWindowPlace(const QWidget& w, T_WinPlace& p) {
    p.state = w.isMaximized() ? 3 : 1;
    if (!w.isMaximized() && !w.isMinimized()) {
        p.top = w.y();
        p.left = w.x();
        p.height = w.height();
        p.width = w.width();
    }
}

}  // namespace mv::gui
