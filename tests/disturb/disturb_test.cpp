// The transfer driven directly: a primary and a secondary (two program
// instances, each with its own data directory) hand each other the telegrams
// the transfer prepares, without a line in between.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "disturb/sample_fault.h"
#include "disturb/station_fixture.h"
#include "foundation/le.h"
#include "link/disturb.h"

using namespace mv;
using namespace mvtest;

namespace {

struct Station : Rig {
    DisturbanceTransfer tr{st};
    T_ComVar& c = *st.ch[0];
    std::string dir;

    Station(int sim, const char* tag) {
        dir = MakeTempDir(tag);
        st.av.DataDir = dir;
        st.ap.transTimeout = 8;
        c.se.sim = mv::Role(sim);
        c.se.la = 5;
    }
    ~Station() { std::filesystem::remove_all(dir); }

    // A device's record of fault f with `channels` channels in the data directory.
    std::vector<uint8_t> Seed(const SampleFault& f, int channels) {
        auto img = FaultImage(SampleHeader(f, channels), SampleAsdus(f, channels));
        WriteBytes(dir + FaultFileName(f.fan), img);
        return img;
    }
    // A telegram waiting in asdux as a send telegram would leave it (no checksum yet).
    void Prepare(const std::vector<uint8_t>& frame) {
        c.asdux = T_Telegramm{};
        std::memcpy(c.asdux.b, frame.data(), frame.size() - 2);
        c.asdux.lg = int16_t(frame.size() - 2);
        c.asdux.stat = st::kCorrect;
    }
};

// Runs both sides until nothing moves and no transfer runs.
TransferTrace Pump(Station& p, Station& s) {
    TransferTrace tr;
    for (int i = 0; i < 20000; ++i) {
        bool moved = false;
        if (p.tr.NextTransferTelegram(0)) {
            tr.Add('P', p.c.se.te.b);
            Receive(s.c, Bytes(p.c.se.te));
            s.tr.TakeAsduSecondary(0);
            moved = true;
        }
        if (s.tr.NextTransferTelegram(0)) {
            tr.Add('S', s.c.se.te.b);
            Receive(p.c, Bytes(s.c.se.te));
            p.tr.TakeAsduPrimary(0);
            moved = true;
        }
        p.tr.TransferTick(0);
        s.tr.TransferTick(0);
        if (!moved && p.c.ft.stat == 0 && s.c.ft.stat == 0) break;
    }
    return tr;
}

const auto kListRequest = Var("73 05 18 81 1F 05 80 00 18 00 00 00 00");
const auto kSelect81 = Var("73 05 18 81 1F 05 80 00 01 01 51 00 00");

std::string ChannelPart(const char* ack) {
    return std::string(" S27 P24/8 S30*8 S31/35 P25/") + ack;
}
const std::string kTags = "S26 P24/2 S28 P24/16 S29*4 S31/38 P25/68";

SampleFault Fault(uint16_t fan) {
    SampleFault f = ShippedFaults()[0];
    f.fan = fan;
    return f;
}

}  // namespace

TEST(DisturbanceFiles, NamesComeOnlyFromTheFaultNumber) {
    EXPECT_EQ(FaultFileName(81), "10300081.dsd");
    EXPECT_EQ(FaultFileName(65535), "10365535.dsd");
    struct Case {
        const char* name;
        bool ok;
        int fan;
    } cases[] = {
        {"10300081.dsd", true, 81}, {"10365535.dsd", true, 65535}, {"10365536.dsd", false},
        {"1030008.dsd", false},     {"10300081.DSD", false},       {"103000a1.dsd", false},
        {"10400081.dsd", false},    {"103-0081.dsd", false},       {"10300081.dsdx", false},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.name);
        uint16_t fan = 0;
        EXPECT_EQ(FaultNumberFromName(k.name, fan), k.ok);
        if (k.ok) {
            EXPECT_EQ(fan, k.fan);
        }
    }
}

