// Text files of send telegrams and send lists, list command files and the
// automation files picked up from the data directory.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/state.h"
#include "foundation/textfile.h"
#include "foundation/sendrecords.h"

namespace mv {

// A field without blanks (and a carriage return) at its ends.
std::string_view TrimField(std::string_view s);
// A decimal integer (blanks around it allowed) within [lo, hi].
bool IntField(std::string_view s, int64_t lo, int64_t hi, int64_t& v);

// ---- send telegram text file (three lines)
std::string HeadLine(const T_SendHead& h, char tz);
std::string DataLine(const T_SendTelegram& t, char tz);
std::string BytesLine(const T_SendTelegram& t, char tz);
// Head line into h; false (h unchanged) unless the line has more than 11 fields
// that are all valid. `st` is used to find the link address in the channel's list.
bool ReadHeadLine(const AppState& st, std::string_view line, T_SendHead& h);
// Data line; true when its fixed fields were all valid (the next line may be read).
bool ReadDataLine(std::string_view line, char tz, T_SendTelegram& t);
void ReadBytesLine(std::string_view line, char tz, T_SendTelegram& t);
// The three lines into telegram t (each line only when the one before was taken).
void ReadTelegramLines(const AppState& st, const std::vector<std::string>& lines, T_SendTelegram& t);
std::vector<std::string> TelegramLines(const T_SendTelegram& t, char tz);

// ---- send list files
std::string RowLine(const T_ListRow& r, char tz);
// A row from a row text line or an export line; nothing for a head line or an
// unreadable line.
std::optional<T_ListRow> ReadRow(std::string_view line, char tz);
// InitList, optional head line, rows from line `first` on; returns the index of
// the first line not read.
size_t FillList(AppState& st, T_SendList& l, int n, const std::vector<std::string>& lines, size_t first);
// Lines of the list file of list n (editor Save): asks program text 404 when a
// list is full whether to go on with the next list.
std::vector<std::string> ListFileLines(AppState& st, const T_SendList& l, int n);
// Editor Load into `work` (list n); asks program text 402 for the rest; returns
// the number of lists filled.
int LoadListLines(AppState& st, T_SendList& work, int n, const std::vector<std::string>& lines,
                  const std::string& fileName);

// ---- clipboard of the list editor (rows from..to, 1-based, inclusive)
// Row text lines separated by CR LF.
std::string RowsText(const T_SendList& l, int from, int to, char tz);
// Removes the rows; the rows below move up, default rows fill the end.
void RemoveRows(T_SendList& l, int from, int to);
// Readable rows of `text` inserted at row `at`; rows pushed beyond 400 are lost.
// Returns the number of rows inserted.
int PasteRows(T_SendList& l, int at, std::string_view text, char tz);

// ---- imports (also the automation of the main tick)
// Called after a definition changed by an import (item 1..24): re-caption.
using RecaptionFn = std::function<void(int item)>;
void ImportTelegramFile(AppState& st, const std::string& name, int n, const RecaptionFn& recaption = {});
void ImportListFile(AppState& st, const std::string& name, int n, const RecaptionFn& recaption = {});
void ImportCommandFile(AppState& st, const std::string& name, const RecaptionFn& recaption = {});
// A file name of a command file line: without a directory it lies in the data
// directory. Empty when the name does not lead to a regular file.
std::string ResolveDataFile(const AppState& st, const std::string& name);

// Option 10: every 16th tick while online, the three automation files.
// The automation files refused so far (a link out of the data directory, no
// regular file, beyond the limits of a command file): each is told once, until
// it was taken or went away.
struct AutomationPoll {
    std::vector<std::string> refused;
};
void PollAutomationFiles(AppState& st, const RecaptionFn& recaption = {}, AutomationPoll* poll = nullptr);

}  // namespace mv
