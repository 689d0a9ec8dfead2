// End to end on the virtual null-modem pair: our primary fetches faults from
// our secondary, link layer, polling and time-outs included.
#include <gtest/gtest.h>

#include <fstream>

#include "disturb/sample_fault.h"
#include "disturb/session_rig.h"
#include "foundation/le.h"

using namespace mv;
using namespace mvtest;

namespace {

std::vector<uint8_t> SeedFault(Instance& in, uint16_t fan, int channels) {
    SampleFault f = ShippedFaults()[0];
    f.fan = fan;
    auto img = FaultImage(SampleHeader(f, channels), SampleAsdus(f, channels));
    WriteBytes(in.dir + FaultFileName(fan), img);
    return img;
}

std::string ChannelPart(const char* ack) { return std::string(" S27 P24/8 S30*8 S31/35 P25/") + ack; }
const std::string kTags = "S26 P24/2 S28 P24/16 S29*4 S31/38 P25/68";

std::vector<int> Events(const Instance& in) { return in.log.Events(); }
bool Has(const std::vector<int>& v, int code) { return std::find(v.begin(), v.end(), code) != v.end(); }

}  // namespace

TEST(TransferSession, PrimaryFetchesAFaultWithTwoChannels) {
    Session s;
    s.a.st.ap.callMode = 1;
    auto seed = SeedFault(s.b, 81, 2);
    s.Open();
    ASSERT_EQ(s.b.C().asdu23.anzf, 1);   // the channel reset built the list
    ASSERT_TRUE(s.RunUntil([&] { return (s.a.C().se.uslstat & 1) == 0; }, 3000)) << "link not established";
    RequestFaultList(s.a);
    ASSERT_TRUE(s.RunUntil([&] { return Has(Events(s.a), ev::kTransferDone); }, 60000)) << TraceOf(s.a);
    // The shortened list comes with the next class 1 poll.
    ASSERT_TRUE(s.RunUntil([&] { return s.a.C().asdu23.anzf == 0 && s.a.C().asdu23.kopf[0] == 23; }, 5000));
    EXPECT_EQ(TraceOf(s.a), "P24/24 S23/1 P24/1 " + kTags + ChannelPart("66") + ChannelPart("66") +
                                      " S31/32 P25/64 S23/0");

    const auto got = FileBytes(s.a.dir + "10300081.dsd");
    EXPECT_EQ(got, seed);   // the device's records, byte for byte
    T_KopfStoerdaten h;
    std::vector<FaultRecord> recs;
    std::string err;
    ASSERT_TRUE(ReadFaultFile(s.a.dir + "10300081.dsd", h, recs, err)) << err;
    EXPECT_EQ(h.ofs, int32_t(got.size()));
    for (int k = 1; k <= 2; ++k) {
        ASSERT_GT(h.chofs[k], 128);
        EXPECT_EQ(got[size_t(h.chofs[k]) + 1], 27);
        EXPECT_EQ(got[size_t(h.chofs[k]) + 11], k);
    }
    EXPECT_EQ(h.chofs[3], 0);
    EXPECT_EQ(h.la, 5);
    EXPECT_EQ(h.ch, 0);
    // Every frame of the transfer was right on both sides.
    for (auto* in : {&s.a, &s.b})
        for (auto& e : in->log.entries)
            if (e.ta == ta::kVariable) {
                EXPECT_EQ(e.stat, st::kCorrect) << ToHex(Bytes(e));
            }
    EXPECT_EQ(Events(s.b).back(), ev::kTransferDone);
    EXPECT_TRUE(s.a.host.questions.empty());
}

TEST(TransferSession, NegativeChannelAcknowledgementRepeatsTheChannelOnce) {
    Session s;
    s.a.st.ap.callMode = 1;
    s.a.C().se.lt[mv::fault::kNegativeAck] = true;   // positive acknowledgements of channels and fault turn negative
    SeedFault(s.b, 81, 2);
    s.Open();
    ASSERT_TRUE(s.RunUntil([&] { return (s.a.C().se.uslstat & 1) == 0; }, 3000));
    RequestFaultList(s.a);
    ASSERT_TRUE(s.RunUntil([&] { return Has(Events(s.a), ev::kTransferDone); }, 90000)) << TraceOf(s.a);
    s.a.st.ap.callMode = 0;   // the fault stays listed; do not order it again
    ASSERT_TRUE(s.RunUntil([&] { return s.a.C().asdu23.kopf[0] == 23 && Has(Events(s.b), ev::kTransferDone); }, 5000));
    const std::string trace = TraceOf(s.a);
    EXPECT_EQ(trace.substr(0, trace.find(" S31/32")),
              "P24/24 S23/1 P24/1 " + kTags + ChannelPart("67") + ChannelPart("67") + ChannelPart("67") +
                  ChannelPart("67"));
    EXPECT_NE(trace.find(" S31/32 P25/65"), std::string::npos);
    EXPECT_EQ(s.b.C().asdu23.anzf, 1);
}