TEST(DisturbanceFiles, ImageLayoutAndReading) {
    auto asdus = SampleAsdus(Fault(81), 2);
    auto img = FaultImage(SampleHeader(Fault(81), 2), asdus);
    ASSERT_GE(img.size(), 128u);
    EXPECT_EQ(ToHex(img.data(), 16), "30 10 73 00 80 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(le::i32(img.data() + 16), int32_t(img.size()));
    EXPECT_EQ(le::i32(img.data() + 20), 128);
    EXPECT_EQ(le::u16(img.data() + 86), 81);
    EXPECT_EQ(le::u16(img.data() + 97), 81);
    EXPECT_EQ(img[101], 2);
    // chofs[1], chofs[2] point at the two ASDU 27 records, chofs[3] is none.
    for (int k = 1; k <= 2; ++k) {
        int32_t at = le::i32(img.data() + 20 + 4 * k);
        ASSERT_GT(at, 128);
        EXPECT_EQ(img[size_t(at) + 1], 27);
        EXPECT_EQ(img[size_t(at) + 1 + 10], k);   // ACC
    }
    EXPECT_EQ(le::i32(img.data() + 32), 0);

    T_KopfStoerdaten h;
    std::vector<FaultRecord> recs;
    std::string err;
    ASSERT_TRUE(ReadFaultImage(img.data(), img.size(), h, recs, err)) << err;
    ASSERT_EQ(recs.size(), asdus.size());
    for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(recs[i].asdu, asdus[i]);

    struct Bad {
        const char* what;
        size_t keep;        // bytes kept of the image
        int patchAt;        // -1 none
        uint8_t value;
    } bad[] = {
        {"short header", 127, -1, 0},
        {"no mark", img.size(), 0, 0x31},
        {"end beyond the file", img.size() - 1, -1, 0},
        {"record past the end", img.size(), 128, 0xFF},
        {"empty record", img.size(), 128, 0},
    };
    for (auto& b : bad) {
        SCOPED_TRACE(b.what);
        auto v = img;
        v.resize(b.keep);
        if (b.patchAt >= 0) v[size_t(b.patchAt)] = b.value;
        EXPECT_FALSE(ReadFaultImage(v.data(), v.size(), h, recs, err));
        EXPECT_FALSE(err.empty());
    }
}

TEST(DisturbanceTransfer, PrimaryFetchesATwoChannelFaultFromTheSecondary) {
    Station p(2, "dsdP"), s(3, "dsdS");
    p.st.ap.callMode = 1;
    std::map<int, std::vector<uint8_t>> seed{{81, s.Seed(Fault(81), 2)}, {390, s.Seed(Fault(390), 2)}};
    s.tr.BuildFaultList(0);
    ASSERT_EQ(s.c.asdu23.anzf, 2);
    // The list names the faults in directory order; the primary orders the first.
    const int first = s.c.asdu23.fid[0].fan, other = s.c.asdu23.fid[1].fan;
    p.Prepare(kListRequest);

    TransferTrace tr = Pump(p, s);
    // Ordering at once, the primary fetches one fault after the other; each
    // positive acknowledgement shortens the list the secondary returns next.
    const std::string fault = kTags + ChannelPart("66") + ChannelPart("66") + " S31/32 P25/64";
    EXPECT_EQ(tr.Str(), "P24/24 S23/2 P24/1 " + fault + " S23/1 P24/1 " + fault + " S23/0");
    // The recorded files are the device's records, byte for byte.
    for (int fan : {first, other}) EXPECT_EQ(FileBytes(p.dir + FaultFileName(uint16_t(fan))), seed[fan]);
    EXPECT_EQ(p.log.Events(), (std::vector<int>{ev::kTransferStarted, ev::kTransferDone,
                                                ev::kTransferStarted, ev::kTransferDone}));
    EXPECT_EQ(s.log.Events(), p.log.Events());
    EXPECT_FALSE(p.c.ft.err);
    EXPECT_FALSE(s.c.ft.err);
    EXPECT_EQ(p.c.asdu23.anzf, 0);
    EXPECT_EQ(s.c.asdu23.anzf, 0);
}

TEST(DisturbanceTransfer, NegativeChannelAcknowledgementRepeatsOnceThenSkips) {
    Station p(2, "dsdP"), s(3, "dsdS");
    p.c.se.lt[mv::fault::kNegativeAck] = true;   // every positive acknowledgement of a channel or fault turns negative
    s.Seed(Fault(81), 2);
    s.tr.BuildFaultList(0);
    p.Prepare(kSelect81);

    TransferTrace tr = Pump(p, s);
    EXPECT_EQ(tr.Str(), "P24/1 " + kTags + ChannelPart("67") + ChannelPart("67") +
                            ChannelPart("67") + ChannelPart("67") + " S31/32 P25/65 S23/1");
    // The repeats went to ACC 1, 1, 2, 2; a negative end keeps the fault listed.
    T_KopfStoerdaten h;
    std::vector<FaultRecord> recs;
    std::string err;
    ASSERT_TRUE(ReadFaultFile(p.dir + "10300081.dsd", h, recs, err)) << err;
    std::vector<int> accs;
    for (int k = 1; k <= 5; ++k)
        if (h.chofs[k]) accs.push_back(FileBytes(p.dir + "10300081.dsd")[size_t(h.chofs[k]) + 11]);
    EXPECT_EQ(accs, (std::vector<int>{1, 1, 2, 2}));
    EXPECT_EQ(s.c.asdu23.anzf, 1);
    EXPECT_EQ(p.c.asdu23.anzf, 1);
}

TEST(DisturbanceTransfer, NegativeTagsAcknowledgementRepeatsTheTagsWithoutTheAnnouncement) {
    Station p(2, "dsdP"), s(3, "dsdS");
    s.Seed(Fault(81), 1);
    // Select fault 81 and step by hand: 26, order 2, 28, order 16, tags, end of tags.
    p.Prepare(Var("73 05 18 81 1F 05 80 00 01 01 51 00 00"));
    std::vector<int> types;
    auto serve = [&] {
        while (s.tr.NextTransferTelegram(0)) {
            types.push_back(s.c.se.te.b[6]);
            Receive(p.c, Bytes(s.c.se.te));
            p.tr.TakeAsduPrimary(0);
            if (p.tr.NextTransferTelegram(0)) {
                auto f = Bytes(p.c.se.te);
                if (f[6] == 25 && f[12] == too::kAckTags && types.size() < 12) f[12] = too::kNackTags;
                Receive(s.c, f);
                s.tr.TakeAsduSecondary(0);
            }
        }
    };
    ASSERT_TRUE(p.tr.NextTransferTelegram(0));
    Receive(s.c, Bytes(p.c.se.te));
    s.tr.TakeAsduSecondary(0);
    serve();
    // 26 28 29*4 31, then again from 28 (not 26), then the channel.
    std::vector<int> want{26, 28, 29, 29, 29, 29, 31, 28, 29, 29, 29, 29, 31, 27};
    ASSERT_GE(types.size(), want.size());
    EXPECT_EQ(std::vector<int>(types.begin(), types.begin() + long(want.size())), want);
}

TEST(DisturbanceTransfer, ListKeepsEightFaults) {
    // A received list of 12 faults keeps the first 8 and orders the first.
    Station p(2, "dsdP");
    p.st.ap.callMode = 1;
    std::string asdu = "08 05 17 0C 1F 05 80 00";
    for (int i = 1; i <= 12; ++i) {
        char buf[64];
        std::snprintf(buf, sizeof buf, " %02X 00 01 00 00 00 00 00 00 00", 100 + i);
        asdu += buf;
    }
    Receive(p.c, Var(asdu));
    p.tr.TakeAsduPrimary(0);
    ASSERT_EQ(p.c.asdu23.anzf, 8);
    EXPECT_EQ(p.c.asdu23.fid[0].fan, 101);
    EXPECT_EQ(p.c.asdu23.fid[7].fan, 108);
    EXPECT_EQ(ToHex(p.c.asdu23.kopf, 6), "17 0C 1F 05 80 00");
    ASSERT_TRUE(p.tr.NextTransferTelegram(0));
    EXPECT_EQ(ToHex(Bytes(p.c.se.te)), ToHex(Var("08 05 18 81 1F 05 80 00 01 01 65 00 00")));

    // A list claiming more faults than its frame holds takes what is there.
    Receive(p.c, Var("08 05 17 05 1F 05 80 00 07 00 01 00 00 00 00 00 00 00"));
    p.tr.TakeAsduPrimary(0);
    EXPECT_EQ(p.c.asdu23.anzf, 1);

    // More than eight files in the data directory list eight; files that are
    // not disturbance data are not listed.
    Station s(3, "dsdS");
    for (int i = 0; i < 10; ++i) s.Seed(Fault(uint16_t(200 + i)), 1);
    WriteBytes(s.dir + "10300001.dsd", std::vector<uint8_t>(100, 0));
    WriteBytes(s.dir + "103000x1.dsd", FileBytes(s.dir + "10300200.dsd"));
    s.tr.BuildFaultList(0);
    EXPECT_EQ(s.c.asdu23.anzf, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_GE(s.c.asdu23.fid[i].fan, 200);
        EXPECT_LE(s.c.asdu23.fid[i].fan, 209);
    }
    Receive(s.c, kListRequest);
    s.tr.TakeAsduSecondary(0);
    ASSERT_TRUE(s.tr.NextTransferTelegram(0));
    EXPECT_EQ(s.c.se.te.lg, 12 + 80 + 2);
    EXPECT_EQ(s.c.se.te.b[7], 8);
}

TEST(DisturbanceTransfer, StalledRecordingTimesOutWithHeaderWritten) {
    Station p(2, "dsdP");
    auto a26 = SampleAsdus(Fault(81), 1)[0];
    std::string hex = "08 05 " + ToHex(a26);
    Receive(p.c, Var(hex));
    p.tr.TakeAsduPrimary(0);
    ASSERT_EQ(p.c.ft.stat, 1);
    ASSERT_TRUE(p.tr.NextTransferTelegram(0));   // order TOO 2, then silence
    EXPECT_EQ(p.c.se.te.b[12], too::kRequest);
    const int ticks = p.c.ft.wttick;
    EXPECT_EQ(ticks, 8 * 997 / 60 + 1 + 2);
    for (int i = 0; i < ticks - 1; ++i) p.tr.TransferTick(0);
    EXPECT_EQ(p.c.ft.stat, 1);
    p.tr.TransferTick(0);
    EXPECT_EQ(p.c.ft.stat, 0);
    EXPECT_EQ(p.log.Events(), (std::vector<int>{ev::kTransferStarted, ev::kTransferAborted}));
    EXPECT_EQ(p.log.entries.back().la, 5);
    T_KopfStoerdaten h;
    std::vector<FaultRecord> recs;
    std::string err;
    ASSERT_TRUE(ReadFaultFile(p.dir + "10300081.dsd", h, recs, err)) << err;
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].asdu, a26);
    EXPECT_EQ(h.la, 5);
    EXPECT_EQ(h.noc, 1);
    EXPECT_EQ(h.noe, kSampleNoe);
    // Not listed: time of the ASDU with today's date (15.12.26).
    EXPECT_EQ(ToHex(h.fid.time56, 7), "B4 7A 1B 0E 0F 0C 1A");
}

