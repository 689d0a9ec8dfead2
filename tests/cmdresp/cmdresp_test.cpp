#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "disturb/station_fixture.h"
#include "link/cmdresp.h"

using namespace mv;
using namespace mvtest;

namespace {

// General command to address 5: INF 16, DCO as given, RII 7.
std::vector<uint8_t> Command(uint8_t inf, uint8_t dco) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "73 05 14 81 14 05 80 %02X %02X 07", inf, dco);
    return Var(buf);
}

T_RmZeile Row(int inr, int pos, int neg, int rsp, int val) {
    T_RmZeile z = EmptyRmRow();
    z.inrCmd = uint8_t(inr);
    z.pos = uint8_t(pos);
    z.neg = uint8_t(neg);
    z.inrRsp = rsp;
    z.rspWert = uint8_t(val);
    return z;
}

struct CmdRig : Rig {
    CommandResponses cr{st};
    T_ComVar& c = *st.ch[0];
    CmdRig() {
        st.rm.ein = 1;
        c.se.sim = mv::Role::kSecondary;
        c.se.la = 5;
        c.se.usi = 0;
    }
    void Command(uint8_t inf, uint8_t dco) {
        Receive(c, ::Command(inf, dco));
        cr.TakeCommand(0);
    }
    // What the engine does at a class 1 poll: count, then build the first row's answer.
    std::vector<uint8_t> Answer() {
        if (cr.CountPending(0) == 0) return {};
        cr.SendPending(0, c.se.rm);
        return Bytes(c.se.te);
    }
};

}  // namespace

TEST(CommandResponse, AcknowledgementThenResponse) {
    // Time tag 12:34:56.789: ms of the minute 56789 = DD D5, minute 0x22, hour 0x0C.
    struct Case {
        const char* what;
        T_RmZeile row;
        uint8_t dco;
        std::vector<std::vector<uint8_t>> answers;
    } cases[] = {
        {"value 4 answers the DCO", Row(16, 1, 0, 16, 4), 2,
         {Var("08 05 01 81 14 05 80 10 02 D5 DD 22 0C 07"), Var("08 05 01 81 0C 05 80 10 02 D5 DD 22 0C 07")}},
        {"value 5 inverts it", Row(16, 1, 0, 16, 5), 2,
         {Var("08 05 01 81 14 05 80 10 02 D5 DD 22 0C 07"), Var("08 05 01 81 0C 05 80 10 01 D5 DD 22 0C 07")}},
        {"value 5 inverts OFF", Row(16, 1, 0, 16, 5), 1,
         {Var("08 05 01 81 14 05 80 10 01 D5 DD 22 0C 07"), Var("08 05 01 81 0C 05 80 10 02 D5 DD 22 0C 07")}},
        {"fixed value, other response INF", Row(16, 1, 0, 0x40, 3), 2,
         {Var("08 05 01 81 14 05 80 10 02 D5 DD 22 0C 07"), Var("08 05 01 81 0C 05 80 40 03 D5 DD 22 0C 07")}},
        {"negative acknowledgement wins", Row(16, 1, 1, -1, 4), 2,
         {Var("08 05 01 81 15 05 80 10 02 D5 DD 22 0C 07")}},
        {"response only", Row(16, 0, 0, 16, 4), 1,
         {Var("08 05 01 81 0C 05 80 10 01 D5 DD 22 0C 07")}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        CmdRig r;
        r.st.rm.z[0] = k.row;
        r.Command(16, k.dco);
        EXPECT_EQ(r.c.em.te.stat, st::kCorrect);
        EXPECT_EQ(r.cr.CountPending(0), int(k.answers.size()));
        for (auto& a : k.answers) EXPECT_EQ(ToHex(r.Answer()), ToHex(a));
        EXPECT_EQ(r.cr.CountPending(0), 0);
        EXPECT_EQ(r.c.se.rm, 0);
    }
}

TEST(CommandResponse, SummerTimeBitInTheAnswer) {
    CmdRig r;
    r.st.ap.szt = 1;
    r.st.rm.z[0] = Row(16, 1, 0, -1, 4);
    r.Command(16, 2);
    EXPECT_EQ(ToHex(r.Answer()), ToHex(Var("08 05 01 81 14 05 80 10 02 D5 DD 22 8C 07")));
}

TEST(CommandResponse, RefusalGoesToTheCommandBuffer) {
    // Negative acknowledgement built from the command: L + 4, type 1, COT 21, the
    // time of day, SIN = RII; the command itself is logged with status 29.
    const auto nack = Var("73 05 01 81 15 05 80 10 02 D5 DD 22 0C 07");
    struct Case {
        const char* what;
        bool busy;        // row 16 still answering the previous command
        uint8_t inf;
    } cases[] = {{"busy row", true, 16}, {"no row for the INF", false, 17}};
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        CmdRig r;
        r.c.se.usi = 3;
        r.st.rm.z[0] = Row(16, 1, 0, 16, 4);
        if (k.busy) {
            r.Command(16, 2);
            r.Answer();   // acknowledgement sent, response still pending
        }
        r.Command(k.inf, 2);
        EXPECT_EQ(r.c.em.te.stat, st::kOtherStation);
        const T_CmdBuf& cb = r.c.se.c[3];
        ASSERT_EQ(cb.lg, int(nack.size()));
        auto want = nack;
        want[11] = k.inf;
        want[18] = uint8_t(want[18] + k.inf - 16);   // checksum follows the INF
        EXPECT_EQ(ToHex(cb.b, size_t(cb.lg)), ToHex(want));
        // A refused command leaves the rows as they were.
        EXPECT_EQ(r.cr.CountPending(0), k.busy ? 1 : 0);
    }
}

