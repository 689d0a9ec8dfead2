// Help contexts: the page each context opens and the titles shown for it.
#include <gtest/gtest.h>

#include <set>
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
