// What a log holds stays written: damage to its header, control block or
// blocks is read around, never written over; reading never changes the file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "logenv.h"

using namespace mv;
using namespace mvtest;

namespace {

constexpr int kBlock0 = 2128;
constexpr int kPerBlock = 108;   // 270-byte frames in one block

// A finalised log of `count` 270-byte frames numbered 1..count, written by
// another store in env's file.
void WriteLog(LogEnv& env, int count, bool finalise = true) {
    LogStore w(env.st);
    w.syncOnFlush = false;
    w.OpenLog(env.name, false);
    AppendFrames(w, count, 270);
    env.clock.Advance(1000);
    w.Tick();
    if (finalise) w.FinaliseLog();
}

std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> v;
    for (int32_t i = from; i <= to; ++i) v.push_back(i);
    return v;
}

std::vector<int32_t> Concat(std::vector<int32_t> a, const std::vector<int32_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct FileStamp {
    std::vector<uint8_t> bytes;
    timespec mtime{}, ctime{};
    explicit FileStamp(const std::string& path) : bytes(ReadFile(path)) {
        struct stat sb {};
        ::stat(path.c_str(), &sb);
        mtime = sb.st_mtim;
        ctime = sb.st_ctim;
    }
    bool operator==(const FileStamp& o) const {
        return bytes == o.bytes && mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec &&
               ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// Damage laid over the image of a finalised log of 334 frames (blocks 0..3).
struct Damage {
    const char* what;
    int offset;        // -1: the file is cut to `value` bytes
    uint32_t value;
    int width;         // 1 or 4 bytes
};

void Apply(const std::string& path, const Damage& d) {
    auto f = ReadFile(path);
    if (d.offset < 0) {
        f.resize(d.value);
    } else if (d.width == 1) {
        f[size_t(d.offset)] = uint8_t(d.value);
    } else {
        le::put32(f.data() + d.offset, d.value);
    }
    WriteFile(path, f);
}

constexpr int kCtl = 2000;
struct CtlDamage {
    Damage d;
    bool damage;   // reported as a damaged control block (not as a log left open)
};
// A finalised log of 334 frames (blocks 0..3, 10 telegrams in block 3).
const CtlDamage kControlDamage[] = {
    {{"block count 0", kCtl + 4, 0, 4}, true},
    {{"block count too large", kCtl + 4, 99999, 4}, true},
    {{"oldest block beyond the ring", kCtl + 8, 7777, 4}, true},
    {{"current block negative", kCtl + 12, 0xFFFFFFFF, 4}, true},
    {{"current block beyond the ring", kCtl + 12, 32, 4}, true},
    {{"current block beyond the end of the file", kCtl + 12, 9, 4}, true},
    {{"oldest block after the current one in a ring that never came round", kCtl + 8, 10, 4}, true},
    {{"current block 0, in range and plausible", kCtl + 12, 0, 4}, true},
    {{"newest number 0", kCtl + 24, 0, 4}, true},
    {{"newest number older than the blocks", kCtl + 24, 98, 4}, true},
    {{"oldest number in the middle", kCtl + 20, 200, 4}, true},
    {{"oldest block 2", kCtl + 8, 2, 4}, true},
    {{"oldest time a few years back", kCtl + 28 + 6, 0x00, 1}, true},
    {{"unknown header size", 8, 2001, 4}, false},
};

}  // namespace

TEST(LogSafety, DamagedControlBlockIsRebuiltNeverTruncated) {
    for (const CtlDamage& c : kControlDamage) {
        const Damage& d = c.d;
        SCOPED_TRACE(d.what);
        LogEnv env;
        WriteLog(env, 3 * kPerBlock + 10);
        Apply(env.name, d);
        const FileStamp before(env.name);

        // Reading leaves the file as it was, gives every telegram and says the
        // control block was damaged.
        {
            LogEnv reader;
            ASSERT_EQ(reader.log.OpenReadOnly(env.name), LogRead::Rebuilt);
            EXPECT_EQ(reader.log.ctlRebuilt, c.damage);
            EXPECT_EQ(reader.log.lostTelegrams, 0);
            reader.log.OpenReader();
            EXPECT_EQ(WalkNumbers(reader.log), Range(1, 334));
            reader.log.CloseReader();
        }
        EXPECT_TRUE(FileStamp(env.name) == before);

        // Taking it over for writing recovers it; logging goes on after the
        // newest telegram, and no block is written over.
        env.log.OpenLog(env.name, false);
        EXPECT_EQ(env.log.openResult, mv::LogOpen::Recovered);
        EXPECT_EQ(+env.log.ctl().newestNr, 334);
        EXPECT_FALSE(Exists(env.name + ".bad"));
        AppendFrames(env.log, kPerBlock + 1, 270, 335);
        env.log.CloseLog("");
        LogEnv again;
        again.log.OpenLog(env.name, false);
        EXPECT_EQ(again.log.openResult, mv::LogOpen::TakenOver);
        again.log.OpenReader();
        EXPECT_EQ(WalkNumbers(again.log), Range(1, 334 + kPerBlock + 1));
    }
}

// A daily log whose control block lost its oldest time is not taken for one
// of last month when going online: today's telegrams stay.
TEST(LogSafety, DailyLogWithDamagedTimeIsNotStartedAnew) {
    LogEnv env;
    WriteLog(env, 3 * kPerBlock + 10);
    auto f = ReadFile(env.name);
    const double old = le::f64(f.data() + kCtl + 28) - 3650;
    le::putf64(f.data() + kCtl + 28, old);
    WriteFile(env.name, f);
    env.log.OpenLog(env.name, true);
    EXPECT_EQ(env.log.openResult, mv::LogOpen::Recovered);
    EXPECT_EQ(+env.log.ctl().newestNr, 334);
    EXPECT_GE(ReadFile(env.name).size(), f.size());
}

// One flipped bit in a block head's last-record offset, or one damaged record:
// the records of the block are read one by one, and only a record that fails
// its own checks is lost.
TEST(LogSafety, DamagedBlockHeadOrRecordLosesOnlyWhatIsDamaged) {
    const int b1 = kBlock0 + 32768;
    struct Case {
        Damage d;
        std::vector<int32_t> expected;
    };
    const Case cases[] = {
        {{"last-record offset of block 1 flipped", b1 + 4 + 1, 0x40, 1}, Range(1, 334)},
        {{"last number of block 1", b1 + 12, 7, 4}, Range(1, 334)},
        {{"record count of block 1", b1 + 32, 1000, 4}, Range(1, 334)},
        {{"length of the fifth record in block 1", b1 + 64 + 4 * 302 + 2, 0x0F, 1},
         Concat(Range(1, 112), Range(114, 334))},
        {{"number of the first record in block 1", b1 + 64 + 16, 77777, 4}, Concat(Range(1, 108), Range(110, 334))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d.what);
        LogEnv env;
        WriteLog(env, 3 * kPerBlock + 10);
        Apply(env.name, c.d);
        const FileStamp before(env.name);
        LogEnv reader;
        ASSERT_NE(reader.log.OpenReadOnly(env.name), LogRead::NothingReadable);
        reader.log.OpenReader();
        EXPECT_EQ(WalkNumbers(reader.log), c.expected);
        EXPECT_EQ(reader.log.unreadableBlocks, 0);
        EXPECT_EQ(reader.log.repairedBlocks, 1);
        reader.log.CloseReader();
        EXPECT_TRUE(FileStamp(env.name) == before);
    }
}

// Telegrams that the header or control block promised count as missing
// wherever they were lost: at the end, at the start, in the middle.
TEST(LogSafety, TelegramsLostAtEitherEndAreCounted) {
    struct Case {
        const char* what;
        bool finalise;
        Damage d;
        int64_t lost;   // beyond the ring that could be read
    };
    const Case cases[] = {
        {"closed log cut inside block 1", true, {"", -1, uint32_t(kBlock0 + 32768 + 2000), 0}, 334 - (kPerBlock + 6)},
        {"closed log cut after block 0", true, {"", -1, uint32_t(kBlock0 + 32768), 0}, 334 - kPerBlock},
        {"crashed log with block 0 zeroed", false, {"", kBlock0 + 64 + 2, 0, 4}, kPerBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogEnv env;
        WriteLog(env, 3 * kPerBlock + 10, c.finalise);
        if (c.d.offset >= 0) {
            auto f = ReadFile(env.name);
            std::fill(f.begin() + kBlock0, f.begin() + kBlock0 + 4096, 0);
            WriteFile(env.name, f);
        } else {
            Apply(env.name, c.d);
        }
        LogEnv reader;
        ASSERT_EQ(reader.log.OpenReadOnly(env.name), LogRead::Rebuilt);
        EXPECT_EQ(reader.log.lostTelegrams, c.lost);
        reader.log.OpenReader();
        const auto nrs = WalkNumbers(reader.log);
        EXPECT_EQ(int64_t(nrs.size()) + c.lost + reader.log.missingTelegrams + reader.log.MissingAtEnd(), 334);
    }
}

// A log that never held a telegram (a run that ended before its ports opened)
// is whole: nothing is missing from it.
TEST(LogSafety, ALogThatNeverHeldATelegramMissesNothing) {
    LogEnv env;
    WriteLog(env, 0);
    LogEnv reader;
    ASSERT_NE(reader.log.OpenReadOnly(env.name), LogRead::NothingReadable);
    reader.log.OpenReader();
    EXPECT_TRUE(WalkNumbers(reader.log).empty());
    EXPECT_EQ(reader.log.missingTelegrams + reader.log.lostTelegrams + reader.log.MissingAtEnd(), 0);
}

TEST(LogSafety, DamagedCurrentBlockIsKeptAndWritingMovesOn) {
    const int cur = kBlock0 + 3 * 32768;
    struct Case {
        Damage d;
        std::vector<int32_t> kept;   // of the ten telegrams in the damaged block
    };
    const Case cases[] = {
        // The first record is lost, the ones behind it are read one by one.
        {{"a length flipped in the current block", cur + 64 + 2, 0x0F, 1}, Range(326, 334)},
        // Three records lie before the cut; the fourth one's head too, so it
        // passes its own checks (records carry no checksum) and keeps its number.
        {{"the log cut short inside the current block", -1, uint32_t(cur + 1000), 0}, Range(325, 328)},
    };
    for (const Case& c : cases) {
        const Damage& d = c.d;
        SCOPED_TRACE(d.what);
        LogEnv env;
        ASSERT_TRUE(LoadTextsFrom(env.st.av, RuntimeDir() + "KaluText.usa", env.host));
        WriteLog(env, 3 * kPerBlock + 10);
        Apply(env.name, d);
        const auto damaged = ReadFile(env.name);
        const std::vector<uint8_t> block3(damaged.begin() + cur, damaged.end() - (d.offset < 0 ? 0 : damaged.size() - cur - 32768));

        env.log.OpenLog(env.name, false);
        // The user learns that a block was skipped.
        ASSERT_FALSE(env.host.messages.empty());
        EXPECT_EQ(env.host.messages.back().kind, MsgKind::Warning);
        AppendFrames(env.log, 5, 270, 1000);
        env.log.CloseLog("");

        const auto after = ReadFile(env.name);
        ASSERT_GE(after.size(), size_t(cur) + block3.size());
        EXPECT_TRUE(std::equal(block3.begin(), block3.end(), after.begin() + cur)) << "the damaged block was written over";
        LogEnv again;
        again.log.OpenLog(env.name, false);
        again.log.OpenReader();
        // Blocks 0..2, what the damaged block still holds and the five new telegrams.
        EXPECT_EQ(WalkNumbers(again.log), Concat(Concat(Range(1, 3 * kPerBlock), c.kept), Range(335, 339)));
        EXPECT_EQ(again.log.unreadableBlocks + again.log.repairedBlocks, 1);
    }
}

TEST(LogSafety, RecoveryKeepsEveryIntactBlock) {
    LogEnv env;
    WriteLog(env, 5 * kPerBlock + 10, false);   // crashed: never finalised
    // Block 1 has a record whose number does not fit, block 3 one whose length
    // is broken, block 4 no sound record at all: only those are lost.
    Apply(env.name, {"", kBlock0 + 32768 + 64 + 302 + 16, 99999, 4});
    Apply(env.name, {"", kBlock0 + 3 * 32768 + 64 + 2, 0x0F, 1});
    {
        auto f = ReadFile(env.name);
        std::fill(f.begin() + kBlock0 + 4 * 32768 + 64, f.begin() + kBlock0 + 5 * 32768, 0xEE);
        WriteFile(env.name, f);
    }
    const FileStamp before(env.name);
    {
        LogEnv reader;
        ASSERT_EQ(reader.log.OpenReadOnly(env.name), LogRead::Rebuilt);
        reader.log.OpenReader();
        EXPECT_EQ(WalkNumbers(reader.log), Concat(Concat(Concat(Range(1, 109), Range(111, 324)), Range(326, 432)),
                                                  Range(541, 5 * kPerBlock + 10)));
        EXPECT_EQ(reader.log.unreadableBlocks, 1);
        EXPECT_EQ(reader.log.repairedBlocks, 2);
        EXPECT_EQ(reader.log.missingTelegrams + reader.log.MissingAtEnd(), 2 + kPerBlock);
    }
    EXPECT_TRUE(FileStamp(env.name) == before);
    env.log.OpenLog(env.name, false);
    ASSERT_EQ(env.log.openResult, mv::LogOpen::Recovered);
    EXPECT_EQ(+env.log.ctl().oldestNr, 1);
    EXPECT_EQ(+env.log.ctl().newestNr, 5 * kPerBlock + 10);
    EXPECT_EQ(+env.log.ctl().oldestBlock, 0);
}

TEST(LogSafety, HeaderOutOfRangeIsDamageAndItsParametersAreNotUsed) {
    // Offsets of fields in the header: channel 1 at 1016, channel 2 at 1160, general at 16.
    const Damage cases[] = {
        {"port number of channel 1", 1016 + 12, 0x13F, 4},
        {"function of channel 1", 1016 + 104, 9, 4},
        {"parity of channel 2", 1160 + 124, 7, 1},
        {"data bits of channel 2", 1160 + 125, 4, 1},
        {"link address count of channel 1", 1016 + 24 + 32, 40, 4},
        {"time-out of channel 2", 1160 + 68, 70000, 4},
        {"maximum log size", 16 + 88, 5000, 4},
        {"measurand 100 %", 16 + 92, 7, 4},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        LogEnv env;
        env.st.com[0].bp.cnr = 63;
        env.st.com[1].bp.cnr = 64;
        WriteLog(env, 2 * kPerBlock);
        Apply(env.name, d);
        // What the parameter file gave before the log is opened.
        env.st.com[0].bp.cnr = 5;
        env.st.com[0].bp.fkt = 1;
        env.st.com[1].bp.pari = 2;
        env.st.com[1].bp.data = 8;
        env.st.com[1].bp.qzt = 400;
        env.st.com[0].bp.la.anz = 1;
        env.st.ap.mea100 = 3413;
        const T_BetriebsPar bp1 = env.st.com[0].bp, bp2 = env.st.com[1].bp;
        env.log.OpenLog(env.name, false);
        EXPECT_EQ(std::memcmp(&env.st.com[0].bp, &bp1, sizeof bp1), 0);
        EXPECT_EQ(std::memcmp(&env.st.com[1].bp, &bp2, sizeof bp2), 0);
        EXPECT_EQ(env.st.ap.mea100, 3413);
        // The telegrams are kept all the same.
        env.log.OpenReader();
        EXPECT_EQ(WalkNumbers(env.log), Range(1, 2 * kPerBlock));
        env.log.CloseReader();
        EXPECT_FALSE(env.host.messages.empty());
    }
}

// A full disk: the child may write only so much; whatever the finalised
// header claims must be there to read.
TEST(LogSafety, HeaderOfALogOnAFullDiskClaimsOnlyWhatIsOnIt) {
    LogEnv env;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        rlimit lim{rlim_t(kBlock0 + 5 * 32768 + 20000), rlim_t(kBlock0 + 5 * 32768 + 20000)};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        RecordingHost host;
        VirtualClock clock(5000);
        TimeBase tb(clock, &host);
        AppState st(host, tb);
        st.ap.maxLog = 1;
        LogStore log(st);
        log.syncOnFlush = false;
        log.OpenLog(env.name, false);
        for (int i = 1; i <= 12 * kPerBlock; ++i) {
            T_Telegramm t = Frame(270, i);
            log.AppendTelegram(t);
            clock.Advance(3);
        }
        log.FinaliseLog();
        ::_exit(st.av.logerr ? 7 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);   // the writer knew
    LogEnv reader;
    ASSERT_EQ(reader.log.OpenReadOnly(env.name), LogRead::Finalised);
    EXPECT_EQ(le::i32(ReadFile(env.name).data() + 8), 2000);
    reader.log.OpenReader();
    const auto nrs = WalkNumbers(reader.log);
    EXPECT_EQ(reader.log.unreadableBlocks, 0);
    ASSERT_FALSE(nrs.empty());
    EXPECT_EQ(nrs, Range(1, nrs.back()));
    EXPECT_EQ(+reader.log.ctl().newestNr, nrs.back());
    EXPECT_GE(nrs.back(), 5 * kPerBlock);
}
