#include "ui/kit/winplace.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace mv::gui {

namespace {
// The available area of the screen the point lies on; null when it lies on none.
QRect AreaAt(const QPoint& p) {
    const QScreen* s = QGuiApplication::screenAt(p);
    return s ? s->availableGeometry() : QRect();
}

QRect AreaOf(const QWidget& w) {
    QRect a = AreaAt(w.frameGeometry().center());
    if (a.isNull()) {
        const QScreen* s = w.screen() ? w.screen() : QGuiApplication::primaryScreen();
        a = s ? s->availableGeometry() : QRect(0, 0, 1280, 800);
    }
    return a;
}
}  // namespace

namespace {
// Fits the window once more when it is first shown: only then does it have
// its frame.
class FitWhenShown : public QObject {
public:
    explicit FitWhenShown(QWidget& w) : QObject(&w) {
        setObjectName(QLatin1String(kName));
        w.installEventFilter(this);
    }
    static constexpr const char* kName = "mvFitWhenShown";

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show) {
            auto* w = static_cast<QWidget*>(o);
            w->removeEventFilter(this);
            QTimer::singleShot(0, w, [w] { FitOnScreen(*w); });
            deleteLater();
        }
        return false;
    }
};
}  // namespace

void FitOnScreen(QWidget& w) {
    if (!w.isVisible() && !w.findChild<QObject*>(QLatin1String(FitWhenShown::kName), Qt::FindDirectChildrenOnly))
        new FitWhenShown(w);
    const QRect a = AreaOf(w);
    const QSize frame = w.frameGeometry().size() - w.geometry().size();
    const QSize size = w.size().boundedTo(a.size() - frame);
    if (size != w.size()) w.resize(size);
    const QSize outer = size + frame;
    const QPoint at = w.frameGeometry().topLeft();
    const QPoint in(std::clamp(at.x(), a.left(), std::max(a.left(), a.right() + 1 - outer.width())),
                    std::clamp(at.y(), a.top(), std::max(a.top(), a.bottom() + 1 - outer.height())));
    if (in != at) w.move(in);
}

void PlaceWindow(QWidget& w, const T_WinPlace& p) {
    if (p.state == 0) return;
    if (p.width > 100 && p.height > 100) w.resize(p.width, p.height);
    // A place whose middle lies on no screen (a screen that is gone, a record
    // from another machine) falls back to the middle of the primary screen.
    const QRect recorded(p.left, p.top, std::max(p.width, 100), std::max(p.height, 100));
    const QRect here = AreaAt(recorded.center());
    if (here.isNull() || p.top < -10 || here.bottom() < p.top + 50 || p.left < -(p.width / 3) ||
        here.right() < p.left + 50) {
        const QScreen* s = QGuiApplication::primaryScreen();
        const QRect screen = s ? s->availableGeometry() : QRect(0, 0, 1280, 800);
        w.resize(w.size().boundedTo(screen.size()));
        w.move(screen.center() - w.rect().center());
    } else {
        w.move(p.left, p.top);
    }
    FitOnScreen(w);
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