TEST(CommandResponse, RowsWithTheSameInfAllAnswer) {
    CmdRig r;
    r.st.rm.z[2] = Row(16, 1, 0, 16, 4);
    r.st.rm.z[5] = Row(16, 0, 1, 17, 0);
    r.st.rm.z[7] = Row(20, 1, 0, 20, 4);
    r.Command(16, 2);
    EXPECT_EQ(r.cr.CountPending(0), 4);
    EXPECT_EQ(r.c.se.rm, 3);
    std::vector<std::string> got;
    for (auto a = r.Answer(); !a.empty(); a = r.Answer()) got.push_back(ToHex(a));
    EXPECT_EQ(got, (std::vector<std::string>{
                       ToHex(Var("08 05 01 81 14 05 80 10 02 D5 DD 22 0C 07")),
                       ToHex(Var("08 05 01 81 0C 05 80 10 02 D5 DD 22 0C 07")),
                       ToHex(Var("08 05 01 81 15 05 80 10 02 D5 DD 22 0C 07")),
                       ToHex(Var("08 05 01 81 0C 05 80 11 00 D5 DD 22 0C 07")),
                   }));
    // The stored command keeps its frame and address.
    EXPECT_EQ(r.st.rm.z[2].la, 5);
    EXPECT_EQ(r.st.rm.z[2].lg, 16);
    EXPECT_EQ(r.st.rm.z[7].lg, 0);
}

TEST(CommandResponse, NothingPendingWhenOffUnderFault7OrForAnotherStation) {
    struct Case {
        const char* what;
        int on;
        bool fault7;
        int la;
        int count;
        int askingChannel = 0;
    } cases[] = {
        {"on", 1, false, 5, 2}, {"off", 0, false, 5, 0}, {"fault 7", 1, true, 5, 0}, {"other station", 1, false, 6, 0},
        // Channel 2 polls the same address: the answers belong to the line the command came in on.
        {"other channel", 1, false, 5, 0, 1},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        CmdRig r;
        r.st.rm.z[0] = Row(16, 1, 0, 16, 4);
        r.Command(16, 2);
        r.st.rm.ein = k.on;
        r.c.se.lt[mv::fault::kNoUserData] = k.fault7;
        r.c.se.la = k.la;
        T_ComVar& asking = *r.st.ch[k.askingChannel];
        asking.se.la = k.la;
        EXPECT_EQ(r.cr.CountPending(k.askingChannel), k.count);
        EXPECT_EQ(asking.se.rm, k.count ? 1 : 0);
    }
}

