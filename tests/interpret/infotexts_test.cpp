/*
 * Drives ParseInfoTexts through the fixture's info, av and fu, and checks what each kind of line
 * becomes: element texts sorted by identity, function-type texts, URS colour lines, or bad lines.
 * Later tests read the tables back through FunName, InfoLookup with its li position, and the
 * ListFirst/ListNext walk, whose position is kept in info.txt so that ListNext continues the last
 * ListFirst. LoadInfoTexts is checked last: it replaces the texts only when the file can be read,
 * and it reports bad lines to the host.
 */
#include "support.h"

using namespace mv;

namespace mvtest {
namespace {

class InfoTextsTest : public InterpretTest {
protected:
    // Returns the number of bad lines. When report is given, it receives the text built from those
    // lines, always under the name file.txt.
    int Parse(const std::string& content, std::string* report = nullptr) {
        return ParseInfoTexts(info, content, "file.txt", av, report);
    }
};

TEST_F(InfoTextsTest, LineKinds) {
    ASSERT_EQ(av.tz, ';');
    // Only the first line becomes an element, and 3-7 packs to cl 0x0703 with 3 in the low byte
    // and 7 in the high byte. URS;20;5 sets entry 20 of fu.frb to 5, and the comment,
    // separator-less and empty lines are skipped without counting as bad.
    EXPECT_EQ(Parse("1;160;16;3-7;Trip\n160=Distance;\n;comment;;\nno separator\n\nURS;20;5\n"), 0);
    ASSERT_EQ(info.txt.anz, 1);
    const T_Element& e = info.txt.a[0];
    EXPECT_EQ(e.id.typ, 1);
    EXPECT_EQ(e.id.fkt, 160);
    EXPECT_EQ(e.id.inr, 16);
    EXPECT_EQ(e.cl, 0x0703);
    EXPECT_EQ(e.s0, "Trip");
    ASSERT_EQ(info.fkt.anz, 1);
    EXPECT_EQ(info.fkt.tab[0], "160=Distance");
    EXPECT_EQ(fu.frb[20], (T_FarbIndex{5, 0}));
    EXPECT_EQ(av.dtInf, "file.txt");
}

TEST_F(InfoTextsTest, UrsWithTwoFieldsIsAFunctionTypeText) {
    // With its third field empty, the URS line is not a colour line, so the whole line becomes a
    // function-type text.
    EXPECT_EQ(Parse("URS;20;\n"), 0);
    EXPECT_EQ(info.fkt.anz, 1);
    EXPECT_EQ(info.fkt.tab[0], "URS");
    EXPECT_EQ(fu.frb[20].wd(), 0);
}

TEST_F(InfoTextsTest, BadLines) {
    struct Case { const char* line; int bad; };
    // A leading space is accepted in the first field but makes the second field bad. An empty
    // class or an open range such as 4- is accepted, but numbers above 255 and classes or ranges
    // above 20 are not.
    const Case cases[] = {
        {"1;160;300;0;x", 1}, {"1;160;16;20;x", 1}, {"1;160;16;3-20;x", 1}, {"256;1;1;0;x", 1},
        {"URS;256;1", 1}, {"URS;20;x", 1}, {" 1;160;16;0;x", 0}, {"1;160;16;;x", 0}, {"1;160;16;4-;x", 0},
        {"1; 160;16;0;x", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Parse(c.line), c.bad);
    }
}

TEST_F(InfoTextsTest, ReportListsTenNumbersPerRowAndAtMost201) {
    std::string content;
    for (int i = 0; i < 15; ++i) content += "1;1;999;0;x\n";
    std::string report;
    EXPECT_EQ(Parse(content, &report), 15);
    // Each row of ten line numbers starts with CR LF and text 1268. The list goes into text 1267
    // after the file name and two counts of 15.
    std::string list = "\r\n" + T(1268) + "1,  2,  3,  4,  5,  6,  7,  8,  9,  10" + "\r\n" + T(1268) +
                       "11,  12,  13,  14,  15";
    EXPECT_EQ(report, av.Fmt(1267, {"file.txt", 15, 15, list}));

    content.clear();
    for (int i = 0; i < 300; ++i) content += "x;y;z\n";
    EXPECT_EQ(Parse(content, &report), 300);
    EXPECT_NE(report.find("201"), std::string::npos);
    EXPECT_EQ(report.find("202"), std::string::npos);
}

TEST_F(InfoTextsTest, MoreThan255FunctionTypeLinesAreBad) {
    std::string content;
    for (int i = 0; i < 257; ++i) content += std::to_string(i) + "=f;\n";
    EXPECT_EQ(Parse(content), 2);
    EXPECT_EQ(info.fkt.anz, 255);
}

TEST_F(InfoTextsTest, DefaultFunctionTypeTexts) {
    // With no function-type line in the file, texts 1090 to 1097 fill the table.
    EXPECT_EQ(Parse("1;160;16;0;x\n"), 0);
    ASSERT_EQ(info.fkt.anz, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(info.fkt.tab[size_t(i)], T(1090 + i));
}

TEST_F(InfoTextsTest, FunName) {
    Parse("16=A;\n160=B;\n");
    EXPECT_EQ(FunName(info.fkt, 160), "=B");
    EXPECT_EQ(FunName(info.fkt, 16), "=A");
    Parse("x=C;\n");
    // After reparsing, the earlier entries are gone, so 160 has no text.
    EXPECT_EQ(FunName(info.fkt, 160), "");
}

TEST_F(InfoTextsTest, SortedLookupByHalving) {
    // Elements sort by type, then function, then inr, whatever their order in the file.
    Parse("2;160;1;0;b\n1;160;16;0;a\n1;161;1;0;c\n1;160;2;0;d\n1;160;2;0;e\n");
    ASSERT_EQ(info.txt.anz, 5);
    for (int i = 1; i < info.txt.anz; ++i) EXPECT_LE(info.txt.a[size_t(i - 1)].id.u, info.txt.a[size_t(i)].id.u);
    int i = InfoLookup(info.txt, MakeId(1, 160, 16));
    ASSERT_GE(i, 0);
    EXPECT_EQ(InfoText(info.txt, i), "a");
    // Equal identities stay in file order side by side.
    int d = InfoLookup(info.txt, MakeId(1, 160, 2));
    ASSERT_GE(d, 0);
    EXPECT_TRUE(InfoText(info.txt, d) == "d" || InfoText(info.txt, d) == "e");
    // A miss returns -1 and sets li. With key 0 nothing lies below, so li becomes -1.
    EXPECT_EQ(InfoLookup(info.txt, MakeId(1, 160, 3)), -1);
    EXPECT_EQ(InfoText(info.txt, info.txt.li), "e");   // the last element below
    EXPECT_EQ(InfoLookup(info.txt, 0), -1);
    EXPECT_EQ(info.txt.li, -1);
}

TEST_F(InfoTextsTest, ListWalks) {
    Parse("2;160;1;0;b\n1;160;16;0;a\n1;161;1;0;c\n1;160;2;0;d\n3;160;0;0;z\n");
    std::vector<std::pair<int, std::string>> got;
    // Zero fields in the key match any value. Each step yields the inr and text in sorted order,
    // and an empty text ends the walk.
    for (auto r = ListFirst(info.txt, MakeId(0, 160, 0)); !r.second.empty(); r = ListNext(info.txt)) got.push_back(r);
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{2, "d"}, {16, "a"}, {1, "b"}, {0, "z"}}));
    got.clear();
    for (auto r = ListFirst(info.txt, MakeId(1, 0, 0)); !r.second.empty(); r = ListNext(info.txt)) got.push_back(r);
    EXPECT_EQ(got, (std::vector<std::pair<int, std::string>>{{2, "d"}, {16, "a"}, {1, "c"}}));
    ClearInfoTexts(info);
    EXPECT_TRUE(ListFirst(info.txt, MakeId(1, 160, 0)).second.empty());
}

TEST_F(InfoTextsTest, LoadFromFile) {
    std::string dir = MakeTempDir("info");
    EXPECT_FALSE(LoadInfoTexts(info, "", av, host));
    Parse("1;160;16;0;keep\n");
    EXPECT_FALSE(LoadInfoTexts(info, dir + "missing.txt", av, host));
    EXPECT_EQ(info.txt.anz, 1);   // unchanged
    {
        FILE* f = std::fopen((dir + "a.txt").c_str(), "w");
        std::fputs("1;160;16;0;x\r\n1;160;999;0;y\r\n", f);
        std::fclose(f);
    }
    EXPECT_TRUE(LoadInfoTexts(info, dir + "a.txt", av, host));
    EXPECT_EQ(info.txt.anz, 1);
    EXPECT_EQ(info.txt.a[0].s0, "x");
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].kind, MsgKind::Error);
    EXPECT_NE(host.messages[0].text.find(T(1268) + "2"), std::string::npos);
}

}  // namespace
}  // namespace mvtest
