// Byte layout of a telegram log file: header, control block, 32 KB blocks of
// records. Export writes the same layout, so these records are the file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/records.h"

namespace mv {

inline constexpr uint32_t kLogMagic = 0x4B000103;
inline constexpr int kLogHeaderSize = 2000;       // header size of a finalised log
inline constexpr int kLogOpenSize = 2128;         // header + control block; header size while open
inline constexpr int kLogCtlSize = 128;
inline constexpr int kLogBlockSize = 32768;
inline constexpr int kLogBlockHead = 64;
// A record must end before the last byte of its block.
inline constexpr int kLogBlockLimit = 32767;
inline constexpr int kLogMaxBlocks = 62501;       // maximum size 2000
inline constexpr int kLogDefaultSize = 50;
inline constexpr int32_t kNrMask = 0x7FFFFFFF;   // numbers wrap modulo 2^31

#pragma pack(push, 1)

struct T_LogCtl {
    int32_t ctlSize;        // 128
    int32_t blockCount;
    int32_t oldestBlock;
    int32_t currentBlock;
    int32_t usedBlocks;     // written on finalising
    int32_t oldestNr;
    int32_t newestNr;
    TDateTime oldestTime;
    TDateTime newestTime;
    int32_t res1;
    int32_t overwriteCount;
    uint8_t res2[76];
};
static_assert(sizeof(T_LogCtl) == 128);
static_assert(offsetof(T_LogCtl, blockCount) == 4);
static_assert(offsetof(T_LogCtl, oldestBlock) == 8);
static_assert(offsetof(T_LogCtl, currentBlock) == 12);
static_assert(offsetof(T_LogCtl, usedBlocks) == 16);
static_assert(offsetof(T_LogCtl, oldestNr) == 20);
static_assert(offsetof(T_LogCtl, newestNr) == 24);
static_assert(offsetof(T_LogCtl, oldestTime) == 28);
static_assert(offsetof(T_LogCtl, newestTime) == 36);
static_assert(offsetof(T_LogCtl, res1) == 44);
static_assert(offsetof(T_LogCtl, overwriteCount) == 48);
static_assert(offsetof(T_LogCtl, res2) == 52);

struct T_LogHeader {
    uint32_t magic;
    int32_t endOffset;
    int32_t headerSize;
    int32_t res1;
    T_AllgPar ap;           // filters stored switched off
    uint8_t res2[420];
    T_BetriebsPar bp1;
    T_BetriebsPar bp2;
    uint8_t res3[696];
};
static_assert(sizeof(T_LogHeader) == 2000);
static_assert(offsetof(T_LogHeader, endOffset) == 4);
static_assert(offsetof(T_LogHeader, headerSize) == 8);
static_assert(offsetof(T_LogHeader, res1) == 12);
static_assert(offsetof(T_LogHeader, ap) == 16);
static_assert(offsetof(T_LogHeader, ap) + offsetof(T_AllgPar, ofil) + offsetof(T_Filter, active) == 332);
static_assert(offsetof(T_LogHeader, ap) + offsetof(T_AllgPar, lfil) + offsetof(T_Filter, active) == 572);
static_assert(offsetof(T_LogHeader, res2) == 596);
static_assert(offsetof(T_LogHeader, bp1) == 1016);
static_assert(offsetof(T_LogHeader, bp2) == 1160);
static_assert(offsetof(T_LogHeader, res3) == 1304);

struct T_BlockHead {
    int32_t lastRecordPtr;  // meaningful in memory only
    int32_t lastRecordOfs;  // last record, counted from byte 64 of the block
    int32_t firstNr;
    int32_t lastNr;
    TDateTime firstTime;
    TDateTime lastTime;
    int32_t recordCount;
    uint8_t res[28];
};
static_assert(sizeof(T_BlockHead) == 64);
static_assert(offsetof(T_BlockHead, lastRecordOfs) == 4);
static_assert(offsetof(T_BlockHead, firstNr) == 8);
static_assert(offsetof(T_BlockHead, lastNr) == 12);
static_assert(offsetof(T_BlockHead, firstTime) == 16);
static_assert(offsetof(T_BlockHead, lastTime) == 24);
static_assert(offsetof(T_BlockHead, recordCount) == 32);
static_assert(offsetof(T_BlockHead, res) == 36);

#pragma pack(pop)

// Number of blocks for a maximum log size in units of 1 024 000 bytes;
// sizes outside 1..2000 count as the default.
constexpr int BlockCountFor(int maxLog) {
    if (maxLog < 1 || maxLog > 2000) maxLog = kLogDefaultSize;
    return int((int64_t(maxLog) * 1024000 + 32768) / 32768);
}
static_assert(BlockCountFor(50) == 1563);
static_assert(BlockCountFor(2000) == kLogMaxBlocks);

constexpr int64_t BlockOffset(int k) { return kLogOpenSize + int64_t(kLogBlockSize) * k; }

// Checks the record chain of one block image (32 768 bytes): every record links
// back to its predecessor, has a length that fits its frame, stays inside the
// block, and the chain ends exactly at lastRecordOfs. Gives the offset of the
// last record (64 for an empty block). A block that fails is not to be trusted.
bool CheckBlock(const uint8_t* block, int& lastRecord);

}  // namespace mv
