/*
 * Exercises the log store through LogEnv fixtures: a log is opened, telegrams are appended and get
 * numbers, times and stored lengths, the store packs them into 32768-byte blocks after a 2128-byte
 * header, and the log is then finalised or closed and reopened in a second LogEnv on the same file
 * to walk the records with a cursor. Many tests read the raw file back and check words at fixed
 * offsets, or patch and corrupt bytes to see how reopening copes. Others cover the online ring,
 * per-source counters, the log and output filters, the object image, copies and failing writes.
 */
#include <gtest/gtest.h>

#include "log/filter.h"
#include "logenv.h"

using namespace mv;
using namespace mvtest;

namespace {

// Reads a little-endian signed 32-bit word at byte offset ofs of a file image; the size assertion
// before the first use keeps those offsets inside the buffer.
int32_t HeaderWord(const std::vector<uint8_t>& f, int ofs) { return le::i32(f.data() + ofs); }

}  // namespace

TEST(LogStore, NewLogIsOpenThenFinalisedAndReopensWithEverything) {
    LogEnv env;
    env.log.OpenLog(env.name, false);
    EXPECT_EQ(env.log.openResult, mv::LogOpen::New);
    auto f = ReadFile(env.name);
    // A new log is only its header, and the words at 4 and 8 both hold that length while it is
    // open; 2000 + 128 gives the same 2128.
    ASSERT_EQ(f.size(), 2128u);
    EXPECT_EQ(le::u32(f.data()), kLogMagic);
    EXPECT_EQ(HeaderWord(f, 4), 2128);
    EXPECT_EQ(HeaderWord(f, 8), 2128);
    EXPECT_EQ(HeaderWord(f, 2000), 128);
    EXPECT_EQ(HeaderWord(f, 2004), 32);   // maximum size 1 -> 32 blocks

    std::vector<double> times;
    // Lengths run from 20 to 69 (20 + i % 50), and the clock moves 3 between appends so every
    // stored time differs; the loop checks that numbering starts at 1 and that lga is the stored
    // length of lg.
    for (int i = 1; i <= 3000; ++i) {
        T_Telegramm t = Frame(20 + i % 50, i);
        env.log.AppendTelegram(t);
        EXPECT_EQ(+t.nr, i);
        EXPECT_EQ(+t.lga, StoredLength(+t.lg));
        times.push_back(+t.dt);
        env.clock.Advance(3);
    }
    // The control block is read before closing because the count of used blocks below comes from
    // currentBlock - oldestBlock + 1, which holds only while the writer has not wrapped past the
    // oldest block.
    const T_LogCtl before = env.log.ctl();
    EXPECT_GT(+before.currentBlock, 0);
    // After closing, the file is the header plus one 32768-byte block per used block, so two used
    // blocks give 2128 + 65536 = 67664 bytes; the word at 8 drops to 2000 and the word at 2016
    // holds the block count.
    env.log.CloseLog("/nonexistent/default");
    f = ReadFile(env.name);
    const int used = before.currentBlock - before.oldestBlock + 1;
    EXPECT_EQ(HeaderWord(f, 8), 2000);
    EXPECT_EQ(HeaderWord(f, 4), 2128 + 32768 * used);
    EXPECT_EQ(f.size(), size_t(2128 + 32768 * used));
    EXPECT_EQ(HeaderWord(f, 2016), used);

    LogEnv again;
    again.log.OpenLog(env.name, false);
    // Reopening a finalised log takes it over and restores its range of numbers and its first and
    // last times from the file.
    EXPECT_EQ(again.log.openResult, mv::LogOpen::TakenOver);
    EXPECT_FALSE(again.st.av.logsave);
    EXPECT_EQ(+again.log.ctl().oldestNr, 1);
    EXPECT_EQ(+again.log.ctl().newestNr, 3000);
    EXPECT_EQ(+again.log.ctl().oldestTime, times.front());
    EXPECT_EQ(+again.log.ctl().newestTime, times.back());
    again.log.OpenReader();
    EXPECT_EQ(again.log.telegramCount, 3000);
    // WalkNumbers gives the count; the cursor is then set back to the oldest block to compare
    // every field record by record.
    auto nrs = WalkNumbers(again.log);
    ASSERT_EQ(nrs.size(), 3000u);
    again.log.SetCursor(again.log.ctl().oldestBlock, false);
    for (int i = 1; i <= 3000; ++i) {
        const T_Telegramm& t = again.log.Cursor();
        ASSERT_EQ(+t.nr, i);
        ASSERT_EQ(+t.la, uint16_t(i));
        ASSERT_EQ(+t.dt, times[size_t(i - 1)]);
        // Payload byte 5 is checked as the uint8_t result of 5 * 7 + i, so i = 300 gives 335 mod
        // 256 = 79.
        ASSERT_EQ(t.b[5], uint8_t(5 * 7 + i));
        if (i < 3000) {
            ASSERT_TRUE(again.log.StepForward());
        }
    }
    EXPECT_FALSE(again.log.StepForward());
    // Backwards to the first again.
    int back = 0;
    while (again.log.StepBack()) ++back;
    // From number 3000 it takes 2999 steps back to reach 1, and StepBack returns false on the
    // first record.
    EXPECT_EQ(back, 2999);
    EXPECT_EQ(+again.log.Cursor().nr, 1);
    // A clean reopen and walk leaves no message for the host.
    EXPECT_TRUE(again.host.messages.empty());
}