TEST(CommandResponseText, ReadingRows) {
    struct Case {
        const char* line;
        bool ok;
        int inr, pos, neg, rsp, val;
    } cases[] = {
        {"16;1;0;16;4;", true, 16, 1, 0, 16, 4},
        {"16;1;0;16;5", true, 16, 1, 0, 16, 5},
        {" 255 ; 0 ; 1 ; -1 ; 0 ;\r", true, 255, 0, 1, -1, 0},
        {"16;1;0;16;9;", true, 16, 1, 0, 16, 2},    // value out of range becomes 2
        {"16;1;0;16;x;", true, 16, 1, 0, 16, 2},
        {"16;1;0;16", true, 16, 1, 0, 16, 2},
        {"256;1;0;16;4;", false},
        {"16;2;0;16;4;", false},
        {"16;1;-1;16;4;", false},
        {"16;1;0;-2;4;", false},
        {"16;1;0;256;4;", false},
        {"16;1;0;", false},
        {"a;1;0;16;4;", false},
        {"", false},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.line);
        T_RmZeile z = EmptyRmRow();
        ASSERT_EQ(ParseRmRow(k.line, ';', z), k.ok);
        if (!k.ok) continue;
        EXPECT_EQ(z.inrCmd, k.inr);
        EXPECT_EQ(z.pos, k.pos);
        EXPECT_EQ(z.neg, k.neg);
        EXPECT_EQ(z.inrRsp, k.rsp);
        EXPECT_EQ(z.rspWert, k.val);
    }
    EXPECT_EQ(RmRowText(Row(16, 1, 0, -1, 5), '\t'), "16\t1\t0\t-1\t5\t");
}

TEST(CommandResponseText, SaveWritesSwitchAndUsedRowsAndReadsBack) {
    CmdRig r;
    r.st.rm.z[0] = Row(16, 1, 0, 16, 4);
    r.st.rm.z[1] = Row(17, 0, 1, -1, 5);
    r.st.rm.z[2] = Row(18, 1, 1, 19, 0);
    std::string dir = MakeTempDir("rmsave"), err;
    ASSERT_TRUE(SaveRmTableFile(r.st.rm, dir + "t.txt", ';', err)) << err;
    std::ifstream in(dir + "t.txt");
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), "1;\r\n16;1;0;16;4;\r\n17;0;1;-1;5;\r\n18;1;1;19;0;\r\n");

    CmdRig back;
    back.st.rm.z[50] = Row(1, 1, 1, 1, 1);   // replaced: a load starts a new table
    back.st.av.setelisav = false;
    ASSERT_TRUE(back.cr.LoadTableFrom(dir + "t.txt", err));
    EXPECT_TRUE(back.st.av.setelisav);
    EXPECT_EQ(back.st.rm.ein, 1);
    EXPECT_EQ(std::memcmp(back.st.rm.z, r.st.rm.z, sizeof r.st.rm.z), 0);

    // An empty table still writes row 1.
    T_RmTab empty = NewRmTab();
    EXPECT_EQ(RmTableLines(empty, ';'), (std::vector<std::string>{"0;", "0;0;0;-1;4;"}));
}

TEST(CommandResponseText, LoadingTables) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        bool taken;
        int on;
        std::vector<int> inrs;   // command INF of the rows filled
    } cases[] = {
        {"one line changes nothing", {"1;"}, false, 0, {}},
        {"switch and rows", {"1;", "3;1;0;3;4;", "4;0;0;-1;4;"}, true, 1, {3, 4}},
        {"bad switch stays off", {"7;", "3;1;0;3;4;"}, true, 0, {3}},
        {"lines that are no rows are skipped", {"0;", "x", "5;1;0;5;4;", "", "6;1;0;6;4;"}, true, 0, {5, 6}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        T_RmTab t = NewRmTab();
        t.z[9] = Row(99, 1, 0, 99, 4);
        EXPECT_EQ(LoadRmTable(t, k.lines, ';'), k.taken);
        if (!k.taken) {
            EXPECT_EQ(t.z[9].inrCmd, 99);
            continue;
        }
        EXPECT_EQ(t.ein, k.on);
        for (size_t i = 0; i < k.inrs.size(); ++i) EXPECT_EQ(t.z[i].inrCmd, k.inrs[i]);
        EXPECT_TRUE(IsEmptyRmRow(t.z[k.inrs.size()]));
        EXPECT_TRUE(IsEmptyRmRow(t.z[9]));
    }
    // More than 100 rows: the first 100 are taken.
    std::vector<std::string> many{"1;"};
    for (int i = 0; i < 120; ++i) many.push_back(std::to_string(i) + ";1;0;-1;4;");
    T_RmTab t = NewRmTab();
    ASSERT_TRUE(LoadRmTable(t, many, ';'));
    EXPECT_EQ(t.z[99].inrCmd, 99);
}

