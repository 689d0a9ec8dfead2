// The disturbance-data files shipped in data/ are recordings made by our own
// primary of a replay from our own secondary. This test makes them again and
// compares them with the shipped ones; with MORVATEN_WRITE_SAMPLES=<dir> it
// writes the new recordings there (to renew data/).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "disturb/sample_fault.h"
#include "disturb/session_rig.h"
#include "foundation/le.h"

using namespace mv;
using namespace mvtest;

namespace {

// Records fault f, replayed by the secondary from a file made by the writer.
std::vector<uint8_t> Record(const SampleFault& f) {
    Session s;
    s.a.st.ap.callMode = 1;
    WriteBytes(s.b.dir + FaultFileName(f.fan), FaultImage(SampleHeader(f), SampleAsdus(f)));
    s.Open();
    if (!s.RunUntil([&] { return (s.a.C().se.uslstat & 1) == 0; }, 3000)) return {};
    RequestFaultList(s.a);
    if (!s.RunUntil([&] { return TransferDone(s.a); }, 120000)) return {};
    for (auto& e : s.a.log.entries)
        if (e.ta == ta::kVariable && e.stat != st::kCorrect) ADD_FAILURE() << "frame status " << int(e.stat);
    return FileBytes(s.a.dir + FaultFileName(f.fan));
}

}  // namespace

TEST(SampleFiles, ShippedRecordsAreOurOwnRecordings) {
    const char* out = std::getenv("MORVATEN_WRITE_SAMPLES");
    for (auto& f : ShippedFaults()) {
        SCOPED_TRACE(f.fan);
        auto rec = Record(f);
        ASSERT_FALSE(rec.empty());
        const std::string name = FaultFileName(f.fan);
        if (out) {
            WriteBytes(std::string(out) + "/" + name, rec);
            continue;
        }
        EXPECT_EQ(FileBytes(std::string(MORVATEN_SOURCE_DIR) + "/data/" + name), rec) << name;
    }
}

TEST(SampleFiles, ShippedRecordsLookLikeAPhaseToEarthFault) {
    for (auto& f : ShippedFaults()) {
        const std::string path = RuntimeDir() + FaultFileName(f.fan);
        SCOPED_TRACE(path);
        T_KopfStoerdaten h;
        std::vector<FaultRecord> recs;
        std::string err;
        ASSERT_TRUE(ReadFaultFile(path, h, recs, err)) << err;
        EXPECT_EQ(h.fid.fan, f.fan);
        EXPECT_EQ(h.noc, kSampleChannels);
        EXPECT_EQ(h.noe, kSampleNoe);
        for (int k = 1; k <= kSampleChannels; ++k) EXPECT_GT(h.chofs[k], 128);
        EXPECT_EQ(recs.front().asdu[0], 26);
        EXPECT_EQ(recs.back().asdu[0], 31);
        EXPECT_EQ(recs.back().asdu[6], 32);
        // Peak of every channel before, during and after the fault, in rated units.
        std::vector<std::array<double, 3>> peak(kSampleChannels + 1, {0, 0, 0});
        for (auto& r : recs) {
            if (r.asdu[0] != 30) continue;
            const int acc = r.asdu[10], ndv = r.asdu[11], nfe = le::u16(r.asdu.data() + 12);
            for (int i = 0; i < ndv; ++i) {
                const int k = nfe + i;
                const int part = k < f.inception ? 0 : k < f.openAt ? 1 : 2;
                const double v = std::abs(le::i16(r.asdu.data() + 14 + 2 * i) * SampleRfa(acc));
                peak[size_t(acc)][size_t(part)] = std::max(peak[size_t(acc)][size_t(part)], v);
            }
        }
        const int phase = 1 + f.phase;   // ACC of the faulted phase current
        EXPECT_LT(peak[size_t(phase)][0], 1.0);                   // load
        EXPECT_GT(peak[size_t(phase)][1], 5.0);                   // fault current
        EXPECT_LT(peak[size_t(phase)][2], 0.01);                  // breaker open
        EXPECT_GT(peak[4][1], 5.0);                               // earth current
        EXPECT_LT(peak[size_t(phase + 4)][1], 0.3 * peak[size_t(phase + 4)][0]);   // voltage collapses
        EXPECT_GT(peak[8][1], 30.0);                              // residual voltage
    }
}

TEST(SampleFiles, ShippedRecordsAreOfferedAndListed) {
    // The build puts them beside the program, as start-up copies them into a
    // new data directory.
    Rig r;
    DisturbanceTransfer tr(r.st);
    r.st.av.DataDir = RuntimeDir();
    r.st.ch[0]->se.sim = mv::Role::kSecondary;
    tr.BuildFaultList(0);
    ASSERT_EQ(r.st.ch[0]->asdu23.anzf, 2);
    for (int i = 0; i < 2; ++i) {
        const uint16_t fan = r.st.ch[0]->asdu23.fid[i].fan;
        EXPECT_TRUE(fan == 81 || fan == 390) << fan;
    }
}
