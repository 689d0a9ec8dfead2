// What the send editors compute: element rows by type, hexadecimal text,
// measurand entries, value stepping, causes and list rows fitted to a type,
// list cells, changes that count, and the cursor after a pass.
#include <cstring>

#include "interpret/formatter.h"
#include "interpret/infotexts.h"
#include "interpret/values.h"
#include "send/sendedit.h"
#include "sendfixture.h"

using namespace mv;
using namespace sendtest;

namespace {

class EditTest : public SendTest {};

TEST_F(EditTest, ElementRowsByType) {
    struct Case {
        int type;
        std::vector<Elem> kinds;
        std::vector<int> rows;
    } cases[] = {
        {1, {Elem::Value, Elem::Time, Elem::Sin}, {1, 2, 3}},
        {2, {Elem::Value, Elem::Time, Elem::Ret, Elem::Fan, Elem::Sin}, {1, 2, 3, 4, 5}},
        {3, {Elem::Value, Elem::Measurands, Elem::Measurands, Elem::Measurands, Elem::Measurands, Elem::Measurands, Elem::Measurands}, {1, 2, 3, 4, 5, 6, 7}},
        {4, {Elem::Value, Elem::Time, Elem::Ret, Elem::Fan}, {1, 2, 3, 4}},
        {5, {Elem::Value, Elem::Ident}, {1, 2}},
        {6, {Elem::Date, Elem::Time}, {1, 2}},
        {7, {Elem::Value}, {1}},
        {10, {Elem::Bytes}, {1}},
        {20, {Elem::Value, Elem::Rii}, {1, 2}},
        {23, {Elem::Faults}, {1}},
        {24, {Elem::Value, Elem::Tov, Elem::Fan, Elem::Acc}, {1, 2, 3, 4}},
        {26, {}, {}},
        {129, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const auto rows = ElementRows(st.av, c.type);
        ASSERT_EQ(rows.size(), c.kinds.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i].kind, c.kinds[i]);
            EXPECT_EQ(rows[i].row, c.rows[i]);
        }
    }
    // The value's label comes from the type list index; measurand rows carry
    // their first field and rows 3 to 7 their own labels.
    const auto t4 = ElementRows(st.av, 4);
    EXPECT_EQ(ElementLabel(st.av, t4[0]), "&1 " + st.Text(733));
    const auto t9 = ElementRows(st.av, 9);
    EXPECT_EQ(t9[1].first, 0);
    EXPECT_EQ(t9[6].first, 15);
    EXPECT_EQ(t9[2].label, 779);
    // Areas without a field label of their own are named by their type, not a bare row number.
    for (int type : {5, 10, 11, 21, 23}) {
        SCOPED_TRACE(type);
        const ElemRow last = ElementRows(st.av, type).back();
        EXPECT_EQ(ElementLabel(st.av, last), "&" + std::to_string(last.row) + " " + st.Text(70 + type));
        EXPECT_FALSE(st.Text(70 + type).empty());
    }
    EXPECT_EQ(ValueDescriptor(st.av, 24), 951);
    EXPECT_EQ(Value2Descriptor(st.av, 3), 973);
    EXPECT_EQ(ValueDescriptor(st.av, 0), 0);
}

TEST_F(EditTest, HexTextReadsDigitsQuotesAndLoneDigits) {
    struct Case { const char* text; size_t max; const char* bytes; } cases[] = {
        {"01 02 ff", 264, "01 02 FF"},
        {"0102fF", 264, "01 02 FF"},
        {"1 23 4", 264, "01 23 04"},
        {"abc", 264, "AB 0C"},
        {"\"Hi\" 0d", 264, "48 69 0D"},
        {"7\"A", 264, "07 41"},          // an open quote runs to the end
        {"zz-,", 264, ""},
        {"01 02 03 04", 3, "01 02 03"},
        {"\"Morvaten\"20202020 ff", 12, "4D 6F 72 76 61 74 65 6E 20 20 20 20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(mvtest::ToHex(ParseHexText(c.text, c.max)), c.bytes);
    }
    std::vector<uint8_t> b(18);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i * 15);
    const std::string text = HexText(b.data(), int(b.size()));
    EXPECT_EQ(text.substr(0, 9), "00 0F 1E ");
    EXPECT_EQ(text.find('\n'), 48u);   // 16 bytes on the first line
    EXPECT_EQ(ParseHexText(text, 264), b);
}

