/*
 * Tests the object image: a table of objects keyed by common address (cax) and a combined key (oax
 * = type + 256 × INF + 65536 × FUN), fed by each telegram that goes through the log store. Each
 * test builds an ObjEnv, logs telegrams made by Asdu, Frame or Type1, and then reads the table
 * through sv and Find, or through its rendering in CellText, Caption and ClipboardText. New
 * objects wait unsorted until the table is read or Settle is called. The tests also cover the
 * per-cause counters, the table's growth and its upper limit, and how column widths are stored in
 * the settings bytes.
 */
#include "objects/objimage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "../log/logenv.h"
#include "interpret/formatter.h"

using namespace mv;
using namespace mvtest;

namespace {

// A log environment whose object image is switched on before the log opens, so every
// AppendTelegram also feeds env.oi.
struct ObjEnv : LogEnv {
    ObjEnv() : LogEnv(1, "obj") {
        EXPECT_TRUE(LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
        st.set.objOpen = 1;
        log.OpenLog(name, false);
    }
    // AppendTelegram takes the telegram by reference and may write to it, so a temporary binds to
    // this overload and is passed on as a named lvalue.
    void Log(T_Telegramm&& t) { log.AppendTelegram(t); }
    void Log(T_Telegramm& t) { log.AppendTelegram(t); }
};

// Type 1 (time-tagged message): DPI, four time bytes, SIN; 20 frame bytes.
T_Telegramm Type1(uint8_t urs, uint8_t ca = 1, uint8_t fkt = 160, uint8_t inr = 16, uint8_t dpi = 2) {
    // Asdu sets the key fields first; the fixed header bytes then replace the first eight frame
    // bytes, and the information bytes and the last two frame bytes follow.
    T_Telegramm t = Asdu(20, 1, urs, ca, fkt, inr);
    const auto body = Hex("68 0E 0E 68 08 01 01 81");
    std::copy(body.begin(), body.end(), t.b);
    t.urs = urs;
    t.ca = ca;
    t.fkt = fkt;
    t.inr = inr;
    t.inf1 = dpi;
    t.inf2 = 0x10;
    t.inf3 = 0x27;
    t.inf4 = 0x0A;
    t.inf5 = 0x05;
    t.inf6 = 0x07;   // SIN
    t.b[18] = 0;
    t.b[19] = 0x16;
    return t;
}

}  // namespace

// The table shows that the top bit of the cause is ignored (0x80 | 9 counts like 9) and that gaps
// such as 13, 20 and 22 count as other.
TEST(ObjImage, CausesAreCountedByKind) {
    struct Case { uint8_t urs; CauseKind kind; };
    const Case cases[] = {
        {1, CauseKind::Spo}, {65, CauseKind::Spo}, {2, CauseKind::Zyk}, {3, CauseKind::Norm}, {6, CauseKind::Norm},
        {7, CauseKind::Test}, {8, CauseKind::Zeit}, {9, CauseKind::Ga}, {10, CauseKind::Ga}, {11, CauseKind::Rm},
        {12, CauseKind::Rm}, {21, CauseKind::Rm}, {23, CauseKind::Ft}, {24, CauseKind::Ft}, {31, CauseKind::Ft},
        {0, CauseKind::Sonst}, {13, CauseKind::Sonst}, {20, CauseKind::Sonst}, {22, CauseKind::Sonst},
        {40, CauseKind::Sonst}, {63, CauseKind::Sonst}, {0x80 | 9, CauseKind::Ga},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.urs));
        EXPECT_EQ(CauseKindOf(c.urs), c.kind);
    }

    ObjEnv env;
    env.Log(Type1(1));
    env.Log(Type1(3));
    env.Log(Type1(65));
    env.Log(Type1(40));
    // All four telegrams share one key, so there is one object: causes 1 and 65 are spontaneous
    // (2), 3 is normal and 40 is other. urs keeps the latest cause, and each telegram counts as
    // one change in aend.
    ASSERT_EQ(env.oi.sv.anz, 1);
    const T_Obj& o = env.oi.sv.ot[0];
    EXPECT_EQ(+o.spo, 2u);
    EXPECT_EQ(+o.norm, 1u);
    EXPECT_EQ(+o.sonst, 1u);
    EXPECT_EQ(+o.urs, 40);
    EXPECT_EQ(+o.zyk + +o.test + +o.zeit + +o.ga + +o.rm + +o.ft, 0u);
    EXPECT_EQ(env.oi.sv.aend, 4);
}

