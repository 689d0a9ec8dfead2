/*
 * Tests the telegram filter. RowMatch decides one criterion row, and Normalise fills defaults and
 * derives the restricts flag. FilterTest applies rows, sources, status and time, and OutputShown
 * adds the slot and active checks. Every filter case starts from Empty, is changed, and goes
 * through Normalise again before testing, because the row kinds and restricts come from Normalise.
 * The named-filter tests save, load, list and delete 240-byte records in a temporary directory and
 * check that no name reaches outside it.
 */
#include "log/filter.h"

#include <gtest/gtest.h>

#include "logenv.h"

using namespace mv;
using namespace mvtest;

namespace {

// Builds a row in field order kind, mode, value1, join, value2, with kind left 0.
T_FilterRow Row(int mode, int32_t v1, int join, int32_t v2) { return T_FilterRow{0, mode, v1, join, v2}; }

// From all zeroes, Normalise sets both status boxes, all sources and the row kinds, so the result
// restricts nothing.
T_Filter Empty() {
    T_Filter f{};
    f.namedIndex = 255;
    Normalise(f);
    return f;
}

}  // namespace

TEST(Filter, RowMatch) {
    struct Case { T_FilterRow row; int32_t v; bool match; };
    // Mode 1 with join 0 matches one value. Join 2 is an inclusive range that wraps when value1
    // exceeds value2, so 250..5 covers 250 to 255 and 0 to 5 but not 6 or 249.
    const Case cases[] = {
        {Row(1, 7, 0, 0), 7, true},
        {Row(1, 7, 0, 0), 8, false},
        {Row(1, 250, 2, 5), 250, true},   // range that wraps: 250 to the top, 0 to 5
        {Row(1, 250, 2, 5), 255, true},
        {Row(1, 250, 2, 5), 0, true},
        {Row(1, 250, 2, 5), 5, true},
        {Row(1, 250, 2, 5), 6, false},
        {Row(1, 250, 2, 5), 249, false},
        {Row(1, 3, 2, 9), 3, true},
        {Row(1, 3, 2, 9), 10, false},
        {Row(1, -5, 2, 5), -1, true},     // signed comparison
        {Row(2, 4, 1, 9), 4, false},      // mode 2, join 1: exactly the two values rejected
        {Row(2, 4, 1, 9), 9, false},
        {Row(2, 4, 1, 9), 5, true},
        {Row(2, 4, 1, 9), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row.value1 << ".." << c.row.value2 << " join " << c.row.join
                                        << " mode " << c.row.mode << " v " << c.v);
        EXPECT_EQ(RowMatch(c.row, c.v), c.match);
    }
}