TEST(LogStore, RecordThatWouldReachTheLastByteGoesIntoTheNextBlock) {
    // 108 records of 302 bytes fill 64..32680; the last one then ends at 32766
    // (stays, 32702 bytes) or at 32768 (next block).
    struct Case { int lastLg; int blockAfter; };
    // Both final lengths differ by only 2 bytes; only the one whose end would reach byte 32768 is
    // moved into block 1.
    const Case cases[] = {{54, 0}, {56, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lastLg);
        LogEnv env;
        env.log.OpenLog(env.name, false);
        for (int i = 0; i < 108; ++i) {
            T_Telegramm t = Frame(270, i);
            env.log.AppendTelegram(t);
        }
        T_Telegramm t = Frame(c.lastLg, 200);
        env.log.AppendTelegram(t);
        EXPECT_EQ(+env.log.ctl().currentBlock, c.blockAfter);
        // lgv is 302, the length of the record before it in the same block, when the record stays;
        // it is 0 when the record opens a new block.
        EXPECT_EQ(+t.lgv, c.blockAfter == 0 ? 302 : 0);
        env.log.FinaliseLog();
        auto f = ReadFile(env.name);
        // Block 0 starts right after the 2128-byte header; its head word at 4 is the offset of its
        // last record after the 64-byte head, so 108 records give 107 * 302 and 109 give 108 *
        // 302.
        const uint8_t* b0 = f.data() + 2128;
        EXPECT_EQ(le::i32(b0 + 12), c.blockAfter == 0 ? 109 : 108);   // lastNr
        EXPECT_EQ(le::i32(b0 + 32), c.blockAfter == 0 ? 109 : 108);   // recordCount
        EXPECT_EQ(le::i32(b0 + 4), c.blockAfter == 0 ? 108 * 302 : 107 * 302);
    }
}

// 32 blocks of 108 records hold 3456 telegrams, so telegram 3457 must reuse block 0 and drop
// numbers 1..108.
TEST(LogStore, RingReusesTheOldestBlockAndOldestNrJumps) {
    LogEnv env;   // 32 blocks of 108 records of 302 bytes
    env.log.OpenLog(env.name, false);
    int nr = 0;
    auto fillBlock = [&] {
        for (int i = 0; i < 108; ++i) {
            T_Telegramm t = Frame(270, ++nr);
            env.log.AppendTelegram(t);
        }
    };
    for (int b = 0; b < 32; ++b) fillBlock();
    EXPECT_EQ(+env.log.ctl().currentBlock, 31);
    EXPECT_EQ(+env.log.ctl().oldestNr, 1);
    T_Telegramm t = Frame(270, ++nr);
    env.log.AppendTelegram(t);   // block 0 is taken again
    EXPECT_EQ(+env.log.ctl().currentBlock, 0);
    EXPECT_EQ(+env.log.ctl().oldestBlock, 1);
    EXPECT_EQ(+env.log.ctl().oldestNr, 109);
    // The 107 appends finish block 0, and the following fillBlock wraps into block 1, dropping
    // 109..216.
    for (int i = 0; i < 107; ++i) {
        T_Telegramm u = Frame(270, ++nr);
        env.log.AppendTelegram(u);
    }
    fillBlock();   // block 1 taken, oldest is block 2
    EXPECT_EQ(+env.log.ctl().oldestBlock, 2);
    EXPECT_EQ(+env.log.ctl().oldestNr, 217);
    env.log.OpenReader();
    auto nrs = WalkNumbers(env.log);
    // nr is 3456 + 1 + 107 + 108 = 3672, and 3672 - 216 = 3456, which is again 32 full blocks.
    ASSERT_EQ(nrs.size(), size_t(nr - 216));
    for (size_t i = 0; i < nrs.size(); ++i) ASSERT_EQ(nrs[i], int32_t(217 + i));
    EXPECT_EQ(env.log.telegramCount, nr - 216);
}

