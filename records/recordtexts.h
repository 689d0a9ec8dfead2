// Program texts of the disturbance records (window, export, console), one
// block in the language files, and the wording of a record's problems.
#pragma once

#include <string>

#include "foundation/textnumbers.h"
#include "records/record.h"

namespace mv {

struct T_AllgVar;

// Columns of the records list, and kinds of problem (one program text each,
// from txt::rec::kProblem0 on, in the order of RecordFault).
inline constexpr int kRecordListColumns = 7;
inline constexpr int kRecordProblemKinds = 22;
static_assert(txt::rec::kColChannel == txt::rec::kProblem0 + kRecordProblemKinds, "one text per kind of problem");

// The problem in words: its program text with the channel name (or number),
// count and file offset.
std::string ProblemText(const T_AllgVar& av, const RecordProblem& p);

}  // namespace mv
