// "Replay to the control system": a record of the data directory offered on a
// secondary channel reaches a control system (our own primary) as the first
// entry of the list of recorded disturbances, which orders and fetches it; the
// fetching side is told when its recording ends.
#include <gtest/gtest.h>

#include "common/hex.h"
#include "disturb/session_rig.h"
#include "link/disturb.h"
#include "records/record.h"

using namespace mv;
using namespace mvtest;

TEST(Replay, AnOfferedRecordIsListedFirstAndFetchedByTheControlSystem) {
    Session s;
    s.a.st.ap.callMode = 1;   // the control system orders the first fault of a list at once
    for (const char* name : {"10300081.dsd", "10300390.dsd"})
        WriteBytes(s.b.dir + name, FileBytes(std::string(MORVATEN_SOURCE_DIR) + "/data/" + name));
    std::vector<std::pair<int, bool>> recorded;
    s.a.tr.onRecorded = [&](uint16_t fan, bool complete) { recorded.push_back({fan, complete}); };
    s.Open();
    ASSERT_TRUE(s.RunUntil([&] { return (s.a.C().se.uslstat & 1) == 0; }, 3000)) << "link not established";

    // The primary is no secondary: nothing to offer there.
    EXPECT_EQ(s.a.tr.OfferFault(0, 390), DisturbanceTransfer::Offer::NotSecondary);
    EXPECT_EQ(s.b.tr.OfferFault(0, 4711), DisturbanceTransfer::Offer::NoRecord);
    ASSERT_EQ(s.b.tr.OfferFault(0, 390), DisturbanceTransfer::Offer::Offered);
    EXPECT_EQ(s.b.C().asdu23.anzf, 2);
    EXPECT_EQ(s.b.C().asdu23.fid[0].fan, 390);

    ASSERT_TRUE(s.RunUntil([&] { return !recorded.empty(); }, 120000)) << TraceOf(s.a);
    EXPECT_EQ(recorded[0], (std::pair<int, bool>{390, true}));
    // The list went out spontaneously with the record's function type and the station's address.
    bool listed = false;
    for (auto& [dir, b] : s.a.Asdus())
        if (dir == 'R' && b[6] == 23 && !listed) {
            listed = true;
            EXPECT_EQ(b[8], 31);    // cause: transmission of disturbance data
            EXPECT_EQ(b[9], 5);     // the station's common address
            EXPECT_EQ(b[10], 128);  // the record's function type
            EXPECT_EQ(le::u16(b.data() + 12), 390);
        }
    EXPECT_TRUE(listed);
    DisturbanceRecord r;
    std::string err;
    ASSERT_TRUE(ReadDisturbanceRecord(s.a.dir + "10300390.dsd", r, err)) << err;
    EXPECT_TRUE(r.problems.empty());
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.fan, 390);
}

TEST(Replay, NoOfferWhileATransferRuns) {
    Session s;
    WriteBytes(s.b.dir + "10300081.dsd", FileBytes(std::string(MORVATEN_SOURCE_DIR) + "/data/10300081.dsd"));
    s.Open();
    s.b.C().ft.stat = 2;
    s.b.C().ftk.fid.fan = 81;
    EXPECT_EQ(s.b.tr.OfferFault(0, 81), DisturbanceTransfer::Offer::Busy);
    EXPECT_EQ(s.b.tr.FaultInTransfer(0), 81);
    s.b.C().ft.stat = 0;
    EXPECT_EQ(s.b.tr.FaultInTransfer(0), -1);
}
