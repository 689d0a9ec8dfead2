// Choice lists, comma lists and translated standard button captions, on small
// tables and on both shipped language files.
#include <gtest/gtest.h>

#include <algorithm>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/allgvar.h"
#include "foundation/dialogtexts.h"

namespace mvtest {
namespace {

mv::TextTable Table(std::initializer_list<std::pair<int, const char*>> texts) {
    mv::TextTable t;
    int size = 0;
    for (auto& [n, s] : texts) size = std::max(size, n + 1);
    t.raw().resize(size_t(size));   // ends right after the highest text
    for (auto& [n, s] : texts) t.SetText(n, s);
    return t;
}

TEST(ChoiceList, LabelCountAndItems) {
    struct Case {
        const char* count;
        std::vector<std::string> items;
    } cases[] = {
        {"2", {"a", "b"}},
        {" 3", {"a", "b", "c"}},
        {"0", {}},
        {"x", {}},                       // no number: no items
        {"-1", {}},
        {"9", {"a", "b", "c", "d"}},     // never past the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        mv::TextTable t = Table({{10, "Label"}, {11, c.count}, {12, "a"}, {13, "b"}, {14, "c"}, {15, "d"}});
        mv::ChoiceTexts ct = mv::ChoiceList(t, 10);
        EXPECT_EQ(ct.label, "Label");
        EXPECT_EQ(ct.items, c.items);
    }
}

TEST(CommaItems, SplitsAndTrims) {
    mv::TextTable t = Table({{1, "E1, S1,E2 ,S2"}, {2, ""}, {3, "one"}, {4, "a,,b"}});
    EXPECT_EQ(mv::CommaItems(t, 1), (std::vector<std::string>{"E1", "S1", "E2", "S2"}));
    EXPECT_TRUE(mv::CommaItems(t, 2).empty());
    EXPECT_EQ(mv::CommaItems(t, 3), (std::vector<std::string>{"one"}));
    EXPECT_EQ(mv::CommaItems(t, 4), (std::vector<std::string>{"a", "", "b"}));
}

TEST(StandardButtonCaption, ColumnsOfTenInBothLanguages) {
    struct Case {
        const char* file;
        const char* standard;
        const char* shown;
    } cases[] = {
        {"KaluText.ger", "&Yes", "&Ja"},
        {"KaluText.ger", "&No", "&Nein"},
        {"KaluText.ger", "Cancel", "Abbrechen"},
        {"KaluText.ger", "OK", "OK"},
        {"KaluText.ger", "&Help", "&Hilfe"},
        {"KaluText.ger", "Close", "Close"},   // not listed: unchanged
        {"KaluText.usa", "&Yes", "&Yes"},
        {"KaluText.usa", "Cancel", "Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.standard);
        RecordingHost host;
        mv::T_AllgVar av;
        ASSERT_TRUE(mv::LoadTextsFrom(av, RuntimeDir() + c.file, host));
        EXPECT_EQ(mv::StandardButtonCaption(av.TxtList, c.standard), c.shown);
    }
    // A translation text shorter than the standard one keeps the standard caption.
    mv::TextTable t = Table({{1469, "OK        Cancel    &Yes      "}, {1468, "OK        Abbrechen "}});
    EXPECT_EQ(mv::StandardButtonCaption(t, "&Yes"), "&Yes");
    EXPECT_EQ(mv::StandardButtonCaption(t, "Cancel"), "Abbrechen");
}

}  // namespace
}  // namespace mvtest
