// COMTRADE files of disturbance records, read back by an independent reader
// (python-comtrade in the shared tools, run as it is): channel count, samples,
// rate, times and every value within the a/b quantisation, for the shipped
// records, a damaged one and one just fetched over the virtual null-modem pair.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/hex.h"
#include "disturb/sample_fault.h"
#include "disturb/session_rig.h"
#include "link/disturb.h"
#include "records/comtrade.h"
#include "records/record.h"
#include "records/shipped.h"

using namespace mv;
using namespace mvtest;

namespace {

// The reader stays where it is kept (beside the repository, or where
// MORVATEN_COMTRADE_READER points); it is run, never copied in.
std::string ReaderDir() {
    if (const char* e = std::getenv("MORVATEN_COMTRADE_READER")) return e;
    for (std::string d : {std::string(MORVATEN_SOURCE_DIR) + "/../shared/tools/comtrade", std::string("/work/shared/tools/comtrade")})
        if (std::filesystem::exists(d + "/comtrade.py")) return d;
    return {};
}

// What the independent reader makes of a .cfg/.dat pair.
struct ReadBack {
    int analog = -1, status = -1, total = -1, endsamp = -1;
    double rate = 0, frequency = 0;
    std::string start, trigger, rev, ft, station, device;
    std::vector<std::string> ids, units, pors, statusIds;
    std::vector<double> a, b, time;
    std::vector<std::vector<double>> values;
    std::vector<std::vector<int>> status_;
};

const char* const kScript = R"(import sys
sys.path.insert(0, sys.argv[1])
import comtrade
r = comtrade.load(sys.argv[2], use_double_precision=True, ignore_warnings=True)
c = r.cfg
print('meta', r.analog_count, r.status_count, r.total_samples, repr(c.sample_rates[0][0]), c.sample_rates[0][1],
      r.start_timestamp.isoformat(), r.trigger_timestamp.isoformat(), c.rev_year, c.ft, repr(c.frequency))
print('names|' + r.station_name + '|' + r.rec_dev_id)
for ch in c.analog_channels:
    print('ach|' + '|'.join([ch.name, ch.uu, repr(ch.a), repr(ch.b), ch.pors]))
for ch in c.status_channels:
    print('sch|' + ch.name)
print('time', *[repr(t) for t in r.time])
for v in r.analog:
    print('a', *[repr(x) for x in v])
for v in r.status:
    print('s', *v)
)";

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(s);
    while (std::getline(in, cur, sep)) out.push_back(cur);
    return out;
}

bool PythonReaderAvailable() {
    return !ReaderDir().empty() && std::filesystem::exists(ReaderDir() + "/comtrade.py") &&
           RunProgram("python3 -c 'import sys' 2>/dev/null").status == 0;
}

ReadBack ReadWithPython(const std::string& cfg) {
    const std::string script = std::filesystem::path(cfg).parent_path().string() + "/readback.py";
    std::ofstream(script) << kScript;
    ProgramResult p = RunProgram("python3 " + script + " " + ReaderDir() + " " + cfg + " 2>&1");
    ReadBack rb;
    EXPECT_EQ(p.status, 0) << p.out.substr(0, 2000);
    std::istringstream in(p.out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("meta ", 0) == 0) {
            std::istringstream m(line.substr(5));
            m >> rb.analog >> rb.status >> rb.total >> rb.rate >> rb.endsamp >> rb.start >> rb.trigger >> rb.rev >> rb.ft >>
                rb.frequency;
        } else if (line.rfind("names|", 0) == 0) {
            auto f = Split(line, '|');
            rb.station = f.size() > 1 ? f[1] : "";
            rb.device = f.size() > 2 ? f[2] : "";
        } else if (line.rfind("ach|", 0) == 0) {
            auto f = Split(line, '|');
            if (f.size() < 6) continue;
            rb.ids.push_back(f[1]);
            rb.units.push_back(f[2]);
            rb.a.push_back(std::stod(f[3]));
            rb.b.push_back(std::stod(f[4]));
            rb.pors.push_back(f[5]);
        } else if (line.rfind("sch|", 0) == 0) {
            rb.statusIds.push_back(line.substr(4));
        } else if (line.rfind("time ", 0) == 0) {
            std::istringstream v(line.substr(5));
            for (double x; v >> x;) rb.time.push_back(x);
        } else if (line.rfind("a ", 0) == 0) {
            rb.values.emplace_back();
            for (const std::string& t : Split(line.substr(2), ' '))
                rb.values.back().push_back(t == "nan" ? std::nan("") : std::stod(t));
        } else if (line.rfind("s ", 0) == 0) {
            rb.status_.emplace_back();
            std::istringstream v(line.substr(2));
            for (int x; v >> x;) rb.status_.back().push_back(x);
        }
    }
    return rb;
}