TEST(LogStore, NumbersWrapFromTopToZero) {
    LogEnv env;
    env.log.OpenLog(env.name, false);
    T_Telegramm t = Frame(10);
    env.log.AppendTelegram(t);
    env.log.CloseLog("");
    // A log whose running counter stands just below the top: its one telegram,
    // its block head and its control block say so alike.
    auto f = ReadFile(env.name);
    // The counter is patched in the header words at 2020 and 2024, in the block head words at 8
    // and 12, and in the stored record at 16, so reopening meets one consistent value.
    for (int at : {2000 + 20, 2000 + 24, 2128 + 8, 2128 + 12, 2128 + 64 + 16}) le::put32(f.data() + at, 0x7FFFFFFE);
    WriteFile(env.name, f);
    LogEnv again;
    again.log.OpenLog(env.name, false);
    ASSERT_EQ(again.log.openResult, mv::LogOpen::TakenOver);
    T_Telegramm a = Frame(10), b = Frame(10);
    again.log.AppendTelegram(a);
    again.log.AppendTelegram(b);
    // The number after 0x7FFFFFFF is 0, not a negative value.
    EXPECT_EQ(+a.nr, 0x7FFFFFFF);
    EXPECT_EQ(+b.nr, 0);
    EXPECT_EQ(+again.log.ctl().newestNr, 0);
}

TEST(LogStore, CountersAndLogFilter) {
    struct Case { uint8_t ek, stat, ta; std::array<uint32_t, 8> counters; };
    // Counters are four pairs of telegrams and bad telegrams for sources 1 to 4; for example
    // source 2 uses entries 2 and 3.
    const Case cases[] = {
        {1, 40, ta::kVariable, {1, 0, 0, 0, 0, 0, 0, 0}},
        {2, 9, ta::kFixed, {0, 0, 1, 1, 0, 0, 0, 0}},          // faulty
        {3, 19, ta::kFixed, {0, 0, 0, 0, 1, 0, 0, 0}},         // DFC: counted, not faulty
        {4, ev::kRts, ta::kFixed, {0, 0, 0, 0, 0, 0, 0, 0}},   // RTS events not counted
        {1, 9, ta::kEvent, {0, 0, 0, 0, 0, 0, 0, 0}},          // events never counted
        {5, 40, ta::kVariable, {0, 0, 0, 0, 0, 0, 0, 0}},      // no such source
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.ek) << "/" << int(c.stat) << "/" << int(c.ta));
        LogEnv env;
        env.log.OpenLog(env.name, false);
        // Event frames are built with length 0 and all others with 12.
        T_Telegramm t = Frame(c.ta == ta::kEvent ? 0 : 12, 0, c.ek, c.stat, c.ta);
        env.log.AppendTelegram(t);
        EXPECT_EQ(env.log.counters, c.counters);
        for (int ek = 1; ek <= 4; ++ek) {   // as the port events read them
            int32_t tel = -1, bad = -1;
            env.log.SourceCounters(ek, tel, bad);
            // SourceCounters must hand back the same pair the array holds; starting both outputs
            // at -1 shows they are written.
            EXPECT_EQ(uint32_t(tel), c.counters[size_t(2 * ek - 2)]) << ek;
            EXPECT_EQ(uint32_t(bad), c.counters[size_t(2 * ek - 1)]) << ek;
        }
        // Counting or not, the telegram is stored and numbered.
        EXPECT_EQ(+env.log.ctl().newestNr, 1);   // stored in any case
    }

    // With the log filter active, a rejected telegram leaves no trace at all.
    LogEnv env;
    // With the object image open and only source 1 allowed, a telegram from source 2 must be
    // dropped before numbering, counting, the object image and the ring.
    env.st.set.objOpen = 1;
    env.st.ap.lfil.sources = 1;   // E1 only
    Normalise(env.st.ap.lfil);
    env.st.ap.lfil.active = 1;
    env.log.OpenLog(env.name, false);
    env.st.ap.lfil.active = 1;    // opening a new log does not switch it off
    T_Telegramm rejected = Asdu(20, 1, 1, 1, 160, 16);
    rejected.ek = 2;
    env.log.AppendTelegram(rejected);
    EXPECT_EQ(+env.log.ctl().newestNr, 0);
    EXPECT_EQ(env.log.counters, (std::array<uint32_t, 8>{}));
    EXPECT_EQ(env.oi.sv.anz, 0);
    EXPECT_EQ(env.log.ring.head, 0);
    // The same ASDU left on its own source passes and reaches the log, the object image and the
    // ring.
    T_Telegramm kept = Asdu(20, 1, 1, 1, 160, 16);
    env.log.AppendTelegram(kept);
    EXPECT_EQ(+kept.nr, 1);
    EXPECT_EQ(env.oi.sv.anz, 1);
    EXPECT_EQ(env.log.ring.head, 1);
}

