// The remembered answers to "keep the triggered commands on this line?": the
// file in the data directory and what they make of a channel's hold.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/commandlines.h"
#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "send/commandguard.h"
#include "send/sendcore.h"

namespace {

// A state with the US texts loaded, default channels and telegrams, channel 0 as primary, and one
// triggered definition, so that the fingerprint and the guard have a command to find.
struct World {
    mvtest::RecordingHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    World() {
        EXPECT_TRUE(mv::LoadTextsFrom(st.av, mvtest::RuntimeDir() + "KaluText.usa", host));
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        mv::InitTelegrams(st);
        st.com[0].bp.fkt = mv::fn::kPrimary;
        st.sdef.Tele(10).h.trigger = 2;   // the general command, on link established
    }
};

TEST(CommandLines, AnswersAreKeptPerLineAndSetOfCommands) {
    const std::string dir = mvtest::MakeTempDir("cmdlines");
    const std::string file = mv::CommandLines::FileName(dir, 2);
    EXPECT_EQ(file, dir + "commandlines2.txt");
    mv::CommandLines a;
    std::string err;
    ASSERT_TRUE(a.Load(file, err)) << "a missing file is an empty one";
    // -1 stands for "never answered". A saved "no" reads back as 0, as the checks after reloading
    // show.
    EXPECT_EQ(a.Answer("/dev/ttyUSB0", "f1"), -1);
    a.Remember("/dev/ttyUSB0", "f1", true);
    a.Remember("/dev/serial/by-id/usb-FTDI Dual RS232-if00-port0", "f1", false);
    a.Remember("tcp://10.0.0.5:4001", "f2", false);
    a.Remember("/dev/ttyUSB0", "f1", false);   // answered again: the new answer counts
    ASSERT_TRUE(a.Save(file, err)) << err;
    {
        // One line carries an unknown answer word and one has no fields at all. Load must still
        // succeed and simply drop both.
        std::ofstream(file, std::ios::app) << "maybe f3 /dev/ttyS0\ngarbage\n";
    }
    mv::CommandLines b;
    ASSERT_TRUE(b.Load(file, err)) << err;
    // 0, not 1: the later false for the same line and set replaced the earlier true.
    EXPECT_EQ(b.Answer("/dev/ttyUSB0", "f1"), 0);
    EXPECT_EQ(b.Answer("/dev/serial/by-id/usb-FTDI Dual RS232-if00-port0", "f1"), 0) << "a name with blanks";
    EXPECT_EQ(b.Answer("tcp://10.0.0.5:4001", "f2"), 0);
    EXPECT_EQ(b.Answer("tcp://10.0.0.5:4001", "f1"), -1) << "another set of commands is asked again";
    EXPECT_EQ(b.Answer("/dev/ttyS0", "f3"), -1) << "a line that is no answer is dropped";
    std::filesystem::remove_all(dir);
}

TEST(CommandLines, GuardHoldsARealLineUntilTheUserKeepsItsCommands) {
    World w;
    mv::CommandLines answers;
    const std::string line = "/dev/ttyUSB0";
    // cnr 63 is the virtual pair, which is never held. cnr 1 is a real line, and what GuardChannel
    // returns and leaves in cmdHold follows the remembered answer.
    struct Case { const char* name; int cnr; int answer; mv::LineGuard guard; bool hold; } cases[] = {
        {"the virtual pair", 63, -1, mv::LineGuard::Free, false},
        {"a real line not answered for", 1, -1, mv::LineGuard::Ask, true},
        {"kept", 1, 1, mv::LineGuard::Kept, false},
        {"turned off", 1, 0, mv::LineGuard::Off, true},
    };
    // The cases share one answers object and run in order. "turned off" therefore overwrites the
    // true that "kept" stored for the same line and fingerprint.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.st.com[0].bp.cnr = c.cnr;
        // Hold is set again on each pass, so each case shows only what GuardChannel does to it.
        w.st.cmdHold[0] = true;   // as the channel opened
        if (c.answer >= 0) answers.Remember(line, mv::CommandFingerprint(w.st, 0), c.answer == 1);
        EXPECT_EQ(mv::GuardChannel(w.st, 0, line, answers), c.guard);
        EXPECT_EQ(w.st.cmdHold[0], c.hold);
    }
    // Without a triggered command there is nothing to hold, on any line.
    w.st.sdef.Tele(10).h.trigger = 0;
    // cnr is still 1 from the last case, so this is a real, unanswered line. With no triggered
    // definition the guard still frees it and clears the hold.
    w.st.cmdHold[0] = true;
    EXPECT_EQ(mv::GuardChannel(w.st, 0, "/dev/ttyUSB7", answers), mv::LineGuard::Free);
    EXPECT_FALSE(w.st.cmdHold[0]);
}

}  // namespace
