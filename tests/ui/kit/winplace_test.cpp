// Window placement from the settings: what no screen can show (a damaged
// settings file: 32 767 pixels square, far off every screen) opens at the
// default place and size; a sound placement is taken as it stands.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/kit/winplace.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

TEST(WinPlace, PlacementNoScreenShowsFallsBackToTheDefault) {
    App();
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        mv::T_WinPlace p;
        bool size, place;   // taken as recorded
    };
    const Case cases[] = {
        {"on the screen", {20, 30, 300, 400, 1}, true, true},
        {"32767 pixels square", {0, 0, 32767, 32767, 1}, false, true},
        {"far to the right", {10, 100000, 300, 400, 1}, true, false},
        {"above the screen", {-5000, 10, 300, 400, 1}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget w;
        w.resize(320, 240);
        mv::gui::PlaceWindow(w, c.p);
        EXPECT_LE(w.width(), screen.width());
        EXPECT_LE(w.height(), screen.height());
        EXPECT_TRUE(screen.intersects(w.geometry())) << "off the screen";
        EXPECT_EQ(w.size(), c.size ? QSize(c.p.width, c.p.height) : QSize(320, 240));
        if (c.place) EXPECT_EQ(w.pos(), QPoint(c.p.left, c.p.top));
    }
}

}  // namespace
}  // namespace mvtest