TEST(LogStore, OnlineRingSkipsSixteenWhenTheWriterCatchesUp) {
    LogEnv env;
    env.log.OpenLog(env.name, false);
    // After 49 appends the ring head is at 49 and nothing is skipped yet.
    for (int i = 1; i <= 49; ++i) {
        T_Telegramm t = Frame(8, i);
        env.log.AppendTelegram(t);
    }
    EXPECT_EQ(env.log.ring.head, 49);
    EXPECT_EQ(env.log.ring.shown, 0);
    T_Telegramm t = Frame(8, 50);
    // The 50th telegram wraps the head to 0 and lands in slot 49, and shown jumps by 16.
    env.log.AppendTelegram(t);
    EXPECT_EQ(env.log.ring.head, 0);
    EXPECT_EQ(env.log.ring.shown, 16);
    EXPECT_EQ(+env.log.ring.slot[49].nr, 50);
    // Error-free short frames are kept out while the link column is off.
    env.st.set.link = 0;
    // With link off, an error-free short frame does not enter the ring, so the head stays at 0.
    T_Telegramm s = Frame(5, 0, 1, 40, ta::kFixed);
    env.log.AppendTelegram(s);
    EXPECT_EQ(env.log.ring.head, 0);
}

TEST(LogStore, UnreadableBlockReadsAsEmptyAndIsPassedOver) {
    LogEnv env;
    env.log.OpenLog(env.name, false);
    AppendFrames(env.log, 3 * 108, 270);
    env.log.CloseLog("");
    auto f = ReadFile(env.name);
    // Not one record of block 1 passes its own checks.
    std::fill(f.begin() + 2128 + 32768 + 64, f.begin() + 2128 + 2 * 32768, 0xEE);
    WriteFile(env.name, f);

    LogEnv again;
    again.log.OpenLog(env.name, false);
    again.log.OpenReader();
    auto nrs = WalkNumbers(again.log);
    // Blocks 0 and 2 remain, so the numbers jump from 108 straight to 217.
    ASSERT_EQ(nrs.size(), 216u);
    EXPECT_EQ(nrs[107], 108);
    EXPECT_EQ(nrs[108], 217);
    ASSERT_FALSE(again.host.messages.empty());
    EXPECT_EQ(again.host.messages[0].kind, MsgKind::Error);
    // The error message names the log file.
    EXPECT_NE(again.host.messages[0].text.find(env.name), std::string::npos);
    // Backwards over it too.
    int back = 0;
    while (again.log.StepBack()) ++back;
    EXPECT_EQ(+again.log.Cursor().nr, 1);
    EXPECT_EQ(back, 216);   // 215 records and the one empty position
}

