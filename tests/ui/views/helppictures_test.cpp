// The windows the help pages show, opened from their menu items while the demo
// runs, in German and in English: each opens with its caption in that language.
// With MORVATEN_SHOTS=<folder> each is saved there as <window>-<de|en>.png
// (with MORVATEN_SHOTS_WIDTH=N no wider than N and in 256 colours, as the help
// keeps them: scripts/help-pictures).
#include <QTableView>
#include <QWindow>

#include <cstdlib>

#include "ui/uitest.h"

namespace mvtest {
namespace {

struct Shot {
    const char* name;    // picture name
    const char* action;  // menu item that opens it
    const char* window;  // class of the window, "" for the main window itself
    bool modal;
};

const Shot kShots[] = {
    {"mainwindow", "", "", false},
    {"logdisplay", "aAusgLog", "", false},
    {"channel", "miEmSe1", "mv::gui::TfmCom", true},
    {"filter", "aAFilter", "mv::gui::TfmFlt", true},
    {"sendtelegram", "aPaTe1", "mv::gui::TfmSeTe", false},
    {"sendlist", "aPaLi1", "mv::gui::TfmSeLi", false},
    {"objectimage", "aStObj", "mv::gui::TfmObj", false},
};

void Keep(QWidget* w, const std::string& name, const char* lang, const QString& mainCaption) {
    SCOPED_TRACE(name + " " + lang);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w, 3000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->windowTitle().isEmpty());
    // A window of its own is captioned in the language just chosen, as the main window is.
    if (!mainCaption.isEmpty()) { EXPECT_NE(w->windowTitle(), mainCaption); }
    const QPixmap pic = w->grab();
    EXPECT_GT(pic.width(), 150);
    EXPECT_GT(pic.height(), 80);
    if (const char* dir = std::getenv("MORVATEN_SHOTS")) {
        const QString file = QString::fromLocal8Bit(dir) + "/" + QString::fromStdString(name) + "-" + lang + ".png";
        QImage img = pic.toImage();
        if (const char* width = std::getenv("MORVATEN_SHOTS_WIDTH")) {
            const int most = std::atoi(width);
            if (most > 0 && img.width() > most) img = img.scaledToWidth(most, Qt::SmoothTransformation);
            img = img.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
        }
        EXPECT_TRUE(img.save(file)) << file.toStdString();
    }
}

QWidget* TopLevel(const char* cls) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->inherits(cls)) return w;
    return nullptr;
}

std::string Windows() {
    std::string s;
    for (QWidget* w : QApplication::topLevelWidgets())
        s += std::string(" ") + w->metaObject()->className() + (w->isVisible() ? "+" : "-");
    return s;
}

TEST(HelpPictures, EachWindowOfTheHelpOpensFromItsMenuInBothLanguages) {
    for (const char* lang : {"de", "en"}) {
        Program p({"online"});
        ASSERT_TRUE(p.w);
        ModalGuard guard(60000);
        p.Action(std::string(lang) == "de" ? "miGer" : "miUsa")->trigger();
        const QString caption = p.w->windowTitle();
        // Some traffic of the demo, so that the displays are not empty.
        p.RunUntil(3000, [] { return false; });
        for (const Shot& s : kShots) {
            SCOPED_TRACE(s.name);
            if (!*s.action) {
                Keep(p.w.get(), s.name, lang, {});
                continue;
            }
            QAction* a = p.Action(s.action);
            ASSERT_NE(a, nullptr);
            ASSERT_TRUE(a->isEnabled());
            if (!*s.window) {
                a->trigger();
                p.RunUntil(300, [] { return false; });
                Keep(p.w.get(), s.name, lang, {});
                continue;
            }
            if (s.modal) {
                bool seen = false;
                OnModal([&](QWidget* m) {
                    seen = m->inherits(s.window);
                    Keep(m, s.name, lang, caption);
                    if (auto* d = qobject_cast<QDialog*>(m)) d->reject();
                });
                a->trigger();
                EXPECT_TRUE(seen) << "no " << s.window;
                continue;
            }
            a->trigger();
            QWidget* w = nullptr;
            ASSERT_TRUE(p.RunUntil(5000, [&] { return (w = TopLevel(s.window)) != nullptr; })) << "no " << s.window << Windows();
            // A table window is kept once the demo's objects fill it.
            if (auto* table = w->findChild<QTableView*>())
                EXPECT_TRUE(p.RunUntil(20000, [&] { return table->model() && table->model()->rowCount() > 0; }));
            p.RunUntil(300, [] { return false; });
            Keep(w, s.name, lang, caption);
            w->close();
            QCoreApplication::processEvents();
        }
    }
}

}  // namespace
}  // namespace mvtest
