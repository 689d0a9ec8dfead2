// Program texts of the disturbance records (window, export, console), one
// block in the language files, and the wording of a record's problems.
#pragma once

#include <string>

#include "records/record.h"

namespace mv {

struct T_AllgVar;

namespace rtx {
inline constexpr int kBase = 1550;
inline constexpr int kCaption = kBase + 0;        // window caption and menu item
inline constexpr int kColFault = kBase + 1;       // list columns, 7 texts
inline constexpr int kColumns = 7;
inline constexpr int kComplete = kBase + 8, kIncomplete = kBase + 9, kDamaged = kBase + 10;
inline constexpr int kPrimary = kBase + 11, kSecondary = kBase + 12;
inline constexpr int kBtnComtrade = kBase + 13, kBtnPng = kBase + 14, kBtnPdf = kBase + 15;
inline constexpr int kBtnDelete = kBase + 16, kBtnReplay = kBase + 17, kBtnClose = kBase + 18, kBtnHelp = kBase + 19;
inline constexpr int kAskDelete = kBase + 20;     // %s the file
inline constexpr int kDeleteFailed = kBase + 21;  // %s the file, %s the reason
inline constexpr int kOverwrite = kBase + 22;     // %s the base name of the two files
inline constexpr int kWritten = kBase + 23;       // %s the files
inline constexpr int kWriteFailed = kBase + 24;   // %s file and reason
inline constexpr int kNoTimeAxis = kBase + 25;
inline constexpr int kNoSecondary = kBase + 26;
inline constexpr int kOffered = kBase + 27;       // %d fault, %d channel
inline constexpr int kBusy = kBase + 28;          // %d channel
inline constexpr int kCursor = kBase + 29;        // %s ms relative, %s absolute time
inline constexpr int kRms = kBase + 30;
inline constexpr int kProblems = kBase + 31;
inline constexpr int kNotARecord = kBase + 32;    // %s file, %s reason
inline constexpr int kExportCaption = kBase + 33;
inline constexpr int kRevision = kBase + 34, kRevisions = kBase + 35;
inline constexpr int kFormat = kBase + 36, kFormats = kBase + 37;
inline constexpr int kValues = kBase + 38, kValueChoices = kBase + 39;
inline constexpr int kDirectory = kBase + 40;
inline constexpr int kPngFilter = kBase + 41, kPdfFilter = kBase + 42;
inline constexpr int kLineHz = kBase + 43, kLineHzChoices = kBase + 44;
inline constexpr int kOpenOnFetch = kBase + 45;
inline constexpr int kHintList = kBase + 46, kHintPlot = kBase + 47, kHintValues = kBase + 48;
inline constexpr int kTags = kBase + 49;
inline constexpr int kSampleAxis = kBase + 50;    // axis without time: sample numbers
inline constexpr int kTimeAxis = kBase + 51;      // axis: ms relative to the fault
inline constexpr int kNoRecords = kBase + 52;
inline constexpr int kTitle = kBase + 53;         // plot title: %d fault, %s time, %s device
inline constexpr int kProblem0 = kBase + 54;      // one per RecordFault, in its order
inline constexpr int kProblemCount = 22;
inline constexpr int kColChannel = kProblem0 + kProblemCount;   // cursor table: channel, value at the cursor
inline constexpr int kColValue = kColChannel + 1;
inline constexpr int kLast = kColValue;
}  // namespace rtx

// The problem in words: its program text with the channel name (or number),
// count and file offset.
std::string ProblemText(const T_AllgVar& av, const RecordProblem& p);

}  // namespace mv