TEST_F(EditTest, MeasurandEntries) {
    struct Case { const char* text; bool ok; int stored; } cases[] = {
        {"100", true, 800},     {"100 3", true, 803}, {"-4096", true, -32768}, {"4095 7", true, 32767},
        {"", true, 0},          {"4096", false, 0},   {"1 8", false, 0},       {"1  2", false, 0},
        {"x", false, 0},        {"-1 1", true, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int16_t w = 99;
        EXPECT_EQ(ParseMeasurand(c.text, w), c.ok);
        if (c.ok) {
            EXPECT_EQ(w, c.stored);
            EXPECT_EQ(MeasurandText(w), *c.text ? std::string(c.text) : "0");
        }
    }
}

TEST_F(EditTest, StepValueWrapsInItsRangeAndStepsFloats) {
    const int dpi = ValueDescriptor(st.av, 1);   // 0..3
    const int scl = ValueDescriptor(st.av, 4);   // float
    const int col = ValueDescriptor(st.av, 5);   // 0..255
    struct Case { int d; uint32_t v; int dir; uint32_t want; } cases[] = {
        {dpi, 2, +1, 3}, {dpi, 3, +1, 0}, {dpi, 0, -1, 3}, {col, 255, +1, 0}, {col, 7, -1, 6},
        {0, 7, +1, 8},   // no range: plain step
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.v);
        EXPECT_EQ(StepValue(st.av, c.d, c.v, c.dir), c.want);
    }
    EXPECT_FLOAT_EQ(BitsFloat(StepValue(st.av, scl, FloatBits(2.5f), +1)), 3.5f);
    EXPECT_FLOAT_EQ(BitsFloat(StepValue(st.av, scl, FloatBits(0.25f), -1)), -0.75f);
}

TEST_F(EditTest, CausesFittedToTheType) {
    const int p1 = entry::TypePosition(st.av, 1), p3 = entry::TypePosition(st.av, 3);
    const int p6 = entry::TypePosition(st.av, 6);
    struct Case { int p, cause, fallback, want; } cases[] = {
        {p1, 9, 1, 9},     // allowed: kept
        {p1, 3, 1, 1},     // not allowed for type 1: 1 where allowed
        {p3, 9, 1, 2},     // type 3 allows no 1 either: its first cause
        {p6, 2, 1, 8},
        {p1, 3, 0, 1},     // the telegram editor: the first allowed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cause);
        EXPECT_EQ(FitCause(st.av, c.p, c.cause, c.fallback), c.want);
    }
}

TEST_F(EditTest, EditorTimeKeepsZeroAsNow) {
    EXPECT_EQ(EditorTime(0, 500), 0.0);
    const double t = EditorTime(10 * 3600 + 20 * 60 + 30, 456);
    EXPECT_DOUBLE_EQ(t, Time());
    EXPECT_EQ(SecondsOfDay(t), 10 * 3600 + 20 * 60 + 30);
    EXPECT_EQ(SecondsOfDay(0), 0);
}

TEST_F(EditTest, RawBytesFromTheFieldsShown) {
    T_SendTelegram& t = st.sdef.Tele(10);   // type 20, cause 20, 128/16, DCO 1
    t.h.data2 = 0x33;
    const auto frame = RawBytes(st, 0, t, 129);
    EXPECT_EQ(mvtest::ToHex(frame), "68 0A 0A 68 53 01 14 81 14 01 80 10 01 33 C2 16");
    const auto asdu = RawBytes(st, 0, t, 128);
    EXPECT_EQ(mvtest::ToHex(asdu), "14 81 14 01 80 10 01 33");
    // The stored definition is not touched by building from it.
    EXPECT_EQ(V(t.h.typ), 20);

    // As a defined frame of its own it is shown as it stands.
    StoreRawBytes(t, frame);
    t.h.typ = 129;
    EXPECT_EQ(V(t.byteCount), 16);
    EXPECT_EQ(RawBytes(st, 0, t, 129), frame);

    std::vector<uint8_t> many(300, 0xAA);
    StoreRawBytes(t, many);
    EXPECT_EQ(V(t.byteCount), kMaxByteCount);
    EXPECT_EQ(t.data[kDataBytes - 1], 0xAA);   // the last byte is kept, never sent
}