std::string Iso(int64_t us) {
    CivilTime c = Civil(us);
    char b[40];
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d.%06d", c.year, c.month, c.day, c.hour, c.minute, c.second,
                  c.micro);
    return b;
}

// Exports the record with o and checks what the reader makes of it.
void CheckRoundTrip(const DisturbanceRecord& r, const ComtradeOptions& o, const std::string& dir) {
    const std::string base = dir + "/out";
    std::string err;
    ASSERT_TRUE(WriteComtrade(r, o, base, err)) << err;
    const ReadBack rb = ReadWithPython(base + ".cfg");
    ASSERT_EQ(rb.analog, int(r.channels.size()));
    ASSERT_EQ(rb.status, int(r.tags.size()));
    EXPECT_EQ(rb.rev, std::to_string(o.rev));
    EXPECT_EQ(rb.ft, o.binary ? "BINARY" : "ASCII");
    EXPECT_EQ(rb.station, o.station);
    EXPECT_EQ(rb.device, o.device);
    EXPECT_DOUBLE_EQ(rb.frequency, o.lineHz);
    EXPECT_EQ(rb.total, r.samples);
    EXPECT_EQ(rb.endsamp, r.samples);
    EXPECT_DOUBLE_EQ(rb.rate, 1e6 / r.intervalUs);
    EXPECT_EQ(rb.start, Iso(r.firstSample.us));
    EXPECT_EQ(rb.trigger, Iso(r.faultTime.us));
    ASSERT_EQ(rb.time.size(), size_t(r.samples));
    for (int k = 0; k < r.samples; ++k) ASSERT_NEAR(rb.time[size_t(k)], k * r.intervalUs / 1e6, 1e-9) << k;
    ASSERT_EQ(rb.values.size(), r.channels.size());
    for (size_t i = 0; i < r.channels.size(); ++i) {
        const RecordChannel& c = r.channels[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rb.ids[i], c.name);
        EXPECT_EQ(rb.units[i], c.unit);
        const bool primary = o.primary && c.PrimaryKnown();
        EXPECT_EQ(rb.pors[i], primary ? "P" : "S");
        const double a = rb.a[i];
        EXPECT_TRUE(rb.b[i] == 0.0 || (o.binary && rb.b[i] == -a)) << rb.b[i];
        ASSERT_EQ(rb.values[i].size(), size_t(r.samples));
        for (int k = 0; k < r.samples; ++k) {
            const double v = rb.values[i][size_t(k)];
            if (!c.Has(k)) {
                ASSERT_TRUE(std::isnan(v)) << "sample " << k << " should be missing";
                continue;
            }
            ASSERT_LE(std::fabs(v - c.Value(k, primary)), std::fabs(a) / 2) << "sample " << k;
            ASSERT_EQ(std::lround(v / a), c.sdv[size_t(k)]) << "sample " << k;
        }
    }
    ASSERT_EQ(rb.status_.size(), r.tags.size());
    for (size_t i = 0; i < r.tags.size(); ++i) {
        EXPECT_EQ(rb.statusIds[i], r.tags[i].name);
        for (int k = 0; k < r.samples; ++k) ASSERT_EQ(rb.status_[i][size_t(k)], r.tags[i].OnAt(k) ? 1 : 0) << k;
    }
}

