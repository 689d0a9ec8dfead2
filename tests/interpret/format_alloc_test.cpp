// Show, export and the view format every telegram of a log: once the first
// telegrams have sized the line buffer, the formatter allocates nothing for
// the frames a line carries every day, in any format.
#include "common/alloccount.h"
#include "support.h"

using namespace mv;

namespace mvtest {
namespace {

class FormatAlloc : public InterpretTest {};

TEST_F(FormatAlloc, LinesOfEverydayFramesAllocateNothing) {
    ASSERT_EQ(ParseInfoTexts(info, "1;160;16;3-7;Trip L1\n160=Distance;\n", "x", av, nullptr), 0);
    struct Case { const char* hex; int ek; int stat; };
    const Case cases[] = {
        {"10 5A 01 5B 16", ek::kS1, st::kCorrect},
        {"E5", ek::kE1, st::kCorrect},
        {"10 0B 01 0C 16", ek::kE1, st::kCorrect},
        {"68 0E 0E 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 65 16", ek::kE1, st::kCorrect},
        {"68 12 12 68 28 01 02 81 01 01 80 5A 02 10 00 20 00 E8 03 2A 0C 05 E0 16", ek::kE2, st::kCorrect},
        {"68 10 10 68 08 01 03 84 02 01 80 94 F9 FF 03 80 FE 7F 04 00 F4 16", ek::kE1, st::kCorrect},
        {"68 14 14 68 08 01 04 81 01 01 80 55 D0 0F 49 C0 10 00 20 00 E8 03 2A 0C 75 16", ek::kE1, st::kCorrect},
        {"68 15 15 68 08 01 05 81 04 01 B2 03 02 53 49 45 4D 45 4E 53 20 01 02 03 04 89 16", ek::kE1, st::kCorrect},
        {"68 0F 0F 68 44 FF 06 81 08 FF FF 00 E8 03 1E 0C 0F 03 18 11 16", ek::kS1, st::kCorrect},
        {"68 09 09 68 53 01 07 81 09 01 FF 00 05 EA 16", ek::kS1, st::kCorrect},
        {"68 1A 1A 68 08 01 09 86 02 01 A0 94 08 00 10 00 18 00 20 00 28 00 30 00 39 00 41 00 49 00 3A 16",
         ek::kE1, st::kCorrect},
        {"68 0A 0A 68 73 01 14 81 14 01 A0 13 02 05 D8 16", ek::kS2, st::kCorrect},
        {"68 1C 1C 68 28 01 17 82 1F 01 80 00 05 00 01 E8 03 2A 0C 0F 03 1A 06 00 02 E8 03 2A 0C 0F 03 1A 0A 16",
         ek::kE1, st::kCorrect},
        {"68 19 19 68 08 01 1B 81 1F 01 80 00 00 01 05 00 01 00 00 80 3F 00 00 00 40 00 00 40 40 CB 16",
         ek::kE1, st::kCorrect},
        {"68 0E 0E 68 08 01 07 81 09 01 FF 00 05 00 00 00 00 00 00 16", ek::kE1, st::kChecksum},
        {"68 0E 0E 68 08 01 01 81 01 01 A0 10", ek::kE1, st::kLineError},
    };
    std::vector<T_Telegramm> log;
    // Times are day counts; each telegram comes 0.37 s after the one before, so every header has a
    // delta to write.
    double dt = 46000.5;
    for (const Case& c : cases) {
        dt += 0.37 / 86400.0;
        // Telegrams are numbered 1 to 16 in log order.
        log.push_back(Tel(c.hex, c.ek, c.stat, dt, int(log.size()) + 1));
    }
    // Runs every format, from kLogical to kExport, with both the time and the link column on.
    for (int f = ofmt::kLogical; f <= ofmt::kExport; ++f) {
        SCOPED_TRACE(f);
        env.out = {f, true, true};
        // The state and the line string live across both passes, so the capacity grown in the
        // first pass is reused in the second.
        T_TeleAusgabe st;
        std::string line;
        size_t chars = 0;
        long during = 0;
        // The first pass sizes the buffers; during is overwritten, so only the second pass's count
        // is checked.
        for (int pass = 0; pass < 2; ++pass) {
            const long before = mvtest::Allocations();
            for (const T_Telegramm& t : log) {
                PrepareOutput(st, env, t);
                while (NextLine(st, line)) chars += line.size();
            }
            during = mvtest::Allocations() - before;
        }
        EXPECT_EQ(during, 0);
        EXPECT_GT(chars, 2000u);
    }
    // The counter does see allocations.
    const long before = mvtest::Allocations();
    // 100 characters exceed the string's inline buffer, so exactly one heap allocation must be
    // counted; this shows that a count of zero above is not the counter being idle.
    std::string wide(100, 'x');
    EXPECT_EQ(mvtest::Allocations(), before + 1);
}

}  // namespace
}  // namespace mvtest
