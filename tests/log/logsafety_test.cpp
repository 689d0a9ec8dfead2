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
const Damage kControlDamage[] = {
    {"block count 0", kCtl + 4, 0, 4},
    {"block count too large", kCtl + 4, 99999, 4},
    {"oldest block beyond the ring", kCtl + 8, 7777, 4},
    {"current block negative", kCtl + 12, 0xFFFFFFFF, 4},
    {"current block beyond the ring", kCtl + 12, 32, 4},
    {"current block beyond the end of the file", kCtl + 12, 9, 4},
    {"oldest block after the current one in a ring that never came round", kCtl + 8, 10, 4},
    {"unknown header size", 8, 2001, 4},
};

}  // namespace

TEST(LogSafety, DamagedControlBlockIsRebuiltNeverTruncated) {
    for (const Damage& d : kControlDamage) {
        SCOPED_TRACE(d.what);
        LogEnv env;
        WriteLog(env, 3 * kPerBlock + 10);
        Apply(env.name, d);
        const FileStamp before(env.name);

        // Reading leaves the file as it was and still gives every telegram.
        {
            LogEnv reader;
            ASSERT_EQ(reader.log.OpenReadOnly(env.name), LogRead::Rebuilt);
            reader.log.OpenReader();
            EXPECT_EQ(WalkNumbers(reader.log), Range(1, 334));
            reader.log.CloseReader();
        }
        EXPECT_TRUE(FileStamp(env.name) == before);

        // Taking it over for writing recovers it; logging goes on after it.
        env.log.OpenLog(env.name, false);
        EXPECT_EQ(env.log.openResult, 1);
        EXPECT_FALSE(Exists(env.name + ".bad"));
        AppendFrames(env.log, 1, 270, 335);
        env.log.CloseLog("");
        LogEnv again;
        again.log.OpenLog(env.name, false);
        EXPECT_EQ(again.log.openResult, 0);
        again.log.OpenReader();
        EXPECT_EQ(WalkNumbers(again.log), Range(1, 335));
    }
}

TEST(LogSafety, UnreadableCurrentBlockIsKeptAndWritingMovesOn) {
    const int cur = kBlock0 + 3 * 32768;
    const Damage cases[] = {
        {"a length flipped in the current block", cur + 64 + 2, 0x0F, 1},
        {"the log cut short inside the current block", -1, uint32_t(cur + 1000), 0},
    };
    for (const Damage& d : cases) {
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
        // Blocks 0..2 and the five new telegrams; the damaged block is skipped on the way.
        EXPECT_EQ(WalkNumbers(again.log), Concat(Range(1, 3 * kPerBlock), Range(335, 339)));
        EXPECT_EQ(again.log.unreadableBlocks, 1);
    }
}

TEST(LogSafety, RecoveryKeepsEveryIntactBlock) {
    LogEnv env;
    WriteLog(env, 5 * kPerBlock + 10, false);   // crashed: never finalised
    // Block 1's numbers no longer agree with its header; block 3 has a broken chain.
    Apply(env.name, {"", kBlock0 + 32768 + 64 + 302 + 16, 99999, 4});
    Apply(env.name, {"", kBlock0 + 3 * 32768 + 64 + 2, 0x0F, 1});
    const FileStamp before(env.name);
    {
        LogEnv reader;
        ASSERT_EQ(reader.log.OpenReadOnly(env.name), LogRead::Rebuilt);
        reader.log.OpenReader();
        EXPECT_EQ(WalkNumbers(reader.log),
                  Concat(Concat(Range(1, 108), Range(217, 324)), Range(433, 5 * kPerBlock + 10)));
        EXPECT_EQ(reader.log.unreadableBlocks, 2);
        EXPECT_EQ(reader.log.missingTelegrams + reader.log.MissingAtEnd(), 2 * kPerBlock);
    }
    EXPECT_TRUE(FileStamp(env.name) == before);
    env.log.OpenLog(env.name, false);
    ASSERT_EQ(env.log.openResult, 1);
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
