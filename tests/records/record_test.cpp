// The disturbance-record reader: the shipped records read whole and scaled,
// and a table of damaged and incomplete files, each giving what is sound and
// naming what was wrong, with a time axis that is either right or absent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "disturb/sample_fault.h"
#include "common/testhost.h"
#include "disturb/station_fixture.h"
#include "foundation/le.h"
#include "foundation/texts.h"
#include "interpret/infotexts.h"
#include "link/disturb.h"
#include "records/record.h"
#include "records/recordtexts.h"
#include "records/shipped.h"

using namespace mv;
using namespace mvtest;

namespace {

using Asdus = std::vector<std::vector<uint8_t>>;

const SampleFault kFault = ShippedFaults()[0];

DisturbanceRecord Parse(const std::vector<uint8_t>& img) {
    DisturbanceRecord r;
    ParseDisturbanceRecord(img.data(), img.size(), r);
    return r;
}

// Index of the n-th ASDU of a type (and channel, for 27/30/31 with acc >= 0).
size_t Find(const Asdus& a, int typ, int n = 0, int acc = -1) {
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i][0] == typ && (acc < 0 || a[i][10] == acc) && n-- == 0) return i;
    ADD_FAILURE() << "no ASDU " << typ;
    return 0;
}

std::vector<RecordFault> Faults(const DisturbanceRecord& r) {
    std::vector<RecordFault> v;
    for (auto& p : r.problems) v.push_back(p.fault);
    std::sort(v.begin(), v.end());
    return v;
}

const RecordProblem* Problem(const DisturbanceRecord& r, RecordFault f) {
    for (auto& p : r.problems)
        if (p.fault == f) return &p;
    return nullptr;
}

// The raw values of channel acc as the device sent them.
int16_t Sent(int acc, int k, const SampleFault& f = kFault) {
    long v = std::lround(SampleValue(f, acc, k) / SampleRfa(acc));
    return int16_t(std::clamp(v, -32767L, 32767L));
}

}  // namespace

TEST(Record, ShippedRecordsReadWholeAndScaled) {
    for (const SampleFault& f : ShippedFaults()) {
        SCOPED_TRACE(f.fan);
        const DisturbanceRecord r = ShippedRecord(f.fan);
        EXPECT_TRUE(r.problems.empty()) << ProblemText(T_AllgVar{}, r.problems[0]);
        EXPECT_TRUE(r.complete);
        EXPECT_EQ(r.fan, f.fan);
        EXPECT_EQ(r.nof, f.nof);
        EXPECT_EQ(r.la, kSampleCa);
        EXPECT_EQ(r.ca, kSampleCa);
        EXPECT_EQ(r.fun, kSampleFun);
        EXPECT_EQ(r.samples, kSampleNoe);
        EXPECT_EQ(r.intervalUs, 1000);
        EXPECT_DOUBLE_EQ(r.DurationMs(), 199.0);
        ASSERT_EQ(r.channels.size(), 8u);
        const char* names[] = {"IL1", "IL2", "IL3", "IN", "UL1E", "UL2E", "UL3E", "UEN"};
        for (int i = 0; i < 8; ++i) {
            const RecordChannel& c = r.channels[size_t(i)];
            const int acc = i + 1;
            EXPECT_EQ(c.acc, acc);
            EXPECT_EQ(c.name, names[i]);
            EXPECT_EQ(c.unit, acc <= 4 ? "A" : "V");
            EXPECT_EQ(c.received, kSampleNoe);
            for (int k = 0; k < kSampleNoe; ++k) {
                ASSERT_EQ(c.sdv[size_t(k)], Sent(acc, k, f)) << names[i] << " sample " << k;
                // secondary = SDV * RFA; primary = secondary * RPV / RSV
                EXPECT_NEAR(c.Value(k, false), SampleValue(f, acc, k), SampleRfa(acc) / 2 + 1e-9);
                EXPECT_NEAR(c.Value(k, true), c.Value(k, false) * c.rpv / c.rsv, 1e-6 * std::fabs(c.Value(k, true)) + 1e-9);
            }
        }
        // Start, earth start, trip... as five binary channels: on (DPI 2) while the fault lasted.
        ASSERT_EQ(r.tags.size(), 5u);
        EXPECT_EQ(r.tags[0].inf, 84);
        EXPECT_EQ(r.tags[0].name, "FUN 128 INF 84");
        EXPECT_FALSE(r.tags[0].OnAt(0));
        EXPECT_TRUE(r.tags[0].OnAt(f.inception + 9));
        EXPECT_FALSE(r.tags[0].OnAt(f.openAt + 6));
        EXPECT_TRUE(r.tags[3].OnAt(f.tripAt));
        EXPECT_FALSE(r.tags[3].OnAt(f.tripAt - 1));
        // Time of the fault from the file header; the first sample from ASDU 26.
        ASSERT_TRUE(r.faultTimeKnown);
        const CivilTime t = Civil(r.faultTime.us);
        EXPECT_EQ(t.year, 2026);
        EXPECT_EQ(t.month, 11);
        EXPECT_EQ(t.day, f.time56[4] & 0x1F);
        EXPECT_EQ(t.hour, f.time56[3]);
        EXPECT_EQ(t.minute, f.time56[2]);
        EXPECT_EQ(t.second * 1000 + t.micro / 1000, le::u16(f.time56));
        EXPECT_TRUE(r.firstFromAsdu);
        EXPECT_DOUBLE_EQ(r.TimeMs(0), 0.0);
        EXPECT_DOUBLE_EQ(r.TimeMs(60), 60.0);
    }
}

