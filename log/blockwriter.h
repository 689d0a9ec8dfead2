// Puts the log's blocks, its control block and its syncs on disk on a thread of
// its own, so that the thread that receives and answers on the lines never
// waits for a write or a sync. Each job is a copy; the store goes on filling its
// buffer. At most `slots` jobs wait: when the disk falls that far behind, the
// next block waits for a free slot (nothing is dropped) and the wait is counted.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace mv {

class BlockWriter {
public:
    // Where the bytes go: the file itself, or in a test a disk that stalls or fails.
    struct Disk {
        virtual ~Disk() = default;
        // 0 when all n bytes were written, else an errno.
        [[nodiscard]] virtual int Write(int fd, const uint8_t* p, size_t n, int64_t ofs);
        [[nodiscard]] virtual int Sync(int fd);
    };
    // 64 blocks of 32 KB: two megabytes, minutes of a busy line.
    static constexpr int kSlots = 64;
    explicit BlockWriter(int slots = kSlots, Disk* disk = nullptr);
    ~BlockWriter();
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // The file the jobs go to (-1: none); waits for what is queued for the last one.
    void Attach(int fd);
    // Queues `len` bytes (at most one block) for offset `ofs`, block index `block`
    // (-1: not a block); then, when ctl is given, the control block of ctlLen
    // bytes at ctlOfs; then, with sync, a sync of the file. Where the newest
    // waiting job holds the same block, it is brought up to date instead.
    // A mark (not negative) becomes writtenMark() once the job is on disk.
    void Put(int block, int64_t ofs, const uint8_t* data, int len, const uint8_t* ctl = nullptr, int ctlLen = 0,
             int64_t ctlOfs = 0, bool sync = false, int64_t mark = -1);
    // The mark of the newest job that reached the disk whole; -1 since Attach.
    int64_t writtenMark() const { return written_.load(); }
    // The first `len` bytes of the newest image of `block` not yet on disk (for a
    // reader of this process, which reads the file otherwise).
    bool Pending(int block, uint8_t* out, int len) const;
    // Returns once everything queued is on disk (or has failed).
    void Drain();
    // errno of the first failed write or sync since the last call; 0 when none.
    // After a failure nothing more is written to the file until the next Attach.
    [[nodiscard]] int TakeFailure() { return failure_.exchange(0); }

    // Jobs waiting now, and the most that ever waited.
    int Backlog() const;
    int peakBacklog() const { return peak_.load(); }
    // Times the caller of Put waited for a free slot, and the longest wait in µs.
    uint64_t fullWaits() const { return fullWaits_.load(); }
    uint64_t longestWaitUs() const { return longestWaitUs_.load(); }

private:
    struct Job {
        int block = -1;
        int64_t ofs = 0;
        int len = 0;
        std::unique_ptr<uint8_t[]> data;
        bool hasCtl = false;
        int64_t ctlOfs = 0;
        int ctlLen = 0;
        uint8_t ctl[128];
        bool sync = false;
        int64_t mark = -1;
    };
    void Run();

    const int slots_;
    Disk* disk_;
    std::vector<Job> jobs_;
    mutable std::mutex m_;
    std::condition_variable work_;   // a job queued, or stop
    std::condition_variable done_;   // a job finished
    int head_ = 0;                   // oldest waiting job
    int count_ = 0;                  // jobs waiting, the one being written included
    bool busy_ = false;              // jobs_[head_] is being written
    bool stop_ = false;
    int fd_ = -1;
    bool failed_ = false;            // since the last Attach: write nothing more
    std::atomic<int> failure_{0};
    std::atomic<int64_t> written_{-1};
    std::atomic<int> peak_{0};
    std::atomic<uint64_t> fullWaits_{0};
    std::atomic<uint64_t> longestWaitUs_{0};
    std::thread thread_;
};

}  // namespace mv
