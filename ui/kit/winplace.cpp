#include "ui/kit/winplace.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace mv::gui {

void PlaceWindow(QWidget& w, const T_WinPlace& p) {
    if (p.state == 0) return;
    const QScreen* s = QGuiApplication::primaryScreen();
    const QRect screen = s ? s->availableGeometry() : QRect(0, 0, 1280, 800);
    if (p.width > 100 && p.height > 100) w.resize(p.width, p.height);
    if (p.top < -10 || screen.height() < p.top + 50 || p.left < -(p.width / 3) || screen.width() < p.left + 50)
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