TEST(TransferSession, StalledTransferTimesOutWithHeaderWritten) {
    Session s;
    s.a.st.ap.callMode = 1;
    s.a.st.ap.transTimeout = 2;
    SeedFault(s.b, 81, 2);
    s.Open();
    ASSERT_TRUE(s.RunUntil([&] { return (s.a.C().se.uslstat & 1) == 0; }, 3000));
    RequestFaultList(s.a);
    // The device stops in the middle of the first channel; its link stays up.
    ASSERT_TRUE(s.RunUntil([&] { return s.b.C().ft.typa == 30; }, 30000));
    s.b.tr.AbandonTransfer(0);
    ASSERT_TRUE(s.RunUntil([&] { return Has(Events(s.a), ev::kTransferAborted); }, 10000));
    EXPECT_FALSE(Has(Events(s.a), ev::kTransferDone));
    EXPECT_FALSE(Has(Events(s.a), ev::kLinkLost));
    T_KopfStoerdaten h;
    std::vector<FaultRecord> recs;
    std::string err;
    ASSERT_TRUE(ReadFaultFile(s.a.dir + "10300081.dsd", h, recs, err)) << err;
    EXPECT_EQ(h.ofs, int32_t(FileBytes(s.a.dir + "10300081.dsd").size()));
    EXPECT_GT(h.chofs[1], 0);
    EXPECT_EQ(h.ch, 1);                  // stopped in channel 1
    EXPECT_EQ(recs.back().asdu[0], 30);  // what arrived is kept
}

TEST(TransferSession, OneProgramFetchesFromItsOwnSecondaryAfterYes) {
    // A single instance with both channels on the pair: the primary records
    // into the very file its own secondary replays. The user agreed to
    // overwrite; the replay still reads the old data to the end.
    mv::VirtualClock clock;
    mv::VirtualPair pair{clock};
    Instance one{clock, pair.End(0), fn::kPrimary, kVirtualPortA, "one"};
    T_ComVar& sec = *one.st.ch[1];
    sec.bp = one.C().bp;
    sec.bp.fkt = fn::kSecondary;
    sec.bp.cnr = kVirtualPortB;
    one.st.ap.callMode = 1;
    sec.se.snr = 4;
    sec.em.enr = 3;
    auto seed = SeedFault(one, 81, 2);
    struct Both : Instance::OnePort {
        mv::SerialPort* second = nullptr;
        mv::SerialPort* PortFor(int ch, int, std::string&) override { return ch == 0 ? port : second; }
    } ports;
    ports.port = &pair.End(0);
    ports.second = &pair.End(1);
    uint64_t nextTick = 0;
    bool inTick = false;
    auto pump = [&] {
        one.Handle();
        if (!inTick && clock.Elapsed() >= nextTick) {
            inTick = true;
            nextTick += 54;
            one.engine.ChannelTick(0);
            one.engine.ChannelTick(1);
            ++one.st.av.Tick;
            inTick = false;
            one.Handle();
        }
    };
    one.host.onProcess = pump;
    one.host.answers.push_back(Answer::Yes);
    ASSERT_TRUE(OpenChannel(one.st, 1, ports));
    ASSERT_TRUE(OpenChannel(one.st, 0, ports));
    auto runUntil = [&](const std::function<bool()>& pred, uint32_t ms) {
        for (uint32_t i = 0; i < ms; ++i) {
            if (pred()) return true;
            clock.Advance(1);
            pump();
        }
        return pred();
    };
    ASSERT_TRUE(runUntil([&] { return (one.C().se.uslstat & 1) == 0; }, 3000));
    RequestFaultList(one);
    auto done = [&] {
        int n = 0;
        for (int e : one.log.Events()) n += e == ev::kTransferDone;
        return n == 2;
    };
    ASSERT_TRUE(runUntil(done, 60000));
    ASSERT_EQ(one.host.questions.size(), 1u);
    EXPECT_NE(one.host.questions[0].find("81"), std::string::npos);
    EXPECT_EQ(FileBytes(one.dir + "10300081.dsd"), seed);
}
