// The info window from miVersion: its lines, and any key closes it.
#include <gtest/gtest.h>

#include <QListWidget>
#include <QRegularExpression>
#include <QTest>

#include "foundation/version.h"
#include "ui/kit/dialog.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

TEST(TfmInfo, LinesAndAnyKeyCloses) {
    Program p({});
    ASSERT_TRUE(p.w);
    const mv::T_AllgVar& av = p.core.st.av;
    QStringList lines;
    QString caption;
    // Starts true so that the last check fails if the handler never ran and never read the hint.
    bool hintShown = true;
    // The window's caption, lines and hint are copied while it is open; the X key then stands for
    // any key closing it.
    OnModal([&](QWidget* d) {
        caption = d->windowTitle();
        auto* l = Child<QListWidget>(d, "lbInfo");
        for (int i = 0; i < l->count(); ++i) lines << l->item(i)->text();
        hintShown = Child<QWidget>(d, "sbHint")->isVisible();
        QTest::keyClick(d, Qt::Key_X);
    });
    p.Action("miVersion")->trigger();
    EXPECT_EQ(caption, mv::gui::Txt(av, 1323));
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], mv::gui::Txt(av, 1324));
    EXPECT_TRUE(lines[4].startsWith(mv::gui::Txt(av, 1325)));
    // The build's version, as four parts and as it is named.
    const QString version = QString::fromLatin1(mv::ProgramVersion());
    EXPECT_TRUE(QRegularExpression(R"(^\d+\.\d+\.\d+$)").match(version).hasMatch()) << version.toStdString();
    EXPECT_TRUE(lines[4].contains(version + ".0   " + version)) << lines[4].toStdString();
    EXPECT_FALSE(lines[4].contains("?")) << lines[4].toStdString();
    // The version line ends with text 1 of the loaded texts.
    EXPECT_TRUE(lines[4].endsWith(QString::fromStdString(av.Text(1))));
    EXPECT_EQ(lines[5], "") << "an empty line between version and copyright";
    EXPECT_EQ(lines[6], mv::gui::Txt(av, 1326));
    EXPECT_FALSE(hintShown) << "no Enter hint in a window with one button";
}

}  // namespace
}  // namespace mvtest
