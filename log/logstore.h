// The telegram log: a ring of 32 KB blocks in one file, written by
// AppendTelegram and walked record by record by a read cursor on a second handle.
// Only the block being filled and the block under the cursor are in memory.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/records.h"
#include "foundation/services.h"
#include "log/blockwriter.h"
#include "log/logfile.h"

namespace mv {

struct AppState;
class ObjImage;

// The last telegrams that passed the output filter, for the online display.
struct OnlineRing {
    static constexpr int kSlots = 50;
    static constexpr int kJump = 16;   // telegrams the display skips when the writer catches up
    std::array<T_Telegramm, kSlots> slot{};
    int head = 0;    // next slot to fill
    int shown = 0;   // next slot the display has not painted
    bool repaintAll = false;
    void Clear() { *this = OnlineRing{}; }
};

// How opening a log only to read it went.
enum class LogRead { Finalised, Rebuilt, Missing, NotALog, NothingReadable };

// How the last OpenLog went.
enum class LogOpen : uint8_t {
    TakenOver,          // a finalised log, taken over as it was
    Recovered,          // not closed, or its header or control block damaged: rebuilt from its blocks
    New,                // a new empty log (none there, or one of an earlier month)
    NewAfterPutAside,   // a new log after the file under its name was renamed aside (renamedTo)
};

// Another program that writes a log (it holds the log's lock).
struct LogWriter {
    int pid = 0;
    std::string program;
    bool known() const { return pid > 0; }
};

class LogStore : public ILogSink {
public:
    explicit LogStore(AppState& st);
    ~LogStore() override;
    LogStore(const LogStore&) = delete;
    LogStore& operator=(const LogStore&) = delete;

    // The object image fed by AppendTelegram and RebuildObjectImage (may be null).
    void SetObjectImage(ObjImage* oi) { obj_ = oi; }

    // ---- writing side
    // A new empty log under the log file name (T_AllgVar.dtlog).
    void CreateLog();
    // A new empty log under a name of its own: the export target, a second instance
    // that must not take over dtlog and reports failures in writeFailed instead of logerr.
    void CreateLogAs(const std::string& name);
    bool writeFailed = false;
    const std::string& FileName() const;
    // Records in the block being filled that are not on disk yet.
    bool Unflushed() const { return dirty_; }
    void OpenLog(const std::string& name, bool checkDate);
    // Opens a log only to read it: the file is never written, renamed or
    // truncated. A log that was not closed or whose control block is damaged is
    // rebuilt in memory from its blocks. False when the file is no log or holds
    // no readable block; the store is then empty.
    [[nodiscard]] LogRead OpenReadOnly(const std::string& name);
    // defaultName: the generated log file name; a log under that name is always finalised.
    void CloseLog(const std::string& defaultName);
    void PauseLog();
    void FinaliseLog();
    // Copies the finalised log file byte for byte; refuses to copy onto itself.
    [[nodiscard]] bool SaveLogAs(const std::string& name);
    void ResetLog();
    void AppendTelegram(T_Telegramm& t) override;
    void SourceCounters(int ek, int32_t& telegrams, int32_t& faulty) override {
        const bool known = ek >= 1 && ek <= 4;
        telegrams = known ? int32_t(counters[size_t(2 * (ek - 1))]) : 0;
        faulty = known ? int32_t(counters[size_t(2 * (ek - 1) + 1)]) : 0;
    }
    // Export into this (second) instance: numbered 1, 2, 3 ... here; no filter,
    // counters, object image or online ring.
    void AppendCopy(T_Telegramm& t);
    // Called on every main timer tick: puts the block being filled and the control
    // block on disk once a second while they hold unwritten records.
    void Tick();
    void ClearCounters() { counters.fill(0); }
    // Blocks, the control block and syncs go to the disk on a thread of their
    // own (BlockWriter); this returns once what was queued so far is there.
    void WaitWritten();
    // Number of the newest telegram that a flush has put on disk with the
    // control block that counts it (-1: none since the file was opened): what a
    // killed program cannot lose.
    int64_t OnDiskNr() const { return writer_ ? writer_->writtenMark() : -1; }
    // The writer's queue; null until this store first wrote a block.
    const BlockWriter* blockWriter() const { return writer_.get(); }
    // The disk the writer writes to (null: the file); set before the first write.
    BlockWriter::Disk* disk = nullptr;
    bool IsOpen() const { return wfd_ >= 0; }

    // ---- reading side
    void OpenReader();
    void CloseReader();
    // Whether the reading side is open (the log display is selected); a file
    // it could not open counts as open.
    bool ReaderOpen() const { return readerOpen_; }
    void SetCursor(int block, bool atLast);
    bool StepBack();
    bool StepForward();
    // Counts of the reading side since OpenReader: blocks that could not be read
    // and skipped, and telegrams missing between the numbers read (StepForward).
    int unreadableBlocks = 0;
    int64_t missingTelegrams = 0;
    // Telegrams missing between the last one read and the newest of the log,
    // once a forward walk has reached its end.
    int64_t MissingAtEnd() const;
    bool CursorShown();
    bool NextShown();
    bool PrevShown();
    void MoveBy(int k);
    void RebuildObjectImage();

