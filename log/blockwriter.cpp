#include "log/blockwriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "log/logfile.h"

namespace mv {

int BlockWriter::Disk::Write(int fd, const uint8_t* p, size_t n, int64_t ofs) {
    while (n > 0) {
        const ssize_t w = ::pwrite(fd, p, n, ofs);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return ENOSPC;
        p += w;
        n -= size_t(w);
        ofs += w;
    }
    return 0;
}

int BlockWriter::Disk::Sync(int fd) {
    // A device or pipe given as the log cannot be synced; that is no failure.
    return ::fdatasync(fd) == 0 || errno == EINVAL ? 0 : errno;
}

namespace {
BlockWriter::Disk theDisk;
}

BlockWriter::BlockWriter(int slots, Disk* disk)
    : slots_(std::max(1, slots)), disk_(disk ? disk : &theDisk), jobs_(size_t(slots_)) {
    // Buffers are made once: queuing a block never allocates. Pages of a slot
    // count only once it has been used.
    for (Job& j : jobs_) j.data.reset(new uint8_t[kLogBlockSize]);
    thread_ = std::thread([this] { Run(); });
}

BlockWriter::~BlockWriter() {
    {
        std::lock_guard<std::mutex> l(m_);
        stop_ = true;
    }
    work_.notify_one();
    thread_.join();
}

void BlockWriter::Attach(int fd) {
    Drain();
    std::lock_guard<std::mutex> l(m_);
    fd_ = fd;
    failed_ = false;
    written_.store(-1);
}

void BlockWriter::Put(int block, int64_t ofs, const uint8_t* data, int len, const uint8_t* ctl, int ctlLen,
                      int64_t ctlOfs, bool sync, int64_t mark) {
    len = std::clamp(len, 0, kLogBlockSize);
    ctlLen = std::clamp(ctlLen, 0, int(sizeof(Job::ctl)));
    std::unique_lock<std::mutex> l(m_);
    // The newest waiting job of the same block (not the one being written) takes
    // the newer image: a busy line flushes its block every second, and only the
    // last image of it is worth a write.
    Job* j = nullptr;
    if (block >= 0 && count_ > (busy_ ? 1 : 0)) {
        Job& last = jobs_[size_t((head_ + count_ - 1) % slots_)];
        if (last.block == block && last.ofs == ofs && last.len == len) j = &last;
    }
    if (!j) {
        if (count_ == slots_) {
            // The disk is that far behind: wait for it rather than lose a block.
            const auto t0 = std::chrono::steady_clock::now();
            done_.wait(l, [this] { return count_ < slots_; });
            const auto us = uint64_t(
                std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count());
            fullWaits_.fetch_add(1);
            if (us > longestWaitUs_.load()) longestWaitUs_.store(us);
        }
        j = &jobs_[size_t((head_ + count_) % slots_)];
        ++count_;
        if (count_ > peak_.load()) peak_.store(count_);
        j->block = block;
        j->ofs = ofs;
        j->len = len;
        j->hasCtl = false;
        j->sync = false;
        j->mark = -1;
    }
    std::memcpy(j->data.get(), data, size_t(len));
    if (ctl && ctlLen > 0) {
        j->hasCtl = true;
        j->ctlOfs = ctlOfs;
        j->ctlLen = ctlLen;
        std::memcpy(j->ctl, ctl, size_t(ctlLen));
    }
    j->sync = j->sync || sync;
    if (mark >= 0) j->mark = mark;
    l.unlock();
    work_.notify_one();
}

bool BlockWriter::Pending(int block, uint8_t* out, int len) const {
    std::lock_guard<std::mutex> l(m_);
    for (int i = count_ - 1; i >= 0; --i) {
        const Job& j = jobs_[size_t((head_ + i) % slots_)];
        if (j.block == block) {
            std::memcpy(out, j.data.get(), size_t(std::clamp(len, 0, j.len)));
            return true;
        }
    }
    return false;
}

void BlockWriter::Drain() {
    std::unique_lock<std::mutex> l(m_);
    done_.wait(l, [this] { return count_ == 0; });
}

int BlockWriter::Backlog() const {
    std::lock_guard<std::mutex> l(m_);
    return count_;
}

void BlockWriter::Run() {
    std::unique_lock<std::mutex> l(m_);
    for (;;) {
        work_.wait(l, [this] { return stop_ || count_ > 0; });
        if (count_ == 0) return;   // stopped with nothing left
        Job& j = jobs_[size_t(head_)];
        busy_ = true;
        const int fd = fd_;
        bool skip = failed_ || fd < 0;
        l.unlock();
        // The job is not touched by Put or Pending's writers while busy.
        int err = 0;
        if (!skip) {
            if (j.len > 0) err = disk_->Write(fd, j.data.get(), size_t(j.len), j.ofs);
            if (!err && j.hasCtl) err = disk_->Write(fd, j.ctl, size_t(j.ctlLen), j.ctlOfs);
            if (!err && j.sync) err = disk_->Sync(fd);
        }
        l.lock();
        if (err) {
            failed_ = true;
            int none = 0;
            failure_.compare_exchange_strong(none, err);
        } else if (!skip && j.mark >= 0) {
            written_.store(j.mark);
        }
        j.block = -1;
        busy_ = false;
        head_ = (head_ + 1) % slots_;
        --count_;
        done_.notify_all();
    }
}

}  // namespace mv