TEST(Record, DamagedRecordsGiveWhatIsSoundAndSayWhatWasWrong) {
    struct Case {
        const char* name;
        std::function<std::vector<uint8_t>()> image;
        std::vector<RecordFault> faults;
        std::function<void(const DisturbanceRecord&)> check;
    };
    const auto head = SampleHeader(kFault, 2);
    const Asdus intact = SampleAsdus(kFault, 2);
    auto image = [&](Asdus a) { return FaultImage(head, a); };
    auto edited = [&](std::function<void(Asdus&)> f) {
        return [=] {
            Asdus a = intact;
            f(a);
            return FaultImage(head, a);
        };
    };
    auto channelWhole = [](const DisturbanceRecord& r, int acc) {
        for (auto& c : r.channels)
            if (c.acc == acc) {
                EXPECT_EQ(c.received, kSampleNoe) << "channel " << acc;
                for (int k = 0; k < kSampleNoe; ++k) ASSERT_EQ(c.sdv[size_t(k)], Sent(acc, k));
                return;
            }
        ADD_FAILURE() << "channel " << acc << " missing";
    };
    using F = RecordFault;
    const std::vector<Case> cases = {
        {"intact", [&] { return image(intact); }, {},
         [&](const DisturbanceRecord& r) {
             EXPECT_TRUE(r.complete);
             channelWhole(r, 1);
             channelWhole(r, 2);
         }},
        {"file cut inside the values of channel 2",
         [&] {
             auto img = image(intact);
             img.resize(size_t(le::i32(img.data() + 28)) + 200);   // chofs[2] + 200
             return img;
         },
         {F::FileShorter, F::RecordCut, F::SamplesMissing, F::NoEnd},
         [&](const DisturbanceRecord& r) {
             EXPECT_FALSE(r.complete);
             channelWhole(r, 1);
             ASSERT_EQ(r.channels.size(), 2u);
             const RecordChannel& c = r.channels[1];
             EXPECT_GT(c.received, 0);
             EXPECT_LT(c.received, kSampleNoe);
             EXPECT_EQ(Problem(r, F::SamplesMissing)->acc, 2);
             EXPECT_EQ(Problem(r, F::SamplesMissing)->n, kSampleNoe - c.received);
             // What arrived sits at its own sample, the rest is a gap.
             for (int k = 0; k < c.received; ++k) EXPECT_EQ(c.sdv[size_t(k)], Sent(2, k));
             EXPECT_FALSE(c.Has(kSampleNoe - 1));
             EXPECT_TRUE(r.HasTimeAxis());
         }},
        {"channel 2 never arrived",
         edited([](Asdus& a) {
             a.erase(std::remove_if(a.begin(), a.end(),
                                    [](auto& x) { return (x[0] == 27 || x[0] == 30 || (x[0] == 31 && x[6] == 35)) && x[10] == 2; }),
                     a.end());
         }),
         {F::ChannelsMissing},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(r.channels.size(), 1u);
             EXPECT_EQ(Problem(r, F::ChannelsMissing)->n, 1);
             channelWhole(r, 1);
         }},
        {"one block of values lost",
         edited([](Asdus& a) { a.erase(a.begin() + long(Find(a, 30, 2, 1))); }),
         {F::SamplesMissing},
         [&](const DisturbanceRecord& r) {
             const RecordChannel& c = r.channels[0];
             EXPECT_EQ(Problem(r, F::SamplesMissing)->n, kValuesPerAsdu);
             for (int k = 0; k < kSampleNoe; ++k) {
                 const bool lost = k >= 2 * kValuesPerAsdu && k < 3 * kValuesPerAsdu;
                 ASSERT_EQ(c.Has(k), !lost) << k;
                 if (!lost) {
                     ASSERT_EQ(c.sdv[size_t(k)], Sent(1, k));
                 }
             }
             // The samples after the gap keep their times.
             EXPECT_DOUBLE_EQ(r.TimeMs(3 * kValuesPerAsdu), 3.0 * kValuesPerAsdu);
         }},
        {"blocks of values out of order",
         edited([](Asdus& a) { std::swap(a[Find(a, 30, 1, 2)], a[Find(a, 30, 4, 2)]); }),
         {F::SamplesOutOfOrder},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(Problem(r, F::SamplesOutOfOrder)->acc, 2);
             channelWhole(r, 2);
         }},
        {"end of the transfer not received",
         edited([](Asdus& a) { a.pop_back(); }),
         {F::NoEnd},
         [&](const DisturbanceRecord& r) {
             EXPECT_FALSE(r.complete);
             channelWhole(r, 1);
             channelWhole(r, 2);
         }},
        {"transfer ended by the device",
         edited([](Asdus& a) { a.back()[6] = 34; }),
         {F::EndAborted},
         [&](const DisturbanceRecord& r) {
             EXPECT_FALSE(r.complete);
             EXPECT_EQ(Problem(r, F::EndAborted)->n, 34);
         }},
        {"recording never closed (header with its first end)",
         [&] {
             auto img = image(intact);
             le::put32(img.data() + 16, 128);
             return img;
         },
         {F::RecordsBeyondEnd},
         [&](const DisturbanceRecord& r) {
             EXPECT_TRUE(r.complete);
             channelWhole(r, 2);
         }},
        {"announcement (ASDU 26) lost: header values",
         edited([](Asdus& a) { a.erase(a.begin()); }),
         {F::NoAnnouncement},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(r.samples, kSampleNoe);
             EXPECT_EQ(r.intervalUs, 1000);
             EXPECT_FALSE(r.firstFromAsdu);
             EXPECT_DOUBLE_EQ(r.TimeMs(10), 10.0);
             channelWhole(r, 1);
         }},
        {"interval 0: no time axis",
         edited([](Asdus& a) { le::put16(a[0].data() + 15, 0); }),
         {F::NoInterval},
         [&](const DisturbanceRecord& r) {
             EXPECT_FALSE(r.HasTimeAxis());
             channelWhole(r, 1);
         }},
        {"time of the fault no date",
         [&] {
             auto h = head;
             h.fid.time56[5] = 13;
             return FaultImage(h, intact);
         },
         {F::NoFaultTime},
         [&](const DisturbanceRecord& r) {
             EXPECT_FALSE(r.faultTimeKnown);
             EXPECT_DOUBLE_EQ(r.TimeMs(0), 0.0);
         }},
        {"values of another fault",
         edited([](Asdus& a) { le::put16(a[Find(a, 30, 3, 1)].data() + 8, 999); }),
         {F::OtherFault, F::SamplesMissing},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(Problem(r, F::OtherFault)->n, 1);
             EXPECT_FALSE(r.channels[0].Has(3 * kValuesPerAsdu));
         }},
        {"values of a channel never announced",
         edited([](Asdus& a) {
             auto v = a[Find(a, 30, 0, 1)];
             v[10] = 9;
             a.insert(a.begin() + 3, v);
         }),
         {F::ValuesWithoutChannel},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(r.channels.size(), 2u);
             EXPECT_EQ(Problem(r, F::ValuesWithoutChannel)->acc, 9);
         }},
        {"values beyond the last sample",
         edited([](Asdus& a) { le::put16(a[Find(a, 30, 7, 1)].data() + 12, kSampleNoe - 5); }),
         {F::SamplesMissing, F::SamplesBeyond},
         [&](const DisturbanceRecord& r) { EXPECT_EQ(Problem(r, F::SamplesBeyond)->n, kValuesPerAsdu - 5); }},
        {"a block of values sent twice",
         edited([](Asdus& a) {
             const size_t i = Find(a, 30, 3, 2);
             const auto copy = a[i];
             a.insert(a.begin() + long(i) + 1, copy);
         }),
         {F::SamplesOutOfOrder, F::SamplesTwice},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(Problem(r, F::SamplesTwice)->n, kValuesPerAsdu);
             channelWhole(r, 2);
         }},
        {"tags beyond the last sample",
         edited([](Asdus& a) { le::put16(a[Find(a, 29, 3)].data() + 9, kSampleNoe + 1); }),
         {F::TagsBeyond},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(Problem(r, F::TagsBeyond)->n, 5);
             EXPECT_TRUE(r.tags[0].OnAt(kSampleNoe - 1));   // the last change never came
         }},
        {"tags out of order",
         edited([](Asdus& a) { std::swap(a[Find(a, 29, 1)], a[Find(a, 29, 2)]); }),
         {F::TagsOutOfOrder},
         [&](const DisturbanceRecord& r) { EXPECT_TRUE(r.tags[3].OnAt(kFault.tripAt)); }},
        {"tag block shorter than its count",
         edited([](Asdus& a) { a[Find(a, 29, 0)][8] = 7; }),
         {F::TagsCut},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(Problem(r, F::TagsCut)->n, 2);
             EXPECT_EQ(r.tags.size(), 5u);
         }},
        {"record of length 0",
         [&] {
             auto img = image(intact);
             img[size_t(le::i32(img.data() + 28))] = 0;
             return img;
         },
         {F::ZeroLength, F::ChannelsMissing, F::NoEnd},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(Problem(r, F::ZeroLength)->at, le::i32(image(intact).data() + 28));
             channelWhole(r, 1);
         }},
        {"record of an unknown type",
         edited([](Asdus& a) { a.insert(a.begin() + 2, std::vector<uint8_t>{40, 0x81, 31, 5, 128, 0}); }),
         {F::BadRecords},
         [&](const DisturbanceRecord& r) { channelWhole(r, 1); }},
        {"rated secondary value 0",
         edited([](Asdus& a) { std::fill_n(a[Find(a, 27, 0, 2)].begin() + 15, 4, 0); }),
         {F::BadScale},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(Problem(r, F::BadScale)->acc, 2);
             EXPECT_FALSE(r.channels[1].PrimaryKnown());
             EXPECT_NEAR(r.channels[1].Value(70, false), SampleValue(kFault, 2, 70), 0.003);
             EXPECT_EQ(r.channels[1].Value(70, true), 0.0);
         }},
        {"a channel repeated after a negative acknowledgement",
         edited([](Asdus& a) {
             const size_t from = Find(a, 27, 0, 1), to = Find(a, 27, 0, 2);
             Asdus again(a.begin() + long(from), a.begin() + long(to));
             a.insert(a.begin() + long(to), again.begin(), again.end());
         }),
         {},
         [&](const DisturbanceRecord& r) {
             EXPECT_EQ(r.channels.size(), 2u);
             channelWhole(r, 1);
         }},
        {"no header", [] { return std::vector<uint8_t>(100, 0); }, {F::NoHeader},
         [](const DisturbanceRecord& r) { EXPECT_TRUE(r.channels.empty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto img = c.image();
        DisturbanceRecord r;
        const bool ok = ParseDisturbanceRecord(img.data(), img.size(), r);
        EXPECT_EQ(ok, !r.Has(RecordFault::NoHeader));
        auto want = c.faults;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(Faults(r), want);
        if (c.check) c.check(r);
    }
}

TEST(Record, FirstSampleBeforeMidnightOfAFaultAfterIt) {
    SampleFault f = kFault;
    // Fault at 00:00:00.050 on 4 November; the record starts 100 ms earlier.
    const uint8_t fault[7] = {50, 0, 0, 0, 4, 11, 26};
    std::memcpy(f.time56, fault, 7);
    auto h = SampleHeader(f, 1);
    auto a = SampleAsdus(f, 1);
    const uint8_t first[4] = {uint8_t(59950 & 0xFF), uint8_t(59950 >> 8), 59, 23};
    std::memcpy(a[0].data() + 17, first, 4);
    DisturbanceRecord r = Parse(FaultImage(h, a));
    EXPECT_TRUE(r.problems.empty());
    EXPECT_EQ(r.offsetUs, -100000);
    EXPECT_DOUBLE_EQ(r.TimeMs(100), 0.0);
    const CivilTime t = Civil(r.firstSample.us);
    EXPECT_EQ(t.day, 3);
    EXPECT_EQ(t.hour, 23);
    EXPECT_EQ(t.second, 59);
    EXPECT_EQ(t.micro, 950000);
}

TEST(Record, CycleRmsOfASineIsItsAmplitudeOverRootTwo) {
    DisturbanceRecord r = Parse(FaultImage(SampleHeader(kFault), SampleAsdus(kFault)));
    const RecordChannel& u2 = r.channels[5];   // UL2E, healthy before the fault
    double rms = 0;
    ASSERT_TRUE(CycleRms(r, u2, 40, 50, false, rms));
    EXPECT_NEAR(rms, 57.7, 0.3);
    ASSERT_TRUE(CycleRms(r, u2, 40, 50, true, rms));
    EXPECT_NEAR(rms, 57.7 * u2.rpv / u2.rsv, 0.3 * u2.rpv / u2.rsv);
    EXPECT_FALSE(CycleRms(r, u2, 18, 50, false, rms));   // the cycle starts before the record
    DisturbanceRecord gap = r;
    gap.channels[5].have[30] = 0;
    EXPECT_FALSE(CycleRms(gap, gap.channels[5], 40, 50, false, rms));   // a sample of the cycle is missing
    EXPECT_TRUE(CycleRms(gap, gap.channels[5], 60, 50, false, rms));
}

TEST(Record, NamesFromTheInformationTexts) {
    DisturbanceRecord r = Parse(FaultImage(SampleHeader(kFault, 2), SampleAsdus(kFault, 2)));
    InfoTexts info;
    T_AllgVar av;   // separator ';'
    ParseInfoTexts(info,
                   "27;128;2;0;Feeder current L2 [kA]\n"
                   "1;128;84;0;General start\n"
                   "26;128;0;0;Station North\n"
                   "26;128;1;0;Relay 7SA\n",
                   "t", av, nullptr);
    NameRecord(r, &info);
    EXPECT_EQ(r.channels[0].name, "IL1");
    EXPECT_EQ(r.channels[1].name, "Feeder current L2");
    EXPECT_EQ(r.channels[1].unit, "kA");
    EXPECT_EQ(r.tags[0].name, "General start");
    EXPECT_EQ(r.tags[1].name, "FUN 128 INF 64");
    EXPECT_EQ(StationName(r, &info), "Station North");
    EXPECT_EQ(DeviceName(r, &info), "Relay 7SA");
    EXPECT_EQ(StationName(r, nullptr), "LA 5");
    EXPECT_EQ(DeviceName(r, nullptr), "CA 5 FUN 128");
    EXPECT_EQ(StandardChannelName(64), "ACC 64");
}

TEST(Record, EveryProblemHasItsTextInBothLanguages) {
    for (Lang lang : {Lang::German, Lang::English}) {
        T_AllgVar av;
        RecordingHost host;
        ASSERT_TRUE(LoadTextsFrom(av, RuntimeDir() + (lang == Lang::German ? "KaluText.ger" : "KaluText.usa"), host));
        for (int k = 0; k < kRecordProblemKinds; ++k) {
            const std::string t = ProblemText(av, {RecordFault(k), 2, 25, 700});
            EXPECT_FALSE(t.empty()) << k;
            EXPECT_EQ(t.find('%'), std::string::npos) << t;
        }
        EXPECT_NE(ProblemText(av, {RecordFault::SamplesMissing, 2, 25, -1}).find("IL2"), std::string::npos);
        EXPECT_NE(ProblemText(av, {RecordFault::RecordCut, -1, 9, 4711}).find("4711"), std::string::npos);
    }
}
