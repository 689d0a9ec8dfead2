// The default parameter file shipped beside the program (data/Morvaten.pa3):
// channel 1 polls as primary on port 63, channel 2 answers as secondary on
// port 64, both for link address 1, so the program runs on the built-in
// virtual null-modem pair without hardware.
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
    }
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
    EXPECT_EQ(w.st.ap.ofil.active, 0);
    EXPECT_EQ(w.st.ap.lfil.active, 0);
}

}  // namespace
}  // namespace mvtest
