#include "records/recordtexts.h"

#include "foundation/allgvar.h"
#include "foundation/textnumbers.h"

namespace mv {

std::string ProblemText(const T_AllgVar& av, const RecordProblem& p) {
    const int k = int(p.fault);
    if (k < 0 || k >= kRecordProblemKinds) return {};
    // Every text takes the same arguments by index: %0 channel, %1 count, %2 offset.
    const std::string channel = p.acc >= 0 ? StandardChannelName(p.acc) : std::string();
    return av.Fmt(txt::rec::kProblem0 + k, {channel, p.n, p.at});
}

}  // namespace mv