TEST_F(EditTest, IdentificationDefaultsOnlyWhenEmpty) {
    T_SendTelegram& t = st.sdef.Tele(5);
    DefaultIdent(t);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.Ident()), 12), "Morvaten    ");
    StoreIdent(t, {0x41, 0x42});
    DefaultIdent(t);
    EXPECT_EQ(t.Ident()[0], 0x41);
    EXPECT_EQ(t.Ident()[2], 0);
}

TEST_F(EditTest, ChangesThatCountForSaving) {
    const T_SendTelegram& stored = st.sdef.Tele(1);
    T_SendTelegram ed = stored;
    ed.h.focus = 7;
    ed.h.state = sd::kDue;
    ed.h.dueTick = 1234;
    EXPECT_FALSE(TelegramChanged(ed, stored));
    ed.data[100] = 1;
    EXPECT_TRUE(TelegramChanged(ed, stored));

    const T_SendList& ls = st.sdef.List(2);
    auto el = std::make_unique<T_SendList>(ls);
    el->h.focus = 3;
    el->edRow = 40;   // the cursor alone is no change
    EXPECT_FALSE(ListChanged(*el, ls));
    el->Row(400).inr = 9;
    EXPECT_TRUE(ListChanged(*el, ls));
    el->Row(400) = kDefaultRow;
    el->h.waitMs = 100;
    EXPECT_TRUE(ListChanged(*el, ls));
}

TEST_F(EditTest, ListCellsShowAndTakeValuesByTheRowsType) {
    T_ListRow r = kDefaultRow;
    // Type 1: Data1 shows the named state, and the name is read up to "=".
    EXPECT_EQ(RowCell(st.av, nullptr, r, kColData1), st.Text(271));
    EXPECT_TRUE(SetRowCell(st.av, r, kColData1, st.Text(272)));
    EXPECT_EQ(V(r.value), 2);

    struct Case { int col; const char* text; bool ok; } cases[] = {
        {kColTyp, "0", false},   {kColTyp, "12", false},  {kColTyp, "128", false}, {kColTyp, "9", true},
        {kColUrs, "9", false},   {kColUrs, "2", true},    {kColUrs, "66", true},    // 66 AND 0x3F = 2
        {kColFkt, "256", false}, {kColFkt, "160", true},  {kColInr, "-1", false},   {kColInr, "148", true},
        {kColData1, "19", false}, {kColData1, "18", true}, {kColData1, "$12", true},
        {kColData2, "4096", false}, {kColData2, "-100", true}, {kColData2, "abc", false},
        {kColAct, "2", false},   {kColAct, "1", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.col) + " " + c.text);
        const T_ListRow before = r;
        EXPECT_EQ(SetRowCell(st.av, r, c.col, c.text), c.ok);
        if (!c.ok) {
            EXPECT_EQ(std::memcmp(&before, &r, sizeof r), 0);
        }
    }
    EXPECT_EQ(V(r.typ), 9);
    EXPECT_EQ(V(r.urs), 66);
    EXPECT_EQ(V(r.value), 18);
    // A negative measurand is kept in its 16-bit form and shown signed again.
    EXPECT_EQ(V(r.value2), 65436);
    EXPECT_EQ(RowCell(st.av, nullptr, r, kColData2), "-100");
    const auto line = ReadRow(RowLine(r, ';'), ';');
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(V(line->value2), 65436);
}

