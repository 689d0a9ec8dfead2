// The default parameter file shipped beside the program (data/Morvaten.pa3):
// channel 1 polls as primary on port 63, channel 2 answers as secondary on
// port 64, both for link address 1, so the program runs on the built-in
// virtual null-modem pair without hardware, and a demo of a relay that talks
// (send telegrams, send lists and command responses, below).
//
// This test also makes the file: MORVATEN_REMAKE_DEFAULTS=1 test_ui
// --gtest_filter='DefaultParameters.*' writes it into the source tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "app/statefiles.h"
#include "foundation/timebase.h"
#include "log/filter.h"
#include "send/sendcore.h"

namespace mvtest {
namespace {

const std::string kShipped = std::string(MORVATEN_SOURCE_DIR) + "/data/Morvaten.pa3";

struct World {
    RecordingHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb{clock, &host};
    mv::AppState st{host, tb};
    World() {
        // The English texts name the send telegrams and lists of the defaults.
        EXPECT_TRUE(mv::LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
        mv::AllgParDefaults(st.ap);
        mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
        mv::InitTelegrams(st);
    }
};

// The demo on top of the pair: the primary synchronises the clock, asks for a
// general interrogation and the list of recorded disturbances as soon as the
// relay's link is up, and switches the auto-recloser now and then; the relay
// answers the interrogation from a list, reports events and measurands on its
// own and answers the commands from its command-response table.
constexpr int kRelay = 4;   // sender number of channel 2
// Triggers of a definition head.
constexpr int kByType = 1, kLinkEstablished = 2, kLinkReset = 3;
// A frame of variable length is longer than any fixed frame of the link layer.
constexpr int kShortestUserDataFrame = 6;

void Row(mv::T_SendList& l, int n, int typ, int urs, int fkt, int inr, int value, int value2 = 0) {
    mv::T_ListRow& r = l.Row(n);
    r.active = 1;
    r.typ = uint8_t(typ);
    r.urs = uint8_t(urs);
    r.fkt = uint8_t(fkt);
    r.inr = uint8_t(inr);
    r.value = value;
    r.value2 = value2;
}

void DemoSetUp(mv::AppState& st) {
    // Primary: on link established (trigger 2) once each.
    mv::T_SendHead& sync = st.sdef.Tele(6).h;   // type 6, time synchronisation
    sync.trigger = kLinkEstablished;
    mv::T_SendHead& gi = st.sdef.Tele(7).h;     // type 7, general interrogation, SCN 33
    gi.trigger = kLinkEstablished;
    mv::T_SendHead& list = st.sdef.Tele(12).h;  // type 24, order
    list.value = 24;                            // TOO: request for the list of recorded disturbances
    list.data3 = 1;                             // TOV: instantaneous values
    list.trigger = kLinkEstablished;
    list.SetName(mv::ShippedSendName(st.av.TxtList, false, 12));

    // Primary: auto-recloser on, then off, every five seconds (RII 1, 2).
    mv::T_SendList& cmd = st.sdef.List(1);
    cmd.h.SetName(mv::ShippedSendName(st.av.TxtList, true, 1));
    cmd.h.trigger = kLinkEstablished;
    cmd.h.count = 0;
    cmd.h.rowsPerPass = 1;
    cmd.h.waitMs = 5000;
    Row(cmd, 1, 20, 20, 128, 16, 2, 1);
    Row(cmd, 2, 20, 20, 128, 16, 1, 2);
    mv::CountRows(st, cmd);

    // Relay: cyclic measurands II (IL1-3, UL1-3, P, Q, f) every two seconds
    // from the link reset on. Raw values against the 100 % value 3413.
    mv::T_SendTelegram& mea = st.sdef.Tele(8);   // type 9, cause 2, INF 148
    mea.h.sender = kRelay;
    mea.h.trigger = kLinkReset;
    mea.h.count = 0;
    mea.h.waitMs = 2000;
    mea.h.value = 9;
    const int raw[9] = {2731, 2799, 2765, 3379, 3362, 3396, 2048, 512, 3413};
    for (int i = 0; i < 9; ++i) mea.SetMeasurand(i, raw[i] * 8);

    // Relay: the answer to a general interrogation (trigger 1 on type 7; the
    // SCN is echoed as SIN and in the termination).
    mv::T_SendList& gia = st.sdef.List(2);
    gia.h.SetName(mv::ShippedSendName(st.av.TxtList, true, 2));
    gia.h.sender = kRelay;
    gia.h.trigger = kByType;
    gia.h.typePar = 7;
    Row(gia, 1, 1, 9, 128, 16, 2);    // auto-recloser on
    Row(gia, 2, 1, 9, 128, 17, 2);    // teleprotection on
    Row(gia, 3, 1, 9, 128, 18, 2);    // protection active
    Row(gia, 4, 1, 9, 128, 22, 1);    // local parameter setting off
    Row(gia, 5, 1, 9, 128, 27, 1);    // auxiliary input 1 off
    Row(gia, 6, 8, 10, 255, 0, 0);    // end of general interrogation
    mv::CountRows(st, gia);

    // Relay: a fault coming and going, one event every three seconds.
    mv::T_SendList& evt = st.sdef.List(3);
    evt.h.SetName(mv::ShippedSendName(st.av.TxtList, true, 3));
    evt.h.sender = kRelay;
    evt.h.trigger = kLinkReset;
    evt.h.count = 0;
    evt.h.rowsPerPass = 1;
    evt.h.waitMs = 3000;
    Row(evt, 1, 2, 1, 128, 84, 2);    // general start
    Row(evt, 2, 2, 1, 128, 68, 2);    // general trip
    Row(evt, 3, 2, 1, 128, 84, 1);    // general start gone
    Row(evt, 4, 1, 1, 128, 27, 2);    // auxiliary input 1 on
    Row(evt, 5, 1, 1, 128, 27, 1);    // auxiliary input 1 off
    mv::CountRows(st, evt);

    // The first look: the output filter shows channel 1's side of the pair
    // (what the primary sends and receives; the relay's end shows each frame
    // once more) and only frames that carry user data, not the polls and
    // acknowledgements of the link layer. The log keeps everything.
    mv::T_Filter& f = st.ap.ofil;
    f.active = 1;
    f.sources = 1 << (mv::ek::kE1 - 1) | 1 << (mv::ek::kS1 - 1);
    mv::T_FilterRow& length = f.rows[1];   // frame length
    length.mode = 1;
    length.join = 2;
    length.value1 = kShortestUserDataFrame;
    length.value2 = 261;
    mv::Normalise(f);

    // Relay: the auto-recloser command is acknowledged and reported back.
    st.rm.ein = 1;
    mv::T_RmZeile& z = st.rm.z[0];
    z.inrCmd = 16;
    z.pos = 1;
    z.inrRsp = 16;
    z.rspWert = 4;
}

// The set-up of the shipped file, on top of the program's own defaults.
void DefaultSetUp(mv::AppState& st) {
    const int port[2] = {63, 64};
    const int fkt[2] = {mv::fn::kPrimary, mv::fn::kSecondary};
    for (int ch = 0; ch < 2; ++ch) {
        mv::T_BetriebsPar& bp = st.com[ch].bp;
        bp.cnr = port[ch];
        bp.fkt = fkt[ch];
        for (auto& a : bp.la.a) a = 255;
        bp.la.a[0] = 1;
        bp.la.anz = 1;
        // A relay-like pace: the online display paints one telegram per tick and
        // skips ahead when the line outruns it, so the burst after the link comes
        // up is spread to about four exchanges a second.
        bp.sverz = 100;
    }
    DemoSetUp(st);
}

std::vector<char> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(DefaultParameters, ShippedFileIsTheBuiltInSetUp) {
    World w;
    DefaultSetUp(w.st);
    const std::string dir = MakeTempDir("defaults");
    const std::string made = dir + "/Morvaten.pa3";
    ASSERT_TRUE(mv::SaveParameters(w.st, made));
    if (const char* remake = std::getenv("MORVATEN_REMAKE_DEFAULTS"); remake && *remake == '1') {
        std::filesystem::copy_file(made, kShipped, std::filesystem::copy_options::overwrite_existing);
        std::printf("wrote %s\n", kShipped.c_str());
    }
    const std::vector<char> shipped = ReadAll(kShipped);
    ASSERT_FALSE(shipped.empty()) << kShipped << " is missing";
    EXPECT_TRUE(shipped == ReadAll(made)) << "the shipped file differs from the defaults made now";
    std::filesystem::remove_all(dir);
}

TEST(DefaultParameters, LoadingTheShippedFileGivesBothEndsOfThePair) {
    World w;
    ASSERT_TRUE(mv::LoadParameters(w.st, RuntimeDir() + "Morvaten.pa3"));
    EXPECT_FALSE(w.st.paramDefaults);
    struct Case { int ch; int port; int fkt; int enr; int snr; };
    const Case cases[] = {{0, 63, mv::fn::kPrimary, 1, 2}, {1, 64, mv::fn::kSecondary, 3, 4}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.ch);
        const mv::T_ComVar& c = w.st.com[k.ch];
        EXPECT_EQ(c.bp.cnr, k.port);
        EXPECT_EQ(c.bp.fkt, k.fkt);
        EXPECT_EQ(c.bp.la.anz, 1);
        EXPECT_EQ(c.bp.la.a[0], 1);
        EXPECT_EQ(c.bp.la.a[1], 255);
        EXPECT_EQ(c.bp.baud, mv::BaudOfIndex(w.st.av.TxtList, c.bp.BaudI));
        // Source numbers belong to the channel, not to the file.
        EXPECT_EQ(c.em.enr, k.enr);
        EXPECT_EQ(c.se.snr, k.snr);
    }
    // The demo's first look is its output filter; a file keeps it switched off
    // (the window switches it on for the untouched demo).
    EXPECT_EQ(w.st.ap.ofil.restricts, 1);
    EXPECT_EQ(w.st.ap.ofil.sources, 3) << "E1 and S1";
    EXPECT_EQ(w.st.ap.ofil.active, 0);
    EXPECT_EQ(w.st.ap.lfil.restricts, 0);
    EXPECT_EQ(w.st.ap.lfil.active, 0);
}

}  // namespace
}  // namespace mvtest