// The stored bytes are lg − 6, capped at 48; for example, lg 20 stores 14 bytes taken from b[6],
// lg 60 stores 48, and lg 6 stores none.
TEST(ObjImage, StoredBytesFollowTheFrameLength) {
    struct Case { int lg; int stored; };
    const Case cases[] = {{20, 14}, {53, 47}, {54, 48}, {60, 48}, {6, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lg);
        ObjEnv env;
        T_Telegramm t = Asdu(c.lg, 4, 1, 2, 128, 90);
        for (int i = 12; i < 270; ++i) t.b[i] = uint8_t(0xA0 + i);
        env.Log(t);
        ASSERT_EQ(env.oi.sv.anz, 1);
        const T_Obj& o = env.oi.sv.ot[0];
        EXPECT_EQ(+o.inf, +c.lg);
        EXPECT_EQ(+o.cax, 2u);
        // Worked key: typ 4 + 256 × INF 90 + 65536 × FUN 128.
        EXPECT_EQ(+o.oax, 4u + 256u * 90 + 65536u * 128);
        // Reads the object's raw bytes from typ onward, the 48 bytes the telegram is copied into.
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&o) + offsetof(T_Obj, typ);
        for (int i = 0; i < 48; ++i) {
            // urs is taken from the telegram whatever its length
            const uint8_t want = i < c.stored ? t.b[6 + i] : (i == 2 ? t.urs : 0);
            ASSERT_EQ(bytes[i], want) << i;
        }
    }
}

// The first telegram of a key fixes struk; a later one replaces urs, the data and dt. The table's
// start and ende follow the first and the latest telegram.
TEST(ObjImage, FirstTelegramKeepsTheHeadLatestTheRest) {
    ObjEnv env;
    T_Telegramm a = Type1(1, 1, 160, 16, 1);
    a.struk = 0x81;
    env.Log(a);
    env.clock.Advance(5000);
    T_Telegramm b = Type1(9, 1, 160, 16, 2);
    b.struk = 0x01;
    env.Log(b);
    const T_Obj& o = env.oi.sv.ot[0];
    EXPECT_EQ(+o.struk, 0x81);   // from the first telegram
    EXPECT_EQ(+o.urs, 9);        // from the latest
    EXPECT_EQ(o.data[0], 2);
    EXPECT_EQ(+o.dt, +b.dt);
    EXPECT_EQ(env.oi.sv.start, +a.dt);
    EXPECT_EQ(env.oi.sv.ende, +b.dt);
}

// Only error-free variable frames count: short frames, single characters, program events and any
// status up to kLastFaulty make no object. kLastFaulty + 1 is the first status that does.
TEST(ObjImage, OnlyErrorFreeVariableFramesCreateObjects) {
    ObjEnv env;
    env.Log(Frame(5, 0, 1, 40, ta::kFixed));              // short frame
    env.Log(Frame(1, 0, 1, 40, ta::kFixed));              // single character
    env.Log(Frame(0, 0, 1, ev::kText, ta::kEvent));       // program message
    env.Log(Asdu(20, 1, 1, 1, 160, 16, st::kAsduLength)); // faulty frame
    env.Log(Asdu(20, 1, 1, 1, 160, 16, st::kLastFaulty));
    EXPECT_EQ(env.oi.sv.anz, 0);
    env.Log(Asdu(20, 1, 1, 1, 160, 16, st::kLastFaulty + 1));
    EXPECT_EQ(env.oi.sv.anz, 1);
    // Switched off: nothing is taken.
    env.st.set.objOpen = 0;
    env.Log(Asdu(20, 1, 1, 2, 160, 16));
    EXPECT_EQ(env.oi.sv.anz, 1);
}