TEST_F(EditTest, TypeEditFitsValueAndCause) {
    struct Case { int typ; int urs; int value; int newTyp; int wantUrs; int wantValue; } cases[] = {
        {1, 9, 2, 3, 2, 2},      // cause 9 not for type 3, nor 1: its first; value 2 stays (1..18)
        {3, 2, 1, 1, 1, 1},      // cyclic not for type 1: 1
        {3, 2, 25, 9, 2, 1},     // 25 outside 1..18: 1
        {1, 1, 2, 6, 8, 2},      // type 6 allows no 1: its first cause; no range, kept
        {2, 1, 3, 1, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newTyp);
        T_ListRow r = kDefaultRow;
        r.typ = uint8_t(c.typ);
        r.urs = uint8_t(c.urs);
        r.value = c.value;
        ASSERT_TRUE(SetRowCell(st.av, r, kColTyp, std::to_string(c.newTyp)));
        EXPECT_EQ(V(r.urs), c.wantUrs);
        EXPECT_EQ(V(r.value), c.wantValue);
        EXPECT_TRUE(RowValid(st.av, r));
    }
    T_ListRow bad = kDefaultRow;
    bad.urs = 2;   // type 1 does not allow cyclic
    int col = -1;
    EXPECT_FALSE(RowValid(st.av, bad, &col));
    EXPECT_EQ(col, kColUrs);
}

TEST_F(EditTest, InformationTextAndHints) {
    InfoTexts info;
    std::string report;
    ParseInfoTexts(info, "1;128;16;;Breaker position\n", "x.txt", st.av, &report);
    T_ListRow r = kDefaultRow;
    r.inr = 16;
    EXPECT_EQ(RowCell(st.av, &info, r, kColText), "Breaker position");
    r.inr = 17;
    EXPECT_EQ(RowCell(st.av, &info, r, kColText), "");

    st.ap.mea100 = 2048;
    r.typ = 3;
    EXPECT_EQ(ColumnHint(st.av, st.ap, r, kColData2), st.Text(814) + "2048");
    EXPECT_EQ(ColumnHint(st.av, st.ap, r, kColData1), st.Text(939).substr(2));
    EXPECT_EQ(ColumnHint(st.av, st.ap, r, kColUrs), st.Text(1225));
    r.typ = 1;
    EXPECT_EQ(ColumnHint(st.av, st.ap, r, kColData2), st.Text(971).substr(2));
}

TEST_F(EditTest, CursorAfterAPass) {
    auto l = std::make_unique<T_SendList>();
    InitList(st, *l, 1);
    for (int n : {3, 5, 7, 9}) l->Row(n).active = 1;
    struct Case { int perPass, from, want; } cases[] = {
        {0, 1, 3},   // all rows a pass: the next active row
        {0, 5, 5},
        {1, 3, 5},
        {2, 3, 7},
        {2, 7, 3},   // wraps after the last active row
        {3, 8, 7},   // from row 8: 9, 3 and 5 make the pass
        {4, 4, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.perPass) + " from " + std::to_string(c.from));
        l->h.rowsPerPass = c.perPass;
        EXPECT_EQ(RowAfterPass(*l, c.from), c.want);
    }
    for (int n : {3, 5, 7, 9}) l->Row(n).active = 0;
    EXPECT_EQ(RowAfterPass(*l, 12), 12);   // no active row: the cursor stays
}

}  // namespace

namespace {

TEST_F(EditTest, RecordedDisturbancesOneLineEach) {
    mv::T_Asdu23 a{};
    a.anzf = 2;
    a.fid[0].fan = 81;
    a.fid[0].sof = 0x21;
    const uint8_t tag[7] = {0x30, 0x75, 12, 9, 15, 12, 26};   // 15.12.26 09:12:30,000
    std::memcpy(a.fid[0].time56, tag, 7);
    a.fid[1].fan = 390;
    std::memcpy(a.fid[1].time56, tag, 7);
    mv::FormatEnv env;
    env.av = &st.av;
    const auto lines = FaultLines(env, a);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind(st.Text(290) + "81", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("09:12:30"), std::string::npos) << lines[0];
    EXPECT_EQ(lines[1].rfind(st.Text(290) + "390", 0), 0u) << lines[1];
    a.anzf = 0;
    EXPECT_TRUE(FaultLines(env, a).empty());
}

}  // namespace
