// Send lists: rows, passes, collection, row telegrams, the DTR pulse start.
#include <cstring>

#include "link/serialport.h"
#include "sendfixture.h"

using namespace mv;
using namespace sendtest;
using mvtest::Hex;
using mvtest::ToHex;

namespace {

// Fixture for the send-list tests. Round returns the item number put into the first class 1 slot.
// Lists are numbered after the twelve telegrams, so list n appears as item 12 + n: list 1 is 13,
// list 2 is 14 and list 9 is 21.
class ListTest : public SendTest {
protected:
    // Returns a reference into the definitions of st, so every change made through it is what
    // StartList and CollectDueItems work on.
    T_SendList& L(int n) { return st.sdef.List(n); }
    // Marks the given rows active and then recounts. CountRows refreshes activeRows and
    // lastActive; the first test reads them as 2 and 7 for rows 3 and 7.
    void Activate(T_SendList& l, std::initializer_list<int> rows) {
        for (int r : rows) {
            l.Row(r).active = 1;
            l.Row(r).inr = uint8_t(r);   // tells the rows apart in the frames
        }
        CountRows(st, l);
    }
};

TEST_F(ListTest, RowsThreeAndSevenMakeOnePass) {
    T_SendList& l = L(1);
    Activate(l, {3, 7});
    EXPECT_EQ(V(l.activeRows), 2);
    EXPECT_EQ(V(l.lastActive), 7);
    ASSERT_TRUE(StartList(st, 1));
    std::vector<int> inf;
    // Two rounds send one row each. Byte 11 of the built frame carries the row's inr, which
    // Activate set to the row number.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(Round(0), 13);
        inf.push_back(st.com[0].se.te.b[11]);
    }
    EXPECT_EQ(inf, (std::vector<int>{3, 7}));
    EXPECT_EQ(V(l.h.state), 0);   // count 1: the one pass is done
    EXPECT_EQ(V(l.h.reps), 0);
    // After the pass, curRow is back at 1 for the next start.
    EXPECT_EQ(V(l.curRow), 1);
}

TEST_F(ListTest, OneRowPerPassCycles) {
    T_SendList& l = L(2);
    Activate(l, {1, 2, 3});
    // rowsPerPass 1 sends a single row per pass, count 0 keeps the list cycling without end, and
    // waitMs 1000 spaces the passes.
    l.h.rowsPerPass = 1;
    l.h.count = 0;
    l.h.waitMs = 1000;
    ASSERT_TRUE(StartList(st, 2));
    std::vector<int> rows;
    std::vector<uint32_t> ticks;
    // The tick advances by one per round; only rounds that return 14, which is list 2, sent a row.
    for (uint32_t t = 0; t < 90; ++t) {
        st.av.Tick = t;
        if (Round(0) == 14) {
            rows.push_back(st.com[0].se.te.b[11]);
            ticks.push_back(t);
        }
    }
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(std::vector<int>(rows.begin(), rows.begin() + 4), (std::vector<int>{1, 2, 3, 1}));
    // trunc(1 * 997 / 54) + 1 = 19 ticks after the first poll following a pass.
    EXPECT_EQ(ticks[1] - ticks[0], 20u);
    // With count 0 the list never finishes, so its state is still nonzero after 90 ticks.
    EXPECT_EQ(l.h.state != 0, true);
}

