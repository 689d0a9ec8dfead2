// Capture export: the RTAC event of each kind of log entry, the time stamps, and
// the pcapng blocks as a reader walks them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/pcapngblocks.h"
#include "common/testhost.h"
#include "foundation/allgvar.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "link/serialport.h"
#include "view/pcapng.h"

using namespace mv;

namespace mvtest {
namespace {

// Sets TZ for one test and restores it.
class Zone {
public:
    explicit Zone(const char* tz) {
        if (const char* o = std::getenv("TZ")) old_ = o, had_ = true;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~Zone() {
        if (had_) ::setenv("TZ", old_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

TEST(Pcapng, EventOfEachKindOfEntry) {
    struct Case { const char* what; T_Telegramm t; int event; };
    auto lineError = [](uint16_t kind, uint8_t source) {
        T_Telegramm t = Frame("10 49 01", source, st::kLineError);
        t.f1 = kind;
        return t;
    };
    T_Telegramm message{};
    message.ta = ta::kEvent;
    message.stat = ev::kText;
    message.ek = ek::kE1;
    message.lg = 10;
    T_Telegramm rts = Frame("00", ek::kS1, ev::kRts);
    rts.ta = ta::kFixed;
    T_Telegramm empty = Frame("10", ek::kE1);
    empty.lg = 0;
    T_Telegramm noSource = Frame("E5", 0);
    const Case cases[] = {
        {"receiver channel 1", Frame("10 49 01 4A 16", ek::kE1), rtac::kRxStart},
        {"sender channel 1", Frame("10 49 01 4A 16", ek::kS1), rtac::kTxStart},
        {"receiver channel 2", Frame("E5", ek::kE2), rtac::kRxStart},
        {"sender channel 2", Frame("68 03 03 68 08 01 07 11 16", ek::kS2), rtac::kTxStart},
        {"bytes without a start", Frame("FF FE", ek::kE1, st::kNoStart), rtac::kRxStart},
        {"faulty checksum stays a frame", Frame("10 49 01 4B 16", ek::kE1, st::kChecksum), rtac::kRxStart},
        {"parity", lineError(lineerr::kParity, ek::kE1), rtac::kParityError},
        {"framing", lineError(lineerr::kFraming, ek::kE2), rtac::kFramingError},
        {"break", lineError(lineerr::kBreak, ek::kE1), rtac::kBreak},
        {"overrun", lineError(lineerr::kOverrun, ek::kE1), rtac::kOverflow},
        {"line error of unknown kind", lineError(0, ek::kS2), rtac::kTxStart},
        {"program message", message, -1},
        {"RTS change", rts, -1},
        {"no bytes", empty, -1},
        {"no source", noSource, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RtacEvent(c.t), c.event);
    }
}

TEST(Pcapng, TimeStampsAreLocalWallClockMadeUtc) {
    // 2024-03-01 12:34:56.789012 as a TDateTime.
    const double winter = 45352.0 + (12 * 3600 + 34 * 60 + 56.789012) / 86400.0;
    const double summer = winter + 122;   // 2024-07-01
    const int64_t winterUtc = 1709296496789012;
    struct Case { const char* tz; double dt; int64_t us; };
    const Case cases[] = {
        {"UTC", winter, winterUtc},
        {"Europe/Berlin", winter, winterUtc - 3600LL * 1000000},
        {"Europe/Berlin", summer, winterUtc + 122LL * 86400 * 1000000 - 7200LL * 1000000},
        {"UTC", 25569.0, 0},                       // the Unix epoch
        {"UTC", 25568.5, -43200LL * 1000000},     // before it, floor not truncation
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + std::to_string(c.dt));
        Zone z(c.tz);
        EXPECT_NEAR(double(UnixMicros(c.dt)), double(c.us), 1.0);
    }
}

TEST(Pcapng, RtacHeaderIsBigEndianTimeEventAndTheFrameBytes) {
    Zone z("UTC");
    T_Telegramm t = Frame("10 49 01 4A 16", ek::kE1);
    t.dt = 25569.0 + (1.5 + 0.25 / 1e3) / 86400.0;   // 1.500250 s after the epoch
    const auto p = RtacPacket(t, rtac::kRxStart);
    EXPECT_EQ(ToHex(p), ToHex(Hex("00 00 00 01  00 07 A2 1A  02 00 00 00  10 49 01 4A 16")));
}

TEST(Pcapng, BlocksOfAMixedLog) {
    Zone z("UTC");
    RecordingHost host;
    T_AllgVar av;
    ASSERT_TRUE(LoadTextsFrom(av, RuntimeDir() + "KaluText.usa", host));
    T_Telegramm message{};
    message.ta = ta::kEvent;
    message.stat = ev::kOpened;
    message.ek = ek::kE1;
    message.lg = 4;
    const T_Telegramm entries[] = {
        Frame("10 49 01 4A 16", ek::kS1),
        message,
        Frame("E5", ek::kE2),
        Frame("10 49 01 4B 16", ek::kE1, st::kChecksum),
    };
    std::string path = MakeTempDir("pcapng") + "/x.pcapng";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    {
        PcapngWriter w(f, av);
        for (const T_Telegramm& t : entries) EXPECT_TRUE(w.Add(t));
        EXPECT_EQ(w.packets(), 3);
    }
    std::fclose(f);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const auto blocks = Blocks(ss.str());
    ASSERT_EQ(blocks.size(), 6u);   // section, two interfaces, three packets
    EXPECT_EQ(blocks[0].type, 0x0A0D0D0Au);
    EXPECT_EQ(le::u32(blocks[0].body.data()), 0x1A2B3C4Du);
    for (int i : {1, 2}) {
        EXPECT_EQ(blocks[size_t(i)].type, 1u);
        EXPECT_EQ(le::u16(blocks[size_t(i)].body.data()), kLinktypeRtacSerial);
        const std::string opts(blocks[size_t(i)].body.begin() + 8, blocks[size_t(i)].body.end());
        EXPECT_NE(opts.find(av.Text(1280 + i - 1)), std::string::npos);
    }
    struct Packet { uint32_t iface; uint8_t event; const char* frame; bool comment; };
    const Packet want[] = {
        {0, rtac::kTxStart, "10 49 01 4A 16", false},
        {1, rtac::kRxStart, "E5", false},
        {0, rtac::kRxStart, "10 49 01 4B 16", true},
    };
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const Block& b = blocks[3 + i];
        ASSERT_EQ(b.type, 6u);
        const uint8_t* q = b.body.data();
        EXPECT_EQ(le::u32(q), want[i].iface);
        const uint32_t caplen = le::u32(q + 12);
        const auto frame = Hex(want[i].frame);
        ASSERT_EQ(caplen, 12 + frame.size());
        EXPECT_EQ(le::u32(q + 16), caplen);
        EXPECT_EQ(q[20 + 8], want[i].event);
        EXPECT_EQ(ToHex(q + 32, frame.size()), ToHex(frame));
        const std::string rest(b.body.begin() + 20 + ((caplen + 3) & ~3u), b.body.end());
        EXPECT_EQ(rest.find(av.Text(StatusTextNr(st::kChecksum))) != std::string::npos, want[i].comment);
    }
}

// The writer keeps the zone offset per minute: the packets of an export that
// crosses a summer-time change carry the same times as UnixMicros, on both sides.
TEST(Pcapng, CaptureTimesFollowTheSummerTimeChanges) {
    Zone z("Europe/Berlin");
    RecordingHost host;
    T_AllgVar av;
    struct Case { const char* when; int date; int h, m; double s; int64_t us; };
    const Case cases[] = {
        {"last second of winter time", 45382, 1, 59, 59.5, 1711846799500000},
        {"first second of summer time", 45382, 3, 0, 0.25, 1711846800250000},
        {"same minute of summer time", 45382, 3, 0, 30.0, 1711846830000000},
        {"last summer second", 45592, 1, 59, 59.0, 1729987199000000},
        {"winter time again", 45592, 3, 0, 0.5, 1729994400500000},
        {"before 1970", 25404, 21, 17, 40.0, -14182940000000},
    };
    std::string path = MakeTempDir("pcapng") + "/dst.pcapng";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::vector<double> stamps;
    {
        PcapngWriter w(f, av);
        for (const Case& c : cases) {
            T_Telegramm t = Frame("E5", ek::kE1);
            t.dt = c.date + (c.h * 3600 + c.m * 60 + c.s) / 86400.0;
            stamps.push_back(t.dt);
            EXPECT_TRUE(w.Add(t));
        }
    }
    std::fclose(f);
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const auto blocks = Blocks(ss.str());
    ASSERT_EQ(blocks.size(), 3 + std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].when);
        const uint8_t* q = blocks[3 + i].body.data();
        const int64_t epb = int64_t((uint64_t(le::u32(q + 4)) << 32) | le::u32(q + 8));
        EXPECT_NEAR(double(epb), double(cases[i].us), 1.0);
        EXPECT_EQ(epb, UnixMicros(stamps[i]));
        const uint32_t sec = uint32_t(q[20]) << 24 | uint32_t(q[21]) << 16 | uint32_t(q[22]) << 8 | q[23];
        EXPECT_EQ(sec, uint32_t(epb / 1000000));
    }
}

TEST(Pcapng, WriteFailureIsReported) {
    RecordingHost host;
    T_AllgVar av;
    std::FILE* f = std::fopen("/dev/full", "wb");
    if (!f) GTEST_SKIP() << "no /dev/full here";
    std::setvbuf(f, nullptr, _IONBF, 0);
    PcapngWriter w(f, av);
    EXPECT_TRUE(w.failed());
    EXPECT_FALSE(w.Add(Frame("E5", ek::kE1)));
    std::fclose(f);
}

}  // namespace
}  // namespace mvtest
