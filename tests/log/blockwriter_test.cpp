// The log's writer thread: the line goes on while the disk stalls, nothing that
// was logged is lost, and a disk that cannot keep up is said in the log.
#include "log/blockwriter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "logenv.h"

using namespace mv;
using namespace mvtest;

namespace {

// A disk that takes nothing while held, or fails every write.
struct TestDisk : BlockWriter::Disk {
    std::mutex m;
    std::condition_variable cv;
    bool held = false;
    int failWith = 0;
    int failSyncWith = 0;   // writes go through, syncs fail
    int entered = 0;   // writes and syncs begun
    int writes = 0;    // writes done
    int syncs = 0;

    int Pass() {
        std::unique_lock<std::mutex> l(m);
        ++entered;
        cv.notify_all();
        cv.wait(l, [&] { return !held; });
        return failWith;
    }
    int Write(int fd, const uint8_t* p, size_t n, int64_t ofs) override {
        if (int e = Pass()) return e;
        std::lock_guard<std::mutex> l(m);
        ++writes;
        return Disk::Write(fd, p, n, ofs);
    }
    int Sync(int) override {
        if (int e = Pass()) return e;
        std::lock_guard<std::mutex> l(m);
        ++syncs;
        return failSyncWith;
    }
    void Hold() {
        std::lock_guard<std::mutex> l(m);
        held = true;
    }
    void Release() {
        std::lock_guard<std::mutex> l(m);
        held = false;
        cv.notify_all();
    }
    void AwaitEntered(int n) {
        std::unique_lock<std::mutex> l(m);
        cv.wait(l, [&] { return entered >= n; });
    }
};

std::vector<uint8_t> Image(uint8_t fill) { return std::vector<uint8_t>(kLogBlockSize, fill); }

std::vector<uint8_t> ReadAt(const std::string& name, int64_t ofs, size_t n) {
    // Bytes beyond the end of the file read as zero.
    std::vector<uint8_t> b(n, 0);
    const int fd = ::open(name.c_str(), O_RDONLY);
    if (fd >= 0) {
        EXPECT_GE(::pread(fd, b.data(), n, ofs), 0);
        ::close(fd);
    }
    return b;
}

struct FileFixture : ::testing::Test {
    std::string dir = MakeTempDir("writer");
    std::string name = dir + "blocks";
    int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ~FileFixture() override {
        ::close(fd);
        std::system(("rm -rf '" + dir + "'").c_str());
    }
};

}  // namespace

TEST_F(FileFixture, NewestImageOfAWaitingBlockIsWrittenAndReadBackBeforeItIsOnDisk) {
    TestDisk disk;
    BlockWriter w(8, &disk);
    w.Attach(fd);
    disk.Hold();
    w.Put(5, 0, Image(0xA1).data(), kLogBlockSize);
    disk.AwaitEntered(1);   // the first image is being written and stays so
    w.Put(5, 0, Image(0xB2).data(), kLogBlockSize);
    w.Put(5, 0, Image(0xC3).data(), kLogBlockSize);   // takes the place of B2
    const uint8_t ctl[4] = {1, 2, 3, 4};
    w.Put(6, kLogBlockSize, Image(0xD4).data(), kLogBlockSize, ctl, 4, 2 * kLogBlockSize, true);
    EXPECT_EQ(w.Backlog(), 3);
    uint8_t head[64];
    ASSERT_TRUE(w.Pending(5, head, 64));
    EXPECT_EQ(head[0], 0xC3);
    ASSERT_TRUE(w.Pending(6, head, 64));
    EXPECT_EQ(head[63], 0xD4);
    EXPECT_FALSE(w.Pending(7, head, 64));
    EXPECT_EQ(ReadAt(name, 0, 1)[0], 0) << "nothing on disk while it is held";

    disk.Release();
    w.Drain();
    EXPECT_EQ(w.Backlog(), 0);
    EXPECT_FALSE(w.Pending(5, head, 64));
    EXPECT_EQ(ReadAt(name, 0, kLogBlockSize), Image(0xC3));
    EXPECT_EQ(ReadAt(name, kLogBlockSize, kLogBlockSize), Image(0xD4));
    EXPECT_EQ(ReadAt(name, 2 * kLogBlockSize, 4), std::vector<uint8_t>(ctl, ctl + 4));
    EXPECT_EQ(disk.writes, 4);   // A1, C3, D4 and the control block; B2 never
    EXPECT_EQ(disk.syncs, 1);
    EXPECT_EQ(w.peakBacklog(), 3);
    EXPECT_EQ(w.TakeFailure(), 0);
}