TEST_F(ListTest, CyclicRowOnSecondaryGoesToClassTwo) {
    T_SendList& l = L(3);
    Activate(l, {1, 2});
    // urs 2 makes row 1 cyclic; row 2 with urs 1 is not.
    l.Row(1).urs = 2;
    l.Row(2).urs = 1;
    l.h.count = 0;
    auto& se = st.com[0].se;
    se.sim = mv::Role::kSecondary;
    se.la = 1;
    // Setting the state by hand makes list 3, item 15, a running list without calling StartList.
    l.h.state = 1;
    CollectDueItems(st, 0);
    EXPECT_EQ(V(se.nrcl2), 15);
    EXPECT_EQ(V(se.nr1cl1), 15);   // the next row is not cyclic and has a class 1 slot
    EXPECT_EQ(V(l.curRow), 1);     // collecting does not move the list
    // Owing the answer to a class 1 poll: only the class 2 slot.
    se.nrcl2 = se.nr1cl1 = 0;
    se.sendq = mv::Owed::kClass1;
    CollectDueItems(st, 0);
    EXPECT_EQ(V(se.nrcl2), 15);
    // The class 1 slot stays empty this time, although row 2 filled it in the first collection.
    EXPECT_EQ(V(se.nr1cl1), 0);
}

TEST_F(ListTest, Type3RowSendsItsMeasurands) {
    T_SendList& l = L(4);
    T_ListRow& r = l.Row(1);
    // Aggregate assignment fills row 1 in member order; CountRows must run again so the new row is
    // counted.
    r = T_ListRow{4, 100, 1, {}, 3, 2, 128, 144};
    CountRows(st, l);
    ASSERT_TRUE(StartList(st, 4));
    ASSERT_EQ(Round(0), 16);
    const T_Telegramm& t = st.com[0].se.te;
    // Compares the whole built frame, from its first byte up to lg.
    EXPECT_EQ(ToHex(t.b, size_t(t.lg)),
              ToHex(Hex("68 10 10 68 53 01 03 04 02 01 80 90 20 03 20 03 20 03 20 03 FA 16")));
}

TEST_F(ListTest, RowValuesByType) {
    struct Case {
        const char* name;
        T_ListRow row;
        const char* asdu;   // from the type identification to the end of the elements
    } cases[] = {
        {"type 20: DCO and RII", {6, 0x44, 1, {}, 20, 20, 128, 16}, "14 81 14 01 80 10 02 44"},
        {"type 24: TOO, TOV 1, FAN, ACC 0", {0x102, 390, 1, {}, 24, 31, 128, 0}, "18 81 1F 01 80 00 02 01 86 01 00"},
        {"type 5: the program's identification", {3, 0, 1, {}, 5, 3, 128, 4},
         "05 81 03 01 80 04 03 4D 6F 72 76 61 74 65 6E 20 56 31 30"},
        {"type 10: four zero bytes", {3, 3, 1, {}, 10, 1, 254, 240}, "0A 81 01 01 FE F0 00 00 00 00"},
        {"type 7: SCN", {0x1FF, 3, 1, {}, 7, 9, 255, 0}, "07 81 09 01 FF 00 FF"},
        {"type 129 is no raw frame in a list", {1, 1, 1, {}, 129, 1, 128, 0}, "81 81 01 01 80 00"},
    };
    // All cases reuse list 5. InitList resets it first, so no row from an earlier case stays
    // active.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        T_SendList& l = L(5);
        InitList(st, l, 5);
        l.Row(1) = c.row;
        CountRows(st, l);
        ASSERT_TRUE(StartList(st, 5));
        ASSERT_EQ(Round(0), 17);
        const T_Telegramm& t = st.com[0].se.te;
        // Leaves out the first six bytes and the last two, so only the span the case table gives
        // is compared.
        EXPECT_EQ(ToHex(t.b + 6, size_t(t.lg - 8)), ToHex(Hex(c.asdu)));
    }
}

TEST_F(ListTest, RowTimeIsNowWithTheGeneralSummerTime) {
    // The wall clock is set first and the time base is then synchronised to it, before the list is
    // started.
    clock.SetWall({2026, 12, 15, 2, 8, 9, 10, 11});
    tb.Synchronise();
    st.ap.szt = 1;
    T_SendList& l = L(6);
    l.Row(1).active = 1;   // type 1
    CountRows(st, l);
    // Sets a head time of half a day; by the test's name the frame carries the current time and
    // not this value.
    l.h.time = 0.5;
    ASSERT_TRUE(StartList(st, 6));
    ASSERT_EQ(Round(0), 18);
    const T_Telegramm& t = st.com[0].se.te;
    // Only the four time bytes starting at offset 13 are compared.
    EXPECT_EQ(ToHex(t.b + 13, 4), ToHex(Hex("1B 27 09 88")));
}