void CheckEveryForm(const DisturbanceRecord& r, const std::string& dir) {
    for (int rev : {1999, 2013})
        for (bool binary : {false, true})
            for (bool primary : {true, false}) {
                SCOPED_TRACE(std::to_string(rev) + (binary ? " binary" : " ascii") + (primary ? " primary" : " secondary"));
                ComtradeOptions o;
                o.rev = rev;
                o.binary = binary;
                o.primary = primary;
                o.station = "LA 5";
                o.device = "CA 5 FUN 128";
                CheckRoundTrip(r, o, dir);
            }
}

class ComtradeReadBack : public ::testing::Test {
protected:
    void SetUp() override {
        if (!PythonReaderAvailable()) GTEST_SKIP() << "python3 or the COMTRADE reader (MORVATEN_COMTRADE_READER) missing";
        dir = MakeTempDir("comtrade");
    }
    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    std::string dir;
};

}  // namespace

TEST_F(ComtradeReadBack, ShippedRecordsInEveryForm) {
    for (const SampleFault& f : ShippedFaults()) {
        SCOPED_TRACE(f.fan);
        CheckEveryForm(ShippedRecord(f.fan), dir);
    }
}

TEST_F(ComtradeReadBack, GapsAreMissingValuesAndTheLowestValueStaysInRange) {
    SampleFault f = ShippedFaults()[1];
    auto asdus = SampleAsdus(f, 3);
    // A lost block of channel 2 and a sample at the very bottom of the 16-bit range.
    for (size_t i = 0, seen = 0; i < asdus.size(); ++i)
        if (asdus[i][0] == 30 && asdus[i][10] == 2 && seen++ == 3) {
            asdus.erase(asdus.begin() + long(i));
            break;
        }
    for (auto& a : asdus)
        if (a[0] == 30 && a[10] == 3 && a[12] == 0) le::put16(a.data() + 14, 0x8000);
    const auto img = FaultImage(SampleHeader(f, 3), asdus);
    DisturbanceRecord r;
    ASSERT_TRUE(ParseDisturbanceRecord(img.data(), img.size(), r));
    NameRecord(r, nullptr);
    ASSERT_TRUE(r.Has(RecordFault::SamplesMissing));
    ASSERT_EQ(r.channels[2].sdv[0], -32768);
    CheckEveryForm(r, dir);
}

TEST_F(ComtradeReadBack, RecordJustFetchedFromTheSimulatedRelay) {
    Session s;
    s.a.st.ap.callMode = 1;
    WriteBytes(s.b.dir + "10300390.dsd", FileBytes(std::string(MORVATEN_SOURCE_DIR) + "/data/10300390.dsd"));
    s.Open();
    ASSERT_TRUE(s.RunUntil([&] { return (s.a.C().se.uslstat & 1) == 0; }, 3000)) << "link not established";
    RequestFaultList(s.a);
    ASSERT_TRUE(s.RunUntil([&] { return TransferDone(s.a); }, 120000));
    DisturbanceRecord r;
    std::string err;
    ASSERT_TRUE(ReadDisturbanceRecord(s.a.dir + "10300390.dsd", r, err)) << err;
    const DisturbanceRecord shipped = ShippedRecord(390);
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.channels.size(), shipped.channels.size());
    for (size_t i = 0; i < r.channels.size(); ++i) EXPECT_EQ(r.channels[i].sdv, shipped.channels[i].sdv);
    NameRecord(r, nullptr);
    CheckEveryForm(r, dir);
}

