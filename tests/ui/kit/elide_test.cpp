// Hints and panels narrower than their text: elided in the middle, the whole
// text in the tooltip; a text that fits is shown whole without a tooltip.
#include <gtest/gtest.h>

#include <QStatusBar>

#include "ui/kit/elide.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

TEST(Elide, HintsAndPanelsFitOrAreElidedWithTheWholeTextInTheTooltip) {
    App();
    const QString longText = QStringLiteral("Link address of the station (0..254); F12 or the right mouse button: "
                                            "list of the channel's addresses; the end of the hint is here");
    const QString shortText = QStringLiteral("Enter: next field");
    QStatusBar bar;
    bar.resize(300, 24);
    mv::gui::ShowHint(&bar, longText);
    EXPECT_NE(bar.currentMessage(), longText);
    EXPECT_TRUE(bar.currentMessage().contains(QChar(0x2026))) << bar.currentMessage().toStdString();
    EXPECT_TRUE(bar.currentMessage().startsWith(QStringLiteral("Link"))) << "elided in the middle";
    EXPECT_TRUE(bar.currentMessage().endsWith(QStringLiteral("is here"))) << "elided in the middle";
    EXPECT_LE(bar.fontMetrics().horizontalAdvance(bar.currentMessage()), bar.width());
    EXPECT_EQ(bar.toolTip(), longText);
    mv::gui::ShowHint(&bar, shortText);
    EXPECT_EQ(bar.currentMessage(), shortText);
    EXPECT_TRUE(bar.toolTip().isEmpty());

    mv::gui::ElidedLabel l;
    l.setText(longText);
    EXPECT_LT(l.minimumSizeHint().width(), l.fontMetrics().horizontalAdvance(longText) / 4)
        << "a long text does not widen the window";
    l.resize(200, 20);
    EXPECT_TRUE(l.Shown().contains(QChar(0x2026)));
    l.resize(l.fontMetrics().horizontalAdvance(longText) + 20, 20);
    EXPECT_EQ(l.Shown(), longText);
}

}  // namespace
}  // namespace mvtest
