// The help window: contents, pages by context, the index, a missing page, both
// languages, and the main window's contents item.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QListWidget>
#include <QTextBrowser>
#include <QToolButton>

#include <filesystem>
#include <initializer_list>
#include <fstream>
#include <memory>
#include <string>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/allgvar.h"
#include "foundation/helptopics.h"
#include "ui/kit/helpwindow.h"
#include "ui/uitest.h"

namespace mvtest {
namespace {

// A program folder with only the given pages in its English and German help.
struct PageFolder {
    explicit PageFolder(std::initializer_list<std::pair<const char*, const char*>> pages)
        : dir(MakeTempDir("help") + "/") {
        for (const char* lang : {"help/en/", "help/de/"}) {
            std::filesystem::create_directories(dir + lang);
            for (const auto& [name, html] : pages) std::ofstream(dir + lang + name) << html;
        }
    }
    ~PageFolder() { std::filesystem::remove_all(dir); }
    std::string dir;
};

struct HelpFixture {
    explicit HelpFixture(mv::Lang lang, const std::string& prog = RuntimeDir()) {
        App();
        av.ProgDir = prog;
        RecordingHost host;
        // The texts come from the shipped files even when the pages lie elsewhere.
        EXPECT_TRUE(mv::LoadTextsFrom(av, RuntimeDir() + "KaluText." + mv::LanguageSuffix(lang), host));
        av.helpFile = prog + av.Text(1163);
        top = std::make_unique<QWidget>();
        mv::gui::SetHelpState(top.get(), &av);
    }
    mv::gui::HelpWindow* Window() const { return top->findChild<mv::gui::HelpWindow*>("fmHelp"); }
    QTextBrowser* Page() const { return top->findChild<QTextBrowser*>("tbHelp"); }
    QListWidget* Index() const { return top->findChild<QListWidget*>("lstHelpIndex"); }

    mv::T_AllgVar av;
    std::unique_ptr<QWidget> top;
};

TEST(HelpWindow, ContextsOpenTheirPageInTheCurrentLanguage) {
    struct Case { mv::Lang lang; const char* dir; const char* caption; const char* first; };
    const Case cases[] = {
        {mv::Lang::English, "/help/en/", "Morvaten help", "Morvaten help – contents"},
        {mv::Lang::German, "/help/de/", "Morvaten-Hilfe", "Morvaten-Hilfe – Inhalt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        HelpFixture f(c.lang);
        mv::gui::ShowHelp(f.top.get(), mv::help::kContents);
        ASSERT_NE(f.Window(), nullptr);
        EXPECT_EQ(f.Window()->windowTitle().toStdString(), c.caption);
        const std::string src = f.Page()->source().toLocalFile().toStdString();
        EXPECT_NE(src.find(std::string(c.dir) + "index.html"), std::string::npos) << src;
        EXPECT_FALSE(f.Page()->toPlainText().isEmpty());
        // The index lists the topics by the titles of their pages.
        ASSERT_GT(f.Index()->count(), 10);
        EXPECT_EQ(f.Index()->item(0)->text().toStdString(), c.first);
        EXPECT_EQ(f.Index()->currentRow(), 0);
    }
}

TEST(HelpWindow, OneWindowPerOwnerFollowsTheContext) {
    PageFolder pages({{"index.html", "<title>Contents</title>"},
                      {"filter.html", "<title>Filters</title><h2 id=output>Output</h2><h2 id=log>Log</h2>"}});
    HelpFixture f(mv::Lang::English, pages.dir);
    mv::gui::ShowHelp(f.top.get(), mv::help::kContents);
    mv::gui::ShowHelp(f.top.get(), mv::help::kLogFilter);
    EXPECT_EQ(f.top->findChildren<mv::gui::HelpWindow*>().size(), 1);
    const QUrl src = f.Page()->source();
    EXPECT_EQ(src.fileName().toStdString(), "filter.html");
    EXPECT_EQ(src.fragment().toStdString(), "log");
    // Back returns to the contents.
    auto* back = f.top->findChild<QToolButton*>("btnHelpBack");
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->isEnabled());
    back->click();
    EXPECT_EQ(f.Page()->source().fileName().toStdString(), "index.html");
}

TEST(HelpWindow, MissingPageShowsTheTopicTitleAndWhereItWasLookedFor) {
    PageFolder pages({{"index.html", "<title>Contents</title><p>here</p>"}});
    const std::string& prog = pages.dir;
    {
        HelpFixture f(mv::Lang::English, prog);
        mv::gui::ShowHelp(f.top.get(), mv::help::kOptions);
        const std::string text = f.Page()->toPlainText().toStdString();
        EXPECT_NE(text.find("Options"), std::string::npos) << text;
        EXPECT_NE(text.find(prog + "help/en/options.html"), std::string::npos) << text;
        // The index still names every topic, by program text where the page is missing.
        bool listed = false;
        for (int i = 0; i < f.Index()->count(); ++i)
            listed |= f.Index()->item(i)->text() == QStringLiteral("Options");
        EXPECT_TRUE(listed);
        EXPECT_EQ(f.Index()->item(0)->text().toStdString(), "Contents");
    }
}

TEST(HelpWindow, IndexEntryOpensItsPage) {
    PageFolder pages({{"index.html", "<title>Inhalt</title>"}, {"general.html", "<title>Allgemein</title>"}});
    HelpFixture f(mv::Lang::German, pages.dir);
    mv::gui::ShowHelp(f.top.get(), mv::help::kContents);
    QListWidget* index = f.Index();
    int row = -1;
    for (int i = 0; i < index->count(); ++i)
        if (index->item(i)->data(Qt::UserRole).toInt() == mv::help::kGeneral) row = i;
    ASSERT_GE(row, 0);
    emit index->itemActivated(index->item(row));
    EXPECT_EQ(f.Page()->source().fileName().toStdString(), "general.html");
    EXPECT_EQ(index->currentRow(), row);
}

TEST(HelpWindow, WithoutProgramStateNothingOpens) {
    App();
    QWidget lonely;
    mv::gui::ShowHelp(&lonely, mv::help::kContents);
    EXPECT_EQ(lonely.findChild<mv::gui::HelpWindow*>(), nullptr);
}

}  // namespace
}  // namespace mvtest