    // The cursor record (a whole T_Telegramm; bytes beyond its stored length are zero).
    const T_Telegramm& Cursor();
    bool CursorEmpty() const { return RecLen(rbuf_.data() + rpos_) == 0; }
    int32_t CursorRelNr();
    int cursorBlock() const { return cursorBlock_; }
    int cursorPos() const { return rpos_; }
    int lastBlock = 0;        // the cursor does not step beyond this block
    int32_t telegramCount = 0;

    // ---- state read by the displays and the main window
    const T_LogCtl& ctl() const { return ctl_; }
    void ResetOverwriteCount() { ctl_.overwriteCount = 0; }
    OnlineRing ring;
    // Two per source: telegrams, faulty telegrams (E1, S1, E2, S2).
    std::array<uint32_t, 8> counters{};
    // Sync the file to the medium on the periodic flush (survives a power cut,
    // not only a killed process).
    bool syncOnFlush = true;
    // Outcome of the last OpenLog (OpenReadOnly: TakenOver or Recovered for a log it read).
    LogOpen openResult = LogOpen::TakenOver;
    std::string renamedTo;
    // Blocks of the ring that the last open could not read (kept in the file
    // as they are), and whether its header held its ranges (else its parameters
    // were not taken).
    int damagedBlocks = 0;
    bool headerInRange = true;
    // The control block disagreed with the block heads (numbers, times, order)
    // and was rebuilt from the blocks: damage, unlike a log that was not closed.
    bool ctlRebuilt = false;
    // Telegrams that the control block on disk promised and that no readable
    // block holds (lost at either end of the ring).
    int64_t lostTelegrams = 0;
    // Blocks whose head was damaged and whose records were read one by one.
    int repairedBlocks = 0;
    // The last open found the log locked by another program that writes it: for
    // OpenLog, nothing is written (logging goes nowhere, the log is only read);
    // for OpenReadOnly, what is on disk is read while the writer goes on.
    bool heldElsewhere = false;
    LogWriter writer;
    // The log file was deleted or moved while it was written; a new one was
    // started under its name (cleared by the next open).
    bool restartedAfterMove = false;
    // Tell the user when OpenLog recovered a log or put a file aside (off for
    // private copies opened only to read).
    bool tellUser = true;

private:
    static int RecLen(const uint8_t* rec) { return rec[2] | (rec[3] << 8); }
    static int PrevLen(const uint8_t* rec) { return rec[0] | (rec[1] << 8); }

    void StoreRecord(T_Telegramm& t);
    void SwitchBlock();
    void AdvanceBlock();
    bool StepOn();
    void LogNowhere();
    void TakeHeaderParameters(const uint8_t* image);
    void CompleteBlockHead();
    bool WriteBlock(int k);
    BlockWriter& Writer();
    void QueueBlock(int k, bool flush);
    void TakeWriterFailure();
    void ReportWriterLag();
    void FlushNow();
    void MarkOpenOnDisk();
    void BuildHeader(uint8_t* image, int headerSize, int endOffset) const;
    void ClearWriteBlock();
    [[nodiscard]] bool LoadBlock(int fd, int k, std::vector<uint8_t>& buf, int& last, bool* repaired = nullptr);
    bool Recover(int fd, const uint8_t* headerImage, bool ctlSane);
    bool HeadsAgree(int fd, const T_LogCtl& c);
    void CountLost(int fd, const T_LogCtl& disk);
    [[nodiscard]] bool TakeCtl(int fd, const uint8_t* image, bool& rebuilt);
    [[nodiscard]] bool Claim(int fd);
    void ReleaseClaim();
    bool RefusedLink(const std::string& name);
    void CheckStillThere();
    void ReadError();
    void SetWriteError();
    bool LinkColumnOff() const;
    bool IsRecordAt(int pos) const;
    void CloseWrite();

    AppState& st_;
    ObjImage* obj_ = nullptr;
    int wfd_ = -1;
    int rfd_ = -1;
    bool readerOpen_ = false;
    T_LogCtl ctl_{};
    std::vector<uint8_t> wbuf_;   // the block being filled
    int wlast_ = kLogBlockHead;   // its last record (64 when empty)
    std::vector<uint8_t> rbuf_;   // the block under the cursor
    int rlast_ = kLogBlockHead;
    int rpos_ = kLogBlockHead;
    int cursorBlock_ = 0;
    T_Telegramm cur_{};
    bool curValid_ = false;
    bool dirty_ = false;          // records in wbuf_ not yet on disk
    bool openOnDisk_ = false;     // the header on disk says "not finalised"
    uint32_t lastFlush_ = 0;
    bool own_ = false;
    bool readOnly_ = false;       // opened by OpenReadOnly: nothing is ever written
    bool diskError_ = false;      // a block could not be written since the open
    int lockFd_ = -1;             // holds the log's lock while this store writes it
    uint64_t dev_ = 0, ino_ = 0;  // the file written, to notice it deleted or moved
    int32_t seenNr_ = 0;          // number of the last record the cursor stood on
    std::string ownName_;
    std::unique_ptr<BlockWriter> writer_;
    int writerFd_ = -1;           // the file the writer is attached to
    bool lagReported_ = false;    // the writer fell behind and that was logged
    uint64_t waitsReported_ = 0;  // waits for a free slot already logged
};

// Start-up opens the log of the start through this seam.
class LogSetupSteps : public ISetupSteps {
public:
    explicit LogSetupSteps(LogStore& log) : log_(log) {}
    void OpenLog(const std::string& name) override { log_.OpenLog(name, false); }

private:
    LogStore& log_;
};

}  // namespace mv
