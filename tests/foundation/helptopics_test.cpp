// Help contexts: the page each context opens and the titles shown for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "foundation/allgvar.h"
#include "foundation/helptopics.h"

namespace mv {
namespace {

TEST(HelpTopics, EveryContextIsUniqueAndTheContentsComeFirst) {
    std::set<int> seen;
    for (const HelpTopic& t : HelpTopics()) {
        SCOPED_TRACE(t.context);
        EXPECT_TRUE(seen.insert(t.context).second);
        EXPECT_NE(std::string(t.page), "");
    }
    EXPECT_EQ(HelpTopics().front().context, help::kContents);
}

TEST(HelpTopics, ContextsOpenTheirPageAndAnchor) {
    struct Case { int context; const char* page; const char* anchor; };
    const Case cases[] = {
        {110, "index.html", ""},
        {140, "mainwindow.html", ""},
        {5500, "general.html", ""},
        {5550, "colours.html", "size"},
        {5800, "colours.html", "types"},
        {5850, "colours.html", "causes"},
        {6100, "filter.html", "output"},
        {6300, "filter.html", "log"},
        {6600, "objectimage.html", ""},
        // A number no dialog uses falls back to the contents.
        {4711, "index.html", ""},
        {0, "index.html", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.context);
        const HelpTopic& t = FindHelpTopic(c.context);
        EXPECT_STREQ(t.page, c.page);
        EXPECT_STREQ(t.anchor, c.anchor);
    }
}

TEST(HelpTopics, HelpFolderIsTheFolderOfTheContentsPage) {
    T_AllgVar av;
    av.ProgDir = "/opt/mv/";
    av.helpFile = "/opt/mv/help/de/index.html";
    EXPECT_EQ(HelpDir(av), "/opt/mv/help/de/");
    av.helpFile = "index.html";   // a text without a folder: the program directory
    EXPECT_EQ(HelpDir(av), "/opt/mv/");
}

TEST(HelpTopics, TitleOfAPage) {
    struct Case { const char* html; const char* title; };
    const Case cases[] = {
        {"<html><head><title>Log filter</title></head>", "Log filter"},
        {"<TITLE>\n  Output   filter\n</TITLE>", "Output filter"},
        {"<title>Ä – ü</title>", "Ä – ü"},
        {"<title></title>", ""},
        {"<title>never closed", ""},
        {"<h1>No title</h1>", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(HtmlTitle(c.html), c.title);
    }
}

TEST(HelpTopics, FallbackTitleFromTheProgramTextWithoutAccelerator) {
    T_AllgVar av;
    av.TxtList.raw().assign(1500, "");
    av.TxtList.SetText(689, "&Contents");
    av.TxtList.SetText(1188, "Send telegram ");
    EXPECT_EQ(FallbackTitle(av, FindHelpTopic(help::kContents)), "Contents");
    EXPECT_EQ(FallbackTitle(av, FindHelpTopic(help::kSendTelegram)), "Send telegram");
    // An empty text still names the topic.
    EXPECT_EQ(FallbackTitle(av, FindHelpTopic(help::kOptions)), "Help 5700");
}

}  // namespace
}  // namespace mv

namespace mv {
namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The shipped pages: every context reaches a page with its anchor in both
// languages, every page has a title, and every link inside the help leads to a
// page (and anchor) that exists.
TEST(HelpPages, EveryContextAndLinkLeadsSomewhereInBothLanguages) {
    namespace fs = std::filesystem;
    const std::string root = std::string(MORVATEN_SOURCE_DIR) + "/help/";
    std::set<std::string> pages[2];
    const char* langs[] = {"de", "en"};
    for (int l = 0; l < 2; ++l) {
        SCOPED_TRACE(langs[l]);
        const std::string dir = root + langs[l] + "/";
        for (const auto& e : fs::directory_iterator(dir)) pages[l].insert(e.path().filename().string());
        for (const HelpTopic& t : HelpTopics()) {
            SCOPED_TRACE(t.page);
            const std::string html = ReadText(dir + t.page);
            ASSERT_FALSE(html.empty());
            EXPECT_FALSE(HtmlTitle(html).empty());
            if (*t.anchor) EXPECT_NE(html.find("id=\"" + std::string(t.anchor) + "\""), std::string::npos);
        }
        const std::regex link("href=\"([^\"#:]*)(#([^\"]*))?\"");
        for (const std::string& p : pages[l]) {
            const std::string html = ReadText(dir + p);
            for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator(); ++it) {
                const std::string target = (*it)[1].str().empty() ? p : (*it)[1].str();
                SCOPED_TRACE(p + " -> " + (*it)[0].str());
                ASSERT_TRUE(pages[l].count(target));
                if ((*it)[3].matched)
                    EXPECT_NE(ReadText(dir + target).find("id=\"" + (*it)[3].str() + "\""), std::string::npos);
            }
        }
    }
    EXPECT_EQ(pages[0], pages[1]) << "the same pages in both languages";
}

}  // namespace
}  // namespace mv