TEST(Filter, Normalise) {
    T_Filter f{};
    // rowCount 3 and the stray kind 77 are both overwritten: Normalise forces nine rows with kinds
    // 5 to 13.
    f.rowCount = 3;
    f.rows[4].kind = 77;
    Normalise(f);
    EXPECT_EQ(+f.rowCount, 9);
    for (int r = 0; r < 9; ++r) EXPECT_EQ(+f.rows[r].kind, r + 5);
    EXPECT_EQ(+f.errorFree, 1);   // both status boxes cleared: both set
    EXPECT_EQ(+f.faulty, 1);
    // A sources value of 0 becomes 15, and 15 counts as no restriction, unlike the 3 below.
    EXPECT_EQ(+f.sources, 15);
    EXPECT_EQ(+f.restricts, 0);   // no criteria

    struct Case { const char* what; void (*set)(T_Filter&); };
    // Each case switches on one criterion in an otherwise empty filter, and any single one must
    // set restricts.
    const Case cases[] = {
        {"from", [](T_Filter& g) { g.fromOn = 1; }},
        {"to", [](T_Filter& g) { g.toOn = 1; }},
        {"error-free only", [](T_Filter& g) { g.faulty = 0; }},
        {"sources", [](T_Filter& g) { g.sources = 3; }},
        {"row", [](T_Filter& g) { g.rows[8].mode = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        T_Filter g = Empty();
        c.set(g);
        Normalise(g);
        EXPECT_EQ(+g.restricts, 1);
    }
}

TEST(Filter, FilterTestOrder) {
    // Base telegram: E1, error-free variable frame, type 5, cause 3, ca 1, fkt 160, inr 16.
    const T_Telegramm base = Asdu(20, 5, 3, 1, 160, 16);
    // FilterTest gets the filter, the telegram, the oldest number (100), whether it is the output
    // filter and whether the link column is off.
    struct Case {
        const char* what;
        void (*filter)(T_Filter&);
        void (*tele)(T_Telegramm&);
        bool output, linkOff, pass;
    };
    auto none = [](T_Filter&) {};
    auto same = [](T_Telegramm&) {};
    // A type row does not reject fixed frames or single characters, but a link address row (kind
    // 8) still does. The function row reads only the low four bits of lc, so 0x28 gives 8.
    const Case cases[] = {
        {"no criteria", none, same, false, false, true},
        {"type row matches", [](T_Filter& f) { f.rows[4] = {9, 1, 5, 0, 0}; }, same, false, false, true},
        {"type row fails", [](T_Filter& f) { f.rows[4] = {9, 1, 6, 0, 0}; }, same, false, false, false},
        {"short frame passes type-only filter", [](T_Filter& f) { f.rows[4] = {9, 1, 6, 0, 0}; },
         [](T_Telegramm& t) { t.ta = ta::kFixed; t.lg = 5; }, false, false, true},
        {"single character passes type-only filter", [](T_Filter& f) { f.rows[4] = {9, 1, 6, 0, 0}; },
         [](T_Telegramm& t) { t.ta = ta::kFixed; t.lg = 1; t.lc = 0xE5; }, false, false, true},
        {"short frame fails link address row", [](T_Filter& f) { f.rows[3] = {8, 1, 9, 0, 0}; },
         [](T_Telegramm& t) { t.ta = ta::kFixed; t.lg = 5; t.la = 3; }, false, false, false},
        {"function row: E5 is function 0", [](T_Filter& f) { f.rows[2] = {7, 1, 0, 0, 0}; },
         [](T_Telegramm& t) { t.ta = ta::kFixed; t.lg = 1; t.lc = 0xE5; }, false, false, true},
        {"function row: low four bits", [](T_Filter& f) { f.rows[2] = {7, 1, 8, 0, 0}; },
         [](T_Telegramm& t) { t.lc = 0x28; }, false, false, true},
        {"program message passes rows and sources", [](T_Filter& f) { f.rows[4] = {9, 1, 6, 0, 0}; f.sources = 8; },
         [](T_Telegramm& t) { t.ta = ta::kEvent; t.stat = 48; t.lg = 0; }, false, false, true},
        {"program message still meets the status test", [](T_Filter& f) { f.faulty = 0; },
         [](T_Telegramm& t) { t.ta = ta::kEvent; t.stat = ev::kText; }, false, false, false},
        {"source not selected", [](T_Filter& f) { f.sources = 2; }, same, false, false, false},
        {"source outside 1..4", none, [](T_Telegramm& t) { t.ek = 6; }, false, false, false},
        {"status 12 or less passes rows", [](T_Filter& f) { f.rows[4] = {9, 1, 6, 0, 0}; },
         [](T_Telegramm& t) { t.stat = 9; }, false, false, true},
        {"faulty only rejects error-free", [](T_Filter& f) { f.errorFree = 0; }, same, false, false, false},
        {"error-free only rejects faulty", [](T_Filter& f) { f.faulty = 0; },
         [](T_Telegramm& t) { t.stat = 26; }, false, false, false},
        {"time before lower limit", [](T_Filter& f) { f.fromOn = 1; f.timeFrom = 100.5; },
         [](T_Telegramm& t) { t.dt = 100.4; }, false, false, false},
        {"time after upper limit", [](T_Filter& f) { f.toOn = 1; f.timeTo = 100.5; },
         [](T_Telegramm& t) { t.dt = 100.6; }, false, false, false},
        {"relative number row", [](T_Filter& f) { f.rows[0] = {5, 1, 10, 2, 20}; },
         [](T_Telegramm& t) { t.nr = 109; }, false, false, true},   // oldest 100: relative 10
        {"relative number row fails", [](T_Filter& f) { f.rows[0] = {5, 1, 10, 2, 20}; },
         [](T_Telegramm& t) { t.nr = 99; }, false, false, false},
        {"link column off hides short frames in the output filter", none,
         [](T_Telegramm& t) { t.ta = ta::kFixed; t.lg = 5; }, true, true, false},
        {"...but not in the log filter", none, [](T_Telegramm& t) { t.ta = ta::kFixed; t.lg = 5; }, false, true, true},
        {"rows of kind 7 and up skipped at length 0", [](T_Filter& f) { f.rows[3] = {8, 1, 9, 0, 0}; },
         [](T_Telegramm& t) { t.ta = ta::kFixed; t.lg = 0; t.la = 3; }, false, false, true},
        {"first failing row stops", [](T_Filter& f) { f.rows[1] = {6, 1, 21, 0, 0}; f.rows[4] = {9, 1, 5, 0, 0}; },
         same, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        T_Filter f = Empty();
        c.filter(f);
        Normalise(f);
        T_Telegramm t = base;
        // Sets the defaults that the cases are placed around. A relative number is nr minus the
        // oldest plus one, so nr 109 with oldest 100 gives 10, inside 10..20, while nr 99 gives 0
        // and fails.
        t.dt = 100.5;
        t.nr = 150;
        c.tele(t);
        EXPECT_EQ(FilterTest(f, t, 100, c.output, c.linkOff), c.pass);
    }
}

// OutputShown rejects an empty slot (lga 0) and hides error-free fixed frames when the link column
// is off. It applies the filter criteria only once active is set.
TEST(Filter, OutputShown) {
    T_Filter f = Empty();
    T_Telegramm t = Asdu(20, 5, 3, 1, 160, 16);
    t.lga = 0;
    EXPECT_FALSE(OutputShown(f, t, 1, false));   // no telegram in the slot
    t.lga = 52;
    EXPECT_TRUE(OutputShown(f, t, 1, false));
    T_Telegramm s = Frame(5, 0, 1, 40, ta::kFixed);
    s.lga = 38;
    EXPECT_FALSE(OutputShown(f, s, 1, true));    // error-free short frame, link column off
    s.stat = 9;
    EXPECT_TRUE(OutputShown(f, s, 1, true));     // a faulty one is shown
    // sources 2 excludes the telegram's source 1, which matters only after active is set.
    f.sources = 2;
    Normalise(f);
    EXPECT_TRUE(OutputShown(f, t, 1, false));    // inactive filter: not applied
    f.active = 1;
    EXPECT_FALSE(OutputShown(f, t, 1, false));
}

TEST(Filter, NamedFilterFiles) {
    const std::string dir = MakeTempDir("filter");
    T_Filter f = Empty();
    f.sources = 5;
    f.rows[4] = {9, 1, 1, 1, 205};
    Normalise(f);
    ASSERT_TRUE(SaveNamedFilter(dir, "Meldungen", "flt", f));
    // SaveNamedFilter sets recLen in the caller's record as well as in the file.
    EXPECT_EQ(+f.recLen, 240);
    auto bytes = ReadFile(dir + "Meldungen.flt");
    ASSERT_EQ(bytes.size(), 240u);
    // recLen is a little-endian u16 at byte 2 and sources an i32 at byte 8. Rows start at byte 36,
    // 20 bytes each, with value2 at +16, so rows[4].value2 lies at 36 + 80 + 16 = 132.
    EXPECT_EQ(le::u16(bytes.data() + 2), 240);
    EXPECT_EQ(le::i32(bytes.data() + 8), 5);
    EXPECT_EQ(le::i32(bytes.data() + 36 + 4 * 20 + 16), 205);

    T_Filter g{};
    g.rowCount = 4;   // kept: the dialog's own row count
    ASSERT_TRUE(LoadNamedFilter(dir, "Meldungen", "flt", g));
    EXPECT_EQ(+g.sources, 5);
    EXPECT_EQ(+g.rows[4].value2, 205);
    EXPECT_EQ(+g.rowCount, 4);

    // Only exactly 240 bytes with recLen 240 count; anything else leaves the record alone.
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    std::vector<uint8_t> longer = bytes;
    longer.push_back(0);
    std::vector<uint8_t> shorter(bytes.begin(), bytes.end() - 1);
    std::vector<uint8_t> wrongLen = bytes;
    // Byte 2 is the low byte of recLen, so 239 keeps the file size right but makes the field
    // wrong.
    wrongLen[2] = 239;
    const Case bad[] = {{"241 bytes", longer}, {"239 bytes", shorter}, {"recLen 239", wrongLen}};
    for (const auto& c : bad) {
        SCOPED_TRACE(c.what);
        WriteFile(dir + "bad.flt", c.bytes);
        T_Filter h = Empty();
        const T_Filter before = h;
        EXPECT_FALSE(LoadNamedFilter(dir, "bad", "flt", h));
        EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);
    }
    EXPECT_FALSE(LoadNamedFilter(dir, "missing", "flt", g));

    // Names come back without the extension, and bad.flt is listed even though it never loads.
    EXPECT_EQ(ListNamedFilters(dir, "flt"), (std::vector<std::string>{"Meldungen", "bad"}));
    EXPECT_TRUE(DeleteNamedFilter(dir, "bad", "flt"));
    EXPECT_FALSE(Exists(dir + "bad.flt"));
    EXPECT_EQ(ListNamedFilters(dir, "flt"), (std::vector<std::string>{"Meldungen"}));
    std::system(("rm -rf '" + dir + "'").c_str());
}

TEST(Filter, NamesNeverLeaveTheDataDirectory) {
    const std::string dir = MakeTempDir("filtername");
    const std::string outside = dir + "../escaped.flt";
    struct Case { const char* name; bool ok; };
    const Case cases[] = {
        {"Meldungen", true}, {"a b-c_1", true}, {"", false}, {".", false}, {"..", false},
        {"../escaped", false}, {"sub/x", false}, {"/etc/passwd", false}, {".hidden", false},
        {"a\\b", false}, {"line\nbreak", false},
    };
    T_Filter f = Empty();
    // ValidFilterName, SaveNamedFilter and FilterFilePath must agree on each name. Rejected are
    // the empty name, names starting with a dot, any slash or backslash and a line break, and
    // nothing may appear one directory up.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ValidFilterName(c.name), c.ok);
        EXPECT_EQ(SaveNamedFilter(dir, c.name, "flt", f), c.ok);
        EXPECT_EQ(FilterFilePath(dir, c.name, "flt").empty(), !c.ok);
    }
    EXPECT_FALSE(Exists(outside));
    EXPECT_TRUE(FilterFilePath(dir, "x", "../flt").empty());
    std::system(("rm -rf '" + dir + "'").c_str());
}
