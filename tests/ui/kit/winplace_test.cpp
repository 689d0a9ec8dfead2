// Windows open inside the available screen area: a restored placement that
// lies off every screen falls back to the middle of the screen, one larger
// than the screen is made to fit, and a window that sticks out is moved in.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "ui/kit/winplace.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

TEST(WindowPlace, RestoredPlacementsStayInsideTheScreen) {
    App();
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        mv::T_WinPlace p;   // top, left, height, width, state as the settings keep them
        bool kept;          // the recorded place is taken as it stands
    };
    const Case cases[] = {
        {"inside", {20, 30, 300, 400, 1}, true},
        {"right of every screen", {40, a.right() + 2000, 300, 400, 1}, false},
        {"below every screen", {a.bottom() + 500, 30, 300, 400, 1}, false},
        {"far left", {40, -3000, 300, 400, 1}, false},
        {"above", {-500, 30, 300, 400, 1}, false},
        {"larger than the screen", {0, 0, a.height() * 3, a.width() * 3, 1}, false},
        {"sticking out at the right", {20, a.right() - 100, 300, 400, 1}, false},
        {"32767 pixels square", {0, 0, 32767, 32767, 1}, false},
        {"garbage sizes", {123456, -99999, 70000, 80000, 1}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget w;
        w.resize(200, 150);
        mv::gui::PlaceWindow(w, c.p);
        EXPECT_TRUE(a.contains(w.frameGeometry())) << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
                                                   << w.frameGeometry().width() << "x" << w.frameGeometry().height();
        if (c.kept) EXPECT_EQ(w.geometry(), QRect(c.p.left, c.p.top, c.p.width, c.p.height));
    }
    QWidget none;
    none.move(10, 10);
    mv::gui::PlaceWindow(none, mv::T_WinPlace{});
    EXPECT_EQ(none.pos(), QPoint(10, 10)) << "nothing recorded: left alone";
}

TEST(WindowPlace, AWindowLargerThanTheScreenIsFittedAndMovedIn) {
    App();
    const QRect a = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget w;
    w.resize(a.width() + 600, 200);
    w.move(a.left() + 50, a.top() + 20);
    mv::gui::FitOnScreen(w);
    EXPECT_TRUE(a.contains(w.frameGeometry()));
    EXPECT_EQ(w.width(), a.width());
    w.resize(300, 200);
    w.move(a.right() - 100, a.bottom() - 50);
    mv::gui::FitOnScreen(w);
    EXPECT_TRUE(a.contains(w.frameGeometry()));
    EXPECT_EQ(w.size(), QSize(300, 200)) << "a window that fits keeps its size";
}

}  // namespace
}  // namespace mvtest