TEST_F(ListTest, WithoutActiveRowNothingStarts) {
    // List 8 never had a row activated. StartList refuses, shows text 874 once and leaves the
    // state at 0.
    EXPECT_FALSE(StartList(st, 8));
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(V(host.messages[0].text), st.Text(874));
    EXPECT_EQ(V(L(8).h.state), 0);
}

TEST_F(ListTest, PassEndTellsTheEditor) {
    T_SendList& l = L(9);
    Activate(l, {1});
    // With editor set, the end of the pass is posted to the host; the single post carries 77 as
    // its second value.
    l.h.editor = 77;
    ASSERT_TRUE(StartList(st, 9));
    ASSERT_EQ(Round(0), 21);
    ASSERT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(V(host.posts[0].first), 0x40A);
    EXPECT_EQ(V(host.posts[0].second), 77);
}

TEST_F(ListTest, SelectRowSurvivesStrayRunTimeFields) {
    T_SendList& l = L(10);
    Activate(l, {2});
    // Both run-time fields point far beyond the 400 rows. SelectRow still lands on row 2, the only
    // active row.
    l.curRow = 5000;
    l.lastActive = 900;
    SelectRow(l);
    EXPECT_EQ(V(l.curRow), 2);
    InitList(st, l, 10);   // no active row at all
    // With no active row and a negative curRow, SelectRow must still leave curRow within 1 to 400.
    l.curRow = -3;
    SelectRow(l);
    EXPECT_GE(V(l.curRow), 1);
    EXPECT_LE(V(l.curRow), 400);
}

// Serial port whose DCD the test sets by hand and whose RTS and DTR calls are recorded; every
// other call succeeds or reports nothing.
struct FakePort : SerialPort {
    bool dcd = false, dtr = false, rts = false;
    bool Open(const PortSettings&, std::string&) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    void FlushInput() override {}
    int Available() override { return 0; }
    int Read(uint8_t*, int) override { return 0; }
    uint16_t LineError() override { return 0; }
    bool LineBreak() override { return false; }
    uint8_t ModemStatus() override { return 0; }
    bool DSR() override { return false; }
    bool DCD() override { return dcd; }
    void SetRTS(bool on) override { rts = on; }
    void SetDTR(bool on) override { dtr = on; }
    bool Write(const uint8_t*, int) override { return true; }
};