TEST(CommandResponseText, ClipboardCopyCutPaste) {
    T_RmTab t = NewRmTab();
    for (int i = 0; i < 5; ++i) t.z[i] = Row(10 + i, 1, 0, -1, 4);
    EXPECT_EQ(RmRowsText(t, 2, 3, ';'), "11;1;0;-1;4;\r\n12;1;0;-1;4;\r\n");

    CutRmRows(t, 2, 3);
    EXPECT_EQ(t.z[0].inrCmd, 10);
    EXPECT_EQ(t.z[1].inrCmd, 13);
    EXPECT_EQ(t.z[2].inrCmd, 14);
    EXPECT_TRUE(IsEmptyRmRow(t.z[3]));
    EXPECT_TRUE(IsEmptyRmRow(t.z[99]));

    EXPECT_FALSE(CanPasteRm("hello\n1;1;0;-1;4;", ';'));
    EXPECT_TRUE(CanPasteRm("20;0;0;-1;4;\r\n", ';'));
    // Two valid lines, then an invalid one ends the paste.
    EXPECT_EQ(PasteRmRows(t, 2, "20;0;0;-1;4;\r\n21;0;0;-1;4;\r\nbad\r\n22;0;0;-1;4;\r\n", ';'), 2);
    std::vector<int> inrs;
    for (int i = 0; i < 6; ++i) inrs.push_back(t.z[i].inrCmd);
    EXPECT_EQ(inrs, (std::vector<int>{10, 20, 21, 13, 14, 0}));

    // Rows pushed beyond 100 are lost; pasting at row 100 takes one row only.
    t.z[99] = Row(77, 0, 0, -1, 4);
    EXPECT_EQ(PasteRmRows(t, 100, "30;0;0;-1;4;\n31;0;0;-1;4;\n", ';'), 1);
    EXPECT_EQ(t.z[99].inrCmd, 30);
}

TEST(CommandResponseText, PickupFileIsTakenOnceAndEmptied) {
    CmdRig r;
    r.st.rm.ein = 0;
    std::string dir = MakeTempDir("rmpick"), path = dir + r.st.Text(397);
    {
        std::ofstream out(path);
        out << "1;\r\n16;1;0;16;4;\r\n";
    }
    r.cr.TakePickupFile(path);
    EXPECT_EQ(r.st.rm.ein, 1);
    EXPECT_EQ(r.st.rm.z[0].inrCmd, 16);
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    EXPECT_EQ(in.tellg(), 0);
    // The emptied file changes nothing the next time.
    r.st.rm.z[0].inrCmd = 15;
    r.cr.TakePickupFile(path);
    EXPECT_EQ(r.st.rm.z[0].inrCmd, 15);
    EXPECT_TRUE(r.log.entries.empty());
}

TEST(CommandResponseText, UnreadableCommandFileTableIsLogged) {
    CmdRig r;
    r.cr.LoadTableFile("/nonexistent-dir/table.txt");
    ASSERT_EQ(r.log.entries.size(), 1u);
    EXPECT_EQ(r.log.entries[0].stat, ev::kText);
    std::string text(reinterpret_cast<const char*>(r.log.entries[0].s0 + 1), r.log.entries[0].s0[0]);
    EXPECT_NE(text.find("/nonexistent-dir/table.txt"), std::string::npos);
}
