// What a user meets every day in the main window: F1 in every window opens
// that window's help page, the view keys act wherever the focus is, every menu
// has mnemonics of its own, every key shows in its menu item, dialog titles
// are their own captions, and Qt's own texts and date formats follow the
// program's language.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QFileDialog>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QAbstractItemView>
#include <QScreen>
#include <QTextBrowser>
#include <QToolButton>

#include <fstream>
#include <functional>
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "foundation/helptopics.h"
#include "ui/kit/helpwindow.h"
#include "ui/shell/filecommands.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

using mv::gui::HelpContextOf;
using mv::gui::HelpWindow;

// The menus of the menu bar and their submenus, depth first.
QList<QMenu*> AllMenus(QWidget* w) {
    QList<QMenu*> out;
    std::function<void(QMenu*)> walk = [&](QMenu* m) {
        out << m;
        for (QAction* a : m->actions())
            if (a->menu()) walk(a->menu());
    };
    for (QAction* a : w->findChild<QMenuBar*>()->actions())
        if (a->menu()) walk(a->menu());
    return out;
}

QChar Mnemonic(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&')) continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toLower();
    }
    return {};
}

// F1 in w, wherever its focus is, then its Help button: both open w's own
// page, which exists in the program's language. Returns the context.
int CheckHelp(Program& p, QWidget* w) {
    const std::string name = w->metaObject()->className() + std::string(" ") + w->objectName().toStdString();
    SCOPED_TRACE(name);
    const int ctx = HelpContextOf(w);
    EXPECT_GT(ctx, 0) << "no help context";
    if (w != p.w.get()) {
        EXPECT_NE(ctx, mv::help::kMainWindow) << "the main window's page, not one of its own";
        EXPECT_NE(ctx, mv::help::kContents) << "the contents, not a page of its own";
    }
    const mv::HelpTopic& t = mv::FindHelpTopic(ctx);
    EXPECT_EQ(t.context, ctx) << "no page has this context";
    EXPECT_TRUE(QFile::exists(QString::fromStdString(mv::HelpDir(p.core.st.av) + t.page))) << t.page;

    QWidget* target = w->focusWidget() ? w->focusWidget() : w;
    QTest::keyClick(target, Qt::Key_F1);
    auto* h = w->findChild<HelpWindow*>(QStringLiteral("fmHelp"), Qt::FindDirectChildrenOnly);
    EXPECT_NE(h, nullptr) << "F1 opened no help window";
    if (h) {
        EXPECT_TRUE(h->isVisible());
        EXPECT_EQ(h->context(), ctx);
        const QString page = h->findChild<QTextBrowser*>(QStringLiteral("tbHelp"))->source().fileName();
        EXPECT_EQ(page.toStdString(), t.page);
        h->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Its own Help button, not one of a dialog it owns.
    QPushButton* own = nullptr;
    for (QPushButton* c : w->findChildren<QPushButton*>(QStringLiteral("btnHelp")))
        if (c->window() == w) own = c;
    if (auto* b = own) {
        b->click();
        h = w->findChild<HelpWindow*>(QStringLiteral("fmHelp"), Qt::FindDirectChildrenOnly);
        EXPECT_NE(h, nullptr) << "the Help button opened no help window";
        if (h) {
            EXPECT_EQ(h->context(), ctx) << "the Help button opens another page than F1";
            h->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    return ctx;
}

// Items that end the program, switch the language, start sending or go online
// open no window of their own.
bool Skipped(const QString& name) {
    return name == QLatin1String("miExit") || name == QLatin1String("miGer") || name == QLatin1String("miUsa") ||
           name == QLatin1String("miOnline") || name == QLatin1String("miOffline") ||
           name.startsWith(QLatin1String("aSeTe")) || name.startsWith(QLatin1String("aSeLi")) ||
           name.startsWith(QLatin1String("mru"));
}

bool Foreign(QWidget* w) {
    // Qt's own boxes and file dialogs answer F1 as Qt does.
    return qobject_cast<QFileDialog*>(w) || qobject_cast<QMessageBox*>(w) || qobject_cast<HelpWindow*>(w);
}

// Triggers every enabled menu item and checks each window it opens, modal or
// not, with `checkOne`; returns the windows met with what it answered.
std::map<std::string, int> WalkWindows(Program& p, const std::function<int(QWidget*)>& checkOne) {
    std::map<std::string, int> met;
    auto check = [&](QWidget* w) {
        // With MORVATEN_SHOTS=<folder> each window is saved there as it opened,
        // and the whole screen with it.
        if (const char* dir = std::getenv("MORVATEN_SHOTS")) {
            QCoreApplication::processEvents();
            const QRect s = w->screen()->geometry();
            const QString base = QStringLiteral("%1/%2x%3-%4-%5").arg(QString::fromLocal8Bit(dir)).arg(s.width())
                                     .arg(s.height()).arg(p.core.st.set.language == 0 ? "de" : "en")
                                     .arg(QString::fromLatin1(w->metaObject()->className()).section(':', -1));
            w->grab().save(base + QStringLiteral(".png"));
            w->screen()->grabWindow(0).save(base + QStringLiteral("-screen.png"));
        }
        met[w->metaObject()->className()] = checkOne(w);
    };
    for (QMenu* m : AllMenus(p.w.get())) {
        for (QAction* a : m->actions()) {
            if (a->isSeparator() || a->menu() || !a->isEnabled() || Skipped(a->objectName())) continue;
            SCOPED_TRACE(a->objectName().toStdString());
            QSet<QWidget*> before;
            for (QWidget* t : QApplication::topLevelWidgets())
                if (t->isVisible()) before.insert(t);
            // Modal windows are handled inside their own loop, each one once.
            QTimer poll;
            QSet<QWidget*> seen;
            poll.setInterval(10);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                QWidget* w = QApplication::activeModalWidget();
                if (!w || seen.contains(w) || !w->isVisible()) return;
                seen.insert(w);
                if (!Foreign(w)) check(w);
                if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
                else w->close();
            });
            poll.start();
            ModalGuard guard(8000);
            a->trigger();
            QCoreApplication::processEvents();
            poll.stop();
            for (QWidget* t : QApplication::topLevelWidgets()) {
                if (!t->isVisible() || before.contains(t)) continue;
                if (Foreign(t)) {   // the contents item's help window
                    t->close();
                    continue;
                }
                check(t);
                t->close();
            }
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
    check(p.w.get());
    return met;
}

// F1 and the Help button, and the window lies inside the available screen area.
int CheckHelpAndPlace(Program& p, QWidget* w) {
    const int ctx = CheckHelp(p, w);
    const QRect area = w->screen()->availableGeometry();
    EXPECT_TRUE(area.contains(w->frameGeometry()))
        << w->metaObject()->className() << " at " << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
        << w->frameGeometry().width() << "x" << w->frameGeometry().height() << " on " << area.width() << "x"
        << area.height();
    return ctx;
}

// ---------------------------------------------------------------- Tab order

// Whether Tab stops at x in window w (Qt's rule: it takes Tab, is shown and
// enabled, and does not hand its focus on to a proxy).
bool TabStop(QWidget* w, QWidget* x) {
    return x->window() == w && (x->focusPolicy() & Qt::TabFocus) && x->isVisibleTo(w) && x->isEnabled() &&
           !x->focusProxy();
}

QWidget* NextTabStop(QWidget* w, QWidget* from) {
    for (QWidget* x = from->nextInFocusChain(); x && x != from; x = x->nextInFocusChain())
        if (TabStop(w, x)) return x;
    return nullptr;
}

// Whether b comes after a as a user reads: the two are compared as the blocks
// of their nearest common parent that hold them (a group box is read as a
// whole), b in a later row or in the same row further right.
bool ReadsAfter(QWidget* a, QWidget* b) {
    if (a->isAncestorOf(b) || b->isAncestorOf(a)) return true;
    QWidget* common = a->parentWidget();
    while (common && !common->isAncestorOf(b)) common = common->parentWidget();
    if (!common) return true;
    auto block = [common](QWidget* x) {
        while (x->parentWidget() != common) x = x->parentWidget();
        return x->geometry();
    };
    const QRect ra = block(a), rb = block(b);
    const bool sameRow = std::min(ra.bottom(), rb.bottom()) - std::max(ra.top(), rb.top()) > 2;
    return sameRow ? rb.center().x() > ra.center().x() : rb.top() > ra.top();
}

QString Named(QWidget* x) {
    const QString name = x->objectName().isEmpty() ? x->accessibleName() : x->objectName();
    return QString::fromLatin1(x->metaObject()->className()) + QLatin1Char(' ') + name;
}

// Presses Tab from the first field of w round its fields; steps against the
// reading order go into `wrong`. Returns the number of fields met.
int WalkTabs(QWidget* w, QStringList& wrong) {
    // The cycle is read from the field at the top left; Tab from the last
    // field goes round to it.
    QWidget* first = NextTabStop(w, w);
    if (!first) return 0;
    for (QWidget* x = NextTabStop(w, first); x && x != first; x = NextTabStop(w, x)) {
        const QPoint px = x->mapTo(w, QPoint()), pf = first->mapTo(w, QPoint());
        if (px.y() < pf.y() || (px.y() == pf.y() && px.x() < pf.x())) first = x;
    }
    first->setFocus(Qt::TabFocusReason);
    QWidget* at = first;
    QSet<QWidget*> visited{first};
    int met = 1;
    for (int step = 0; step < 200; ++step) {
        QWidget* next = nullptr;
        // Tables and text fields that take Tab themselves: the focus chain
        // shows where it would leave them.
        const auto* view = qobject_cast<QAbstractItemView*>(at);
        const auto* text = qobject_cast<QTextEdit*>(at);
        const auto* plain = qobject_cast<QPlainTextEdit*>(at);
        if (!(view && view->tabKeyNavigation()) && !(text && !text->tabChangesFocus()) &&
            !(plain && !plain->tabChangesFocus())) {
            QTest::keyClick(at, Qt::Key_Tab);
            next = w->focusWidget();
        }
        if (!next || next == at || at->isAncestorOf(next)) next = NextTabStop(w, at);
        if (!next || visited.contains(next)) break;   // round to the start
        visited.insert(next);
        if (!ReadsAfter(at, next)) wrong << Named(at) + QStringLiteral(" -> ") + Named(next);
        next->setFocus(Qt::TabFocusReason);
        at = next;
        ++met;
    }
    return met;
}

// Tab through every page of the window's tab widgets, or the window as it is.
int CheckTabOrder(QWidget* w) {
    QStringList wrong;
    int met = 0;
    const QList<QTabWidget*> tabs = w->findChildren<QTabWidget*>();
    if (tabs.isEmpty()) met = WalkTabs(w, wrong);
    for (QTabWidget* t : tabs) {
        const int was = t->currentIndex();
        for (int i = 0; i < t->count(); ++i) {
            t->setCurrentIndex(i);
            met += WalkTabs(w, wrong);
        }
        t->setCurrentIndex(was);
    }
    wrong.removeDuplicates();
    EXPECT_TRUE(wrong.isEmpty()) << w->metaObject()->className() << ": Tab against the reading order:\n  "
                                 << wrong.join(QStringLiteral("\n  ")).toStdString();
    return met;
}

void SwitchLanguage(Program& p, const char* item, int lang) {
    p.Action(item)->trigger();
    ASSERT_TRUE(p.RunUntil(3000, [&] { return p.core.st.set.language == lang && int(p.core.st.av.lang) == lang; }));
    QCoreApplication::processEvents();
}

TEST(DailyUse, EveryWindowAnswersF1WithItsOwnPageInBothLanguages) {
    Program p({});
    ASSERT_TRUE(p.w);
    // Keys are sent to the controls themselves: the walk needs no window
    // manager (under Xvfb for the screenshots there is none to activate it).
    Activate(p.w.get());
    auto help = [&](QWidget* w) { return CheckHelpAndPlace(p, w); };
    const std::map<std::string, int> english = WalkWindows(p, help);
    SwitchLanguage(p, "miGer", 0);
    const std::map<std::string, int> german = WalkWindows(p, help);
    EXPECT_EQ(german, english) << "the same windows with the same pages in both languages";
    // The windows of the menus, at least these; new ones are walked as they come.
    for (const char* c : {"mv::gui::MainWindow", "mv::gui::TfmCom", "mv::gui::TfmAlg", "mv::gui::TfmOpt",
                          "mv::gui::TfmFlt", "mv::gui::TfmLinkT", "mv::gui::TfmInfo", "mv::gui::TfmTyp",
                          "mv::gui::TfmRm", "mv::gui::TfmObj", "mv::gui::PrintDialog"})
        EXPECT_TRUE(english.count(c)) << c << " was not met";
    EXPECT_EQ(english.at("mv::gui::MainWindow"), mv::help::kMainWindow);
    EXPECT_EQ(english.at("mv::gui::TfmCom"), mv::help::kChannel);
    EXPECT_EQ(english.at("mv::gui::TfmLinkT"), mv::help::kLinkTest);
}

TEST(DailyUse, MenusHaveUniqueMnemonicsInBothLanguages) {
    Program p({});
    ASSERT_TRUE(p.w);
    // Both filter captions (on and off) and the recent files take part.
    const std::string f = p.home.dir() + "a.lg3";
    std::ofstream(f) << "x";
    p.w->files().AddRecent(f);
    for (const auto& [item, lang] : {std::pair{"miUsa", 1}, std::pair{"miGer", 0}}) {
        SwitchLanguage(p, item, lang);
        for (int filterOn = 0; filterOn < 2; ++filterOn) {
            p.Action("aAFiltAE")->setText(QString::fromStdString(p.core.st.av.Text(686 + filterOn)));
            auto check = [&](const QList<QAction*>& actions, const std::string& where) {
                std::map<QChar, QString> taken;
                for (QAction* a : actions) {
                    if (a->isSeparator() || !a->isVisible()) continue;
                    const QChar c = Mnemonic(a->text());
                    if (c.isNull()) continue;
                    EXPECT_FALSE(taken.count(c)) << where << ": '" << QString(c).toStdString() << "' in \""
                                                 << taken[c].toStdString() << "\" and \"" << a->text().toStdString()
                                                 << "\" (language " << lang << ")";
                    taken[c] = a->text();
                }
            };
            check(p.w->findChild<QMenuBar*>()->actions(), "menu bar");
            for (QMenu* m : AllMenus(p.w.get())) check(m->actions(), m->objectName().toStdString());
        }
    }
}

TEST(DailyUse, EveryKeyShowsInItsMenuItem) {
    Program p({});
    ASSERT_TRUE(p.w);
    std::fill(std::begin(p.core.st.set.opt), std::end(p.core.st.set.opt), uint8_t(1));
    p.w->SetShortcuts();
    for (const auto& [item, lang] : {std::pair{"miUsa", 1}, std::pair{"miGer", 0}}) {
        SwitchLanguage(p, item, lang);
        // The keys the menus show: their items' own and those written after a tab.
        QSet<QString> shown;
        QSet<QAction*> inMenus;
        for (QMenu* m : AllMenus(p.w.get()))
            for (QAction* a : m->actions()) {
                inMenus.insert(a);
                if (!a->shortcut().isEmpty()) shown.insert(a->shortcut().toString(QKeySequence::NativeText));
                if (a->text().contains(QLatin1Char('\t'))) shown.insert(a->text().section(QLatin1Char('\t'), 1));
            }
        for (QAction* a : p.w->findChildren<QAction*>()) {
            if (a->shortcut().isEmpty() || inMenus.contains(a)) continue;
            const QString k = a->shortcut().toString(QKeySequence::NativeText);
            EXPECT_TRUE(shown.contains(k)) << a->objectName().toStdString() << " " << k.toStdString();
        }
        EXPECT_TRUE(p.Action("miOnline")->text().endsWith(QStringLiteral("\tF8")));
        EXPECT_TRUE(p.Action("miOffline")->text().endsWith(QStringLiteral("\tF8")));
    }
    std::fill(std::begin(p.core.st.set.opt), std::end(p.core.st.set.opt), uint8_t(0));
    p.w->SetShortcuts();
    EXPECT_FALSE(p.Action("miOnline")->text().contains(QLatin1Char('\t'))) << "option 0 off: no F8";
}

TEST(DailyUse, ViewKeysActWhereverTheFocusIs) {
    Program p({});
    ASSERT_TRUE(p.w);
    ASSERT_TRUE(Activate(p.w.get()));
    mv::AppState& st = p.core.st;
    st.set.opt[mv::opt::kF9Display] = 1;
    p.w->ShowLogDisplay();
    auto* tel = p.w->findChild<QToolButton*>("tbtnTel");
    ASSERT_NE(tel, nullptr);
    // The display button, clicked with the mouse, keeps no focus that would swallow the keys.
    for (int key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        QTest::mouseClick(tel, Qt::LeftButton);
        ASSERT_EQ(st.set.ausgOnl, 1);
        EXPECT_NE(QApplication::focusWidget(), tel);
        QWidget* f = QApplication::focusWidget() ? QApplication::focusWidget() : p.w.get();
        QTest::keyClick(f, Qt::Key(key));
        EXPECT_EQ(st.set.ausgOnl, 0) << "the key switched to the log display";
    }
    for (QToolButton* b : p.w->findChildren<QToolButton*>()) {
        if (b->isVisible() && b->parentWidget() != p.w->menuBar()) {
            EXPECT_EQ(b->focusPolicy(), Qt::NoFocus) << b->objectName().toStdString();
        }
    }
}

TEST(DailyUse, DialogTitlesAreTheirOwnCaptionAndQtFollowsTheLanguage) {
    Program p({});
    ASSERT_TRUE(p.w);
    // An application display name would be added to every window's title.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
    for (const auto& [item, lang] : {std::pair{"miGer", 0}, std::pair{"miUsa", 1}}) {
        SwitchLanguage(p, item, lang);
        SCOPED_TRACE(lang);
        EXPECT_EQ(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        // The machine has only the C locale: dates follow the program's language.
        const QDate d(2026, 12, 16);
        const QString shortDate = QLocale().toString(d, QLocale::ShortFormat);
        const QString day = QLocale().dayName(d.dayOfWeek());
        EXPECT_EQ(shortDate.toStdString(), lang == 0 ? "16.12.26" : "12/16/26");
        EXPECT_EQ(day.toStdString(), lang == 0 ? "Mittwoch" : "Wednesday");
        EXPECT_EQ(QLocale().toString(1234567).toStdString(), lang == 0 ? "1.234.567" : "1,234,567");
        // Qt's own texts: key names and the file dialog's buttons.
        const QString ctrlD = QKeySequence(Qt::CTRL | Qt::Key_D).toString(QKeySequence::NativeText);
        EXPECT_EQ(ctrlD.toStdString(), lang == 0 ? "Strg+D" : "Ctrl+D");
        EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:").toStdString(),
                  lang == 0 ? "Datei&name:" : "File &name:");
        // The core's dates and the window's agree on the language.
        EXPECT_EQ(int(p.core.st.av.lang), lang);
    }
}

// Tab runs row by row, left to right, as a user reads, in every window the
// menus open, in both languages (captions of other widths move fields).
TEST(DailyUse, TabRunsAsAUserReadsInEveryWindow) {
    Program p({});
    ASSERT_TRUE(p.w);
    Activate(p.w.get());
    auto tabs = [](QWidget* w) { return CheckTabOrder(w); };
    const std::map<std::string, int> english = WalkWindows(p, tabs);
    SwitchLanguage(p, "miGer", 0);
    const std::map<std::string, int> german = WalkWindows(p, tabs);
    for (const char* c : {"mv::gui::TfmCom", "mv::gui::TfmAlg", "mv::gui::TfmOpt", "mv::gui::TfmFlt",
                          "mv::gui::TfmRm", "mv::gui::TfmSeTe", "mv::gui::TfmSeLi", "mv::gui::PrintDialog",
                          "mv::gui::TelegramColoursDialog"}) {
        EXPECT_GT(english.count(c) ? english.at(c) : 0, 2) << c << ": its fields were not walked";
        EXPECT_GT(german.count(c) ? german.at(c) : 0, 2) << c << ": its fields were not walked";
    }
}

}  // namespace
}  // namespace mvtest