TEST_F(ListTest, DtrPulseStart) {
    FakePort port;
    auto& c = st.com[0];
    // The channel reaches the local port through pCp, so pCp is cleared at the end, before port
    // goes out of scope.
    c.pCp = &port;
    c.se.sim = mv::Role::kSecondary;
    c.se.uslstat = 0;
    c.bp.rts = 2;
    T_SendList& l = L(11);
    Activate(l, {1});
    // dtrOption asks for the DTR pulse start; dtrHold 300 shows up again as sbt.
    l.h.dtrOption = 1;
    l.h.dtrHold = 300;
    st.av.Tick = 100;

    // No carrier: the start is taken back, event 54.
    ASSERT_TRUE(StartList(st, 11));
    // Without a carrier, StartList still returns true but takes the start back: state 0, RTS
    // raised on the port and the rts setting cleared to 0.
    EXPECT_EQ(V(l.h.state), 0);
    EXPECT_EQ(V(c.bp.rts), 0);
    EXPECT_TRUE(V(port.rts));
    ASSERT_FALSE(log.entries.empty());
    EXPECT_EQ(V(log.entries.back().stat), 54);

    // Once DCD is present, the sequence starts: DTR is raised and event 56 is logged.
    port.dcd = true;
    ASSERT_TRUE(StartList(st, 11));
    EXPECT_EQ(V(l.h.state), 1);
    EXPECT_EQ(V(c.se.sbstat), 1);
    EXPECT_TRUE(V(c.se.sbaktiv));
    EXPECT_TRUE(V(port.dtr));
    EXPECT_EQ(V(log.entries.back().stat), 56);
    EXPECT_EQ(V(c.se.sbt), 300);
    // Worked through: trunc(0.17 * 997 / 54) = trunc(3.14) = 3, plus 1 gives 4 ticks, so SbUhr is
    // 100 + 4 + 1 = 105.
    EXPECT_EQ(V(c.se.SbUhr), 100u + (uint32_t(0.17 * 997 / 54) + 1) + 1);
    EXPECT_NE(V(c.se.hSbUhr), 0u);
    // After 170 ms on the virtual clock at tick 103, SbUhr takes the current tick, hSbUhr returns
    // to 0, and one post reaches the host.
    st.av.Tick = 103;
    clock.Advance(170);
    EXPECT_EQ(V(c.se.SbUhr), 103u);
    EXPECT_EQ(V(c.se.hSbUhr), 0u);
    ASSERT_EQ(host.posts.size(), 1u);
    EXPECT_EQ(host.posts[0], (std::pair<int, intptr_t>{0x403, 0}));

    // A sequence already running keeps the start.
    l.h.state = 0;
    ASSERT_TRUE(StartList(st, 11));
    EXPECT_EQ(V(l.h.state), 1);
    EXPECT_EQ(V(log.entries.back().stat), 54);
    c.pCp = nullptr;
}

TEST_F(ListTest, ClipboardRows) {
    T_SendList& l = L(12);
    // All 400 rows are active and hold their own number as value, so every shift can be read off
    // the values.
    for (int r = 1; r <= 400; ++r) {
        l.Row(r).active = 1;
        l.Row(r).value = r;
    }
    // Three readable lines and one that is not, pasted at row 10.
    const char* clip = "1;1;1;128;16;501;0;\r\n1;2;1;128;17;502;0;\r\nnonsense\r\n0;3;2;128;18;503;7;\r\n";
    // The line "nonsense" is skipped. Three rows go in at 10, 11 and 12, and the rows below move
    // down by three, so old row 10 becomes 13 and old row 397 becomes 400.
    EXPECT_EQ(PasteRows(l, 10, clip, ';'), 3);
    EXPECT_EQ(V(l.Row(9).value), 9);
    EXPECT_EQ(V(l.Row(10).value), 501);
    EXPECT_EQ(V(l.Row(12).value), 503);
    EXPECT_EQ(V(l.Row(12).value2), 7);
    EXPECT_EQ(V(l.Row(13).value), 10);
    EXPECT_EQ(V(l.Row(400).value), 397);   // 398 to 400 are lost

    // Rows 10 and 11 come back in the pasted text form, joined by CR LF with no trailing one.
    EXPECT_EQ(RowsText(l, 10, 11, ';'), "1;1;1;128;16;501;0;\r\n1;2;1;128;17;502;0;");
    // Removing rows 10 to 12 moves the rest up by three and fills the freed rows at the end with
    // kDefaultRow.
    RemoveRows(l, 10, 12);
    EXPECT_EQ(V(l.Row(10).value), 10);
    EXPECT_EQ(V(l.Row(397).value), 397);
    EXPECT_EQ(std::memcmp(&l.Row(398), &kDefaultRow, 16), 0);
    EXPECT_EQ(std::memcmp(&l.Row(400), &kDefaultRow, 16), 0);
    // At row 400 only one row fits, so only the first readable line is taken.
    EXPECT_EQ(PasteRows(l, 400, clip, ';'), 1);
    EXPECT_EQ(V(l.Row(400).value), 501);
}

}  // namespace