TEST(Comtrade, ConfigurationLinesAsTheStandardLaysThemDown) {
    const SampleFault f = ShippedFaults()[0];
    const auto img = FaultImage(SampleHeader(f, 1), SampleAsdus(f, 1));
    DisturbanceRecord r;
    ASSERT_TRUE(ParseDisturbanceRecord(img.data(), img.size(), r));
    NameRecord(r, nullptr);
    r.tags.resize(1);
    ComtradeOptions o;
    o.station = "North, bay 3";   // a comma would split the field
    o.device = "Relay";
    o.lineHz = 60;
    const std::string cfg = ComtradeConfig(r, o);
    EXPECT_EQ(cfg,
              "North  bay 3,Relay,1999\r\n"
              "2,1A,1D\r\n"
              "1,IL1,L1,,A,4.999999888,0,0,-32767,32767,1000,1,P\r\n"
              "1,FUN 128 INF 84,,,0\r\n"
              "60\r\n"
              "1\r\n"
              "1000,200\r\n"
              "03/11/2026,14:27:31.412000\r\n"
              "03/11/2026,14:27:31.412000\r\n"
              "ASCII\r\n"
              "1\r\n");
    o.rev = 2013;
    o.binary = true;
    const std::string c13 = ComtradeConfig(r, o);
    EXPECT_NE(c13.find(",2013\r\n"), std::string::npos);
    EXPECT_NE(c13.find("BINARY\r\n1\r\n0,0\r\n0,0\r\n"), std::string::npos);
    // Binary rows: sample number, time stamp, one word per analog channel, one per 16 tags.
    const auto dat = ComtradeData(r, o);
    EXPECT_EQ(dat.size(), size_t(200 * (4 + 4 + 2 + 2)));
    EXPECT_EQ(le::u32(dat.data() + 12), 2u);
    EXPECT_EQ(le::u32(dat.data() + 16), 1000u);
    // 0x8000 marks a missing value: a channel reaching -32768 is written one step
    // up with b = -a; one that also reaches 32767 loses that step, and says so.
    r.channels[0].sdv[0] = -32768;
    int clipped = -1;
    auto shifted = ComtradeData(r, o, &clipped);
    EXPECT_EQ(clipped, 0);
    EXPECT_EQ(le::u16(shifted.data() + 8), 0x8001);
    EXPECT_NE(ComtradeConfig(r, o).find(",4.999999888,-4.999999888,0,"), std::string::npos);
    r.channels[0].sdv[1] = 32767;
    auto both = ComtradeData(r, o, &clipped);
    EXPECT_EQ(clipped, 1);
    EXPECT_EQ(le::u16(both.data() + 8), 0x8001);
    EXPECT_EQ(le::u16(both.data() + 12 + 8), 0x7FFF);
}

TEST(Comtrade, FailedWriteKeepsTheEarlierExport) {
    const SampleFault f = ShippedFaults()[0];
    const auto img = FaultImage(SampleHeader(f, 1), SampleAsdus(f, 1));
    DisturbanceRecord r;
    ASSERT_TRUE(ParseDisturbanceRecord(img.data(), img.size(), r));
    const std::string dir = MakeTempDir("ctfail");
    std::string err;
    ASSERT_TRUE(WriteComtrade(r, ComtradeOptions{}, dir + "/x", err));
    EXPECT_TRUE(ComtradeExists(dir + "/x"));
    const auto before = FileBytes(dir + "/x.cfg");
    // A directory where the data file's temporary copy goes makes the write fail.
    std::filesystem::create_directory(dir + "/x.dat.part");
    ComtradeOptions o;
    o.rev = 2013;
    EXPECT_FALSE(WriteComtrade(r, o, dir + "/x", err));
    EXPECT_NE(err.find("x.dat"), std::string::npos) << err;
    EXPECT_EQ(FileBytes(dir + "/x.cfg"), before);
    EXPECT_FALSE(ComtradeWritable(DisturbanceRecord{}));
    std::filesystem::remove_all(dir);
}

TEST(Comtrade, RecordOptionsRideInTheReservedWordOfTheGeneralParameters) {
    T_AllgPar ap{};
    EXPECT_EQ(GetRecordOptions(ap).lineHz, 0);   // a file written before: 50 Hz, no window
    EXPECT_FALSE(GetRecordOptions(ap).openOnFetch);
    EXPECT_DOUBLE_EQ(LineHz(ap), 50.0);
    SetRecordOptions(ap, {60, true});
    uint8_t img[sizeof ap];
    std::memcpy(img, &ap, sizeof ap);
    EXPECT_EQ(img[84], 60);
    EXPECT_EQ(img[85], 1);
    EXPECT_EQ(img[86] | img[87], 0);
    EXPECT_DOUBLE_EQ(LineHz(ap), 60.0);
    SetRecordOptions(ap, {50, false});
    EXPECT_EQ(ap.res2, 0);
}