TEST_F(FileFixture, FullQueueHoldsTheCallerUntilASlotIsFreeAndLosesNothing) {
    TestDisk disk;
    BlockWriter w(4, &disk);
    w.Attach(fd);
    disk.Hold();
    for (int k = 0; k < 4; ++k) w.Put(k, int64_t(k) * kLogBlockSize, Image(uint8_t(k + 1)).data(), kLogBlockSize);
    EXPECT_EQ(w.Backlog(), 4);
    EXPECT_EQ(w.fullWaits(), 0u);
    auto fifth = std::async(std::launch::async, [&] {
        w.Put(4, 4 * kLogBlockSize, Image(5).data(), kLogBlockSize);
    });
    EXPECT_EQ(fifth.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "a full queue takes no more";
    disk.Release();
    fifth.get();
    w.Drain();
    EXPECT_EQ(w.fullWaits(), 1u);
    EXPECT_GE(w.longestWaitUs(), 50000u);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(ReadAt(name, int64_t(k) * kLogBlockSize, 1)[0], k + 1) << k;
}

TEST_F(FileFixture, AfterAFailedWriteNothingMoreIsWrittenUntilTheNextFile) {
    TestDisk disk;
    BlockWriter w(8, &disk);
    w.Attach(fd);
    disk.failWith = ENOSPC;
    w.Put(0, 0, Image(1).data(), kLogBlockSize);
    w.Put(1, kLogBlockSize, Image(2).data(), kLogBlockSize);
    w.Drain();
    EXPECT_EQ(w.TakeFailure(), ENOSPC);
    EXPECT_EQ(w.TakeFailure(), 0) << "told once";
    EXPECT_EQ(disk.entered, 1) << "nothing is put behind the gap";
    disk.failWith = 0;
    w.Attach(fd);
    w.Put(1, kLogBlockSize, Image(2).data(), kLogBlockSize);
    w.Drain();
    EXPECT_EQ(ReadAt(name, kLogBlockSize, 1)[0], 2);
}

namespace {

struct SlowDiskLog : LogEnv {
    TestDisk disk;
    explicit SlowDiskLog(int maxLog) : LogEnv(maxLog, "slowdisk") {
        EXPECT_TRUE(LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
        log.disk = &disk;
        log.OpenLog(name, false);
    }
    // The disk goes before the store (a member of the derived fixture): nothing
    // may be on its way to it then.
    ~SlowDiskLog() { log.CloseLog(""); }
    // Telegrams of 200 frame bytes: 140 fill a block.
    void Append(int n) {
        for (int i = 0; i < n; ++i) {
            T_Telegramm t = Frame(200, i);
            log.AppendTelegram(t);
        }
    }
    // The newest program message of the log, "" when the newest entry is none.
    std::string NewestText() {
        log.CloseReader();
        log.OpenReader();
        const T_Telegramm& t = log.Cursor();
        if (t.ta != ta::kEvent) return {};
        return std::string(reinterpret_cast<const char*>(t.s0 + 1), t.s0[0]);
    }
    int64_t Walk() {
        log.CloseReader();
        log.OpenReader();
        log.SetCursor(log.ctl().oldestBlock, false);
        int64_t n = 1;
        while (log.StepForward()) ++n;
        EXPECT_EQ(log.missingTelegrams, 0);
        EXPECT_EQ(log.unreadableBlocks, 0);
        return n;
    }
};

}  // namespace

TEST(LogWriterThread, LineGoesOnWhileTheDiskStallsAndSaysWhenItFallsBehind) {
    SlowDiskLog env(4);   // 126 blocks
    env.disk.Hold();
    env.Append(40 * 140);   // 40 full blocks, none on disk yet
    env.clock.Advance(1000);
    env.log.Tick();   // the flush and its sync are queued too
    ASSERT_NE(env.log.blockWriter(), nullptr);
    EXPECT_GE(env.log.blockWriter()->Backlog(), BlockWriter::kSlots / 2);
    EXPECT_EQ(env.NewestText(), env.st.av.Fmt(1651, {env.log.blockWriter()->Backlog(), BlockWriter::kSlots}))
        << "said once half the queue waits";
    EXPECT_FALSE(env.st.av.logerr);
    // The log reads whole from the queue while the disk holds everything.
    const int64_t logged = env.Walk();
    EXPECT_EQ(logged, 40 * 140 + 1);

    env.disk.Release();
    env.log.WaitWritten();
    env.log.Tick();
    EXPECT_EQ(env.NewestText(), env.st.Text(1652));
    EXPECT_EQ(env.log.blockWriter()->fullWaits(), 0u) << "the line never waited";
    env.log.CloseLog("");
    LogStore copy(env.st);
    ASSERT_EQ(copy.OpenReadOnly(env.name), LogRead::Finalised);
    copy.OpenReader();
    copy.SetCursor(copy.ctl().oldestBlock, false);
    int64_t n = 1;
    while (copy.StepForward()) ++n;
    EXPECT_EQ(n, logged + 1) << "everything logged is in the file";
}

TEST(LogWriterThread, FullQueueMakesTheLineWaitAndTheWaitIsLogged) {
    SlowDiskLog env(4);
    env.disk.Hold();
    env.Append(141);   // the first block: the writer exists before the line runs on another thread
    ASSERT_NE(env.log.blockWriter(), nullptr);
    const BlockWriter& w = *env.log.blockWriter();
    // More blocks than the queue holds; the disk is let go once the queue is
    // full and the line has had ample time to come to the next block.
    auto line = std::async(std::launch::async, [&] { env.Append((BlockWriter::kSlots + 4) * 140 - 141); });
    while (w.Backlog() < BlockWriter::kSlots) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(line.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout) << "the line waits";
    env.disk.Release();
    line.get();
    ASSERT_GE(w.fullWaits(), 1u);
    env.log.Tick();
    const std::string said = env.NewestText();
    EXPECT_EQ(said.rfind("Log: the disk was so slow that the line waited up to ", 0), 0u) << said;
    EXPECT_EQ(env.Walk(), (BlockWriter::kSlots + 4) * 140 + 1) << "nothing lost (and the message)";
}

TEST(LogWriterThread, FailedBlockWriteIsReportedAndTheFinalisedLogHoldsWhatReachedTheDisk) {
    SlowDiskLog env(2);
    env.Append(3 * 140);   // two blocks written
    env.log.WaitWritten();
    env.disk.failWith = EIO;
    env.Append(2 * 140);
    env.log.WaitWritten();
    EXPECT_TRUE(env.st.av.logerr);
    env.disk.failWith = 0;
    env.log.CloseLog("");
    LogStore copy(env.st);
    EXPECT_EQ(copy.OpenReadOnly(env.name), LogRead::Finalised);
    copy.OpenReader();
    copy.SetCursor(copy.ctl().oldestBlock, false);
    int64_t n = 1;
    while (copy.StepForward()) ++n;
    EXPECT_GE(n, 2 * 140);
    EXPECT_LT(n, 5 * 140);
}

// The periodic flush promises that what it counts survives a power cut: a sync
// that fails is a failed write like any other, and the telegrams it was to make
// safe are not counted as on disk.
TEST(LogWriterThread, FailedSyncIsAFailedWrite) {
    SlowDiskLog env(2);
    env.log.syncOnFlush = true;
    env.Append(10);
    env.clock.Advance(1000);
    env.log.Tick();
    env.log.WaitWritten();
    ASSERT_FALSE(env.st.av.logerr);
    const int64_t safe = env.log.OnDiskNr();
    EXPECT_GE(safe, 10);
    ASSERT_GT(env.disk.syncs, 0);

    const int syncs = env.disk.syncs, writes = env.disk.writes;
    env.disk.failSyncWith = EIO;
    env.Append(10);
    env.clock.Advance(1000);
    env.log.Tick();
    env.log.WaitWritten();
    EXPECT_GT(env.disk.writes, writes);
    EXPECT_GT(env.disk.syncs, syncs) << "the flush reached its sync";
    EXPECT_TRUE(env.st.av.logerr);
    EXPECT_EQ(env.log.OnDiskNr(), safe);
    env.disk.failSyncWith = 0;
}

// The file's own sync: its failure comes back as the system's error number; a
// file that cannot be synced at all (a pipe, a device) has nothing to lose.
TEST(LogWriterThread, SyncOfTheFileSaysWhenItFails) {
    const std::string dir = MakeTempDir("sync");
    const int file = ::open((dir + "f").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeFds), 0);
    struct Case {
        const char* what;
        int fd;
        int expected;
    } cases[] = {
        {"regular file", file, 0},
        {"pipe", pipeFds[1], 0},
        {"closed descriptor", 1 << 20, EBADF},
    };
    BlockWriter::Disk disk;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(disk.Sync(c.fd), c.expected);
    }
    ::close(file);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    std::system(("rm -rf '" + dir + "'").c_str());
}
