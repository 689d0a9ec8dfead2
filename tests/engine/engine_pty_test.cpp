// The engine on a real terminal device (a pseudo-terminal) against a scripted
// station on the other side.
#include <gtest/gtest.h>

#include "engine/bench.h"
#include "engine/pty.h"
#include "send/sendcore.h"
#include "send/senditems.h"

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
    ASSERT_TRUE(r.Expect(Var("08 01 05 81 05 01 80 04 02 4D 6F 72 76 61 74 65 6E 20 56 31 30")));
    r.Send(Fixed(0x5B, 1));
    ASSERT_TRUE(r.Expect(Fixed(0x09, 1)));
    // A byte 0xFF inside a frame survives the marked-error input mode.
    r.Send(Var("73 01 07 81 09 01 FF 00 FF"));
    ASSERT_TRUE(r.Expect("E5"));
}

}  // namespace
}  // namespace mvtest

namespace mvtest {
namespace {

// A time synchronisation carries the moment it reaches the line, not the moment
// it was built: with a send delay of 100 ms (and an RTS lead of 30 ms) the time
// in the frame and the time it arrived at the other end of the terminal agree
// to within 2 ms.
TEST(EnginePty, TimeSynchronisationIsStampedWhenItGoesToThePort) {
    PtyRig r;
    mv::SendItems items(r.st);
    r.st.items = &items;
    r.st.triggers = &items;
    mv::InitTelegrams(r.st);
    auto& bp = r.C().bp;
    bp.fkt = mv::fn::kMonitor;   // sends its user telegrams without link protocol
    bp.baud = 115200;
    bp.sverz = 100;
    bp.rts = 2;
    bp.tv = 30;
    ASSERT_TRUE(r.Open());
    mv::T_SendHead& sync = r.st.sdef.Tele(6).h;   // type 6, "now"
    ASSERT_EQ(sync.typ, 6);
    sync.sender = 2;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        r.fromEngine.clear();
        ASSERT_TRUE(mv::Start(r.st, sync));
        ASSERT_TRUE(r.RunUntil([&] { return r.fromEngine.size() >= 21; }, 2000)) << ToHex(r.fromEngine);
        const std::vector<uint8_t> f(r.fromEngine.begin(), r.fromEngine.begin() + 21);
        ASSERT_EQ(f[6], 6) << ToHex(f);
        uint8_t cs = 0;
        for (int i = 4; i < 19; ++i) cs = uint8_t(cs + f[size_t(i)]);
        EXPECT_EQ(f[19], cs) << "checksum after the stamp";
        const int msOfMinute = f[12] | (f[13] << 8);
        const int minute = f[14] & 0x3F, hour = f[15] & 0x1F;
        const double stamped = ((hour * 60 + minute) * 60000.0 + msOfMinute);
        const double arrived = r.lastArrivalTod * 86400000.0;
        double diff = arrived - stamped;
        if (diff > 43200000) diff -= 86400000;   // across midnight
        EXPECT_GE(diff, -0.5);
        EXPECT_LE(diff, 2.0) << "stamped " << stamped << " arrived " << arrived;
        r.RunUntil([&] { return r.C().se.Stat == mv::SendStage::kIdle; }, 500);
    }
}

}  // namespace
}  // namespace mvtest
