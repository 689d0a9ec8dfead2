// Live capture for Wireshark: which frames a capture filter keeps, who sent a
// frame, the interface and event of each frame in each layout, every packet at
// the reader the moment it is written, a reader that went away, and no
// allocation per frame (the capture writes from the receive path).
#include "common/alloccount.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/pcapngblocks.h"
#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/state.h"
#include "link/serialport.h"
#include "view/capture.h"

using namespace mv;

namespace mvtest {
namespace {

const char* const kReset = "10 40 01 41 16";           // primary, address 1
const char* const kAck = "10 0B 02 0D 16";             // secondary, address 2
const char* const kSpont = "68 0E 0E 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 65 16";   // type 1, address 1
const char* const kGi = "68 09 09 68 53 01 07 81 09 01 FF 00 05 EA 16";                     // type 7, address 1, primary

TEST(CaptureFilter, TakesAddressAndTypeTermsAndRefusesTheRest) {
    struct Case { const char* text; bool ok; const char* named; } cases[] = {
        {"", true, nullptr},
        {"addr 1", true, nullptr},
        {"addr 1,2 and type 5", true, nullptr},
        {"type 1,9   addr 3", true, nullptr},
        {"addr 0,255", true, nullptr},
        {"addr", false, "'addr' needs numbers"},
        {"addr 256", false, "'256'"},
        {"addr 1,", false, "'1,'"},
        {"addr -1", false, "'-1'"},
        {"host 1", false, "'host'"},
        {"addr 1 or type 2", false, "'or'"},
        {"and addr 1", false, "'and'"},
        {"addr 1 and", false, "ends with 'and'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CaptureFilter f;
        std::string none;
        ASSERT_TRUE(f.Parse("addr 7", none));   // a refused filter leaves the old one
        std::string err;
        EXPECT_EQ(f.Parse(c.text, err), c.ok);
        if (c.ok) continue;
        EXPECT_NE(err.find(c.named), std::string::npos) << err;
        EXPECT_NE(err.find("it takes"), std::string::npos) << err;
        EXPECT_TRUE(f.Pass(Frame("10 40 07 47 16")));
        EXPECT_FALSE(f.Pass(Frame(kReset)));
    }
}

TEST(CaptureFilter, KeepsFramesByAddressAndType) {
    const T_Telegramm frames[] = {
        Frame(kReset), Frame(kAck), Frame(kSpont), Frame(kGi), Frame("E5"),
        Frame("10 49 01", ek::kE1, st::kLineError, lineerr::kParity),   // cut by a line error after its address
        Frame("33 44"),                                                 // no start character
    };
    struct Case { const char* filter; const char* kept; } cases[] = {
        {"", "1111111"},
        {"addr 1", "1011010"},
        {"addr 2", "0100000"},
        {"type 1", "0010000"},
        {"type 1,7", "0011000"},
        {"addr 1 and type 7", "0001000"},
        {"addr 2 and type 1", "0000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        CaptureFilter f;
        std::string err;
        ASSERT_TRUE(f.Parse(c.filter, err)) << err;
        std::string kept;
        for (const T_Telegramm& t : frames) kept += f.Pass(t) ? '1' : '0';
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(FrameDirection, ByTheControlFieldOfWhatArrived) {
    struct Case { const char* frame; int dir; } cases[] = {
        {kReset, 1}, {kAck, 2}, {kSpont, 2}, {kGi, 1}, {"E5", 2},
        {"10 49", 1},              // cut after the control field
        {"10", 0},                 // cut before it
        {"68 0E 0E 68", 0},        // variable frame cut before its control field
        {"68 0E 0E 68 08", 2},
        {"33 44", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        EXPECT_EQ(FrameDirection(Frame(c.frame)), c.dir);
    }
}

// A capture into a temporary file, read back block by block.
struct Rig {
    RecordingHost host;
    VirtualClock clock;
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    std::string path = MakeTempDir("capture") + "/c.pcapng";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    Rig() {
        if (!LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host)) ADD_FAILURE() << "texts";
    }
    ~Rig() {
        if (f) std::fclose(f);
    }
    std::vector<Block> Read() {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return Blocks(ss.str());
    }
};

std::string IfName(const Block& b) {
    // Options after link type, reserved and snap length: the name first.
    if (b.body.size() < 12 || le::u16(b.body.data() + 8) != 2) return {};
    return std::string(b.body.begin() + 12, b.body.begin() + 12 + le::u16(b.body.data() + 10));
}

TEST(LineCapture, EachFrameOnTheInterfaceOfItsDirection) {
    struct Packet { const char* frame; uint8_t source; uint8_t stat; uint32_t iface; int event; };
    struct Case {
        const char* name;
        CaptureLayout layout;
        std::vector<std::string> names;
        bool events;
        std::vector<Packet> packets;
    } cases[] = {
        {"line", CaptureLayout::Line, {"from primary", "from secondary", "unknown"}, true,
         {{kReset, ek::kE1, st::kCorrect, 0, rtac::kRxStart},
          {kAck, ek::kE1, st::kCorrect, 1, rtac::kRxStart},
          {"E5", ek::kE1, st::kCorrect, 1, rtac::kRxStart},
          {"10 49 01", ek::kE1, st::kLineError, 0, rtac::kParityError},
          {"33 44", ek::kE1, 5, 2, rtac::kRxStart}}},
        {"line, errors as data", CaptureLayout::Line, {"p", "s", "u"}, false,
         {{"10 49 01", ek::kE1, st::kLineError, 0, rtac::kRxStart}}},
        {"tap", CaptureLayout::Tap, {"A: /dev/ttyUSB0", "B: /dev/ttyUSB1"}, true,
         {{kReset, ek::kE1, st::kCorrect, 0, rtac::kRxStart},
          {kAck, ek::kE2, st::kCorrect, 1, rtac::kRxStart},
          {"10 49 01", ek::kE2, st::kLineError, 1, rtac::kParityError}}},
        {"channels of the window", CaptureLayout::Channels, {}, true,
         {{kReset, ek::kS1, st::kCorrect, 0, rtac::kTxStart},
          {kAck, ek::kE1, st::kCorrect, 0, rtac::kRxStart},
          {kSpont, ek::kE2, st::kCorrect, 1, rtac::kRxStart}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        ASSERT_TRUE(r.f);
        CaptureOptions o;
        o.layout = c.layout;
        o.interfaces = c.names;
        o.lineErrorEvents = c.events;
        {
            LineCapture cap(r.st, r.f, o, nullptr);
            T_Telegramm message{};   // a program message carries no line bytes
            message.ta = ta::kEvent;
            message.ek = ek::kE1;
            message.lg = 24;
            cap.AppendTelegram(message);
            for (const Packet& p : c.packets) {
                T_Telegramm t = Frame(p.frame, p.source, p.stat, p.stat == st::kLineError ? lineerr::kParity : 0);
                cap.AppendTelegram(t);
            }
            EXPECT_EQ(cap.packets(), int(c.packets.size()));
            EXPECT_FALSE(cap.failed());
        }
        const auto blocks = r.Read();
        const size_t ifaces = c.names.empty() ? 2 : c.names.size();
        ASSERT_EQ(blocks.size(), 1 + ifaces + c.packets.size());
        for (size_t i = 0; i < ifaces; ++i) {
            EXPECT_EQ(blocks[1 + i].type, 1u);
            EXPECT_EQ(IfName(blocks[1 + i]), c.names.empty() ? r.st.av.Text(1280 + int(i)) : c.names[i]);
        }
        for (size_t i = 0; i < c.packets.size(); ++i) {
            SCOPED_TRACE(c.packets[i].frame);
            const uint8_t* q = blocks[1 + ifaces + i].body.data();
            EXPECT_EQ(le::u32(q), c.packets[i].iface);
            EXPECT_EQ(q[20 + 8], c.packets[i].event);
            const auto frame = Hex(c.packets[i].frame);
            EXPECT_EQ(ToHex(q + 32, frame.size()), ToHex(frame));
        }
    }
}

TEST(LineCapture, StampsFramesItselfOrLeavesItToTheLog) {
    Rig r;
    CaptureOptions o;
    o.layout = CaptureLayout::Line;
    o.interfaces = {"p", "s", "u"};
    // Without a log the capture stamps and numbers the frames.
    LineCapture alone(r.st, r.f, o, nullptr);
    r.clock.Advance(1234);
    T_Telegramm t = Frame(kReset);
    alone.AppendTelegram(t);
    EXPECT_EQ(t.dt, r.tb.Stamp());
    EXPECT_EQ(t.nr, 1);
    // In front of a log: the log stamps, the capture writes what the log stamped.
    struct Log : ILogSink {
        int taken = 0;
        void AppendTelegram(T_Telegramm& x) override {
            x.dt = 45000.5;
            x.nr = 77;
            ++taken;
        }
    } log;
    std::FILE* g = std::tmpfile();
    ASSERT_TRUE(g);
    LineCapture front(r.st, g, o, &log);
    T_Telegramm u = Frame(kAck);
    front.AppendTelegram(u);
    EXPECT_EQ(log.taken, 1);
    EXPECT_EQ(u.nr, 77);
    EXPECT_EQ(front.packets(), 1);
    std::fclose(g);
}

TEST(LineCapture, EveryPacketReachesTheReaderAtOnceAndAGoneReaderStopsIt) {
    ::signal(SIGPIPE, SIG_IGN);
    RecordingHost host;
    VirtualClock clock;
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    ::fcntl(p[0], F_SETFL, O_NONBLOCK);
    std::FILE* w = ::fdopen(p[1], "wb");
    ASSERT_TRUE(w);
    CaptureOptions o;
    o.layout = CaptureLayout::Line;
    o.interfaces = {"p", "s", "u"};
    LineCapture cap(st, w, o, nullptr);
    uint8_t buf[4096];
    const ssize_t header = ::read(p[0], buf, sizeof buf);
    EXPECT_GT(header, 0);   // section and interfaces, before any frame
    T_Telegramm t = Frame(kSpont);
    cap.AppendTelegram(t);
    const ssize_t n = ::read(p[0], buf, sizeof buf);
    ASSERT_GT(n, 0);
    EXPECT_EQ(le::u32(buf), 6u);              // one whole enhanced packet block
    EXPECT_EQ(le::u32(buf + 4), uint32_t(n));
    ::close(p[0]);
    cap.AppendTelegram(t);
    EXPECT_TRUE(cap.failed());
    EXPECT_EQ(cap.packets(), 1);
    std::fclose(w);
}

TEST(LineCapture, NoAllocationPerFrame) {
    Rig r;
    CaptureOptions o;
    o.layout = CaptureLayout::Line;
    o.interfaces = {"p", "s", "u"};
    std::string none;
    ASSERT_TRUE(o.filter.Parse("addr 1,2", none));
    LineCapture cap(r.st, r.f, o, nullptr);
    T_Telegramm frames[] = {Frame(kReset), Frame(kAck), Frame(kSpont, ek::kE1, st::kChecksum),
                            Frame("10 49 01", ek::kE1, st::kLineError, lineerr::kFraming)};
    const long before = Allocations();
    for (int i = 0; i < 100; ++i)
        for (T_Telegramm& t : frames) cap.AppendTelegram(t);
    EXPECT_EQ(Allocations(), before);
    EXPECT_EQ(cap.packets(), 400);
}

}  // namespace
}  // namespace mvtest