TEST(DisturbanceTransfer, AbandonEndsAtOnce) {
    Station s(3, "dsdS");
    s.Seed(Fault(81), 1);
    Receive(s.c, Var("73 05 18 81 1F 05 80 00 01 01 51 00 00"));
    s.tr.TakeAsduSecondary(0);
    ASSERT_EQ(s.tr.TransferAddress(0), 5);
    EXPECT_TRUE(s.tr.TransferPending(0, 5));
    EXPECT_FALSE(s.tr.TransferPending(0, 6));
    s.tr.AbandonTransfer(0);
    EXPECT_EQ(s.tr.TransferAddress(0), -1);
    EXPECT_EQ(s.log.Events(), (std::vector<int>{ev::kTransferStarted, ev::kTransferAborted}));
}

TEST(DisturbanceTransfer, StatusOfFramesThatDoNotFit) {
    const std::string a26 = "08 05 " + ToHex(SampleAsdus(Fault(81), 1)[0]);
    const std::string a28 = "08 05 " + ToHex(SampleAsdus(Fault(81), 1)[1]);
    struct Case {
        const char* what;
        std::vector<std::string> frames;   // received by the primary in turn
        int status;                        // of the last
        bool err;
    } cases[] = {
        {"values without a recording", {"08 05 1C 81 1F 05 80 00 00 00 51 00"}, st::kTransferUnexpected, false},
        {"tags announced before the data was requested", {a26, a28}, st::kTransferUnexpected, true},
        {"other fault number", {a26, "08 05 1F 81 1F 05 80 00 26 01 52 00 00"}, st::kTransferFan, true},
        {"end with an unknown TOO", {a26, "08 05 1F 81 1F 05 80 00 29 01 51 00 00"}, st::kTransferUnexpected, true},
        {"type 25 from a device", {a26, "08 05 19 81 1F 05 80 00 40 01 51 00 00"}, st::kTransferUnexpected, true},
        {"frame too short for its type", {a26, "08 05 1B 81 1F 05 80 00 00 01 51"}, st::kTransferUnexpected, true},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        Station p(2, "dsdP");
        for (auto& f : k.frames) {
            Receive(p.c, Var(f));
            p.tr.TakeAsduPrimary(0);
        }
        EXPECT_EQ(p.c.em.te.stat, k.status);
        EXPECT_EQ(p.c.ft.err, k.err);
        p.tr.AbandonTransfer(0);
    }
    // The second frame above needed the request first: after it, tags are expected.
    Station p(2, "dsdP");
    Receive(p.c, Var(a26));
    p.tr.TakeAsduPrimary(0);
    ASSERT_TRUE(p.tr.NextTransferTelegram(0));
    Receive(p.c, Var(a28));
    p.tr.TakeAsduPrimary(0);
    EXPECT_EQ(p.c.em.te.stat, st::kCorrect);
    p.tr.AbandonTransfer(0);
}

