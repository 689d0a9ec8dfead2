// Send telegrams between a primary and a secondary channel of the same program
// over the virtual null-modem of the engine's test bench.
#include <gtest/gtest.h>

#include "engine/bench.h"
#include "send/sendcore.h"
#include "send/senditems.h"
#include "sendfixture.h"

namespace {

using mvtest::Bench;
using mvtest::Var;
using sendtest::V;

struct SendSession : Bench {
    mv::SendItems items{st};
    SendSession() {
        C(0).bp.fkt = mv::fn::kPrimary;
        C(1).bp.fkt = mv::fn::kSecondary;
        Addresses(0, {1});
        Addresses(1, {1});
        st.set.online = 1;
        mv::InitTelegrams(st);
        items.Attach();
        OpenBoth();
    }
    // Variable frames of source ek whose type identification is typ.
    std::vector<mv::T_Telegramm> OfType(int ek, int typ) const {
        std::vector<mv::T_Telegramm> v;
        for (auto& e : log.got)
            if (e.t.ek == ek && e.t.ta == mv::ta::kVariable && e.t.lg > 12 && e.t.b[6] == typ) v.push_back(e.t);
        return v;
    }
    bool LinkUp() { return !mv::StationSet(C(0).se.uslstat, 0) && !OfType(mv::ek::kS2, 5).empty(); }
};

TEST(SendSession, SecondarySendsItsTelegramOnAClassOnePoll) {
    SendSession s;
    ASSERT_TRUE(s.RunUntil([&] { return s.LinkUp(); }, 3000));
    mv::T_SendTelegram& t = s.st.sdef.Tele(1);   // type 1, FUN 128, INF 16
    t.h.sender = 4;
    t.h.data2 = 0x21;
    ASSERT_TRUE(mv::Start(s.st, t.h));
    ASSERT_TRUE(s.RunUntil([&] { return !s.OfType(mv::ek::kS2, 1).empty(); }, 3000));
    const mv::T_Telegramm f = s.OfType(mv::ek::kS2, 1)[0];
    EXPECT_EQ(V(f.stat), mv::st::kCorrect);
    EXPECT_EQ(f.b[4] & 0x0F, 0x08);   // user data of the secondary
    EXPECT_EQ(f.b[10], 128);
    EXPECT_EQ(f.b[11], 16);
    EXPECT_EQ(f.b[17], 0x21);
    // It answered a class 1 poll of the primary.
    int poll = -1;
    for (size_t i = 0; i < s.log.got.size(); ++i) {
        const auto& e = s.log.got[i];
        if (e.t.ek == mv::ek::kS2 && e.t.ta == mv::ta::kVariable && e.t.b[6] == 1) break;
        if (e.t.ek == mv::ek::kS1 && e.t.ta == mv::ta::kFixed && e.t.lg == 5) poll = e.t.b[1] & 0x0F;
    }
    EXPECT_EQ(poll, 0x0A);
    EXPECT_EQ(V(t.h.state), 0);
    // The primary's receiver took it as a correct frame.
    bool received = false;
    for (auto& e : s.log.got) received |= e.t.ek == mv::ek::kE1 && e.t.ta == mv::ta::kVariable && e.t.b[6] == 1 && e.t.stat == mv::st::kCorrect;
    EXPECT_TRUE(received);
}

TEST(SendSession, GeneralCommandIsAnsweredWithItsRii) {
    SendSession s;
    ASSERT_TRUE(s.RunUntil([&] { return s.LinkUp(); }, 3000));
    mv::T_SendTelegram& answer = s.st.sdef.Tele(1);   // type 1 on channel 2
    answer.h.sender = 4;
    answer.h.trigger = 1;
    answer.h.typePar = 20;
    answer.h.data2 = 0;
    mv::T_SendTelegram& command = s.st.sdef.Tele(10);   // type 20 on channel 1
    command.h.data2 = 0x5A;
    ASSERT_TRUE(mv::Start(s.st, command.h));
    ASSERT_TRUE(s.RunUntil([&] { return !s.OfType(mv::ek::kS2, 1).empty(); }, 4000));
    const auto sentCommand = s.OfType(mv::ek::kS1, 20);
    ASSERT_EQ(sentCommand.size(), 1u);
    EXPECT_EQ(sentCommand[0].b[4] & 0xDF, 0x53);   // send/confirm with FCV, FCB as the link runs
    const auto taken = s.OfType(mv::ek::kE2, 20);
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(V(taken[0].stat), mv::st::kCorrect);   // not a repetition: the FCB was toggled
    EXPECT_EQ(sentCommand[0].b[13], 0x5A);
    const mv::T_Telegramm f = s.OfType(mv::ek::kS2, 1)[0];
    EXPECT_EQ(f.b[17], 0x5A);               // SIN = the command's RII
    EXPECT_EQ(V(answer.h.echoMode), 4);
    EXPECT_EQ(V(answer.h.state), 0);
}

}  // namespace