TEST(LogStore, OpeningRestoresParametersWithFiltersOff) {
    LogEnv env;
    env.st.ap.mea100 = 1234;
    env.st.ap.ofil.sources = 2;
    Normalise(env.st.ap.ofil);
    env.st.ap.ofil.active = 1;
    env.st.ap.lfil.active = 1;
    env.st.com[0].bp.baud = 19200;
    env.st.com[1].bp.baud = 4800;
    env.log.OpenLog(env.name, false);
    env.st.ap.ofil.active = env.st.ap.lfil.active = 1;
    env.log.CloseLog("");
    auto f = ReadFile(env.name);
    // Bytes 332 and 572 of the file are 0 although both filters were active when the log closed.
    EXPECT_EQ(f[332], 0);
    EXPECT_EQ(f[572], 0);

    LogEnv again;
    again.log.OpenLog(env.name, false);
    EXPECT_EQ(+again.st.ap.mea100, 1234);
    EXPECT_EQ(+again.st.ap.ofil.sources, 2);
    EXPECT_EQ(+again.st.ap.ofil.active, 0);
    EXPECT_EQ(+again.st.ap.lfil.active, 0);
    // Reopening restores the stored parameters, with both filters left inactive.
    EXPECT_EQ(+again.st.ap.ofil.rowCount, 9);
    EXPECT_EQ(+again.st.com[0].bp.baud, 19200);
    EXPECT_EQ(+again.st.com[1].bp.baud, 4800);

    // A channel record whose length word is wrong is not taken.
    le::put32(f.data() + 1160, 143);
    WriteFile(env.name, f);
    LogEnv third;
    third.st.com[1].bp.baud = 9600;
    third.log.OpenLog(env.name, false);
    EXPECT_EQ(+third.st.com[0].bp.baud, 19200);
    EXPECT_EQ(+third.st.com[1].bp.baud, 9600);
}

TEST(LogStore, DailyDateCheck) {
    struct Case { int daysLater; bool checkDate; bool kept; };
    // The log is written at 2:10 and reopened at 2:09; with the date check on, the same day and
    // the next day keep it, two days later empties it, and with the check off 30 days still keep
    // it.
    const Case cases[] = {{0, true, true}, {1, true, true}, {2, true, false}, {30, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.daysLater << " " << c.checkDate);
        LogEnv env;
        env.clock.SetWall({2026, 11, 3, 2, 10, 0, 0, 0});
        env.tb.Synchronise();
        env.log.OpenLog(env.name, false);
        T_Telegramm t = Frame(10);
        env.log.AppendTelegram(t);
        env.log.CloseLog("");
        LogEnv again;
        again.clock.SetWall({2026, 11, 3 + c.daysLater, 2, 9, 0, 0, 0});
        again.tb.Synchronise();
        again.log.OpenLog(env.name, c.checkDate);
        EXPECT_EQ(+again.log.ctl().newestNr, c.kept ? 1 : 0);
    }
}

TEST(LogStore, SaveLogAsCopiesAndLoggingGoesOn) {
    LogEnv env;
    env.log.OpenLog(env.name, false);
    AppendFrames(env.log, 500, 30);
    env.log.CloseLog("");
    const std::string copy = env.dir + "copy.log";
    // The copy is byte for byte the closed log.
    ASSERT_TRUE(env.log.SaveLogAs(copy));
    EXPECT_EQ(ReadFile(copy), ReadFile(env.name));
    // Saving onto the log's own name fails and leaves both files as they were.
    EXPECT_FALSE(env.log.SaveLogAs(env.name));   // never onto itself
    EXPECT_EQ(ReadFile(copy), ReadFile(env.name));

    // Reopening continues the numbering at 501, while the copy still ends at 500.
    env.log.OpenLog(env.name, false);
    T_Telegramm t = Frame(30, 501);
    env.log.AppendTelegram(t);
    EXPECT_EQ(+t.nr, 501);
    LogEnv other;
    other.log.OpenLog(copy, false);
    other.log.OpenReader();
    auto nrs = WalkNumbers(other.log);
    ASSERT_EQ(nrs.size(), 500u);
    EXPECT_EQ(nrs.back(), 500);
}

TEST(LogStore, ResetLogEmptiesLogRingAndObjectImage) {
    LogEnv env;
    env.st.set.objOpen = 1;
    env.log.OpenLog(env.name, false);
    T_Telegramm t = Asdu(20, 1, 1, 1, 160, 16);
    env.log.AppendTelegram(t);
    ASSERT_EQ(env.oi.sv.anz, 1);
    // ResetLog empties the store, the ring, slot 0 and the object image, keeps a reader open on an
    // empty cursor, posts one view message and cuts the file back to its 2128-byte header.
    env.log.ResetLog();
    EXPECT_EQ(+env.log.ctl().newestNr, 0);
    EXPECT_EQ(env.log.ring.head, 0);
    EXPECT_EQ(+env.log.ring.slot[0].nr, 0);
    EXPECT_EQ(env.oi.sv.anz, 0);
    EXPECT_TRUE(env.log.ReaderOpen());
    EXPECT_TRUE(env.log.CursorEmpty());
    ASSERT_EQ(env.host.posts.size(), 1u);
    EXPECT_EQ(env.host.posts[0].first, msg::kView);
    EXPECT_EQ(ReadFile(env.name).size(), 2128u);
}