// Each of 400 keys (CA 3, 73, 143, 213 × INF 0–99) arrives with types 1 and 2, giving 800 objects.
// Starting at 156 entries and growing by 156, four steps give 780 entries (too few), so a fifth is
// needed: hi = 155 + 5 × 156.
TEST(ObjImage, SortedTableGrowsBy156) {
    ObjEnv env;
    std::vector<std::pair<int, int>> keys;
    for (int ca = 0; ca < 4; ++ca)
        for (int inr = 0; inr < 100; ++inr) keys.emplace_back(ca * 70 + 3, inr);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
    for (auto [ca, inr] : keys) {
        env.Log(Asdu(20, 1, 1, uint8_t(ca), 160, uint8_t(inr)));
        env.Log(Asdu(20, 2, 1, uint8_t(ca), 160, uint8_t(inr)));
    }
    EXPECT_EQ(env.oi.sv.anz, 800);
    EXPECT_EQ(env.oi.sv.hi, 155 + 5 * 156);
    EXPECT_EQ(env.oi.sv.ot.size(), size_t(env.oi.sv.hi + 1));
    env.oi.Settle();
    for (int i = 1; i < env.oi.sv.anz; ++i) {
        const T_Obj& p = env.oi.sv.ot[size_t(i - 1)];
        const T_Obj& q = env.oi.sv.ot[size_t(i)];
        ASSERT_TRUE(+p.cax < +q.cax || (+p.cax == +q.cax && +p.oax < +q.oax)) << i;
    }
    // CA 3 holds indexes 0–199; in CA 73, type 2 with INF 99 has the largest oax, so it is the
    // last entry, 399.
    EXPECT_EQ(env.oi.Find(73, 2 + 256 * 99 + 65536 * 160), 2 * 100 + 199);
    EXPECT_EQ(env.oi.Find(74, 1), -1);

    // Clearing drops the table back to its first 156 entries. aend is 801: 800 takes plus one for
    // the clear.
    env.oi.ClearFromOutside();
    EXPECT_EQ(env.oi.sv.anz, 0);
    EXPECT_EQ(env.oi.sv.hi, 155);
    EXPECT_EQ(env.oi.sv.ot.size(), 156u);
    EXPECT_EQ(env.oi.sv.start, 0);
    EXPECT_EQ(env.oi.sv.aend, 801);
}