TEST(DisturbanceTransfer, FileProblemsGiveStatus36) {
    const std::string a26 = "08 05 " + ToHex(SampleAsdus(Fault(81), 1)[0]);
    // A recording whose file cannot be created does not start.
    Station p(2, "dsdP");
    p.st.av.DataDir = p.dir + "missing/";
    Receive(p.c, Var(a26));
    p.tr.TakeAsduPrimary(0);
    EXPECT_EQ(p.c.em.te.stat, st::kTransferFile);
    EXPECT_EQ(p.c.ft.stat, 0);
    EXPECT_TRUE(p.log.Events().empty());

    // A secondary asked for a fault it has no valid file of.
    Station s(3, "dsdS");
    WriteBytes(s.dir + "10300082.dsd", std::vector<uint8_t>(200, 0));
    for (const char* fan : {"51", "52"}) {
        SCOPED_TRACE(fan);
        Receive(s.c, Var(std::string("73 05 18 81 1F 05 80 00 01 01 ") + fan + " 00 00"));
        s.tr.TakeAsduSecondary(0);
        EXPECT_EQ(s.c.em.te.stat, st::kTransferFile);
        EXPECT_EQ(s.c.ft.stat, 0);
    }

    // A file whose records are cut off: the device ends the transfer (TOO 34),
    // the sent frame carries status 36.
    auto img = FaultImage(SampleHeader(Fault(83), 1), SampleAsdus(Fault(83), 1));
    le::put32(img.data() + 16, uint32_t(img.size() + 500));
    WriteBytes(s.dir + "10300083.dsd", std::vector<uint8_t>(img.begin(), img.begin() + 200));
    Receive(s.c, Var("73 05 18 81 1F 05 80 00 01 01 53 00 00"));
    s.tr.TakeAsduSecondary(0);
    ASSERT_EQ(s.c.ft.stat, 2);
    ASSERT_TRUE(s.tr.NextTransferTelegram(0));
    EXPECT_EQ(s.c.se.te.b[6], 26);
    Receive(s.c, Var("73 05 18 81 1F 05 80 00 02 01 53 00 00"));
    s.tr.TakeAsduSecondary(0);
    ASSERT_TRUE(s.tr.NextTransferTelegram(0));   // 28 still lies inside the 200 bytes
    Receive(s.c, Var("73 05 18 81 1F 05 80 00 10 01 53 00 00"));
    s.tr.TakeAsduSecondary(0);
    int guard = 0;
    while (s.tr.NextTransferTelegram(0) && s.c.se.te.stat == st::kCorrect && ++guard < 50) {}
    EXPECT_EQ(s.c.se.te.stat, st::kTransferFile);
    EXPECT_EQ(s.c.se.te.b[6], 31);
    EXPECT_EQ(s.c.se.te.b[12], too::kEndDataByDevice);
    s.tr.AbandonTransfer(0);
}