TEST(LogStore, CursorFollowsTheWriterAcrossBlocks) {
    LogEnv env;
    env.log.OpenLog(env.name, false);
    T_Telegramm first = Frame(270, 1);
    env.log.AppendTelegram(first);
    env.log.OpenReader();
    // With one telegram the cursor rests on it and cannot step forward.
    EXPECT_EQ(+env.log.Cursor().nr, 1);
    EXPECT_FALSE(env.log.StepForward());
    // At 108 records per block, numbers 1-108 fill block 0, 109-216 block 1 and 217-300 block 2.
    for (int i = 2; i <= 300; ++i) {   // into block 2
        T_Telegramm t = Frame(270, i);
        env.log.AppendTelegram(t);
    }
    for (int i = 2; i <= 300; ++i) {
        // The open cursor reaches each new record, even across block changes.
        ASSERT_TRUE(env.log.StepForward()) << i;
        ASSERT_EQ(+env.log.Cursor().nr, i);
    }
    EXPECT_FALSE(env.log.StepForward());
    EXPECT_EQ(env.log.lastBlock, 2);
}

TEST(LogStore, ShownStepsAndMoveBy) {
    LogEnv env(4);
    env.log.OpenLog(env.name, false);
    // Every other telegram from S1, and the output filter shows only E1.
    for (int i = 1; i <= 12000; ++i) {
        // Odd numbers come from source 1 and even ones from source 2.
        T_Telegramm t = Frame(10, i, i % 2 ? 1 : 2);
        env.log.AppendTelegram(t);
    }
    ShowOnlySources(env.st.ap.ofil, 1);
    env.log.OpenReader();
    env.log.SetCursor(env.log.ctl().oldestBlock, false);
    EXPECT_EQ(+env.log.Cursor().nr, 1);
    // Only odd numbers are shown, so ten shown steps from 1 land on 21, and three back from there
    // land on 15.
    env.log.MoveBy(10);   // filtered steps: ten shown telegrams on
    EXPECT_EQ(+env.log.Cursor().nr, 21);
    env.log.MoveBy(-3);
    EXPECT_EQ(+env.log.Cursor().nr, 15);
    // A move this large counts records, not shown telegrams: 15 + 6000 = 6015, then 6015 - 5000 =
    // 1015.
    env.log.MoveBy(6000);   // plain record steps
    EXPECT_EQ(+env.log.Cursor().nr, 6015);
    env.log.MoveBy(-5000);
    EXPECT_EQ(+env.log.Cursor().nr, 1015);
    env.log.MoveBy(-20000);   // stops at the beginning
    EXPECT_EQ(+env.log.Cursor().nr, 1);
    // Resting on a hidden record at the beginning: PrevShown moves onto a shown one.
    env.log.StepForward();
    EXPECT_EQ(+env.log.Cursor().nr, 2);
    EXPECT_TRUE(env.log.PrevShown());
    EXPECT_EQ(+env.log.Cursor().nr, 1);
    // Once only source 2 is shown, no shown record lies before number 2, so PrevShown returns
    // false and the cursor stays.
    env.st.ap.ofil.sources = 2;
    Normalise(env.st.ap.ofil);
    EXPECT_FALSE(env.log.PrevShown());
    EXPECT_EQ(+env.log.Cursor().nr, 2);
    EXPECT_EQ(env.log.CursorRelNr(), 2);
}

