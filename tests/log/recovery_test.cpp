// A log must survive the program being killed: what was flushed is found again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "logenv.h"

using namespace mv;
using namespace mvtest;

namespace {

// Every telegram up to the newest is there, in order, with its own tag.
void ExpectComplete(LogStore& log, int32_t from, int32_t to) {
    log.OpenReader();
    auto nrs = WalkNumbers(log);
    ASSERT_EQ(nrs.size(), size_t(to - from + 1));
    for (size_t i = 0; i < nrs.size(); ++i) ASSERT_EQ(nrs[i], int32_t(from + i));
    log.SetCursor(log.ctl().oldestBlock, false);
    EXPECT_EQ(+log.Cursor().la, uint16_t(from));
    log.CloseReader();
}

}  // namespace

TEST(LogRecovery, OtherFileIsPutAsideNeverOverwritten) {
    LogEnv env;
    ASSERT_TRUE(LoadTextsFrom(env.st.av, RuntimeDir() + "KaluText.usa", env.host));
    WriteFile(env.name, Hex("48 65 6C 6C 6F"));
    env.log.OpenLog(env.name, false);
    EXPECT_EQ(env.log.openResult, mv::LogOpen::NewAfterPutAside);
    EXPECT_EQ(env.log.renamedTo, env.name + ".bad");
    // The user learns where the file went.
    ASSERT_EQ(env.host.messages.size(), 1u);
    EXPECT_EQ(env.host.messages[0].kind, MsgKind::Warning);
    EXPECT_EQ(env.host.messages[0].text, env.st.av.Fmt(1529, {env.name, env.name + ".bad"}));
    EXPECT_NE(env.host.messages[0].text.find(env.name + ".bad"), std::string::npos);
    EXPECT_EQ(ReadFile(env.name + ".bad"), Hex("48 65 6C 6C 6F"));
    EXPECT_EQ(ReadFile(env.name).size(), 2128u);
    env.log.CloseLog("");

    WriteFile(env.name, Hex("01 02 03"));
    env.log.OpenLog(env.name, false);
    EXPECT_EQ(env.log.renamedTo, env.name + ".1.bad");
    EXPECT_EQ(ReadFile(env.name + ".bad"), Hex("48 65 6C 6C 6F"));
    EXPECT_EQ(ReadFile(env.name + ".1.bad"), Hex("01 02 03"));
}

TEST(LogRecovery, AbandonedLogIsRebuiltFromItsBlocks) {
    struct Case { int telegrams; const char* what; };
    // 20-byte frames: 628 per block, 32 blocks; 25 000 wrap the ring.
    const Case cases[] = {{150, "inside the first block"}, {2500, "several blocks"}, {25000, "ring wrapped"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogEnv env;
        int32_t flushed = 0;
        {
            LogStore crashed(env.st);
            crashed.syncOnFlush = false;
            crashed.OpenLog(env.name, false);
            for (int i = 1; i <= c.telegrams; ++i) {
                T_Telegramm t = Frame(20, i);
                crashed.AppendTelegram(t);
                if (!crashed.Unflushed()) flushed = t.nr;
                env.clock.Advance(1);
            }
            if (flushed == 0) {   // nothing flushed yet: the timer tick does it
                env.clock.Advance(1000);
                crashed.Tick();
                flushed = c.telegrams;
            }
            // Gone without finalising.
        }
        env.log.OpenLog(env.name, false);
        EXPECT_EQ(env.log.openResult, mv::LogOpen::Recovered);
        EXPECT_TRUE(env.st.av.logsave);
        EXPECT_GE(+env.log.ctl().newestNr, flushed);
        const int32_t oldest = env.log.ctl().oldestNr;
        ExpectComplete(env.log, oldest, env.log.ctl().newestNr);
        if (c.telegrams < 20000) {
            EXPECT_EQ(oldest, 1);
        } else {
            EXPECT_GT(oldest, 1);
        }
        // Logging goes on after the newest telegram, and the log closes normally.
        const int32_t recovered = env.log.ctl().newestNr;
        T_Telegramm t = Frame(20, recovered + 1);
        env.log.AppendTelegram(t);
        EXPECT_EQ(+t.nr, recovered + 1);
        const int32_t newest = env.log.ctl().newestNr;
        const int32_t oldestNow = env.log.ctl().oldestNr;   // a full ring may have dropped a block
        env.log.CloseLog("");
        LogEnv again;
        again.log.OpenLog(env.name, false);
        EXPECT_EQ(again.log.openResult, mv::LogOpen::TakenOver);
        EXPECT_EQ(+again.log.ctl().newestNr, newest);
        EXPECT_EQ(+again.log.ctl().oldestNr, oldestNow);
    }
}

TEST(LogRecovery, FinalisedLogThatGetsMoreTelegramsIsMarkedOpenAgain) {
    LogEnv env;
    env.log.OpenLog(env.name, false);
    AppendFrames(env.log, 100, 20);
    env.log.PauseLog();   // offline: the file is complete
    EXPECT_EQ(le::i32(ReadFile(env.name).data() + 8), 2000);
    {
        T_Telegramm t = Frame(20, 101);
        env.log.AppendTelegram(t);   // online again: no longer finalised on disk
    }
    env.log.WaitWritten();   // the mark goes to the disk on the writer thread
    EXPECT_EQ(le::i32(ReadFile(env.name).data() + 8), 2128);
    env.clock.Advance(1000);
    env.log.Tick();
    env.log.WaitWritten();   // as the process would have it a moment later
    // The file as a crash now would leave it (the writer still holds the log itself).
    const std::string copy = env.dir + "copy.log";
    WriteFile(copy, ReadFile(env.name));
    LogEnv other;
    other.log.OpenLog(copy, false);
    EXPECT_EQ(other.log.openResult, mv::LogOpen::Recovered);
    ASSERT_EQ(other.host.messages.size(), 1u);   // the recovery is told, not hidden
    EXPECT_EQ(other.host.messages[0].kind, MsgKind::Information);
    EXPECT_EQ(+other.log.ctl().newestNr, 101);
}

TEST(LogRecovery, DamagedBlockIsLeftOut) {
    LogEnv env;
    {
        LogStore crashed(env.st);
        crashed.OpenLog(env.name, false);
        AppendFrames(crashed, 3 * 108 + 10, 270);
        env.clock.Advance(1000);
        crashed.Tick();
    }
    auto f = ReadFile(env.name);
    // Not one record of block 1 passes its own checks.
    std::fill(f.begin() + 2128 + 32768 + 64, f.begin() + 2128 + 2 * 32768, 0xEE);
    WriteFile(env.name, f);
    env.log.OpenLog(env.name, false);
    ASSERT_EQ(env.log.openResult, mv::LogOpen::Recovered);
    // Block 1 is not trusted and skipped; block 0 before it is kept.
    EXPECT_EQ(+env.log.ctl().oldestNr, 1);
    EXPECT_EQ(+env.log.ctl().newestNr, 334);
    EXPECT_EQ(+env.log.ctl().oldestBlock, 0);
    EXPECT_EQ(env.log.damagedBlocks, 1);
    env.log.OpenReader();
    auto nrs = WalkNumbers(env.log);
    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= 334; ++i)
        if (i <= 108 || i > 216) expected.push_back(i);
    EXPECT_EQ(nrs, expected);
    EXPECT_EQ(env.log.missingTelegrams, 108);
    env.log.CloseReader();
}