TEST(DisturbanceTransfer, OverwriteOnlyAfterYes) {
    const std::string a26 = "08 05 " + ToHex(SampleAsdus(Fault(81), 1)[0]);
    const auto order = Var("73 05 18 81 1F 05 80 00 01 01 51 00 00");
    struct Case {
        const char* what;
        bool ordered;         // our order went out first (question asked there)
        Answer answer;
        bool replaced;
    } cases[] = {
        {"order, no", true, Answer::No, false},
        {"order, yes", true, Answer::Yes, true},
        {"unordered announcement, no", false, Answer::No, false},
        {"unordered announcement, yes", false, Answer::Yes, true},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        Station p(2, "dsdP");
        const std::vector<uint8_t> old(300, 0x55);
        WriteBytes(p.dir + "10300081.dsd", old);
        p.host.answers.push_back(k.answer);
        if (k.ordered) {
            p.Prepare(order);
            EXPECT_EQ(p.tr.NextTransferTelegram(0), k.replaced);
            EXPECT_FALSE(p.tr.AskingOverwrite());
            EXPECT_EQ(p.c.asdux.stat, 0);
            if (!k.replaced) {
                EXPECT_EQ(p.host.questions.size(), 1u);
                EXPECT_EQ(FileBytes(p.dir + "10300081.dsd"), old);
                continue;
            }
        }
        Receive(p.c, Var(a26));
        p.tr.TakeAsduPrimary(0);
        ASSERT_EQ(p.host.questions.size(), 1u);   // asked once, never twice
        EXPECT_NE(p.host.questions[0].find("81"), std::string::npos);
        EXPECT_EQ(p.c.ft.stat, k.replaced ? 1 : 0);
        EXPECT_EQ(p.c.em.te.stat, k.replaced ? st::kCorrect : st::kTransferFile);
        p.tr.AbandonTransfer(0);
        EXPECT_EQ(FileBytes(p.dir + "10300081.dsd") == old, !k.replaced);
    }
    // No file: no question.
    Station p(2, "dsdP");
    p.Prepare(order);
    EXPECT_TRUE(p.tr.NextTransferTelegram(0));
    EXPECT_TRUE(p.host.questions.empty());
}

TEST(DisturbanceTransfer, LinkTestFault8SendsEveryOrderOneHigher) {
    Station p(2, "dsdP"), s(3, "dsdS");
    p.c.se.lt[mv::fault::kOrderPlusOne] = true;
    s.Seed(Fault(81), 1);
    s.tr.BuildFaultList(0);
    p.Prepare(kSelect81);
    TransferTrace tr = Pump(p, s);
    // Request of data becomes its abortion: the device ends at once.
    EXPECT_EQ(tr.Str(), "P24/1 S26 P24/3 S31/33 P25/65 S23/1");
}
