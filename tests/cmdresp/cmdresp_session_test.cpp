// Command responses end to end: our primary sends general commands to our
// secondary over the virtual null-modem pair and polls for the answers.
#include <gtest/gtest.h>

#include "disturb/session_rig.h"

using namespace mv;
using namespace mvtest;

namespace {

// The primary's send telegram 1: a general command INF 16, DCO 2, RII 7,
// sent `count` times in a row.
struct GeneralCommand : ISendItems {
    AppState* st = nullptr;
    int count = 0;
    bool IsDue(int ch, int item) override { return ch == 0 && item == 1 && count > 0; }
    void CollectDueItems(int ch) override {
        if (IsDue(ch, 1)) st->ch[ch]->se.nr1cl1 = 1;
    }
    bool WillHaveMore(int, int) override { return count > 1; }
    int SendItem(int ch, int item) override {
        if (!IsDue(ch, item)) return -1;
        --count;
        auto f = Var("08 05 14 81 14 05 80 10 02 07");
        T_Telegramm& t = st->ch[ch]->se.te;
        t = T_Telegramm{};
        std::memcpy(t.b, f.data(), f.size());
        t.lg = int16_t(f.size() - 2);
        t.ta = ta::kVariable;
        t.stat = st::kCorrect;
        st->engine->FinishVariable(ch, t);
        return 0;
    }
    int FindTelegram(int, int, int) override { return 0; }
    void ResetItems(int) override {}
    void StartByType(int, const T_Telegramm&) override {}
    void StartByEvent(int, int, int) override {}
    void StartByTime() override {}
    void ImportTelegramFile(const std::string&, int) override {}
    void ImportCommandFile(const std::string&) override {}
};

struct CmdSession : Session {
    GeneralCommand cmd;
    CmdSession(int value) {
        cmd.st = &a.st;
        a.st.items = &cmd;
        b.st.rm.ein = 1;
        b.st.rm.z[0].inrCmd = 16;
        b.st.rm.z[0].pos = 1;
        b.st.rm.z[0].inrRsp = 16;
        b.st.rm.z[0].rspWert = uint8_t(value);
        Open();
    }
    // ASDU 1 frames the primary received: control field, COT, INF, DPI, SIN.
    std::vector<std::string> Answers() {
        std::vector<std::string> v;
        for (auto& [dir, f] : a.Asdus())
            if (dir == 'R' && f.size() == 20 && f[6] == 1)
                v.push_back(ToHex(std::vector<uint8_t>{f[4], f[8], f[11], f[12], f[17]}));
        return v;
    }
};

}  // namespace

TEST(CommandResponseSession, AcknowledgementThenResponseAtTheNextClass1Poll) {
    struct Case {
        int value;
        const char* response;
    } cases[] = {{4, "08 0C 10 02 07"}, {5, "08 0C 10 01 07"}};
    for (auto& k : cases) {
        SCOPED_TRACE(k.value);
        CmdSession s(k.value);
        ASSERT_TRUE(s.RunUntil([&] { return (s.a.C().se.uslstat & 1) == 0; }, 3000));
        s.cmd.count = 1;
        ASSERT_TRUE(s.RunUntil([&] { return s.Answers().size() == 2; }, 5000));
        // ACD (0x20) on the acknowledgement: the response is still pending.
        EXPECT_EQ(s.Answers(), (std::vector<std::string>{"28 14 10 02 07", k.response}));
        // Each came at its own class 1 poll.
        int polls = 0;
        for (auto& e : s.a.log.entries)
            if (e.ek == ek::kS1 && e.ta == ta::kFixed && (e.b[1] & 0x4F) == 0x4A) ++polls;
        EXPECT_GE(polls, 2);
        EXPECT_EQ(s.b.cr.CountPending(0), 0);
    }
}

TEST(CommandResponseSession, SecondCommandBeforeBothAnswersIsRefused) {
    CmdSession s(4);
    ASSERT_TRUE(s.RunUntil([&] { return (s.a.C().se.uslstat & 1) == 0; }, 3000));
    s.cmd.count = 2;
    ASSERT_TRUE(s.RunUntil([&] { return s.Answers().size() == 3; }, 5000));
    // The refusal (stored command answer) goes first, then the row's two answers.
    EXPECT_EQ(s.Answers(), (std::vector<std::string>{"28 15 10 02 07", "28 14 10 02 07", "08 0C 10 02 07"}));
    std::vector<int> commandStatus;
    for (auto& e : s.b.log.entries)
        if (e.ek == ek::kE1 && e.ta == ta::kVariable && e.b[6] == 20) commandStatus.push_back(e.stat);
    EXPECT_EQ(commandStatus, (std::vector<int>{st::kCorrect, st::kOtherStation}));
}
