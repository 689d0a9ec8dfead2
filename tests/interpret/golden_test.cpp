// The formatter's output pinned byte for byte: every format and column switch,
// both languages and number formats, over a mix of everything the interpreter
// knows (all ASDU types, both directions and channels, faulty frames, line
// errors, the program's own entries), text and colour pair of every line,
// compared with a recorded file. Speed work on the formatter must leave it
// unchanged. MORVATEN_REMAKE_GOLDEN=1 rewrites the file from the current code;
// do that only for an intended change of the output, and review the diff.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "support.h"

using namespace mv;

namespace mvtest {
namespace {

const std::string kGoldenFile = std::string(MORVATEN_SOURCE_DIR) + "/tests/interpret/data/formatter_golden.txt";

// One log entry: a frame (hex) or a program entry, its source and status, and
// the seconds since the entry before.
struct Entry {
    const char* hex;
    uint8_t ek = ek::kE1;
    uint8_t stat = st::kCorrect;
    double gap = 0.020;
    uint8_t ta = 255;       // 255: from the first byte (Tel)
    uint16_t la = 0xFFFF;   // 0xFFFF: from the frame
};

const Entry kEntries[] = {
    // Link layer, both directions, every function code, with and without ACD/DFC.
    {"10 40 01 41 16", ek::kS1}, {"E5", ek::kE1}, {"10 49 01 4A 16", ek::kS1}, {"10 0B 01 0C 16", ek::kE1},
    {"10 5A 01 5B 16", ek::kS1}, {"10 29 01 2A 16", ek::kE1}, {"10 7B 01 7C 16", ek::kS1},
    {"10 09 01 0A 16", ek::kE1}, {"10 4E 01 4F 16", ek::kS1}, {"10 3F 01 40 16", ek::kE1},
    {"10 5B FF 5A 16", ek::kS2}, {"10 00 02 02 16", ek::kE2}, {"E5", ek::kE2, st::kCorrect, 0.0},
    // Every ASDU type the interpreter renders.
    {"68 0E 0E 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 65 16"},
    {"68 0E 0E 68 28 01 01 81 09 01 A0 40 02 E8 03 AA 8C 05 BD 16", ek::kE2},   // invalid, summer time
    {"68 12 12 68 28 01 02 81 01 01 80 5A 02 10 00 20 00 E8 03 2A 0C 05 E0 16"},
    {"68 12 12 68 28 01 02 81 01 01 80 5A 03 10 00 20 00 E8 03 2A 0C 05 E0 16"},
    {"68 10 10 68 08 01 03 81 02 01 80 94 08 00 10 00 18 00 20 00 F4 16"},
    {"68 10 10 68 08 01 03 84 02 01 80 94 F9 FF 03 80 FE 7F 04 00 F4 16"},   // negative, overflow, error
    {"68 14 14 68 08 01 04 81 01 01 80 55 00 00 80 3F 10 00 20 00 E8 03 2A 0C 75 16"},
    {"68 14 14 68 08 01 04 81 01 01 80 55 00 00 C0 7F 10 00 20 00 E8 03 AA 0C 75 16"},   // NaN, invalid
    {"68 14 14 68 08 01 04 81 01 01 80 55 D0 0F 49 C0 10 00 20 00 E8 03 2A 0C 75 16"},
    {"68 15 15 68 08 01 05 81 04 01 B2 03 02 53 49 45 4D 45 4E 53 20 01 02 03 04 89 16"},
    {"68 15 15 68 08 01 05 81 03 01 B2 04 02 E4 F6 FC 0A 7F 41 42 43 FF FF FF FF 89 16"},   // Latin-1, controls
    {"68 0F 0F 68 44 FF 06 81 08 FF FF 00 E8 03 1E 0C 0F 03 18 11 16", ek::kS1},
    {"68 0F 0F 68 08 01 06 81 08 01 FF 00 E8 03 1E 6C 0F 03 18 11 16"},   // with day of week
    {"68 0F 0F 68 08 01 06 81 08 01 FF 00 E8 03 1E 0C 00 03 18 11 16"},   // no such date
    {"68 09 09 68 53 01 07 81 09 01 FF 00 05 EA 16", ek::kS1},
    {"68 09 09 68 08 01 08 81 0A 01 FF 00 05 A1 16"},
    {"68 1A 1A 68 08 01 09 86 02 01 A0 94 08 00 10 00 18 00 20 00 28 00 30 00 39 00 41 00 49 00 3A 16"},
    {"68 0A 0A 68 53 01 0A 81 2A 01 FE F1 00 00 F9 16", ek::kS1},   // generic: not decoded
    {"68 0A 0A 68 73 01 14 81 14 01 A0 13 02 05 D8 16", ek::kS1},
    {"68 0A 0A 68 08 01 14 81 14 01 A0 13 01 05 D8 16"},   // cause 20 of a command
    {"68 1C 1C 68 28 01 17 82 1F 01 80 00 05 00 01 E8 03 2A 0C 0F 03 1A 06 00 02 E8 03 2A 0C 0F 03 1A 0A 16"},
    {"68 1D 1D 68 28 01 17 82 1F 01 80 00 00 05 00 01 E8 03 2A 0C 0F 03 1A 06 00 02 E8 03 2A 0C 0F 03 1A 0A 16"},
    {"68 0D 0D 68 53 01 18 81 1F 01 80 00 08 00 05 00 01 9B 16", ek::kS1},
    {"68 0D 0D 68 53 01 18 81 1F 01 80 00 63 00 05 00 01 9B 16", ek::kS1},   // TOO not listed
    {"68 0D 0D 68 53 01 19 81 1F 01 80 00 40 00 05 00 01 D4 16", ek::kS1},
    {"68 17 17 68 08 01 1A 81 1F 01 80 00 00 01 05 00 E8 03 01 40 00 10 27 E8 03 2A 0C CE 16"},
    {"68 19 19 68 08 01 1B 81 1F 01 80 00 00 01 05 00 01 00 00 80 3F 00 00 00 40 00 00 40 40 CB 16"},
    {"68 0B 0B 68 08 01 1C 81 1F 01 80 00 00 05 00 4B 16"},
    {"68 13 13 68 08 01 1D 83 1F 01 80 00 05 00 02 00 00 01 81 02 02 82 03 5B 16"},
    {"68 16 16 68 08 01 1E 81 1F 01 80 00 00 01 05 00 01 04 00 00 10 00 20 00 30 00 B3 16"},
    {"68 0D 0D 68 08 01 1F 81 1F 01 80 00 20 01 05 00 01 70 16"},
    // Channel 2 and unknown things.
    {"68 0E 0E 68 08 02 01 81 01 02 A0 10 02 E8 03 2A 0C 05 65 16", ek::kE2},
    {"68 0E 0E 68 08 02 01 81 01 02 A0 10 02 E8 03 2A 0C 05 65 16", ek::kS2},
    {"68 0C 0C 68 08 01 80 81 01 01 A0 10 02 E8 03 2A 0C 05 65 16", ek::kE1, st::kUnknownType},
    {"68 0E 0E 68 08 01 01 81 3F 01 A0 10 02 E8 03 2A 0C 05 65 16", ek::kE1, st::kUnknownCot},
    {"68 0E 0E 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 65 16", ek::kE1, st::kAsDefined},
    {"68 0E 0E 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 65 16", ek::kE1, st::kNotInList},
    {"68 09 09 68 08 01 01 81 01 01 A0 10 02 E8 16", ek::kE1, st::kAsduLength},   // object cut short
    {"68 0D 0D 68 08 01 1F 81 1F 01 80 00 20 01 05 00 01 70 16", ek::kE1, st::kTransferUnexpected},
    // Faults of the frame and of the link.
    {"68 0E 0E 68 08 01 01 81 01 01 A0 10", ek::kE1, st::kLineError},
    {"68 0E 0E 68 08 01 07 81 09 01 FF 00 05 00 00 00 00 00 00 16", ek::kE1, st::kChecksum},
    {"68 0E 0E 68 08 01 07 81 09 01 FF 00 05 EA", ek::kE1, st::kNoEnd},
    {"68 0E 0D 68 08", ek::kE1, st::kLength2},
    {"68 03 03 68 08 01 07 0C 16", ek::kE1, st::kFrameLength},
    {"33 44 55", ek::kE1, st::kNoStart},
    {"E5", ek::kS1, st::kE5Forbidden},
    {"10 5A 01 5B 16", ek::kS1, st::kRepetition},
    {"10 7A 01 7B 16", ek::kS1, st::kFcvWrong},
    {"10 0D 01 0E 16", ek::kE1, st::kFcUndefined},
    {"68 0E 0E 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 65 16", ek::kE1, st::kOtherStation},
    {"68 0E 0E 68 08 01 01 01 01 01 A0 10 02 E8 03 2A 0C 05 65 16", ek::kE1, st::kVsqWrong},
    // A long frame: dumps of several lines.
    {"68 3C 3C 68 08 01 09 9C 02 01 A0 94 08 00 10 00 18 00 20 00 28 00 30 00 39 00 41 00 49 00 "
     "08 00 10 00 18 00 20 00 28 00 30 00 39 00 41 00 49 00 08 00 10 00 18 00 20 00 28 00 30 00 39 00 41 00 00 16"},
    // Time gaps the delta column writes in each of its widths.
    {"10 5A 01 5B 16", ek::kS1, st::kCorrect, 5.0}, {"E5", ek::kE1, st::kCorrect, 15.5},
    {"10 5A 01 5B 16", ek::kS1, st::kCorrect, 150.25}, {"E5", ek::kE1, st::kCorrect, 2500.0},
    {"10 5A 01 5B 16", ek::kS1, st::kCorrect, 0.0}, {"10 5A 01 5B 16", ek::kS1, st::kCorrect, -1.5},
    {"10 5A 01 5B 16", ek::kS1, st::kCorrect, 86400.0}, {"E5", ek::kE1, st::kCorrect, 12.3456},
    {"10 5A 01 5B 16", ek::kS1, st::kCorrect, 99.995}, {"E5", ek::kE1, st::kCorrect, 999.96},
    {"10 5A 01 5B 16", ek::kS1, st::kCorrect, 10.005},
    // The program's own entries.
    {"", ek::kE1, ev::kLinkLost, 0.1, ta::kEvent, 1}, {"", ek::kE1, ev::kResetReceived, 0.1, ta::kEvent, 1},
    {"", ek::kE2, ev::kLinkUp, 0.1, ta::kEvent, 3}, {"", ek::kE1, ev::kText, 0.1, ta::kEvent, 0},
    {"", ek::kE1, ev::kText2, 0.1, ta::kEvent, 0}, {"", ek::kE1, ev::kModem, 0.1, ta::kFixed, 0xA5},
    {"", ek::kE2, ev::kRts, 0.1, ta::kFixed, 1}, {"", ek::kE1, ev::kOpened, 0.1, ta::kEvent, 1},
    {"", ek::kE1, ev::kClosed, 0.1, ta::kEvent, 2}, {"", ek::kE1, ev::kOpened, 0.1, ta::kEvent, 63},
    {"", ek::kE1, ev::kTransferStarted, 0.1, ta::kEvent, 0}, {"", ek::kE1, ev::kTransferDone, 0.1, ta::kEvent, 0},
    {"", ek::kE1, ev::kTransferAborted, 0.1, ta::kEvent, 0}, {"", ek::kE2, ev::kDsrOff, 0.1, ta::kEvent, 0},
    {"", ek::kE2, ev::kDtrStarted, 0.1, ta::kEvent, 0},
};

std::vector<T_Telegramm> Log() {
    std::vector<T_Telegramm> log;
    double dt = 46372.5 + 1234.567 / 86400.0;
    int nr = 999990;
    for (const Entry& e : kEntries) {
        dt += e.gap / 86400.0;
        T_Telegramm t = Tel(e.hex, e.ek, e.stat, dt, nr++);
        if (e.ta != 255) t.ta = e.ta;
        if (e.la != 0xFFFF) t.la = e.la;
        if (e.stat == ev::kText || e.stat == ev::kText2) {
            const std::string text = e.stat == ev::kText ? "a message of the program" : "Nachricht \xC3\xA4";
            t.s0[0] = uint8_t(text.size());
            std::copy(text.begin(), text.end(), t.s0 + 1);
        }
        if ((e.stat == ev::kOpened || e.stat == ev::kClosed) && e.ta == ta::kEvent && e.la != 63) {
            // Counters of both directions and the reason of the opening.
            const int32_t v[] = {120, 7, 3400, 12, int32_t(e.la), 9600};
            std::memcpy(t.b, v, sizeof v);
            t.lg = 24;
        }
        log.push_back(t);
    }
    return log;
}

class Golden : public InterpretTest {
protected:
    // Every line of the log in one configuration, with its colour pair.
    void Run(std::ostream& out, const std::string& name, const T_AllgVar& texts, OutputSettings o) {
        env.av = &texts;
        env.out = o;
        shared = T_TeleAusgabe{};
        T_TeleAusgabe st;
        int i = 0;
        for (const T_Telegramm& t : log) {
            PrepareOutput(st, env, t);
            for (std::string l; !(l = NextLine(st)).empty();)
                out << name << ' ' << i << ' ' << int(st.tcl.fg) << ',' << int(st.tcl.hg) << '|' << l << '\n';
            ++i;
        }
    }
    std::vector<T_Telegramm> log = Log();
};

TEST_F(Golden, EveryFormatOfTheMixIsAsRecorded) {
    ASSERT_EQ(ParseInfoTexts(info, "1;160;16;3-7;Trip L1\n4;128;85;0;Distance\n2;128;90;1-2;Ret\n160=Distance;\n"
                                   "128=Overcurrent;\nURS;20;5\n", "x", av, nullptr), 0);
    ft.frb[1] = {4, 0};
    ft.frb[9] = {3, 14};
    fu.frb[9] = {6, 0};
    // Each language's own dates and times, whatever locale the machine has.
    env.time = LocaleTime(Lang::English);

    std::ostringstream got;
    // The export format writes every column whatever the switches say.
    for (int f = ofmt::kLogical; f <= ofmt::kExport; ++f)
        for (int cols = 0; cols < (f == ofmt::kExport ? 1 : 4); ++cols)
            Run(got, "usa" + std::to_string(f) + (cols & 1 ? "-" : "T") + (cols & 2 ? "-" : "L"), av,
                {f, (cols & 1) == 0, (cols & 2) == 0});

    // German texts and separators, another 100 % of the measurands, no information texts.
    T_AllgVar ger;
    ASSERT_TRUE(LoadTextsFrom(ger, RuntimeDir() + "KaluText.ger", host));
    ger.numfmt = {',', '.'};
    ger.pft = &ft;
    ger.pfu = &fu;
    env.info = nullptr;
    env.mea100 = 4096;
    env.time = LocaleTime(Lang::German);
    for (int f = ofmt::kLogical; f <= ofmt::kExport; ++f) Run(got, "ger" + std::to_string(f), ger, {f, true, true});

    if (const char* remake = std::getenv("MORVATEN_REMAKE_GOLDEN"); remake && *remake == '1') {
        std::ofstream(kGoldenFile, std::ios::binary) << got.str();
        GTEST_SKIP() << "rewrote " << kGoldenFile;
    }
    std::ifstream in(kGoldenFile, std::ios::binary);
    ASSERT_TRUE(in) << kGoldenFile;
    std::stringstream want;
    want << in.rdbuf();
    // The first line that differs, then the sizes: a readable failure, not a 300 KB dump.
    std::istringstream a(got.str()), b(want.str());
    std::string la, lb;
    for (int n = 1; std::getline(b, lb); ++n) {
        ASSERT_TRUE(std::getline(a, la)) << "output ends before line " << n << ": " << lb;
        ASSERT_EQ(la, lb) << "line " << n;
    }
    EXPECT_FALSE(std::getline(a, la)) << "output has more lines than recorded: " << la;
    EXPECT_EQ(got.str().size(), want.str().size());
}

// The line plan is what the view lays a page out by: for every telegram of
// the mix, in every format and column setting, both languages and with and
// without a width, it must give exactly the lines NextLine writes, whatever
// the cursor of the state, and leave the previous time alone.
TEST_F(Golden, PlanGivesTheLinesOfEveryTelegram) {
    ASSERT_EQ(ParseInfoTexts(info, "1;160;16;3-7;Trip L1\n4;128;85;0;Distance\n160=Distance;\n", "x", av, nullptr), 0);
    T_AllgVar ger;
    ASSERT_TRUE(LoadTextsFrom(ger, RuntimeDir() + "KaluText.ger", host));
    ger.pft = &ft;
    ger.pfu = &fu;
    // A stored text long enough to wrap at every width, with a line break in it.
    T_Telegramm text = log.back();
    text.ta = ta::kEvent;
    text.stat = ev::kText2;
    const std::string words = "Sendelisten geladen: 1 bis 12, aktiv 3 und 7;\r\ndie \xC3\xBC" "brigen Listen warten auf ihren "
                              "Ausl\xC3\xB6ser, der n\xC3\xA4" "chste um 12:00 Uhr";
    text.s0[0] = uint8_t(words.size());
    std::copy(words.begin(), words.end(), text.s0 + 1);
    log.push_back(text);
    int wrapped = 0, checked = 0;
    for (const T_AllgVar* texts : {static_cast<const T_AllgVar*>(&av), static_cast<const T_AllgVar*>(&ger)})
        for (int f = ofmt::kLogical; f <= ofmt::kExport; ++f)
            for (int cols = 0; cols < 4; ++cols)
                for (int width : {0, 160, 72, 30}) {
                    env.av = texts;
                    env.out = {f, (cols & 1) == 0, (cols & 2) == 0};
                    env.wrap = width;
                    shared = T_TeleAusgabe{};
                    T_TeleAusgabe st;
                    for (size_t i = 0; i < log.size(); ++i) {
                        SCOPED_TRACE(testing::Message() << (texts == &av ? "usa" : "ger") << " format " << f
                                                        << " columns " << cols << " width " << width << " entry " << i);
                        PrepareOutput(st, env, log[i]);
                        const TDateTime before = shared.dtalt;
                        const LinePlan plan = PlanLines(st);
                        EXPECT_EQ(shared.dtalt, before) << "the plan moved the previous time";
                        std::string l;
                        int n = 0;
                        while (NextLine(st, l)) {
                            // Once the header has become the previous time, a program entry's
                            // delta (and so its width) is another; a frame's lines are not.
                            if (++n == 1 && log[i].ta != ta::kEvent) {
                                EXPECT_EQ(PlanLines(st).lines, plan.lines) << "plan after the first line";
                            }
                        }
                        EXPECT_EQ(plan.lines, n);
                        EXPECT_LE(plan.header, plan.lines);
                        if (plan.lines > 1 && log[i].ta == ta::kEvent) ++wrapped;
                        ++checked;
                    }
                }
    EXPECT_GT(wrapped, 100) << "program entries wrapped at the narrower widths";
    EXPECT_EQ(checked, 2 * 5 * 4 * 4 * int(log.size()));
}

}  // namespace
}  // namespace mvtest
