#include "log/logstore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "foundation/channel.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/platformdirs.h"
#include "foundation/state.h"
#include "log/filter.h"
#include "objects/objimage.h"

namespace mv {

namespace {

constexpr int kTextWriteFailed = 1202;   // shown by the main window
constexpr int kTextReadFailed = 1203;
constexpr int kTxtLogRecovered = 1528;   // %s the log
constexpr int kTxtLogPutAside = 1529;    // %s the name, %s where the old file went
constexpr int kTxtBlocksSkipped = 1531;  // %s the log, %s how many blocks
constexpr int kTxtHeaderDamaged = 1532;  // %s the log
constexpr uint32_t kFlushMs = 1000;
// Navigation code of the view: show the end of the log.
constexpr intptr_t kViewEnd = 35;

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

bool SaneCtl(const T_LogCtl& c) {
    return c.ctlSize == kLogCtlSize && c.blockCount >= 1 && c.blockCount <= kLogMaxBlocks &&
           c.oldestBlock >= 0 && c.oldestBlock < c.blockCount && c.currentBlock >= 0 &&
           c.currentBlock < c.blockCount;
}

// What the first bytes of a file say about it.
struct HeaderProbe {
    bool isLog = false;        // magic and control block size
    bool finalised = false;    // closed properly, and its control block fits the file
    bool inRange = false;      // the parameters stored in the header hold their ranges
    T_LogCtl ctl{};
};

HeaderProbe ProbeHeader(int fd, uint8_t* image) {
    HeaderProbe p;
    struct stat sb {};
    if (fd < 0 || ::fstat(fd, &sb) != 0 || !ReadAll(fd, image, kLogOpenSize, 0)) return p;
    p.isLog = le::u32(image) == kLogMagic && le::i32(image + kLogHeaderSize) == kLogCtlSize;
    if (!p.isLog) return p;
    le::FromBytes(image + kLogHeaderSize, p.ctl);
    const T_LogCtl& c = p.ctl;
    const int64_t blocksInFile = (int64_t(sb.st_size) - kLogOpenSize + kLogBlockSize - 1) / kLogBlockSize;
    // The blocks in use (oldest to current, round the ring) all lie in the file:
    // a ring that has not come round yet ends where the file ends.
    const bool usedInFile = c.oldestBlock <= c.currentBlock ? c.currentBlock < std::max<int64_t>(blocksInFile, 1)
                                                            : blocksInFile >= c.blockCount;
    p.finalised = le::i32(image + offsetof(T_LogHeader, headerSize)) == kLogHeaderSize && SaneCtl(c) &&
                  blocksInFile <= c.blockCount && c.usedBlocks >= 0 && c.usedBlocks <= c.blockCount && usedInFile;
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
    if (wfd_ >= 0) ::close(wfd_);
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
    if (wfd_ >= 0) ::close(wfd_);
    wfd_ = -1;
}

void LogStore::CreateLog() {
    CloseWrite();
    readOnly_ = false;
    diskError_ = false;
    ctl_ = T_LogCtl{};
    ctl_.ctlSize = kLogCtlSize;
    ctl_.blockCount = BlockCountFor(st_.ap.maxLog);
    ClearWriteBlock();
    dirty_ = false;
    uint8_t image[kLogOpenSize];
    BuildHeader(image, kLogOpenSize, kLogOpenSize);
    const std::string& name = FileName();
    wfd_ = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (wfd_ < 0 || !WriteAll(wfd_, image, kLogOpenSize, 0)) SetWriteError();
    openOnDisk_ = true;
    lastFlush_ = st_.tb.Now();
}

void LogStore::ReadError() {
    st_.Show(MsgKind::Error, kTextReadFailed, {}, FileName());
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

bool LogStore::LoadBlock(int fd, int k, std::vector<uint8_t>& buf, int& last) {
    if (ReadAll(fd, buf.data(), kLogBlockSize, BlockOffset(k)) && CheckBlock(buf.data(), last) &&
        BlockNumbersAgree(buf.data(), last))
        return true;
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
    openResult = 2;
    renamedTo.clear();
    damagedBlocks = 0;

    uint8_t image[kLogOpenSize];
    struct stat sb {};
    // A regular file with something in it counts, also one that cannot be opened
    // here; a device is written as it is and never renamed.
    const bool exists = ::stat(name.c_str(), &sb) == 0 && S_ISREG(sb.st_mode) && sb.st_size > 0;
    int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
    if (exists && fd < 0) {
        // Neither to be written nor to be replaced: log nowhere rather than destroy it.
        LogNowhere();
        Normalise(st_.ap.ofil);
        Normalise(st_.ap.lfil);
        return;
    }
    const HeaderProbe p = ProbeHeader(fd, image);
    bool taken = false, expired = false;
    if (p.isLog && p.finalised && p.inRange) {
        ctl_ = p.ctl;
        taken = true;
        openResult = 0;
    } else if (p.isLog && Recover(fd, image, p.finalised)) {
        // Never finalised (the program was killed or the power failed), or its
        // control block or header is damaged: the blocks on disk are rebuilt
        // into a log instead of being thrown away.
        taken = true;
        openResult = 1;
    }
    if (taken && checkDate && std::fabs(st_.tb.Today() - ctl_.oldestTime) > 1.0) {
        // A daily log of an earlier month under the same name starts anew.
        taken = false;
        expired = true;
        openResult = 2;
    }
    if (!taken) {
        if (fd >= 0) ::close(fd);
        wfd_ = -1;
        if (exists && !expired) {
            // Whatever lives under this name is kept, beside, under a free name;
            // what cannot be put aside is never overwritten.
            if (!RenameAside(name, renamedTo)) {
                LogNowhere();
                Normalise(st_.ap.ofil);
                Normalise(st_.ap.lfil);
                return;
            }
            openResult = 3;
        }
        CreateLog();
    } else {
        wfd_ = fd;
        st_.av.logsave = openResult == 1;
        if (p.inRange) TakeHeaderParameters(image);
        if (!LoadBlock(wfd_, ctl_.currentBlock, wbuf_, wlast_)) {
            // The block stays on disk as it is; writing goes on in the next one.
            ++damagedBlocks;
            AdvanceBlock();
        }
        le::put32(wbuf_.data() + kBhLastPtr, uint32_t(wlast_));
        dirty_ = false;
        openOnDisk_ = openResult == 1;
        lastFlush_ = st_.tb.Now();
    }
    Normalise(st_.ap.ofil);
    Normalise(st_.ap.lfil);
    if (!tellUser) return;
    if (openResult == 1) st_.Show(MsgKind::Information, kTxtLogRecovered, {name});
    if (openResult == 3) st_.Show(MsgKind::Warning, kTxtLogPutAside, {name, renamedTo});
    if (taken && !p.inRange) st_.Show(MsgKind::Warning, kTxtHeaderDamaged, {name});
    if (taken && damagedBlocks > 0)
        st_.Show(MsgKind::Warning, kTxtBlocksSkipped, {name, std::to_string(damagedBlocks)});
}

LogRead LogStore::OpenReadOnly(const std::string& name) {
    CloseWrite();
    CloseReader();
    own_ = true;
    ownName_ = name;
    readOnly_ = true;
    writeFailed = false;
    openResult = 2;
    renamedTo.clear();
    damagedBlocks = 0;
    LogNowhere();
    writeFailed = false;
    headerInRange = true;

    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return LogRead::Missing;
    uint8_t image[kLogOpenSize];
    const HeaderProbe p = ProbeHeader(fd, image);
    LogRead r = LogRead::NotALog;
    if (p.isLog && p.finalised && p.inRange) {
        ctl_ = p.ctl;
        openResult = 0;
        r = LogRead::Finalised;
    } else if (p.isLog && Recover(fd, image, p.finalised)) {
        openResult = 1;
        r = LogRead::Rebuilt;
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

// Rebuilds the control block from the block headers on disk. A block counts
// only when its record chain and its numbers agree with its header. The ring
// ends at the newest block and reaches back over damaged blocks as long as the
// numbers before them are older; an unwritten block or newer numbers end it.
bool LogStore::Recover(int fd, const uint8_t* image, bool ctlSane) {
    T_LogCtl disk{};
    le::FromBytes(image + kLogHeaderSize, disk);
    struct stat sb {};
    if (::fstat(fd, &sb) != 0) return false;
    const int64_t present = (int64_t(sb.st_size) - kLogOpenSize + kLogBlockSize - 1) / kLogBlockSize;
    int n = disk.blockCount;
    if (!ctlSane || n < 1 || n > kLogMaxBlocks) {
        T_AllgPar ap{};
        le::FromBytes(image + offsetof(T_LogHeader, ap), ap);
        n = BlockCountFor(ap.maxLog);
    }
    // A ring never holds fewer blocks than the file.
    n = int(std::clamp<int64_t>(std::max<int64_t>(n, present), 1, kLogMaxBlocks));
    const int avail = int(std::clamp<int64_t>(present, 0, n));

    enum class Kind : uint8_t { Unwritten, Damaged, Used };
    struct Info {
        Kind kind = Kind::Unwritten;
        int32_t firstNr = 0, lastNr = 0;
        double firstTime = 0, lastTime = 0;
    };
    std::vector<Info> info(static_cast<size_t>(n));
    std::vector<uint8_t> buf(kLogBlockSize);
    for (int k = 0; k < avail; ++k) {
        Info& in = info[size_t(k)];
        int last;
        if (!ReadAll(fd, buf.data(), kLogBlockSize, BlockOffset(k)) || !CheckBlock(buf.data(), last) ||
            !BlockNumbersAgree(buf.data(), last)) {
            in.kind = Kind::Damaged;
            continue;
        }
        if (last == kLogBlockHead) continue;
        const uint8_t* b = buf.data();
        in.kind = Kind::Used;
        in.firstNr = le::i32(b + kBhFirstNr);
        in.lastNr = le::i32(b + kBhLastNr);
        in.firstTime = le::f64(b + kLogBlockHead + kRecDt);
        in.lastTime = le::f64(b + last + kRecDt);
    }
    auto used = [&](int k) { return info[size_t(k)].kind == Kind::Used; };
    // Number a comes after number b (within half the number range).
    auto after = [](int32_t a, int32_t b) {
        const uint32_t d = (uint32_t(a) - uint32_t(b)) & uint32_t(kNrMask);
        return d != 0 && d < 0x40000000u;
    };
    auto continues = [&](int k) {
        const int nx = (k + 1) % n;
        return nx != k && used(nx) && info[size_t(nx)].firstNr == NextNr(info[size_t(k)].lastNr);
    };
    // In a ring written without a gap every used block is continued by the next
    // one, except the newest. Several breaks mean damage; the one with the highest
    // number wins (numbers, not the local times, which may step back).
    int newest = -1;
    for (int k = 0; k < n; ++k) {
        if (!used(k) || continues(k)) continue;
        if (newest < 0 || after(info[size_t(k)].lastNr, info[size_t(newest)].lastNr)) newest = k;
    }
    if (newest < 0) return false;
    int oldest = newest, skipped = 0, pending = 0;
    for (int step = 1; step < n; ++step) {
        const int pv = (newest - step + n) % n;
        const Info& in = info[size_t(pv)];
        if (in.kind == Kind::Damaged) {
            ++pending;
            continue;
        }
        if (in.kind == Kind::Unwritten) break;
        const bool fits = pending == 0 ? continues(pv)
                                       : after(info[size_t(oldest)].firstNr, in.lastNr);
        if (!fits) break;
        oldest = pv;
        skipped += pending;
        pending = 0;
    }
    ctl_ = T_LogCtl{};
    ctl_.ctlSize = kLogCtlSize;
    ctl_.blockCount = n;
    ctl_.oldestBlock = oldest;
    ctl_.currentBlock = newest;
    ctl_.oldestNr = info[size_t(oldest)].firstNr;
    ctl_.oldestTime = info[size_t(oldest)].firstTime;
    ctl_.newestNr = info[size_t(newest)].lastNr;
    ctl_.newestTime = info[size_t(newest)].lastTime;
    ctl_.usedBlocks = (newest - oldest + n) % n + 1;
    damagedBlocks += skipped;
    return true;
}

void LogStore::MarkOpenOnDisk() {
    // Logging goes on in a file whose header says "finalised": mark it open first,
    // so a crash from here on is recovered from the blocks instead of trusted.
    uint8_t w[8];
    le::put32(w, uint32_t(kLogOpenSize));
    le::put32(w + 4, uint32_t(kLogOpenSize));
    if (!WriteAll(wfd_, w, 8, offsetof(T_LogHeader, endOffset))) SetWriteError();
    openOnDisk_ = true;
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

void LogStore::WriteCtl() {
    uint8_t c[kLogCtlSize];
    le::ToBytes(ctl_, c);
    if (!WriteAll(wfd_, c, kLogCtlSize, kLogHeaderSize)) SetWriteError();
}

void LogStore::FlushNow() {
    if (wfd_ < 0) return;
    CompleteBlockHead();
    WriteBlock(ctl_.currentBlock);
    ctl_.usedBlocks = (ctl_.currentBlock - ctl_.oldestBlock + ctl_.blockCount) % ctl_.blockCount + 1;
    WriteCtl();
    if (syncOnFlush) ::fdatasync(wfd_);
    dirty_ = false;
    lastFlush_ = st_.tb.Now();
}

void LogStore::Tick() {
    if (dirty_ && st_.tb.Now() - lastFlush_ >= kFlushMs) FlushNow();
}

void LogStore::FinaliseLog() {
    if (wfd_ < 0) return;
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
    if (st_.av.logsave || st_.av.dtlog == defaultName)
        FinaliseLog();
    else
        CloseWrite();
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
    st_.host.Post(msg::kView, kViewEnd);
    if (obj_) obj_->ClearFromOutside();
}

void LogStore::SwitchBlock() {
    CompleteBlockHead();
    WriteBlock(ctl_.currentBlock);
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
        if (!ReadAll(wfd_, h, kLogBlockHead, BlockOffset(ctl_.currentBlock))) {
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
    if (st_.av.LogAusg) return;
    st_.av.LogAusg = true;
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
    missingTelegrams = 0;
    seenNr_ = int32_t((uint32_t(ctl_.oldestNr) - 1u) & uint32_t(kNrMask));
}

void LogStore::CloseReader() {
    st_.av.LogAusg = false;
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
    } else if (!LoadBlock(rfd_, k, rbuf_, rlast_)) {
        ++unreadableBlocks;
        // A reader that only reads reports the sum itself.
        if (!readOnly_) ReadError();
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
    // An unreadable block in the middle reads as empty; the walk goes on past it.
    do {
        if (!CursorEmpty() && Cursor().ta == ta::kVariable) obj_->Take(Cursor());
    } while (StepForward());
    if (cursorBlock_ != savedBlock) SetCursor(savedBlock, false);
    rpos_ = IsRecordAt(savedPos) ? savedPos : kLogBlockHead;
    curValid_ = false;
}

}  // namespace mv
