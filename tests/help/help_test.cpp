// The help as a reader meets it: every decoded example reads as the program
// decodes its frame, and every link inside the help leads to a page and anchor
// that exist, in both languages.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"

namespace mvtest {
namespace {

const char* const kLanguages[] = {"en", "de"};

std::string HelpDir(const std::string& lang) { return std::string(MORVATEN_SOURCE_DIR) + "/help/" + lang + "/"; }

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> Pages(const std::string& lang) {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(HelpDir(lang).c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n.size() > 5 && n.compare(n.size() - 5, 5, ".html") == 0) out.push_back(n);
        }
        ::closedir(d);
    }
    return out;
}

// The value of attribute `name` in the tag that starts at `tag`, "" without one.
std::string Attribute(const std::string& html, size_t tag, const std::string& name) {
    const size_t end = html.find('>', tag);
    const size_t a = html.find(" " + name + "=\"", tag);
    if (a == std::string::npos || a > end) return {};
    const size_t v = a + name.size() + 3;
    return html.substr(v, html.find('"', v) - v);
}

std::string Unescape(std::string s) {
    const std::pair<const char*, const char*> entities[] = {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities)
        for (size_t at; (at = s.find(from)) != std::string::npos;) s.replace(at, std::string(from).size(), to);
    return s;
}

// Lines without trailing blanks and without empty lines at either end.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        while (!l.empty() && (l.back() == ' ' || l.back() == '\r')) l.pop_back();
        out.push_back(l);
    }
    while (!out.empty() && out.front().empty()) out.erase(out.begin());
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

struct Example {
    std::string page, frame, lang, shown;
};

std::vector<Example> Examples(const std::string& lang) {
    std::vector<Example> out;
    for (const std::string& page : Pages(lang)) {
        const std::string html = ReadAll(HelpDir(lang) + page);
        for (size_t at = 0; (at = html.find("<pre class=\"decoded\"", at)) != std::string::npos; ++at) {
            const size_t body = html.find('>', at) + 1;
            out.push_back({page, Attribute(html, at, "data-frame"), Attribute(html, at, "data-lang"),
                           Unescape(html.substr(body, html.find("</pre>", body) - body))});
        }
    }
    return out;
}

TEST(Help, DecodedExamplesReadAsTheProgramDecodesThem) {
    const std::string dir = MakeTempDir("help");
    for (const char* lang : kLanguages) {
        const std::vector<Example> examples = Examples(lang);
        // The worked examples show decoded frames; none found means the marking was lost.
        EXPECT_GE(examples.size(), 2u) << lang;
        for (const Example& e : examples) {
            SCOPED_TRACE(std::string(lang) + "/" + e.page + ": " + e.frame);
            ASSERT_FALSE(e.frame.empty());
            ASSERT_TRUE(e.lang == "usa" || e.lang == "ger") << "data-lang '" << e.lang << "'";
            {
                std::ofstream f(dir + "frame.txt");
                f << e.frame << "\n";
            }
            const ProgramResult r =
                RunProgram(RuntimeDir() + "morvaten-cli decode --no-time --lang " + e.lang + " " + dir + "frame.txt");
            ASSERT_EQ(r.status, 0);
            EXPECT_EQ(Lines(e.shown), Lines(r.out));
        }
    }
}

// Every id="…" of a page, and its name.
std::set<std::string> Anchors(const std::string& html) {
    std::set<std::string> ids;
    for (size_t at = 0; (at = html.find(" id=\"", at)) != std::string::npos; ++at) {
        const size_t v = at + 5;
        ids.insert(html.substr(v, html.find('"', v) - v));
    }
    return ids;
}

TEST(Help, InternalLinksAndPicturesLeadToFilesThatExist) {
    for (const char* lang : kLanguages) {
        std::map<std::string, std::set<std::string>> anchors;
        for (const std::string& page : Pages(lang)) anchors[page] = Anchors(ReadAll(HelpDir(lang) + page));
        ASSERT_GT(anchors.size(), 10u) << lang;
        int links = 0;
        for (const auto& [page, ids] : anchors) {
            const std::string html = ReadAll(HelpDir(lang) + page);
            for (size_t at = 0; (at = html.find("href=\"", at)) != std::string::npos; ++at) {
                const size_t v = at + 6;
                const std::string target = html.substr(v, html.find('"', v) - v);
                if (target.find("://") != std::string::npos || target.rfind("mailto:", 0) == 0) continue;
                ++links;
                const size_t hash = target.find('#');
                const std::string file = hash == std::string::npos ? target : target.substr(0, hash);
                const std::string anchor = hash == std::string::npos ? "" : target.substr(hash + 1);
                const std::string to = file.empty() ? page : file;
                SCOPED_TRACE(std::string(lang) + "/" + page + " -> " + target);
                ASSERT_TRUE(anchors.count(to)) << "no page " << to;
                if (!anchor.empty()) { EXPECT_TRUE(anchors[to].count(anchor)) << "no anchor " << anchor << " in " << to; }
            }
        }
        EXPECT_GT(links, 20) << lang;
        // Pictures lie in the language's own folder (scripts/help-pictures makes them).
        for (const auto& [page, ids] : anchors) {
            const std::string html = ReadAll(HelpDir(lang) + page);
            for (size_t at = 0; (at = html.find("<img src=\"", at)) != std::string::npos; ++at) {
                const size_t v = at + 10;
                const std::string src = html.substr(v, html.find('"', v) - v);
                EXPECT_TRUE(std::ifstream(HelpDir(lang) + src).good()) << lang << "/" << page << ": no picture " << src;
                EXPECT_NE(Attribute(html, at, "alt"), "") << lang << "/" << page << ": " << src << " without alt text";
            }
        }
    }
}

// Both languages have the same pages, so the program finds each context in either.
TEST(Help, BothLanguagesHaveTheSamePages) {
    std::vector<std::string> en = Pages("en"), de = Pages("de");
    std::sort(en.begin(), en.end());
    std::sort(de.begin(), de.end());
    EXPECT_EQ(en, de);
}

}  // namespace
}  // namespace mvtest