TEST(LogStore, RebuildObjectImageWalksTheLog) {
    LogEnv env;
    env.log.OpenLog(env.name, false);
    for (int i = 0; i < 400; ++i) {
        // Cause alternates between 1 and 2 and the information number cycles through 0 to 9,
        // giving 10 objects with 40 telegrams each.
        T_Telegramm t = Asdu(20, 1, 1 + i % 2, 1, 160, uint8_t(i % 10));
        env.log.AppendTelegram(t);
        T_Telegramm s = Frame(5, 0, 1, 40, ta::kFixed);
        env.log.AppendTelegram(s);
    }
    // The object image was not open while logging, so nothing was collected.
    EXPECT_EQ(env.oi.sv.anz, 0);   // switched off while logging
    env.st.set.objOpen = 1;
    env.log.OpenReader();
    env.log.MoveBy(-7);
    const int32_t at = env.log.Cursor().nr;
    // The rebuild walks the whole log and still leaves the cursor where it was.
    env.log.RebuildObjectImage();
    EXPECT_EQ(env.oi.sv.anz, 10);
    EXPECT_EQ(+env.oi.sv.ot[0].spo + +env.oi.sv.ot[0].zyk, 40u);
    EXPECT_EQ(+env.log.Cursor().nr, at);
}

TEST(LogStore, AppendCopyWritesANewLogNumberedFromOne) {
    LogEnv env;
    env.log.OpenLog(env.name, false);
    for (int i = 1; i <= 700; ++i) {
        // Telegrams whose number is divisible by 3 come from source 2, so 700 - 233 = 467 come
        // from source 1.
        T_Telegramm t = Frame(100, i, i % 3 ? 1 : 2);
        env.log.AppendTelegram(t);
    }
    ShowOnlySources(env.st.ap.ofil, 1);
    env.log.OpenReader();

    // A second LogStore on the same settings writes the export, and its shown telegrams are copied
    // in order.
    LogStore target(env.st);
    const std::string out = env.dir + "export.log";
    target.CreateLogAs(out);
    env.log.SetCursor(env.log.ctl().oldestBlock, false);
    if (!env.log.CursorShown()) env.log.NextShown();
    int copied = 0;
    std::vector<double> times;
    do {
        T_Telegramm t = env.log.Cursor();
        times.push_back(+t.dt);
        target.AppendCopy(t);
        ++copied;
    } while (env.log.NextShown());
    target.FinaliseLog();
    EXPECT_FALSE(target.writeFailed);
    EXPECT_EQ(env.st.av.dtlog, env.name);   // the log itself is untouched
    EXPECT_EQ(copied, 467);

    LogEnv check;
    check.log.OpenLog(out, false);
    // The export opens as a log of its own, numbered from 1 with the source times kept.
    ASSERT_EQ(check.log.openResult, mv::LogOpen::TakenOver);
    EXPECT_EQ(+check.log.ctl().oldestNr, 1);
    EXPECT_EQ(+check.log.ctl().newestNr, copied);
    check.log.OpenReader();
    auto nrs = WalkNumbers(check.log);
    ASSERT_EQ(nrs.size(), size_t(copied));
    check.log.SetCursor(check.log.ctl().oldestBlock, false);
    for (int i = 0; i < copied; ++i) {
        ASSERT_EQ(+check.log.Cursor().nr, i + 1);
        ASSERT_EQ(+check.log.Cursor().ek, 1);
        ASSERT_EQ(+check.log.Cursor().dt, times[size_t(i)]);
        check.log.StepForward();
    }
}

TEST(LogStore, FailedWritesSetLogerrAndLoggingGoesOn) {
    LogEnv env;
    // A path whose directory does not exist cannot be created, and logerr is set.
    env.log.OpenLog(env.dir + "missing/dir/test.log", false);   // cannot be created
    EXPECT_TRUE(env.st.av.logerr);
    // A device that takes no byte: every write fails, the telegrams are still numbered.
    LogEnv full;
    full.log.OpenLog("/dev/full", false);
    EXPECT_TRUE(full.st.av.logerr);
    full.st.av.logerr = false;
    // Even with every write failing, telegrams are still numbered 1 to 200.
    for (int i = 1; i <= 200; ++i) {
        T_Telegramm t = Frame(270, i);
        full.log.AppendTelegram(t);
        ASSERT_EQ(+t.nr, i);
    }
    // 200 records of 302 bytes overrun one block, so the writer thread has tried a block switch by
    // the time WaitWritten returns.
    full.log.WaitWritten();   // the writer thread has tried the block by then
    EXPECT_TRUE(full.st.av.logerr);   // the block switch could not be written
    full.st.av.logerr = false;
    // Finalising tries another write, which fails and sets logerr again.
    full.log.FinaliseLog();
    EXPECT_TRUE(full.st.av.logerr);
}
