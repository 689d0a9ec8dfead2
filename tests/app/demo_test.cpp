// The shipped set-up as ./run starts it: the whole program without windows on
// the built-in virtual pair, on a virtual clock, for the first ten seconds.
// What the user is to see there comes only from the shipped parameter file
// (send telegrams, send lists, command responses) and the sample disturbance
// files; the test reads the log the session left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/coreservices.h"
#include "common/demo_program.h"
#include "app/startup.h"
#include "app/statefiles.h"
#include "common/hex.h"
#include "common/logread.h"
#include "engine/bench.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/paths.h"
#include "foundation/state.h"
#include "interpret/formatter.h"
#include "link/portset.h"
#include "log/filter.h"
#include "link/programtick.h"
#include "log/logstore.h"
#include "send/sendcore.h"

namespace mvtest {
namespace {

// One frame of the log as the checks see it.
struct Seen {
    int ek, typ, cot, vsq;
    mv::T_Telegramm t;
};

std::vector<Seen> ReadBack(const std::string& name) {
    mv::LogOpen openResult{};
    std::vector<Seen> v;
    for (const mv::T_Telegramm& t : ReadLogFile(name, openResult))
        if (t.ta == mv::ta::kVariable && t.lg > 10) v.push_back({t.ek, t.b[6], t.b[8], t.b[7], t});
    EXPECT_EQ(openResult, mv::LogOpen::TakenOver) << "the log was finalised";
    return v;
}

TEST(Demo, ShippedSetUpTalksWithinTenSeconds) {
    DemoProgram p;
    p.GoOnline();
    p.Run(10000);
    EXPECT_TRUE(p.st.com[0].se.open && p.st.com[1].se.open) << "ports 63 and 64 of the pair";
    p.Stop();
    const std::vector<Seen> seen = ReadBack(p.logName);
    ASSERT_FALSE(seen.empty());

    // Every kind the demo promises, each sent by its side and taken as a correct
    // frame by the other side's receiver.
    constexpr int S1 = mv::ek::kS1, E1 = mv::ek::kE1, S2 = mv::ek::kS2, E2 = mv::ek::kE2;
    struct Case {
        const char* what;
        int ek, typ, cot;
        int atLeast;
    } cases[] = {
        {"identification", S2, 5, 3, 1},
        {"time synchronisation", S1, 6, 8, 1},
        {"time synchronisation confirmed", S2, 6, 8, 1},
        {"general interrogation", S1, 7, 9, 1},
        {"its answers", S2, 1, 9, 5},
        {"its termination", S2, 8, 10, 1},
        {"spontaneous events", S2, 2, 1, 2},
        {"cyclic measurands", S2, 9, 2, 3},
        {"request for the disturbance list", S1, 24, 31, 1},
        {"disturbance list", S2, 23, 31, 1},
        {"general command", S1, 20, 20, 1},
        {"command acknowledged", S2, 1, 20, 1},
        {"command response", S2, 1, 12, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const int receiver = k.ek == S1 ? E2 : E1;
        int sent = 0, received = 0;
        for (const Seen& s : seen) {
            if (s.typ != k.typ || s.cot != k.cot) continue;
            sent += s.ek == k.ek;
            received += s.ek == receiver && s.t.stat == mv::st::kCorrect;
        }
        EXPECT_GE(sent, k.atLeast);
        EXPECT_EQ(received, sent);
    }

    // The interrogation's answers carry its scan number (33) as SIN, the
    // termination as SCN.
    for (const Seen& s : seen) {
        if (s.ek != S2) continue;
        if (s.typ == 1 && s.cot == 9) {
            EXPECT_EQ(s.t.b[17], 33);
        }
        if (s.typ == 8) {
            EXPECT_EQ(s.t.b[12], 33);
        }
    }

    // The disturbance list holds the two sample faults; the measurands decode
    // to per cent of the rated value.
    auto first = [&](int ek, int typ) {
        auto it = std::find_if(seen.begin(), seen.end(), [&](const Seen& s) { return s.ek == ek && s.typ == typ; });
        return it == seen.end() ? nullptr : &*it;
    };
    const Seen* list = first(E1, 23);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->vsq, 2);
    std::vector<int> fans = {list->t.b[12] | list->t.b[13] << 8, list->t.b[22] | list->t.b[23] << 8};
    std::sort(fans.begin(), fans.end());
    EXPECT_EQ(fans, (std::vector<int>{81, 390}));

    const Seen* mea = first(E1, 9);
    ASSERT_NE(mea, nullptr);
    EXPECT_EQ(mea->vsq, 9);
    mv::EntryFormatter fmt(p.st.av, mv::OutputSettings{3, true, true}, p.st.ap.mea100);
    std::string text;
    for (const std::string& line : fmt.Lines(mea->t)) text += line + "\n";
    EXPECT_NE(text.find("2731= 80.02%"), std::string::npos) << text;
    EXPECT_NE(text.find("3413= 100.0%"), std::string::npos) << text;
}

// The first look: of the demo's first ten seconds the displays show the
// relay's story once — channel 1's frames that carry user data — while the
// log keeps the polls, acknowledgements and the relay's end of every frame.
TEST(Demo, FirstLookShowsTheRelaysStoryOnce) {
    DemoProgram p;
    p.st.av.ProgDir = RuntimeDir();
    ASSERT_TRUE(mv::OpenWithTheDemosLook(p.st)) << "the shipped file, untouched";
    p.GoOnline();
    p.Run(10000);
    p.Stop();
    mv::LogOpen openResult{};
    const std::vector<mv::T_Telegramm> all = ReadLogFile(p.logName, openResult);
    ASSERT_EQ(openResult, mv::LogOpen::TakenOver);

    constexpr int S1 = mv::ek::kS1, E1 = mv::ek::kE1;
    struct Tally {
        int frames = 0, linkOnly = 0, polls = 0, nacks = 0, relayEnd = 0;
        std::map<std::pair<int, int>, int> kinds;   // (source, type) of user-data frames
        void Add(const mv::T_Telegramm& t) {
            ++frames;
            const bool fixed = t.ta != mv::ta::kVariable;
            const int fc = t.lc == 0xE5 ? 0 : t.lc & 0x0F;
            const bool primary = t.ek == S1 || t.ek == mv::ek::kE2;
            linkOnly += fixed;
            polls += fixed && primary && (fc == 10 || fc == 11);
            nacks += fixed && !primary && fc == 9;
            relayEnd += t.ek != S1 && t.ek != E1;
            if (!fixed) ++kinds[{t.ek, t.typ}];
        }
    } logged, shown;
    for (const mv::T_Telegramm& t : all) {
        if (t.ta == mv::ta::kEvent) continue;   // program messages, always shown
        logged.Add(t);
        if (mv::OutputShown(p.st.ap.ofil, t, all.front().nr, p.st.set.link == 0)) shown.Add(t);
    }
    std::printf("first 10 s: %d frames logged (%d link layer only, %d polls, %d NACK), %d shown (%d link layer only, "
                "%d of channel 2)\n",
                logged.frames, logged.linkOnly, logged.polls, logged.nacks, shown.frames, shown.linkOnly,
                shown.relayEnd);
    EXPECT_GT(logged.polls, 0) << "the log keeps the link layer";
    EXPECT_GT(logged.relayEnd, 0) << "the log keeps the relay's end";
    EXPECT_EQ(shown.linkOnly, 0);
    EXPECT_EQ(shown.relayEnd, 0);
    // Every frame with user data of channel 1 is shown, each of the story's kinds.
    int channel1UserData = 0;
    for (const auto& [kind, n] : logged.kinds)
        if (kind.first == S1 || kind.first == E1) channel1UserData += n;
    EXPECT_EQ(shown.frames, channel1UserData);
    const std::pair<int, int> story[] = {
        {E1, 5}, {S1, 6}, {E1, 6}, {S1, 7}, {E1, 1}, {E1, 8}, {E1, 2}, {E1, 9}, {S1, 24}, {E1, 23}, {S1, 20},
    };
    for (const auto& k : story) EXPECT_GE(shown.kinds[k], 1) << "source " << k.first << ", type " << k.second;
}

// Only the shipped parameter file, untouched, opens with the demo's look: a
// file saved with any change, or no file at all, opens with its filters off.
TEST(Demo, OnlyTheUntouchedDemoFileOpensFiltered) {
    struct Case {
        const char* what;
        std::function<void(mv::AppState&, const std::string&)> make;
        bool filtered;
    } cases[] = {
        {"the shipped file copied", [](mv::AppState&, const std::string& f) {
             std::filesystem::copy_file(RuntimeDir() + "Morvaten.pa3", f);
         }, true},
        {"the demo saved with a list renamed", [](mv::AppState& st, const std::string& f) {
             ASSERT_TRUE(mv::LoadParameters(st, RuntimeDir() + "Morvaten.pa3"));
             st.sdef.List(2).h.SetName("Mine");
             ASSERT_TRUE(mv::SaveParameters(st, f));
         }, false},
        {"no parameter file", [](mv::AppState&, const std::string&) {}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        DemoProgram p;
        p.st.av.ProgDir = RuntimeDir();
        const std::string own = mv::FileName(p.st, mv::txt::files::kParams);
        k.make(p.st, own);
        p.st.ap.ofil = {};
        ASSERT_EQ(mv::LoadParameters(p.st, own), true);
        EXPECT_EQ(p.st.ap.ofil.active, 0) << "a file keeps its filters off";
        EXPECT_EQ(mv::OpenWithTheDemosLook(p.st), k.filtered);
        EXPECT_EQ(p.st.ap.ofil.active, k.filtered ? 1 : 0);
    }
}

}  // namespace
}  // namespace mvtest
