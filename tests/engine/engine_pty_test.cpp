// The engine on a real terminal device (a pseudo-terminal) against a scripted
// station on the other side.
#include <gtest/gtest.h>

#include "engine/bench.h"
#include "engine/pty.h"

namespace mvtest {
namespace {

TEST(EnginePty, PrimaryResetsPollsAndRepeatsOnARealTerminal) {
    PtyRig r;
    auto& bp = r.C().bp;
    bp.fkt = mv::fn::kPrimary;
    bp.baud = 115200;
    bp.qzt = 200;
    bp.wh = 1;
    bp.zztpoll = 300;
    ASSERT_TRUE(r.Open()) << (r.host.messages.empty() ? "" : r.host.messages.back());

    ASSERT_TRUE(r.Expect(Fixed(0x47, 1)));
    r.Send("E5");
    ASSERT_TRUE(r.Expect(Fixed(0x7B, 1)));
    r.Send(Fixed(0x09, 1));
    // The next poll toggles the FCB; this one is answered with user data and ACD.
    ASSERT_TRUE(r.Expect(Fixed(0x5B, 1)));
    r.Send(Var("28 01 01 81 01 01 A0 10 02 00 00 00 00 00"));
    // ACD: a class 1 poll follows at once.
    ASSERT_TRUE(r.Expect(Fixed(0x7A, 1), 500));
    // Silence: one repetition after the time-out, then the link is lost and the
    // station is reset again.
    ASSERT_TRUE(r.Expect(Fixed(0x7A, 1), 1000));
    ASSERT_TRUE(r.Expect(Fixed(0x47, 1), 1000));
    EXPECT_TRUE(mv::StationSet(r.C().se.uslstat, 0));
}

TEST(EnginePty, SecondaryAnswersOnARealTerminal) {
    PtyRig r;
    auto& bp = r.C().bp;
    bp.fkt = mv::fn::kSecondary;
    bp.baud = 9600;
    bp.sverz = 20;
    ASSERT_TRUE(r.Open());
    r.Send(Fixed(0x40, 1));
    ASSERT_TRUE(r.Expect(Fixed(0x20, 1)));
    r.Send(Fixed(0x7A, 1));
    ASSERT_TRUE(r.Expect(Var("08 01 05 81 04 01 80 03 02 4D 6F 72 76 61 74 65 6E 20 56 31 30")));
    r.Send(Fixed(0x5B, 1));
    ASSERT_TRUE(r.Expect(Fixed(0x09, 1)));
    // A byte 0xFF inside a frame survives the marked-error input mode.
    r.Send(Var("73 01 07 81 09 01 FF 00 FF"));
    ASSERT_TRUE(r.Expect("E5"));
}

}  // namespace
}  // namespace mvtest
