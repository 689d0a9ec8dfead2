#include "log/logstore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>

#include "foundation/channel.h"
#include "foundation/codes.h"
#include "foundation/textentry.h"
#include "foundation/le.h"
#include "foundation/platformdirs.h"
#include "foundation/safefile.h"
#include "foundation/state.h"
#include "foundation/textnumbers.h"
#include "log/filter.h"
#include "objects/objimage.h"

namespace mv {

namespace {

// A block holds at most this many records (32 703 bytes of 32-byte records).
constexpr uint32_t kMaxPerBlock = (kLogBlockLimit - kLogBlockHead) / 32 + 1;
constexpr uint32_t kFlushMs = 1000;

// Offsets inside a block header and a record, for the byte image of a block.
constexpr int kBhLastPtr = offsetof(T_BlockHead, lastRecordPtr);
constexpr int kBhLastOfs = offsetof(T_BlockHead, lastRecordOfs);
constexpr int kBhFirstNr = offsetof(T_BlockHead, firstNr);
constexpr int kBhLastNr = offsetof(T_BlockHead, lastNr);
constexpr int kBhFirstTime = offsetof(T_BlockHead, firstTime);
constexpr int kBhLastTime = offsetof(T_BlockHead, lastTime);
constexpr int kBhCount = offsetof(T_BlockHead, recordCount);
constexpr int kRecNr = offsetof(T_Telegramm, nr);
constexpr int kRecDt = offsetof(T_Telegramm, dt);
constexpr int kRecLg = offsetof(T_Telegramm, lg);

int32_t NextNr(int32_t nr) { return int32_t((uint32_t(nr) + 1u) & uint32_t(kNrMask)); }
int32_t CountBetween(int32_t first, int32_t last) {
    return int32_t((uint32_t(last) - uint32_t(first) + 1u) & uint32_t(kNrMask));
}

bool WriteAll(int fd, const uint8_t* p, size_t n, int64_t ofs) {
    if (fd < 0) return false;
    while (n > 0) {
        ssize_t w = ::pwrite(fd, p, n, ofs);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
        ofs += w;
    }
    return true;
}

bool ReadAll(int fd, uint8_t* p, size_t n, int64_t ofs) {
    if (fd < 0) return false;
    while (n > 0) {
        ssize_t r = ::pread(fd, p, n, ofs);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
        ofs += r;
    }
    return true;
}

// Reads up to n bytes; gives how many there were (0 on an error).
size_t ReadUpTo(int fd, uint8_t* p, size_t n, int64_t ofs) {
    size_t got = 0;
    while (fd >= 0 && got < n) {
        const ssize_t r = ::pread(fd, p + got, n - got, ofs + int64_t(got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += size_t(r);
    }
    return got;
}

bool SaneCtl(const T_LogCtl& c) {
    return c.ctlSize == kLogCtlSize && c.blockCount >= 1 && c.blockCount <= kLogMaxBlocks &&
           c.oldestBlock >= 0 && c.oldestBlock < c.blockCount && c.currentBlock >= 0 &&
           c.currentBlock < c.blockCount;
}

// What the first bytes of a file say about it.
struct HeaderProbe {
    bool isLog = false;        // magic and control block size
    bool inRange = false;      // the parameters stored in the header hold their ranges
};

HeaderProbe ProbeHeader(int fd, uint8_t* image) {
    HeaderProbe p;
    if (fd < 0 || !ReadAll(fd, image, kLogOpenSize, 0)) return p;
    p.isLog = le::u32(image) == kLogMagic && le::i32(image + kLogHeaderSize) == kLogCtlSize;
    if (!p.isLog) return p;
    T_LogHeader h{};
    le::FromBytes(image, h);
    p.inRange = (h.ap.lg != int32_t(sizeof(T_AllgPar)) || GeneralParamsInRange(h.ap)) &&
                (h.bp1.lg != int32_t(sizeof(T_BetriebsPar)) || ChannelParamsInRange(h.bp1)) &&
                (h.bp2.lg != int32_t(sizeof(T_BetriebsPar)) || ChannelParamsInRange(h.bp2));
    return p;
}

// The numbers of a block whose record chain holds (CheckBlock) run on by one
// from record to record and agree with its header.
bool BlockNumbersAgree(const uint8_t* b, int last) {
    if (last == kLogBlockHead && le::u16(b + kLogBlockHead + 2) == 0) return true;   // empty
    int32_t nr = le::i32(b + kLogBlockHead + kRecNr);
    bool ok = nr == le::i32(b + kBhFirstNr) && nr >= 0;
    int pos = kLogBlockHead;
    while (ok && pos != last) {
        pos += le::u16(b + pos + 2);
        const int32_t next = le::i32(b + pos + kRecNr);
        ok = next == NextNr(nr);
        nr = next;
    }
    return ok && nr == le::i32(b + kBhLastNr) && le::i32(b + kBhCount) == CountBetween(le::i32(b + kBhFirstNr), nr);
}

// A record that passes its own checks: its length fits its frame and lies
// within the bytes there are, and it carries a number.
bool SoundRecord(const uint8_t* b, int pos, int end) {
    if (pos < kLogBlockHead || pos + 32 > end) return false;
    const uint8_t* r = b + pos;
    const int len = le::u16(r + 2), lg = le::i16(r + kRecLg);
    return lg >= 0 && lg <= 270 && len == StoredLength(lg) && pos + len <= end && le::i32(r + kRecNr) >= 0;
}

// The records of a block whose head or chain is damaged, read one by one from
// byte 64 (each carries its own length): those that pass their own checks and
// continue the numbers are kept; one that fails is stepped over when the next
// record is found right behind it. `got`: the bytes of the block that could be
// read. The block is rebuilt in place with a head that describes what was kept.
// Gives the number of records kept.
int Salvage(uint8_t* b, size_t got) {
    const int end = int(std::min<size_t>(got, kLogBlockLimit));
    std::vector<uint8_t> out(kLogBlockSize, 0);
    int pos = kLogBlockHead, at = kLogBlockHead, prevLen = 0, lastAt = kLogBlockHead, kept = 0;
    int32_t prevNr = -1;
    auto nrAt = [&](int p) { return le::i32(b + p + kRecNr); };
    // The first record kept must be vouched for: by the head, or by the record behind it.
    auto fits = [&](int p, int32_t want) {
        if (!SoundRecord(b, p, end)) return false;
        if (want >= 0) return nrAt(p) == want;
        const int next = p + le::u16(b + p + 2);
        return nrAt(p) == le::i32(b + kBhFirstNr) || (SoundRecord(b, next, end) && nrAt(next) == NextNr(nrAt(p)));
    };
    while (pos < end) {
        if (!fits(pos, prevNr < 0 ? -1 : NextNr(prevNr))) {
            // Find the record behind a damaged one: it links back to it and
            // carries the number after the lost one.
            int q = pos + 32;
            for (; q <= pos + StoredLength(270) && q + 32 <= end; q += 2)
                if (le::u16(b + q) == q - pos && fits(q, prevNr < 0 ? -1 : NextNr(NextNr(prevNr)))) break;
            if (q > pos + StoredLength(270) || q + 32 > end) break;
            pos = q;
        }
        const int len = le::u16(b + pos + 2);
        std::memcpy(out.data() + at, b + pos, size_t(len));
        le::put16(out.data() + at, uint16_t(prevLen));
        prevNr = le::i32(b + pos + kRecNr);
        prevLen = len;
        lastAt = at;
        at += len;
        pos += len;
        ++kept;
    }
    if (kept == 0) return 0;
    uint8_t* o = out.data();
    const int32_t firstNr = le::i32(o + kLogBlockHead + kRecNr);
    le::put32(o + kBhLastPtr, uint32_t(lastAt));
    le::put32(o + kBhLastOfs, uint32_t(lastAt - kLogBlockHead));
    le::put32(o + kBhFirstNr, uint32_t(firstNr));
    le::put32(o + kBhLastNr, uint32_t(prevNr));
    std::memcpy(o + kBhFirstTime, o + kLogBlockHead + kRecDt, 8);
    std::memcpy(o + kBhLastTime, o + lastAt + kRecDt, 8);
    le::put32(o + kBhCount, uint32_t(CountBetween(firstNr, prevNr)));
    std::memcpy(b, o, kLogBlockSize);
    return kept;
}

// What one block says about the ring: unwritten, damaged, or in use with the
// numbers and times of its first and last telegram.
enum class BlockKind : uint8_t { Unwritten, Damaged, Used };
struct BlockInfo {
    BlockKind kind = BlockKind::Unwritten;
    int32_t firstNr = 0, lastNr = 0;
    double firstTime = 0, lastTime = 0;
};

// Number a comes after number b (within half the number range).
bool After(int32_t a, int32_t b) {
    const uint32_t d = (uint32_t(a) - uint32_t(b)) & uint32_t(kNrMask);
    return d != 0 && d < 0x40000000u;
}

// The ring that the blocks describe. In a ring written without a gap every used
// block is continued by the next one, except the newest. Several breaks mean
// damage; the one with the highest number wins (numbers, not the local times,
// which may step back). The ring reaches back from the newest block, over
// damaged blocks and gaps, as long as the numbers before are older; an
// unwritten block or newer numbers end it. False when no block is in use.
struct Ring {
    int oldest = 0, newest = 0, skipped = 0;
};
bool FindRing(const std::vector<BlockInfo>& info, Ring& r) {
    const int n = int(info.size());
    auto used = [&](int k) { return info[size_t(k)].kind == BlockKind::Used; };
    auto continues = [&](int k) {
        const int nx = (k + 1) % n;
        return nx != k && used(nx) && info[size_t(nx)].firstNr == NextNr(info[size_t(k)].lastNr);
    };
    int newest = -1;
    for (int k = 0; k < n; ++k) {
        if (!used(k) || continues(k)) continue;
        if (newest < 0 || After(info[size_t(k)].lastNr, info[size_t(newest)].lastNr)) newest = k;
    }
    if (newest < 0) return false;
    int oldest = newest, skipped = 0, pending = 0;
    for (int step = 1; step < n; ++step) {
        const int pv = (newest - step + n) % n;
        const BlockInfo& in = info[size_t(pv)];
        if (in.kind == BlockKind::Damaged) {
            ++pending;
            continue;
        }
        if (in.kind == BlockKind::Unwritten) break;
        // Older numbers belong to the ring, also behind a gap that a damaged
        // record or block left.
        const bool fits = continues(pv) || After(info[size_t(oldest)].firstNr, in.lastNr);
        if (!fits) break;
        oldest = pv;
        skipped += pending;
        pending = 0;
    }
    r = {oldest, newest, skipped};
    return true;
}

// A block as its 64-byte head alone describes it.
BlockInfo HeadInfo(const uint8_t* h) {
    BlockInfo in;
    const int32_t first = le::i32(h + kBhFirstNr), last = le::i32(h + kBhLastNr), count = le::i32(h + kBhCount);
    if (first == 0 && last == 0 && count == 0 && le::i32(h + kBhLastOfs) == 0) return in;   // never written
    if (first < 0 || last < 0 || count < 1 || uint32_t(count) > kMaxPerBlock || count != CountBetween(first, last)) {
        in.kind = BlockKind::Damaged;
        return in;
    }
    in.kind = BlockKind::Used;
    in.firstNr = first;
    in.lastNr = last;
    in.firstTime = le::f64(h + kBhFirstTime);
    in.lastTime = le::f64(h + kBhLastTime);
    return in;
}

// The control block of a ring found in the blocks.
T_LogCtl CtlOfRing(const std::vector<BlockInfo>& info, const Ring& r) {
    const int n = int(info.size());
    T_LogCtl c{};
    c.ctlSize = kLogCtlSize;
    c.blockCount = n;
    c.oldestBlock = r.oldest;
    c.currentBlock = r.newest;
    c.oldestNr = info[size_t(r.oldest)].firstNr;
    c.oldestTime = info[size_t(r.oldest)].firstTime;
    c.newestNr = info[size_t(r.newest)].lastNr;
    c.newestTime = info[size_t(r.newest)].lastTime;
    c.usedBlocks = (r.newest - r.oldest + n) % n + 1;
    return c;
}

// A control block names the ring found in the blocks. Its current block may be
// one switched to and not written yet; its oldest time, once the ring came
// round, is that of the last telegram dropped, a little before the oldest kept.
bool SameRing(const T_LogCtl& c, const T_LogCtl& found, bool nextUnwritten) {
    const int n = found.blockCount;
    const bool current = c.currentBlock == found.currentBlock ||
                         (nextUnwritten && c.currentBlock == (found.currentBlock + 1) % n && c.currentBlock != found.oldestBlock);
    return c.blockCount == n && current && c.oldestBlock == found.oldestBlock && c.oldestNr == found.oldestNr &&
           c.newestNr == found.newestNr && c.newestTime == found.newestTime && c.oldestTime <= found.oldestTime &&
           c.oldestTime >= found.oldestTime - 1.0;
}

int64_t BlocksInFile(int fd) {
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) return -1;
    return (int64_t(sb.st_size) - kLogOpenSize + kLogBlockSize - 1) / kLogBlockSize;
}

// The same file (device and inode) as the descriptor.
bool SameFileAs(int fd, const std::string& name) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::stat(name.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

const std::string& LogStore::FileName() const { return own_ ? ownName_ : st_.av.dtlog; }

bool LogStore::LinkColumnOff() const { return st_.set.link == 0; }

bool CheckBlock(const uint8_t* b, int& lastRecord) {
    lastRecord = kLogBlockHead;
    const int last = kLogBlockHead + le::i32(b + kBhLastOfs);
    if (le::u16(b + kLogBlockHead + 2) == 0) return true;   // empty block
    if (last < kLogBlockHead || last > kLogBlockLimit - 32) return false;
    int pos = kLogBlockHead, prev = 0;
    for (;;) {
        const uint8_t* r = b + pos;
        const int len = le::u16(r + 2);
        const int lg = le::i16(r + kRecLg);
        if (le::u16(r) != prev || lg < 0 || lg > 270 || len != StoredLength(lg) || pos + len > kLogBlockLimit)
            return false;
        if (pos == last) break;
        prev = len;
        pos += len;
        if (pos > last) return false;
    }
    lastRecord = last;
    return true;
}

LogStore::LogStore(AppState& st)
    : st_(st), wbuf_(kLogBlockSize, 0), rbuf_(kLogBlockSize, 0) {
    ctl_.ctlSize = kLogCtlSize;
    ctl_.blockCount = 1;
}

LogStore::~LogStore() {
    if (rfd_ >= 0) ::close(rfd_);
    CloseWrite();
    ReleaseClaim();
}

// ---------------------------------------------------------------- writing side

void LogStore::BuildHeader(uint8_t* image, int headerSize, int endOffset) const {
    std::memset(image, 0, kLogOpenSize);
    T_LogHeader h{};
    h.magic = kLogMagic;
    h.endOffset = endOffset;
    h.headerSize = headerSize;
    h.ap = st_.ap;
    // A log carries its filters switched off; loading it must not hide telegrams.
    h.ap.ofil.active = 0;
    h.ap.lfil.active = 0;
    h.bp1 = st_.com[0].bp;
    h.bp2 = st_.com[1].bp;
    le::ToBytes(h, image);
    le::ToBytes(ctl_, image + kLogHeaderSize);
}

void LogStore::ClearWriteBlock() {
    std::fill(wbuf_.begin(), wbuf_.end(), 0);
    wlast_ = kLogBlockHead;
    le::put32(wbuf_.data() + kBhLastPtr, uint32_t(wlast_));
}

void LogStore::CloseWrite() {
    // What is queued for the file goes there before it is closed.
    WaitWritten();
    if (writer_) writer_->Attach(-1);
    writerFd_ = -1;
    if (wfd_ >= 0) ::close(wfd_);
    wfd_ = -1;
}

void LogStore::WaitWritten() {
    if (!writer_) return;
    writer_->Drain();
    TakeWriterFailure();
}

void LogStore::TakeWriterFailure() {
    if (writer_ && writer_->TakeFailure() != 0) {
        // As with a failed write of our own: nothing more behind the gap.
        diskError_ = true;
        SetWriteError();
    }
}

void LogStore::CreateLog() {
    CloseWrite();
    readOnly_ = false;
    diskError_ = false;
    heldElsewhere = false;
    ctl_ = T_LogCtl{};
    ctl_.ctlSize = kLogCtlSize;
    ctl_.blockCount = BlockCountFor(st_.ap.maxLog);
    ClearWriteBlock();
    dirty_ = false;
    uint8_t image[kLogOpenSize];
    BuildHeader(image, kLogOpenSize, kLogOpenSize);
    const std::string& name = FileName();
    if (RefusedLink(name)) {
        SetWriteError();
        return;
    }
    // Emptied only once this store holds the file: a log that another program
    // writes is never cut.
    wfd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (wfd_ >= 0 && !Claim(wfd_)) {
        CloseWrite();
        SetWriteError();
        if (tellUser) st_.Show(MsgKind::Warning, txt::log::kHeld, {name, writer.program, writer.pid});
        return;
    }
    struct stat sb {};
    if (wfd_ >= 0 && ::fstat(wfd_, &sb) == 0 && S_ISREG(sb.st_mode) && ::ftruncate(wfd_, 0) != 0) SetWriteError();
    if (wfd_ < 0 || !WriteAll(wfd_, image, kLogOpenSize, 0)) SetWriteError();
    openOnDisk_ = true;
    lastFlush_ = st_.tb.Now();
}

// Takes the lock of the log open on fd for as long as this store writes it (a
// regular file only: devices are shared as they are). False, with the writer
// named, when another program holds it.
bool LogStore::Claim(int fd) {
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) return true;
    dev_ = uint64_t(sb.st_dev);
    ino_ = uint64_t(sb.st_ino);
    if (!S_ISREG(sb.st_mode)) {
        ReleaseClaim();
        return true;
    }
    struct stat held {};
    if (lockFd_ >= 0 && ::fstat(lockFd_, &held) == 0 && held.st_dev == sb.st_dev && held.st_ino == sb.st_ino) return true;
    ReleaseClaim();
    // A descriptor of its own keeps the lock while the write handle is closed
    // and reopened (finalising when going offline).
    const int l = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (l >= 0 && ::flock(l, LOCK_EX | LOCK_NB) == 0) {
        lockFd_ = l;
        return true;
    }
    if (l >= 0) ::close(l);
    heldElsewhere = true;
    writer = {};
    LockHolder(sb.st_dev, sb.st_ino, writer.pid, writer.program);
    return false;
}

void LogStore::ReleaseClaim() {
    if (lockFd_ >= 0) ::close(lockFd_);
    lockFd_ = -1;
}

// One of the program's own files in the data directory that is a link leading
// out of it is neither read nor written.
bool LogStore::RefusedLink(const std::string& name) {
    const std::string& dir = st_.av.DataDir;
    const size_t slash = name.rfind('/');
    if (dir.empty() || slash == std::string::npos || name.compare(0, slash + 1, dir) != 0 || !LinkLeadsOutside(dir, name))
        return false;
    if (tellUser) st_.host.Message(MsgKind::Error, DescribeFileCheck(st_.av, name, {FileFault::LeadsOutside}));
    return true;
}

void LogStore::ReadError() {
    st_.Show(MsgKind::Error, txt::log::kReadFailed, {}, FileName());
}

void LogStore::SetWriteError() {
    if (own_)
        writeFailed = true;
    else
        st_.av.logerr = true;
}

void LogStore::CreateLogAs(const std::string& name) {
    own_ = true;
    ownName_ = name;
    writeFailed = false;
    CreateLog();
}

bool LogStore::LoadBlock(int fd, int k, std::vector<uint8_t>& buf, int& last, bool* repaired) {
    if (repaired) *repaired = false;
    // A block still on its way to the disk is read from the writer's copy; one
    // cut short by the end of the file as far as it goes.
    const bool queued = writer_ && writerFd_ >= 0 && writer_->Pending(k, buf.data(), kLogBlockSize);
    const size_t got = queued ? size_t(kLogBlockSize) : ReadUpTo(fd, buf.data(), kLogBlockSize, BlockOffset(k));
    std::fill(buf.begin() + std::ptrdiff_t(got), buf.end(), 0);
    last = kLogBlockHead;
    uint8_t* b = buf.data();
    if (got >= size_t(kLogBlockHead) && CheckBlock(b, last) && BlockNumbersAgree(b, last)) {
        // Sound, also when the file ends behind its last record; an empty
        // block is one whose head says so too.
        const bool empty = last == kLogBlockHead && le::u16(b + kLogBlockHead + 2) == 0;
        if (!empty && size_t(last + le::u16(b + last + 2)) <= got) return true;
        if (empty && got == kLogBlockSize && HeadInfo(b).kind == BlockKind::Unwritten) return true;
    }
    if (got > size_t(kLogBlockHead) && Salvage(buf.data(), got) > 0) {
        last = kLogBlockHead + le::i32(buf.data() + kBhLastOfs);
        if (repaired) *repaired = true;
        return true;
    }
    std::fill(buf.begin(), buf.end(), 0);
    last = kLogBlockHead;
    return false;
}

void LogStore::LogNowhere() {
    SetWriteError();
    ctl_ = T_LogCtl{};
    ctl_.ctlSize = kLogCtlSize;
    ctl_.blockCount = BlockCountFor(st_.ap.maxLog);
    ClearWriteBlock();
}

void LogStore::TakeHeaderParameters(const uint8_t* image) {
    if (le::i32(image + offsetof(T_LogHeader, ap)) == int32_t(sizeof(T_AllgPar))) {
        le::FromBytes(image + offsetof(T_LogHeader, ap), st_.ap);
        st_.ap.ofil.active = 0;
        st_.ap.lfil.active = 0;
    }
    if (le::i32(image + offsetof(T_LogHeader, bp1)) == int32_t(sizeof(T_BetriebsPar)))
        le::FromBytes(image + offsetof(T_LogHeader, bp1), st_.com[0].bp);
    if (le::i32(image + offsetof(T_LogHeader, bp2)) == int32_t(sizeof(T_BetriebsPar)))
        le::FromBytes(image + offsetof(T_LogHeader, bp2), st_.com[1].bp);
}

void LogStore::OpenLog(const std::string& name, bool checkDate) {
    CloseWrite();
    own_ = false;
    readOnly_ = false;
    diskError_ = false;
    st_.av.logerr = false;
    st_.av.logsave = true;
    st_.av.dtlog = name;
    openResult = LogOpen::New;
    renamedTo.clear();
    damagedBlocks = 0;
    ctlRebuilt = false;
    lostTelegrams = 0;
    repairedBlocks = 0;
    heldElsewhere = false;
    writer = {};
    restartedAfterMove = false;
    auto done = [&] {
        Normalise(st_.ap.ofil);
        Normalise(st_.ap.lfil);
    };
    if (RefusedLink(name)) {
        LogNowhere();
        return done();
    }

    uint8_t image[kLogOpenSize];
    struct stat sb {};
    // A regular file with something in it counts, also one that cannot be opened
    // here; a device is written as it is and never renamed.
    const bool exists = ::stat(name.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size > 0;
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | (exists ? 0 : O_NONBLOCK));
    if (exists && fd < 0) {
        // Neither to be written nor to be replaced: log nowhere rather than destroy it.
        LogNowhere();
        return done();
    }
    if (fd >= 0 && !Claim(fd)) {
        // Another program writes it: it is shown as far as it is on disk, and
        // nothing is written into it.
        ::close(fd);
        // Whatever it finds is shown; a log it cannot read leaves the store empty.
        (void)OpenReadOnly(name);
        own_ = false;
        heldElsewhere = true;
        st_.av.logerr = true;
        if (tellUser) st_.Show(MsgKind::Warning, txt::log::kHeld, {name, writer.program, writer.pid});
        return done();
    }
    const HeaderProbe p = ProbeHeader(fd, image);
    bool taken = false, expired = false, rebuilt = false;
    if (p.isLog && TakeCtl(fd, image, rebuilt)) {
        // Not closed (the program was killed or the power failed), or its control
        // block or header is damaged: the blocks on disk were rebuilt into a log
        // instead of being thrown away.
        taken = true;
        openResult = rebuilt || !p.inRange ? LogOpen::Recovered : LogOpen::TakenOver;
    }
    // A daily log of an earlier month under the same name starts anew; one that
    // holds telegrams of these days is never cut.
    if (taken && checkDate && std::fabs(st_.tb.Today() - ctl_.oldestTime) > 1.0 &&
        std::fabs(st_.tb.Today() - ctl_.newestTime) > 1.0) {
        taken = false;
        expired = true;
        openResult = LogOpen::New;
    }
    if (!taken) {
        if (fd >= 0) ::close(fd);
        wfd_ = -1;
        if (exists && !expired) {
            // Whatever lives under this name is kept, beside, under a free name;
            // what cannot be put aside is never overwritten.
            ReleaseClaim();
            if (!RenameAside(name, renamedTo)) {
                LogNowhere();
                return done();
            }
            openResult = LogOpen::NewAfterPutAside;
        }
        CreateLog();
    } else {
        wfd_ = fd;
        st_.av.logsave = openResult == LogOpen::Recovered;
        if (p.inRange) TakeHeaderParameters(image);
        bool repaired = false;
        if (!LoadBlock(wfd_, ctl_.currentBlock, wbuf_, wlast_, &repaired) || repaired) {
            // The block stays on disk as it is (its records are read around the
            // damage); writing goes on in the next one.
            ++damagedBlocks;
            AdvanceBlock();
        }
        le::put32(wbuf_.data() + kBhLastPtr, uint32_t(wlast_));
        dirty_ = false;
        openOnDisk_ = openResult == LogOpen::Recovered;
        lastFlush_ = st_.tb.Now();
    }
    done();
    if (!tellUser) return;
    if (ctlRebuilt) st_.Show(MsgKind::Warning, txt::log::kCtlRebuilt, {name});
    else if (openResult == LogOpen::Recovered) st_.Show(MsgKind::Information, txt::log::kRecovered, {name});
    if (lostTelegrams > 0) st_.Show(MsgKind::Warning, txt::log::kTelegramsLost, {name, std::to_string(lostTelegrams)});
    if (openResult == LogOpen::NewAfterPutAside) st_.Show(MsgKind::Warning, txt::log::kPutAside, {name, renamedTo});
    if (taken && !p.inRange) st_.Show(MsgKind::Warning, txt::log::kHeaderDamaged, {name});
    if (taken && damagedBlocks > 0)
        st_.Show(MsgKind::Warning, txt::log::kBlocksSkipped, {name, std::to_string(damagedBlocks)});
}

LogRead LogStore::OpenReadOnly(const std::string& name) {
    CloseWrite();
    CloseReader();
    ReleaseClaim();
    own_ = true;
    ownName_ = name;
    readOnly_ = true;
    writeFailed = false;
    openResult = LogOpen::New;
    renamedTo.clear();
    damagedBlocks = 0;
    ctlRebuilt = false;
    lostTelegrams = 0;
    repairedBlocks = 0;
    heldElsewhere = false;
    writer = {};
    LogNowhere();
    writeFailed = false;
    headerInRange = true;

    FileCheck fc;
    const int fd = OpenRegular(name, fc);
    if (fd < 0) return fc.fault == FileFault::NotRegular ? LogRead::NotALog : LogRead::Missing;
    // A writer at work holds the lock: its log is read as far as it is on disk.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        struct stat sb {};
        heldElsewhere = true;
        if (::fstat(fd, &sb) == 0) LockHolder(sb.st_dev, sb.st_ino, writer.pid, writer.program);
    } else {
        ::flock(fd, LOCK_UN);
    }
    uint8_t image[kLogOpenSize];
    const HeaderProbe p = ProbeHeader(fd, image);
    LogRead r = LogRead::NotALog;
    bool rebuilt = false;
    if (p.isLog && TakeCtl(fd, image, rebuilt)) {
        openResult = rebuilt || !p.inRange ? LogOpen::Recovered : LogOpen::TakenOver;
        r = openResult == LogOpen::TakenOver ? LogRead::Finalised : LogRead::Rebuilt;
        // What the writer has not put on disk yet is not lost.
        if (heldElsewhere) {
            ctlRebuilt = false;
            lostTelegrams = 0;
        }
    } else if (p.isLog) {
        r = LogRead::NothingReadable;
    }
    if (r == LogRead::Finalised || r == LogRead::Rebuilt) {
        headerInRange = p.inRange;
        if (p.inRange) TakeHeaderParameters(image);
        // The block under the writer is read from the file like any other.
        if (!LoadBlock(fd, ctl_.currentBlock, wbuf_, wlast_)) ++damagedBlocks;
    }
    ::close(fd);
    Normalise(st_.ap.ofil);
    Normalise(st_.ap.lfil);
    return r;
}

// Rebuilds the control block from the blocks on disk. A block counts with the
// records that pass their own checks (a damaged head or record is read around).
bool LogStore::Recover(int fd, const uint8_t* image, bool ctlSane) {
    T_LogCtl disk{};
    le::FromBytes(image + kLogHeaderSize, disk);
    const int64_t present = BlocksInFile(fd);
    if (present < 0) return false;
    int n = disk.blockCount;
    if (!ctlSane || n < 1 || n > kLogMaxBlocks) {
        T_AllgPar ap{};
        le::FromBytes(image + offsetof(T_LogHeader, ap), ap);
        n = BlockCountFor(ap.maxLog);
    }
    // A ring never holds fewer blocks than the file.
    n = int(std::clamp<int64_t>(std::max<int64_t>(n, present), 1, kLogMaxBlocks));
    const int avail = int(std::clamp<int64_t>(present, 0, n));

    std::vector<BlockInfo> info(static_cast<size_t>(n));
    std::vector<uint8_t> buf(kLogBlockSize);
    for (int k = 0; k < avail; ++k) {
        BlockInfo& in = info[size_t(k)];
        int last;
        if (!LoadBlock(fd, k, buf, last)) {
            // Nothing readable: never written if its head says so, else damaged.
            in.kind = ReadUpTo(fd, buf.data(), kLogBlockHead, BlockOffset(k)) == size_t(kLogBlockHead) &&
                              HeadInfo(buf.data()).kind == BlockKind::Unwritten
                          ? BlockKind::Unwritten
                          : BlockKind::Damaged;
            continue;
        }
        if (last == kLogBlockHead && le::u16(buf.data() + kLogBlockHead + 2) == 0) continue;
        const uint8_t* b = buf.data();
        in.kind = BlockKind::Used;
        in.firstNr = le::i32(b + kBhFirstNr);
        in.lastNr = le::i32(b + kBhLastNr);
        in.firstTime = le::f64(b + kLogBlockHead + kRecDt);
        in.lastTime = le::f64(b + last + kRecDt);
    }
    Ring r;
    if (!FindRing(info, r)) return false;
    ctl_ = CtlOfRing(info, r);
    damagedBlocks += r.skipped;
    return true;
}

// The control block is a hint: it must name the ring that the block heads
// describe (oldest and newest block, their numbers and times).
bool LogStore::HeadsAgree(int fd, const T_LogCtl& c) {
    if (!SaneCtl(c)) return false;
    const int n = c.blockCount;
    const int64_t present = BlocksInFile(fd);
    if (present < 0 || present > n) return false;
    std::vector<BlockInfo> info(static_cast<size_t>(n));
    uint8_t h[kLogBlockHead];
    for (int k = 0; k < present; ++k)
        info[size_t(k)] = ReadUpTo(fd, h, sizeof h, BlockOffset(k)) == sizeof h ? HeadInfo(h) : BlockInfo{BlockKind::Damaged};
    Ring r;
    if (!FindRing(info, r)) return c.oldestBlock == c.currentBlock && c.oldestNr == 0 && c.newestNr == 0;
    const int next = (r.newest + 1) % n;
    return SameRing(c, CtlOfRing(info, r), info[size_t(next)].kind == BlockKind::Unwritten);
}

// Telegrams the control block on disk promised beyond the ring that was read.
// The oldest ones only count when their block was not legitimately reused by
// the writer after that control block was written.
void LogStore::CountLost(int fd, const T_LogCtl& disk) {
    lostTelegrams = 0;
    if (!SaneCtl(disk) || (disk.oldestNr == 0 && disk.newestNr == 0)) return;
    const uint32_t cap = uint32_t(disk.blockCount) * kMaxPerBlock;
    auto ahead = [](int32_t a, int32_t b) { return (uint32_t(a) - uint32_t(b)) & uint32_t(kNrMask); };
    const uint32_t after = ahead(disk.newestNr, ctl_.newestNr);
    if (after <= cap) lostTelegrams += after;
    const uint32_t before = ahead(ctl_.oldestNr, disk.oldestNr);
    if (before == 0 || before > cap) return;
    uint8_t h[kLogBlockHead];
    const BlockInfo at = ReadUpTo(fd, h, sizeof h, BlockOffset(disk.oldestBlock)) == sizeof h ? HeadInfo(h) : BlockInfo{};
    if (!(at.kind == BlockKind::Used && After(at.firstNr, disk.oldestNr))) lostTelegrams += before;
}

// The control block to work with: the one on disk when the block heads agree
// with it, else one rebuilt from the blocks. False when no block is readable.
bool LogStore::TakeCtl(int fd, const uint8_t* image, bool& rebuilt) {
    T_LogCtl disk{};
    le::FromBytes(image + kLogHeaderSize, disk);
    const bool finalised = le::i32(image + offsetof(T_LogHeader, headerSize)) == kLogHeaderSize;
    rebuilt = false;
    if (finalised && HeadsAgree(fd, disk)) {
        ctl_ = disk;
    } else {
        if (!Recover(fd, image, SaneCtl(disk))) return false;
        rebuilt = true;
        // A closed log whose control block names the ring that its blocks hold
        // after all (a block head was the damaged part) keeps it; one that named
        // another ring is damaged. A log that was being written was not closed.
        if (finalised && SameRing(disk, ctl_, true)) {
            ctl_ = disk;
            rebuilt = false;
        }
        ctlRebuilt = rebuilt && finalised;
    }
    CountLost(fd, disk);
    return true;
}

void LogStore::MarkOpenOnDisk() {
    // Logging goes on in a file whose header says "finalised": mark it open first,
    // so a crash from here on is recovered from the blocks instead of trusted.
    uint8_t w[8];
    le::put32(w, uint32_t(kLogOpenSize));
    le::put32(w + 4, uint32_t(kLogOpenSize));
    openOnDisk_ = true;
    if (wfd_ < 0) {
        SetWriteError();
        return;
    }
    // Ahead of every block in the queue, so it is on disk before any of them.
    Writer().Put(-1, offsetof(T_LogHeader, endOffset), w, 8);
}

void LogStore::CompleteBlockHead() {
    uint8_t* b = wbuf_.data();
    if (le::u16(b + kLogBlockHead + 2) == 0) return;   // empty block: nothing to complete
    const uint8_t* last = b + wlast_;
    const int32_t lastNr = le::i32(last + kRecNr);
    le::put32(b + kBhLastNr, uint32_t(lastNr));
    std::memcpy(b + kBhLastTime, last + kRecDt, 8);
    le::put32(b + kBhCount, uint32_t(CountBetween(le::i32(b + kBhFirstNr), lastNr)));
}

bool LogStore::WriteBlock(int k) {
    le::put32(wbuf_.data() + kBhLastPtr, uint32_t(wlast_));
    le::put32(wbuf_.data() + kBhLastOfs, uint32_t(wlast_ - kLogBlockHead));
    // After a failed write (disk full) nothing more is put behind the gap: the
    // file keeps one piece that its header can describe.
    if (diskError_ || !WriteAll(wfd_, wbuf_.data(), kLogBlockSize, BlockOffset(k))) {
        diskError_ = wfd_ >= 0;
        SetWriteError();
        return false;
    }
    return true;
}

BlockWriter& LogStore::Writer() {
    if (!writer_) writer_ = std::make_unique<BlockWriter>(BlockWriter::kSlots, disk);
    if (writerFd_ != wfd_) {
        writer_->Attach(wfd_);
        writerFd_ = wfd_;
    }
    return *writer_;
}

void LogStore::QueueBlock(int k, bool flush) {
    le::put32(wbuf_.data() + kBhLastPtr, uint32_t(wlast_));
    le::put32(wbuf_.data() + kBhLastOfs, uint32_t(wlast_ - kLogBlockHead));
    TakeWriterFailure();
    if (wfd_ < 0 || diskError_) {
        SetWriteError();
        return;
    }
    uint8_t c[kLogCtlSize];
    if (flush) le::ToBytes(ctl_, c);
    Writer().Put(k, BlockOffset(k), wbuf_.data(), kLogBlockSize, flush ? c : nullptr, kLogCtlSize, kLogHeaderSize,
                 flush && syncOnFlush, flush ? int64_t(ctl_.newestNr) : -1);
}

void LogStore::FlushNow() {
    if (wfd_ < 0) return;
    CompleteBlockHead();
    ctl_.usedBlocks = (ctl_.currentBlock - ctl_.oldestBlock + ctl_.blockCount) % ctl_.blockCount + 1;
    // The block, then the control block that counts it, then a sync: queued
    // together, written in that order by the writer thread.
    QueueBlock(ctl_.currentBlock, true);
    dirty_ = false;
    lastFlush_ = st_.tb.Now();
    CheckStillThere();
}

// A log deleted or moved while it is written would take every telegram into a
// file nobody finds: the moved file is closed as a whole log where it went, and
// a new log starts under the name.
void LogStore::CheckStillThere() {
    if (wfd_ < 0 || own_ || readOnly_) return;
    struct stat sb {};
    if (::fstat(wfd_, &sb) != 0 || !S_ISREG(sb.st_mode)) return;
    const std::string name = FileName();
    if (SameFileAs(wfd_, name)) return;
    FinaliseLog();
    ReleaseClaim();
    const bool reading = readerOpen_;
    CloseReader();
    // Something put under the name meanwhile is kept beside it.
    struct stat other {};
    if (::stat(name.c_str(), &other) == 0 && !RenameAside(name, renamedTo)) {
        LogNowhere();
        return;
    }
    CreateLog();
    restartedAfterMove = true;
    ring.Clear();
    if (reading) OpenReader();
    st_.host.Post(msg::kView, nav::kEnd);
    if (tellUser) st_.Show(MsgKind::Warning, txt::log::kMoved, {name});
}

void LogStore::Tick() {
    if (dirty_ && st_.tb.Now() - lastFlush_ >= kFlushMs) FlushNow();
    TakeWriterFailure();
    ReportWriterLag();
}

void LogStore::ReportWriterLag() {
    if (!writer_ || own_) return;
    // Said in the telegram stream, where the user looks for what happened when:
    // once when half the queue waits, once when it is empty again, and each
    // time the line had to wait for a free slot.
    const int backlog = writer_->Backlog();
    const uint64_t waits = writer_->fullWaits();
    T_Telegramm t{};
    if (waits != waitsReported_) {
        waitsReported_ = waits;
        t = TextRecord(ev::kText, 0, st_.av.Fmt(txt::log::kWaitedForDisk, {int(writer_->longestWaitUs() / 1000)}));
    } else if (!lagReported_ && backlog >= BlockWriter::kSlots / 2) {
        lagReported_ = true;
        t = TextRecord(ev::kText, 0, st_.av.Fmt(txt::log::kBehind, {backlog, BlockWriter::kSlots}));
    } else if (lagReported_ && backlog == 0) {
        lagReported_ = false;
        t = TextRecord(ev::kText, 0, st_.Text(txt::log::kCaughtUp));
    } else {
        return;
    }
    AppendTelegram(t);
}

void LogStore::FinaliseLog() {
    if (wfd_ < 0) return;
    // Everything queued first; what follows is written here, in order.
    WaitWritten();
    CompleteBlockHead();
    WriteBlock(ctl_.currentBlock);
    const int n = ctl_.blockCount;
    ctl_.usedBlocks = (ctl_.currentBlock - ctl_.oldestBlock + n) % n + 1;
    uint8_t image[kLogOpenSize];
    if (diskError_) {
        // Not everything reached the disk: the header describes what did.
        BuildHeader(image, kLogOpenSize, kLogOpenSize);
        const int was = damagedBlocks;
        if (!Recover(wfd_, image, true)) {
            ctl_ = T_LogCtl{};
            ctl_.ctlSize = kLogCtlSize;
            ctl_.blockCount = n;
        }
        damagedBlocks = was;
    }
    BuildHeader(image, kLogHeaderSize, int32_t(kLogOpenSize + int64_t(kLogBlockSize) * ctl_.usedBlocks));
    if (!WriteAll(wfd_, image, kLogOpenSize, 0)) SetWriteError();
    dirty_ = false;
    openOnDisk_ = false;
    CloseWrite();
}

void LogStore::CloseLog(const std::string& defaultName) {
    CloseReader();
    if (heldElsewhere) {
        // Never written by this store: nothing to finalise.
        CloseWrite();
    } else if (st_.av.logsave || st_.av.dtlog == defaultName) {
        FinaliseLog();
    } else {
        CloseWrite();
    }
    ReleaseClaim();
}

void LogStore::PauseLog() {
    if (!st_.av.logsave) return;
    FinaliseLog();
    wfd_ = ::open(FileName().c_str(), O_RDWR | O_CLOEXEC);
    if (wfd_ < 0) SetWriteError();
}

bool LogStore::SaveLogAs(const std::string& name) {
    int in = ::open(FileName().c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat si {}, so {};
    // Copying a file onto itself would truncate it first.
    if (::fstat(in, &si) == 0 && ::stat(name.c_str(), &so) == 0 && si.st_dev == so.st_dev && si.st_ino == so.st_ino) {
        ::close(in);
        return false;
    }
    int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        ::close(in);
        return false;
    }
    std::vector<uint8_t> buf(kLogBlockSize);
    bool ok = true;
    int64_t ofs = 0;
    for (;;) {
        ssize_t r = ::read(in, buf.data(), buf.size());
        if (r < 0) { ok = false; break; }
        if (r == 0) break;
        if (!WriteAll(out, buf.data(), size_t(r), ofs)) { ok = false; break; }
        ofs += r;
    }
    ::close(in);
    ok = (::close(out) == 0) && ok;
    return ok;
}

void LogStore::ResetLog() {
    CloseReader();
    CreateLog();
    ring.Clear();
    OpenReader();
    st_.host.Post(msg::kView, nav::kEnd);
    if (obj_) obj_->ClearFromOutside();
}

void LogStore::SwitchBlock() {
    CompleteBlockHead();
    QueueBlock(ctl_.currentBlock, false);
    AdvanceBlock();
}

void LogStore::AdvanceBlock() {
    const int n = ctl_.blockCount;
    ctl_.currentBlock = (ctl_.currentBlock + 1) % n;
    if (ctl_.currentBlock == ctl_.oldestBlock) {
        // The ring is full: the oldest block is dropped.
        ctl_.oldestBlock = (ctl_.oldestBlock + 1) % n;
        if (ctl_.currentBlock == cursorBlock_) ++ctl_.overwriteCount;
        uint8_t h[kLogBlockHead]{};
        // Without a file (logging nowhere) there is nothing to read and nothing to tell.
        const bool queued = writer_ && writerFd_ >= 0 && writer_->Pending(ctl_.currentBlock, h, kLogBlockHead);
        if (wfd_ >= 0 && !queued && !ReadAll(wfd_, h, kLogBlockHead, BlockOffset(ctl_.currentBlock))) {
            std::memset(h, 0, sizeof h);
            ReadError();
        }
        ctl_.oldestNr = NextNr(le::i32(h + kBhLastNr));
        ctl_.oldestTime = le::f64(h + kBhLastTime);
    }
    ClearWriteBlock();
}

void LogStore::StoreRecord(T_Telegramm& t) {
    if (!openOnDisk_ && wfd_ >= 0) MarkOpenOnDisk();
    ctl_.newestNr = t.nr;
    ctl_.newestTime = t.dt;
    const int lg = std::clamp<int>(t.lg, 0, 270);
    t.lg = int16_t(lg);
    const int len = StoredLength(lg);
    int p = le::u16(wbuf_.data() + wlast_ + 2);
    if (wlast_ + p + len > kLogBlockLimit) {
        SwitchBlock();
        p = 0;
    }
    const int at = wlast_ + p;
    uint8_t* b = wbuf_.data();
    if (p == 0) {
        le::put32(b + kBhFirstNr, uint32_t(t.nr));
        le::putf64(b + kBhFirstTime, t.dt);
        if (ctl_.oldestBlock == ctl_.currentBlock) {
            ctl_.oldestNr = t.nr;
            ctl_.oldestTime = t.dt;
        }
    }
    t.lga = uint16_t(len);
    t.lgv = uint16_t(p);
    std::memcpy(b + at, &t, size_t(len));
    wlast_ = at;
    dirty_ = true;
}

void LogStore::AppendTelegram(T_Telegramm& t) {
    st_.av.logsave = true;
    // Another program writes this log: what arrives is shown but not kept.
    if (heldElsewhere) SetWriteError();
    t.dt = st_.tb.Stamp();
    t.nr = NextNr(ctl_.newestNr);
    if (st_.ap.lfil.active && !FilterTest(st_.ap.lfil, t, ctl_.oldestNr, false, false)) return;
    if (t.ek >= 1 && t.ek <= 4 && t.ta != ta::kEvent) {
        const int s = 2 * (t.ek - 1);
        if (t.stat != ev::kRts) ++counters[size_t(s)];
        if (t.stat <= st::kLastFaulty && t.stat != st::kDfc) ++counters[size_t(s + 1)];
    }
    StoreRecord(t);
    if (obj_) obj_->Take(t);
    if (OutputShown(st_.ap.ofil, t, ctl_.oldestNr, LinkColumnOff())) {
        ring.slot[size_t(ring.head)] = t;
        ring.head = (ring.head + 1) % OnlineRing::kSlots;
        if (ring.head == ring.shown) ring.shown = (ring.shown + OnlineRing::kJump) % OnlineRing::kSlots;
    }
    if (dirty_ && st_.tb.Now() - lastFlush_ >= kFlushMs) FlushNow();
}

void LogStore::AppendCopy(T_Telegramm& t) {
    t.nr = NextNr(ctl_.newestNr);
    StoreRecord(t);
}

// ---------------------------------------------------------------- reading side

void LogStore::OpenReader() {
    if (readerOpen_) return;
    readerOpen_ = true;
    unreadableBlocks = 0;
    rfd_ = ::open(FileName().c_str(), O_RDONLY | O_CLOEXEC);
    if (rfd_ < 0) {
        ReadError();
        std::fill(rbuf_.begin(), rbuf_.end(), 0);
        rlast_ = rpos_ = kLogBlockHead;
        curValid_ = false;
        return;
    }
    SetCursor(ctl_.currentBlock, true);
    lastBlock = ctl_.currentBlock;
    // The counts are those of the walk that follows.
    unreadableBlocks = 0;
    repairedBlocks = 0;
    missingTelegrams = 0;
    seenNr_ = int32_t((uint32_t(ctl_.oldestNr) - 1u) & uint32_t(kNrMask));
}

void LogStore::CloseReader() {
    readerOpen_ = false;
    if (rfd_ >= 0) ::close(rfd_);
    rfd_ = -1;
}

void LogStore::SetCursor(int k, bool atLast) {
    telegramCount = CountBetween(ctl_.oldestNr, ctl_.newestNr);
    cursorBlock_ = k;
    curValid_ = false;
    if (k == ctl_.currentBlock && !readOnly_) {
        rbuf_ = wbuf_;
        rlast_ = wlast_;
    } else {
        bool repaired = false;
        if (!LoadBlock(rfd_, k, rbuf_, rlast_, &repaired)) {
            ++unreadableBlocks;
            // A reader that only reads reports the sum itself.
            if (!readOnly_) ReadError();
        } else if (repaired) {
            ++repairedBlocks;
        }
    }
    rpos_ = atLast ? rlast_ : kLogBlockHead;
}

bool LogStore::StepBack() {
    if (rpos_ == kLogBlockHead) {
        if (cursorBlock_ == ctl_.oldestBlock) return false;
        SetCursor((cursorBlock_ - 1 + ctl_.blockCount) % ctl_.blockCount, true);
        return true;
    }
    rpos_ -= PrevLen(rbuf_.data() + rpos_);
    curValid_ = false;
    return true;
}

bool LogStore::StepForward() {
    if (!CursorEmpty()) seenNr_ = le::i32(rbuf_.data() + rpos_ + kRecNr);
    if (!StepOn()) return false;
    if (!CursorEmpty()) {
        const int32_t nr = le::i32(rbuf_.data() + rpos_ + kRecNr);
        const uint32_t gap = (uint32_t(nr) - uint32_t(seenNr_) - 1u) & uint32_t(kNrMask);
        if (gap < 0x40000000u) missingTelegrams += gap;
        seenNr_ = nr;
    }
    return true;
}

int64_t LogStore::MissingAtEnd() const {
    if (ctl_.oldestNr == 0 && ctl_.newestNr == 0) return 0;   // never held a telegram
    const int32_t last = CursorEmpty() ? seenNr_ : le::i32(rbuf_.data() + rpos_ + kRecNr);
    const uint32_t gap = (uint32_t(ctl_.newestNr) - uint32_t(last)) & uint32_t(kNrMask);
    return gap < 0x40000000u ? gap : 0;
}

bool LogStore::StepOn() {
    const int n = ctl_.blockCount;
    if (rpos_ != rlast_) {
        rpos_ += RecLen(rbuf_.data() + rpos_);
        curValid_ = false;
        return true;
    }
    if (cursorBlock_ != lastBlock) {
        SetCursor((cursorBlock_ + 1) % n, false);
        return true;
    }
    if (readOnly_) return false;   // no writer adds anything behind the end
    // At the end of the block that was current when reading began: the writer
    // may have added records since.
    const int was = rpos_;
    SetCursor(cursorBlock_, true);
    // The block may have been reused meanwhile; only a real record position is kept.
    rpos_ = IsRecordAt(was) ? was : rlast_;
    if (rpos_ != rlast_) {
        rpos_ += RecLen(rbuf_.data() + rpos_);
        return true;
    }
    if (ctl_.currentBlock == lastBlock) return false;
    lastBlock = ctl_.currentBlock;
    SetCursor((cursorBlock_ + 1) % n, false);
    return true;
}

bool LogStore::IsRecordAt(int pos) const {
    int p = kLogBlockHead;
    while (p < pos && p != rlast_) p += RecLen(rbuf_.data() + p);
    return p == pos;
}

const T_Telegramm& LogStore::Cursor() {
    if (!curValid_) {
        const uint8_t* r = rbuf_.data() + rpos_;
        const size_t len = std::min<size_t>(RecLen(r) == 0 ? 4 : RecLen(r), sizeof(T_Telegramm));
        std::memcpy(&cur_, r, len);
        std::memset(reinterpret_cast<uint8_t*>(&cur_) + len, 0, sizeof(T_Telegramm) - len);
        curValid_ = true;
    }
    return cur_;
}

int32_t LogStore::CursorRelNr() { return RelativeNumber(Cursor().nr, ctl_.oldestNr); }

bool LogStore::CursorShown() { return !CursorEmpty() && OutputShown(st_.ap.ofil, Cursor(), ctl_.oldestNr, LinkColumnOff()); }

bool LogStore::NextShown() {
    while (StepForward())
        if (CursorShown()) return true;
    return false;
}

bool LogStore::PrevShown() {
    while (StepBack())
        if (CursorShown()) return true;
    if ((st_.ap.ofil.active || LinkColumnOff()) && !CursorShown()) NextShown();
    return false;
}

void LogStore::MoveBy(int k) {
    const int64_t steps = k < 0 ? -int64_t(k) : int64_t(k);
    if (steps < 5000) {
        for (int64_t i = 0; i < steps; ++i)
            if (!(k > 0 ? NextShown() : PrevShown())) break;
    } else {
        for (int64_t i = 0; i < steps; ++i)
            if (!(k > 0 ? StepForward() : StepBack())) break;
    }
}

void LogStore::RebuildObjectImage() {
    if (!obj_) return;
    OpenReader();
    if (rfd_ < 0) return;
    const int savedBlock = cursorBlock_;
    const int savedPos = rpos_;
    SetCursor(ctl_.oldestBlock, false);
    // Block by block: the records of the block under the cursor are handed on
    // in place, and only frames are copied out, as far as they go (bytes a
    // longer record left behind are cleared). An unreadable block in the middle
    // reads as empty; the walk goes on past it.
    T_Telegramm rec{};
    size_t used = 0;
    do {
        for (int p = rpos_;;) {
            const uint8_t* r = rbuf_.data() + p;
            const int len = RecLen(r);
            if (len == 0) break;
            if (r[offsetof(T_Telegramm, ta)] == ta::kVariable) {
                const size_t n = std::min<size_t>(size_t(len), sizeof rec);
                std::memcpy(&rec, r, n);
                if (used > n) std::memset(reinterpret_cast<uint8_t*>(&rec) + n, 0, used - n);
                used = n;
                obj_->Take(rec);
            }
            if (p == rlast_) break;
            p += len;
        }
        rpos_ = rlast_;
    } while (StepForward());
    obj_->Settle();
    if (cursorBlock_ != savedBlock) SetCursor(savedBlock, false);
    rpos_ = IsRecordAt(savedPos) ? savedPos : kLogBlockHead;
    curValid_ = false;
}

}  // namespace mv