// New objects wait behind the ordered part until the table is read; whenever it
// is read (Find, a cell, the clipboard), it is in key order and every object is
// there once with all its telegrams, whatever came between the reads.
TEST(ObjImage, ReadsBetweenTakesSeeOneOrderedTable) {
    // keys = 0 makes k = i, so objects arrive in rising key order. readEvery = 0 reads only at the
    // end through the clipboard.
    struct Case { const char* what; int keys; int telegrams; int readEvery; };
    const Case cases[] = {
        {"read once at the end", 300, 3000, 0},
        {"read after every telegram", 50, 400, 1},
        {"read now and then", 500, 6000, 97},
        {"keys arriving in rising order", 0, 400, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ObjEnv env;
        // Raised so that up to 500 distinct keys fit below the limit.
        env.st.av.AbbMax = 100000;
        std::mt19937 rng(11);
        std::map<std::pair<uint32_t, uint32_t>, std::pair<uint32_t, uint32_t>> want;   // key -> spo, norm
        for (int i = 0; i < c.telegrams; ++i) {
            const int k = c.keys ? int(rng() % uint32_t(c.keys)) : i;
            const uint8_t urs = rng() % 2 ? 1 : 3;
            // With fewer than 512 keys the CA is always 0, and odd and even k differ by type, so
            // k/2 as INF keeps each key unique.
            T_Telegramm t = Asdu(20, uint8_t(1 + k % 2), urs, uint8_t(k / 512), 160, uint8_t(k / 2));
            env.oi.Take(t);
            auto& w = want[{t.ca, uint32_t(t.typ) + 256u * t.inr + 65536u * 160}];
            ++(urs == 1 ? w.first : w.second);
            if (c.readEvery && i % c.readEvery == 0) {
                const int found = env.oi.Find(t.ca, uint32_t(t.typ) + 256u * t.inr + 65536u * 160);
                ASSERT_GE(found, 0) << i;
                // Row 0 is the heading, so object index found is row found + 1; column 2 shows the
                // CA.
                EXPECT_EQ(env.oi.CellText(2, found + 1), std::to_string(t.ca));
            }
        }
        EXPECT_NE(env.oi.ClipboardText(), "");
        ASSERT_EQ(env.oi.sv.anz, int(want.size()));
        int i = 0;
        // std::map orders its keys by (CA, oax), the order the table must have after any read.
        for (const auto& [key, n] : want) {
            const T_Obj& o = env.oi.sv.ot[size_t(i)];
            ASSERT_EQ(+o.cax, key.first) << i;
            ASSERT_EQ(+o.oax, key.second) << i;
            EXPECT_EQ(+o.spo, n.first) << i;
            EXPECT_EQ(+o.norm, n.second) << i;
            EXPECT_EQ(env.oi.Find(key.first, key.second), i);
            ++i;
        }
        EXPECT_EQ(env.oi.Find(300, 1), -1);
    }
}

// 1001 distinct keys fill the table exactly: AbbMax plus one entry.
TEST(ObjImage, TableHoldsAbbMaxPlusOneThenSaysItIsFull) {
    ObjEnv env;
    env.st.av.AbbMax = 1000;
    for (int i = 0; i < 1001; ++i) env.Log(Asdu(20, 1, 1, uint8_t(i / 256), 160, uint8_t(i % 256)));
    EXPECT_EQ(env.oi.sv.anz, 1001);   // AbbMax objects, and one more
    const int32_t before = env.log.ctl().newestNr;
    env.Log(Asdu(20, 1, 1, 200, 160, 1));   // a new object: refused with a message
    EXPECT_EQ(env.oi.sv.anz, 1001);
    EXPECT_EQ(env.oi.Find(200, 1 + 256 + 65536 * 160), -1);
    // Two entries: the refused telegram itself and the event message that reports the full table.
    EXPECT_EQ(+env.log.ctl().newestNr, before + 2);
    env.log.OpenReader();
    const T_Telegramm& m = env.log.Cursor();
    EXPECT_EQ(+m.ta, ta::kEvent);
    EXPECT_EQ(+m.stat, 33);   // "!"
    // The message text is length-prefixed: s0[0] holds its length, so lg is that length plus one.
    const std::string text(reinterpret_cast<const char*>(m.s0 + 1), m.s0[0]);
    EXPECT_EQ(text, env.st.av.Fmt(txt::objects::kTableFull, {1000}));
    EXPECT_NE(text.find("1000"), std::string::npos);
    EXPECT_EQ(+m.lg, int(text.size()) + 1);
    // A known object is still updated.
    env.Log(Asdu(20, 1, 3, 0, 160, 5));
    EXPECT_EQ(+env.oi.sv.ot[size_t(env.oi.Find(0, 1 + 256 * 5 + 65536 * 160))].norm, 1u);
    // Updating a known object adds only its telegram; the full table is not reported again.
    EXPECT_EQ(+env.log.ctl().newestNr, before + 3);
}

// Row 0 holds the heading texts 1506 onward; a row past the last object gives an empty string.
TEST(ObjImage, CellTexts) {
    ObjEnv env;
    EXPECT_EQ(env.oi.ColumnCount(), 17);
    env.Log(Type1(1, 5, 160, 16));
    T_Telegramm gc = Asdu(20, 20, 20, 5, 160, 17);
    env.Log(gc);
    const auto& av = env.st.av;
    for (int c = 0; c < kObjColumns; ++c) EXPECT_EQ(env.oi.CellText(c, 0), av.Text(1506 + c));
    EXPECT_EQ(env.oi.CellText(0, 1), "   1");
    EXPECT_EQ(env.oi.CellText(2, 1), "5");
    EXPECT_EQ(env.oi.CellText(3, 1), "160");   // no information texts loaded
    EXPECT_EQ(env.oi.CellText(4, 1), " 16 ");
    EXPECT_EQ(env.oi.CellText(5, 1), "1 " + av.Text(71));
    EXPECT_EQ(env.oi.CellText(7, 1), " 1 " + av.Text(201));
    EXPECT_EQ(env.oi.CellText(7, 2), " 20 " + av.Text(264));   // general command, cause 20
    EXPECT_EQ(env.oi.CellText(8, 1), "1");
    for (int c = 9; c <= 16; ++c) EXPECT_EQ(env.oi.CellText(c, 1), "0") << c;
    EXPECT_EQ(env.oi.CellText(16, 2), "1");   // cause 20 counts as other
    EXPECT_EQ(env.oi.CellText(0, 3), "");     // beyond the table

    // Column 6 is the formatter's own rendering of the first object.
    const std::string value = env.oi.CellText(6, 1);
    EXPECT_FALSE(value.empty());
    FormatEnv fenv;
    fenv.av = &env.st.av;
    fenv.out.format = ofmt::kNewLogical;
    T_TeleAusgabe out;
    T_Telegramm t = Type1(1, 5, 160, 16);
    // lga is set so the formatter sees the same stored length the image used.
    t.lga = uint16_t(StoredLength(t.lg));
    auto lines = FormatTelegram(out, fenv, t);
    ASSERT_FALSE(lines.empty());
    bool found = false;
    for (const auto& l : lines) found = found || l.find(value) != std::string::npos;
    EXPECT_TRUE(found) << value;

    // Type names above 127 come from one text.
    env.Log(Asdu(20, 200, 1, 5, 160, 18));
    // Every type above 127 shares text 198 after its number.
    EXPECT_EQ(env.oi.CellText(5, 3), "200 " + av.Text(198));
}

// Each width is stored halved in one byte, capped at 255, behind the marker 90 at byte 140.
// Sixteen widths follow from byte 141, and the seventeenth is at 157.
TEST(ObjImage, ColumnWidthsKeptInTheSettings) {
    T_Settings s{};
    ObjWidths w = kObjDefaultWidths;
    EXPECT_FALSE(LoadObjWidths(s, w)) << "no marker, nothing saved";
    EXPECT_EQ(w, kObjDefaultWidths);

    struct Case { int width; uint8_t stored; int back; };
    // Traces: 41 → 20 → 40 (odd widths lose one); 509 → 254 → 508; 900 → 255 → 510; a stored 0
    // reads back as 40, not 0.
    const Case cases[] = {{40, 20, 40}, {41, 20, 40}, {509, 254, 508}, {510, 255, 510}, {900, 255, 510}, {0, 0, 40}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ObjWidths in = kObjDefaultWidths;
        in[0] = c.width;
        in[16] = c.width + 2;
        T_Settings t{};
        StoreObjWidths(t, in);
        const auto* bytes = reinterpret_cast<const uint8_t*>(&t);
        EXPECT_EQ(bytes[140], 90);
        EXPECT_EQ(bytes[141], c.stored);
        EXPECT_EQ(bytes[157], std::min(255, (c.width + 2) / 2)) << "the last column follows the sixteen";
        ObjWidths out{};
        ASSERT_TRUE(LoadObjWidths(t, out));
        EXPECT_EQ(out[0], c.back);
        for (int col = 1; col < 16; ++col) EXPECT_EQ(out[size_t(col)], kObjDefaultWidths[size_t(col)]) << col;
    }
    // Settings of a program that kept only sixteen widths: the last column keeps its default.
    s.colMark = 90;
    for (auto& b : s.colW) b = 50;
    ASSERT_TRUE(LoadObjWidths(s, w));
    EXPECT_EQ(w[15], 100);
    EXPECT_EQ(w[16], kObjDefaultWidths[16]);
}

// The caption fills text 1486 with the object count, the times and the span; an empty table gives
// 0 and empty strings.
TEST(ObjImage, CaptionAndClipboardText) {
    ObjEnv env;
    const LocaleTime lt(env.st.av.lang);
    const std::string empty = env.oi.Caption();
    EXPECT_EQ(empty, env.st.av.Fmt(1486, {0, "", "", ""}));

    env.Log(Type1(1, 5, 160, 16));
    // 26 h 3 min 7 s renders as "(1d " followed by the long time 2:03:07.
    env.clock.Advance(((26 * 60 + 3) * 60 + 7) * 1000);   // a day, 2 h 3 min 7 s later
    env.Log(Asdu(20, 20, 20, 5, 160, 17));
    const std::string cap = env.oi.Caption();
    EXPECT_NE(cap.find(lt.LongTime(2, 3, 7)), std::string::npos) << cap;
    EXPECT_NE(cap.find("(1d "), std::string::npos) << cap;
    // The count 2 stands where %d stood in the format text.
    EXPECT_EQ(cap.find(" 2 "), env.st.av.Text(1486).find(" %d ")) << cap;

    // Tab between cells, CR LF after each row: heading, two objects, then the caption.
    const std::string text = env.oi.ClipboardText();
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t crlf; (crlf = text.find("\r\n", at)) != std::string::npos; at = crlf + 2)
        lines.push_back(text.substr(at, crlf - at));
    EXPECT_EQ(at, text.size()) << "ends with CR LF";
    ASSERT_EQ(lines.size(), 4u);
    for (int r = 0; r < 3; ++r) {
        SCOPED_TRACE(r);
        std::string want;
        for (int c = 0; c < kObjColumns; ++c) want += (c ? "\t" : "") + env.oi.CellText(c, r);
        EXPECT_EQ(lines[size_t(r)], want);
    }
    EXPECT_EQ(lines[3], cap);
}