TEST(LogRecovery, CrashedLogWithoutAnyBlockIsPutAside) {
    LogEnv env;
    {
        LogStore crashed(env.st);
        crashed.OpenLog(env.name, false);   // killed before anything was flushed
    }
    env.log.OpenLog(env.name, false);
    EXPECT_EQ(env.log.openResult, mv::LogOpen::NewAfterPutAside);
    EXPECT_TRUE(Exists(env.name + ".bad"));
    EXPECT_EQ(+env.log.ctl().newestNr, 0);
}

// The real thing: a child process logs at full speed and is killed with SIGKILL;
// it reports each number that its writer thread has put on disk with a flush.
// The reopened log holds all of them.
TEST(LogRecovery, KilledProcessLosesNothingBeforeTheLastFlush) {
    LogEnv env;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        RecordingHost host;
        VirtualClock clock(5000);
        TimeBase tb(clock, &host);
        AppState st(host, tb);
        st.ap.maxLog = 1;
        LogStore log(st);
        log.syncOnFlush = false;
        log.OpenLog(env.name, false);
        int64_t told = -1;
        for (int i = 1;; ++i) {
            T_Telegramm t = Frame(20 + i % 7, i);
            log.AppendTelegram(t);
            // What the writer thread has put on disk, each time it moves on.
            const int64_t onDisk = log.OnDiskNr();
            if (onDisk != told) {
                told = onDisk;
                const int32_t nr = int32_t(onDisk);
                if (::write(fds[1], &nr, sizeof nr) != sizeof nr) ::_exit(3);
            }
            clock.Advance(1);
        }
    }
    ::close(fds[1]);
    // Let it wrap the ring (about 20 000 telegrams) and then kill it mid-flight.
    int32_t nr = 0, last = 0;
    while (last < 30000 && ::read(fds[0], &nr, sizeof nr) == sizeof nr) last = nr;
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    while (::read(fds[0], &nr, sizeof nr) == sizeof nr) last = nr;
    ::close(fds[0]);

    env.log.OpenLog(env.name, false);
    EXPECT_EQ(env.log.openResult, mv::LogOpen::Recovered);
    EXPECT_GE(+env.log.ctl().newestNr, last);
    EXPECT_GT(+env.log.ctl().oldestNr, 1);   // the ring had wrapped
    ExpectComplete(env.log, env.log.ctl().oldestNr, env.log.ctl().newestNr);
}
