/*
 * Exercises the serial link layer with GoogleTest: the PARMRK mark parser, termios setup and
 * opening of POSIX ports on pseudo-terminals, the timed virtual null-modem pair numbered 63 and
 * 64, the numbered port table file and its device scan, and channels opened, polled and closed
 * through a PortSet. Tests on real descriptors use openpty or a forked socat process. Tests on
 * virtual ports move time with VirtualClock::Advance, and check arrivals and deferred callbacks
 * after each step. Channel tests run on an mvtest::Rig, whose log and host collect the telegrams
 * and messages the code under test produces, and temporary folders are removed at the end of each
 * test.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <csignal>
#include <termios.h>
#include <unistd.h>

#include "link/portset.h"
#include "link/rig.h"

using namespace mv;
namespace fs = std::filesystem;

// ---------------------------------------------------------------- PARMRK marks

TEST(MarkParser, SplitsDataAndErrorsAcrossReads) {
    // Each case feeds its reads in order to one parser, so a mark split between two Feed calls
    // must be carried over. The errors list has one entry per byte handed to the callback: "FF 00
    // 55" yields only 55, flagged kParity, and "10 FF 00 00" yields 10 clean and then 00 flagged
    // kBreak.
    struct Case {
        const char* name;
        std::vector<const char*> reads;
        const char* bytes;
        std::vector<uint16_t> errors;
    } cases[] = {
        {"plain", {"01 02"}, "01 02", {0, 0}},
        {"doubled FF is one data byte", {"41 FF FF 42"}, "41 FF 42", {0, 0, 0}},
        {"parity error", {"FF 00 55"}, "55", {lineerr::kParity}},
        {"break", {"10 FF 00 00"}, "10 00", {0, lineerr::kBreak}},
        {"mark cut by a read", {"41 FF", "00", "55 16"}, "41 55 16", {0, lineerr::kParity, 0}},
        {"doubled FF cut by a read", {"FF", "FF 07"}, "FF 07", {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh parser for each case, so a half-read mark from one case cannot leak into the
        // next.
        MarkParser p;
        std::vector<uint8_t> out;
        std::vector<uint16_t> errs;
        for (const char* r : c.reads) {
            auto b = mvtest::Hex(r);
            // The callback runs once per data byte with its error flags, 0 when clean; a doubled
            // FF comes out as a single FF byte.
            p.Feed(b.data(), int(b.size()), [&](uint8_t x, uint16_t e) {
                out.push_back(x);
                errs.push_back(e);
            });
        }
        EXPECT_EQ(mvtest::ToHex(out), mvtest::ToHex(mvtest::Hex(c.bytes)));
        EXPECT_EQ(errs, c.errors);
    }
}

// ---------------------------------------------------------------- termios on a pseudo-terminal

namespace {
// Owns both ends of an openpty pair; path stays empty when openpty fails, and tests check that
// before use. The test talks through master, while the port under test opens the slave by its
// path.
struct Pty {
    int master = -1, slave = -1;
    std::string path;
    Pty() {
        char name[128];
        if (openpty(&master, &slave, name, nullptr, nullptr) == 0) path = name;
        // The slave stays open here so the pair lives while the port opens and closes.
    }
    ~Pty() {
        if (master >= 0) ::close(master);
        if (slave >= 0) ::close(slave);
    }
    void Send(const std::string& hex) {
        auto b = mvtest::Hex(hex);
        // ASSERT in a void helper returns only from Send, but the failure still marks the test as
        // failed.
        ASSERT_EQ(::write(master, b.data(), b.size()), ssize_t(b.size()));
    }
    std::string Received() {
        uint8_t buf[512];
        // Switches master to non-blocking so a read with nothing pending returns at once instead
        // of hanging; the flag stays set afterwards. One read of up to 512 bytes is taken, and an
        // empty string comes back when nothing arrived.
        int fl = ::fcntl(master, F_GETFL);
        ::fcntl(master, F_SETFL, fl | O_NONBLOCK);
        ssize_t n = ::read(master, buf, sizeof buf);
        return n > 0 ? mvtest::ToHex(buf, size_t(n)) : std::string();
    }
};

// Bytes written into the master reach the slave after the line discipline ran.
int WaitAvailable(SerialPort& p, int want) {
    // Polls about once a millisecond for up to 200 tries; on timeout it returns whatever count
    // there is, so a caller comparing with want sees the shortfall.
    for (int i = 0; i < 200; ++i) {
        int n = p.Available();
        if (n >= want) return n;
        ::usleep(1000);
    }
    return p.Available();
}
}  // namespace

TEST(PosixPort, LineSettings) {
    // PortSettings is filled as baud, dataBits, parity, stopBits; the expected flags show parity 0
    // as none, 1 odd, 2 even, 3 mark and 4 space.
    struct Case { PortSettings s; tcflag_t size; bool parenb, parodd, cmspar, cstopb, inpck; speed_t speed; } cases[] = {
        {{9600, 8, 2, 1}, CS8, true, false, false, false, true, B9600},
        {{19200, 7, 1, 2}, CS7, true, true, false, true, true, B19200},
        {{115200, 8, 0, 1}, CS8, false, false, false, false, false, B115200},
        {{1200, 5, 3, 1}, CS5, true, true, true, false, true, B1200},    // mark
        {{2400, 6, 4, 2}, CS6, true, false, true, true, true, B2400},    // space
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s.baud);
        termios t{};
        ASSERT_TRUE(MakeTermios(c.s, t));
        EXPECT_EQ(t.c_cflag & CSIZE, c.size);
        EXPECT_EQ((t.c_cflag & PARENB) != 0, c.parenb);
        EXPECT_EQ((t.c_cflag & PARODD) != 0, c.parodd);
        EXPECT_EQ((t.c_cflag & CMSPAR) != 0, c.cmspar);
        EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ((t.c_iflag & INPCK) != 0, c.inpck);
        // Every setting keeps PARMRK on and IGNPAR, IGNBRK, BRKINT and ISTRIP off, so bad bytes
        // and breaks arrive as marks for MarkParser rather than being ignored, raising a signal or
        // losing their top bit; CLOCAL on and CRTSCTS off keep the modem lines from gating the
        // open or the flow.
        EXPECT_NE(t.c_iflag & PARMRK, 0u);
        EXPECT_EQ(t.c_iflag & (IGNPAR | IGNBRK | BRKINT | ISTRIP), 0u);
        EXPECT_NE(t.c_cflag & CLOCAL, 0u);
        EXPECT_EQ(t.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(::cfgetispeed(&t), c.speed);

        // On a pseudo-terminal the kernel keeps 8 bits without parity, and
        // everything else as set.
        Pty pty;
        ASSERT_FALSE(pty.path.empty());
        PosixPort port(pty.path);
        std::string err;
        ASSERT_TRUE(port.Open(c.s, err)) << err;
        termios d{};
        ASSERT_EQ(::tcgetattr(port.Fd(), &d), 0);
        EXPECT_EQ((d.c_cflag & PARODD) != 0, c.parodd);
        EXPECT_EQ((d.c_cflag & CMSPAR) != 0, c.cmspar);
        EXPECT_EQ((d.c_cflag & CSTOPB) != 0, c.cstopb);
        EXPECT_EQ(::cfgetispeed(&d), c.speed);
        EXPECT_NE(d.c_iflag & PARMRK, 0u);
    }
    termios t{};
    // Refused: a rate with no termios speed, 9 data bits, parity code 5 and 3 stop bits.
    EXPECT_FALSE(MakeTermios({12345, 8, 2, 1}, t));
    EXPECT_FALSE(MakeTermios({9600, 9, 2, 1}, t));
    EXPECT_FALSE(MakeTermios({9600, 8, 5, 1}, t));
    EXPECT_FALSE(MakeTermios({9600, 8, 2, 3}, t));
    // Setting up a line refuses a framing it cannot make, also at a rate it can.
    Pty pty;
    ASSERT_GE(pty.slave, 0);
    for (const PortSettings& bad : {PortSettings{9600, 9, 2, 1}, PortSettings{9600, 8, 5, 1}, PortSettings{9600, 8, 2, 3}})
        EXPECT_EQ(SetUpLine(pty.slave, bad), EINVAL) << bad.dataBits << bad.parity << bad.stopBits;
    EXPECT_EQ(SetUpLine(pty.slave, {9600, 8, 2, 1}), 0);
}

TEST(PosixPort, BytesBothWaysAndALiteralFF) {
    Pty pty;
    PosixPort port(pty.path);
    std::string err;
    ASSERT_TRUE(port.Open({9600, 8, 2, 1}, err)) << err;
    EXPECT_GE(port.Fd(), 0);
    // A pseudo-terminal counts no line errors; the marks in the stream are all there is.
    EXPECT_FALSE(port.CountsErrors());
    // The FF inside the frame must come out of Read as one literal data byte, giving five bytes in
    // all and no line error.
    pty.Send("10 5B FF 5C 16");
    ASSERT_EQ(WaitAvailable(port, 5), 5);
    uint8_t buf[16];
    ASSERT_EQ(port.Read(buf, 16), 5);
    EXPECT_EQ(mvtest::ToHex(buf, 5), "10 5B FF 5C 16");
    EXPECT_EQ(port.LineError(), 0);
    EXPECT_FALSE(port.LineBreak());
    // No modem lines on a pty: nothing and no change.
    EXPECT_EQ(port.ModemStatus(), 0);

    auto out = mvtest::Hex("E5 68");
    // Write returns only success; the bytes are read back from the master end.
    ASSERT_TRUE(port.Write(out.data(), 2));
    EXPECT_EQ(pty.Received(), "E5 68");
}

TEST(PosixPort, RefusedOpensSayWhy) {
    Pty pty;
    // Paths are built by appending names to dir, and everything under it is removed at the end.
    const std::string dir = mvtest::MakeTempDir("posixport");
    const std::string plain = dir + "plain";
    std::ofstream(plain) << "x";
    PosixPort holder(pty.path);
    std::string err;
    // holder keeps the pty open, so a second PosixPort on the same path is refused with EBUSY in
    // the first case.
    ASSERT_TRUE(holder.Open({9600, 8, 2, 1}, err));

    struct Case { const char* name; std::string path; PortSettings s; int errnum; } cases[] = {
        {"held by another", pty.path, {9600, 8, 2, 1}, EBUSY},
        {"not a terminal", plain, {9600, 8, 2, 1}, ENOTTY},
        {"missing", dir + "none", {9600, 8, 2, 1}, ENOENT},
        {"no such rate", pty.path, {12345, 8, 2, 1}, EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PosixPort p(c.path);
        std::string why;
        EXPECT_FALSE(p.Open(c.s, why));
        EXPECT_FALSE(p.IsOpen());
        // Every refusal reads "path: strerror(errno)" and leaves the port closed.
        EXPECT_EQ(why, c.path + ": " + std::strerror(c.errnum));
    }
    // Probe is false while holder has the port, true after Close, and false for a regular file.
    EXPECT_FALSE(PosixPort::Probe(pty.path)) << "a held port is not offered";
    holder.Close();
    EXPECT_TRUE(PosixPort::Probe(pty.path));
    EXPECT_FALSE(PosixPort::Probe(plain));
    fs::remove_all(dir);
}

TEST(PosixPort, VanishedDeviceIsReportedOnce) {
    Pty pty;
    PosixPort port(pty.path);
    std::string err;
    ASSERT_TRUE(port.Open({9600, 8, 2, 1}, err));
    ::close(pty.master);
    pty.master = -1;
    // Closing master leaves the slave failing reads with EIO; Poll records that, Failed hands it
    // out once as "path: EIO" text and is false afterwards, and later writes fail.
    port.Poll();
    std::string why;
    EXPECT_TRUE(port.Failed(why));
    EXPECT_EQ(why, pty.path + ": " + std::strerror(EIO));
    EXPECT_FALSE(port.Failed(why)) << "reported once";
    uint8_t b = 0x10;
    EXPECT_FALSE(port.Write(&b, 1));
}

// ---------------------------------------------------------------- virtual null-modem

TEST(VirtualPair, BytesArriveAfterTheirCharacterTime) {
    // seen lists relative clock steps, each with the byte count expected on the far end after it.
    struct Case {
        PortSettings s;
        int bytes;
        std::vector<std::pair<uint32_t, int>> seen;   // after ms, bytes available
    } cases[] = {
        // 11 bits at 9600 bit/s: 1.146 ms per character.
        {{9600, 8, 2, 1}, 5, {{1, 0}, {1, 1}, {1, 2}, {2, 4}, {1, 5}}},
        // 10 bits at 115200 bit/s: 100 characters take 8.68 ms.
        {{115200, 8, 0, 1}, 100, {{8, 92}, {1, 100}}},
        // 7 data bits, odd, 2 stop: 11 bits at 1200 bit/s, 9.17 ms each.
        {{1200, 7, 1, 2}, 2, {{9, 0}, {1, 1}, {9, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s.baud);
        VirtualClock clock;
        VirtualPair pair(clock);
        std::string err;
        ASSERT_TRUE(pair.End(0).Open(c.s, err));
        ASSERT_TRUE(pair.End(1).Open(c.s, err));
        int events = 0;
        // onData fires on the receiving end as bytes arrive; only that it fired at all is checked,
        // not a count per byte.
        pair.End(1).onData = [&] { ++events; };
        std::vector<uint8_t> data(size_t(c.bytes), 0x5A);
        ASSERT_TRUE(pair.End(0).Write(data.data(), c.bytes));
        // Steps add up: at 9600 bit/s and 11 bits a byte takes 1.146 ms, so after 1, 2, 3, 5 and 6
        // ms the counts are 0, 1, 2, 4 and 5 (4 × 1.146 = 4.58 ≤ 5 < 5.73). At 115200 bit/s, 92
        // bytes fit in 8 ms (92 × 0.0868 = 7.99) and all 100 by 9 ms.
        for (auto [ms, want] : c.seen) {
            clock.Advance(ms);
            EXPECT_EQ(pair.End(1).Available(), want) << "at " << clock.Elapsed() << " ms";
        }
        EXPECT_GT(events, 0);
        // The writing end must not see its own bytes.
        EXPECT_EQ(pair.End(0).Available(), 0) << "nothing echoes back";
    }
}

namespace {
// Both ends open at 9600 bit/s, 8 data bits, even parity, 1 stop bit.
struct OpenPair {
    VirtualClock clock;
    VirtualPair pair{clock};
    VirtualPort& a = pair.End(0);
    VirtualPort& b = pair.End(1);
    OpenPair() {
        std::string err;
        EXPECT_TRUE(a.Open({9600, 8, 2, 1}, err));
        EXPECT_TRUE(b.Open({9600, 8, 2, 1}, err));
    }
};
}  // namespace

TEST(VirtualPair, ASecondWriteWaitsForTheFirst) {
    OpenPair p;
    auto f = mvtest::Hex("10 5B 01 5C 16");
    p.a.Write(f.data(), 5);
    // The second write is neither refused nor mixed into the first: at 1.146 ms a byte the first
    // five land by 5.73 ms, seen at 6, and the next five by 11.46 ms, seen at 12.
    p.a.Write(f.data(), 5);   // queued behind the first on the wire
    p.clock.Advance(6);
    EXPECT_EQ(p.b.Available(), 5);
    p.clock.Advance(6);
    EXPECT_EQ(p.b.Available(), 10);
    uint8_t buf[16];
    EXPECT_EQ(p.b.Read(buf, 16), 10);
    EXPECT_EQ(mvtest::ToHex(buf, 10), "10 5B 01 5C 16 10 5B 01 5C 16");
    EXPECT_EQ(p.b.LineError(), 0);
}

TEST(VirtualPair, LinesAreCrossedLikeANullModem) {
    OpenPair p;
    VirtualPort& a = p.a;
    VirtualPort& b = p.b;
    // RTS of one end drives CTS of the other, and DTR drives both DSR and DCD; each level change
    // also sets its delta bit until the next ModemStatus read.
    EXPECT_EQ(b.ModemStatus(), 0);
    a.SetRTS(true);
    EXPECT_EQ(b.ModemStatus(), modem::kCts | modem::kDeltaCts);
    EXPECT_EQ(b.ModemStatus(), modem::kCts) << "change bits cleared by reading";
    a.SetDTR(true);
    EXPECT_TRUE(b.DSR());
    EXPECT_TRUE(b.DCD());
    // CTS is still set but without its delta, because that change was already read two calls
    // earlier.
    EXPECT_EQ(b.ModemStatus(), modem::kCts | modem::kDsr | modem::kDcd | modem::kDeltaDsr | modem::kDeltaDcd);
    EXPECT_EQ(a.ModemStatus(), 0) << "b drives nothing";
    b.SetRTS(true);
    EXPECT_EQ(a.ModemStatus(), modem::kCts | modem::kDeltaCts);
    a.Close();
    // Closing a drops every line it drove, so b sees all three deltas and no level bits.
    EXPECT_EQ(b.ModemStatus(), modem::kDeltaCts | modem::kDeltaDsr | modem::kDeltaDcd) << "a closed port drives no line";
}

TEST(VirtualPair, ModemTriggerFiresOnceForTheArmedLines) {
    OpenPair p;
    VirtualClock& clock = p.clock;
    VirtualPort& a = p.a;
    VirtualPort& b = p.b;
    int fired = 0;
    b.onModem = [&] { ++fired; };
    // The trigger watches only the lines given and fires once; after firing it must be armed
    // again.
    b.ArmModemTrigger(modem::kDsr);
    a.SetRTS(true);   // CTS is not watched
    clock.Advance(0);
    EXPECT_EQ(fired, 0);
    a.SetDTR(true);
    // The callback is queued and runs only when the clock is advanced, even by zero milliseconds.
    EXPECT_EQ(fired, 0) << "delivered later, on the program's thread";
    clock.Advance(0);
    EXPECT_EQ(fired, 1);
    a.SetDTR(false);
    clock.Advance(0);
    EXPECT_EQ(fired, 1) << "must be armed again";
    b.ArmModemTrigger(modem::kDsr);
    a.SetDTR(true);
    clock.Advance(0);
    EXPECT_EQ(fired, 2);
}

TEST(VirtualPair, MismatchClosedEndAndSecondOpen) {
    VirtualClock clock;
    VirtualPair pair(clock);
    std::string err;
    VirtualPort& a = pair.End(0);
    VirtualPort& b = pair.End(1);
    ASSERT_TRUE(a.Open({9600, 8, 2, 1}, err));
    EXPECT_FALSE(a.Open({9600, 8, 2, 1}, err));
    EXPECT_EQ(err, std::strerror(EBUSY));
    // A bit rate of 0 is refused.
    EXPECT_FALSE(b.Open({0, 8, 2, 1}, err));
    // Nobody listening: the bytes are lost on the wire.
    uint8_t x = 0x10;
    // A byte sent while b is closed must not be held back and delivered once b opens.
    a.Write(&x, 1);
    clock.Advance(5);
    ASSERT_TRUE(b.Open({19200, 8, 2, 1}, err));
    EXPECT_EQ(b.Available(), 0);
    // Another bit rate at the far end: every byte comes with a framing error.
    a.Write(&x, 1);
    clock.Advance(5);
    uint8_t buf[4];
    ASSERT_EQ(b.Read(buf, 4), 1);
    EXPECT_EQ(b.LineError(), lineerr::kFraming);
    // A zero-length write succeeds on an open port, while a closed port refuses any write.
    EXPECT_TRUE(b.Write(&x, 0));
    b.Close();
    EXPECT_FALSE(b.Write(&x, 1));
    // ByNumber gives end 0 for 63, end 1 for 64 and nullptr for any other number.
    EXPECT_EQ(pair.ByNumber(63), &a);
    EXPECT_EQ(pair.ByNumber(64), &b);
    EXPECT_EQ(pair.ByNumber(5), nullptr);
}

// ---------------------------------------------------------------- port table

TEST(PortTable, ScanNumbersNewDevicesAndKeepsUserLines) {
    // A fake device folder of plain files; ScanDevices takes a probe callback instead of opening
    // anything, and here only ttyS1 answers it.
    const std::string root = mvtest::MakeTempDir("porttable");
    const std::string dev = root + "dev";
    fs::create_directories(dev + "/serial/by-id");
    for (const char* n : {"ttyUSB0", "ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "rfcomm0", "ttyAMA0", "null"})
        std::ofstream(dev + "/" + n) << "";
    fs::create_symlink("../../ttyUSB0", dev + "/serial/by-id/usb-FTDI_X-if00-port0");

    // FileName joins the root with "ports" plus the number and ".txt".
    const std::string file = PortTable::FileName(root, 1);
    EXPECT_EQ(file, root + "ports1.txt");
    // Load reads "number path" lines: the comment and nonsense lines survive only in the text, the
    // first line for a number wins, so 1 stays /dev/pts/7, and 63 is not taken from the file.
    std::ofstream(file) << "# my ports\n1  /dev/pts/7\n63 /dev/ttyS9\n1 /dev/other\nnonsense\n";

    PortTable t;
    std::string err;
    ASSERT_TRUE(t.Load(file, err)) << err;
    EXPECT_EQ(t.PathOf(1), "/dev/pts/7");
    EXPECT_EQ(t.PathOf(63), "") << "63 and 64 are the virtual pair";
    auto answersS1 = [&](const std::string& p) { return p == dev + "/ttyS1"; };
    auto found = PortTable::ScanDevices(dev, answersS1);
    // Expected order: by-id links first, then ttyS ports that answer the probe, then ttyUSB in
    // numeric order (0, 2, 10, not text order), then ttyACM, ttyAMA and rfcomm; null and the
    // silent ttyS0 are left out.
    std::vector<std::string> want = {
        dev + "/serial/by-id/usb-FTDI_X-if00-port0", dev + "/ttyS1", dev + "/ttyUSB0", dev + "/ttyUSB2",
        dev + "/ttyUSB10", dev + "/ttyACM0", dev + "/ttyAMA0", dev + "/rfcomm0",
    };
    EXPECT_EQ(found, want);
    // Seven of the eight found paths are added, because the by-id link points at ttyUSB0 and that
    // device is taken once. New entries take the lowest free numbers from 2: 2 the by-id link, 3
    // ttyS1, 4 ttyUSB2 (want[3]), up to 8 for rfcomm0 (want[7]).
    EXPECT_EQ(t.AddDevices(found), 7) << "ttyUSB0 is the by-id device";
    EXPECT_EQ(t.PathOf(2), want[0]);
    EXPECT_EQ(t.PathOf(3), want[1]);
    EXPECT_EQ(t.PathOf(4), want[3]);
    EXPECT_EQ(t.PathOf(8), want[7]);
    ASSERT_TRUE(t.Save(file, err)) << err;

    // The device of 4 is unplugged; a new one appears. 4 keeps its number.
    fs::remove(dev + "/ttyUSB2");
    std::ofstream(dev + "/ttyACM1") << "";
    PortTable u;
    ASSERT_TRUE(u.Load(file, err));
    // After reloading, 4 keeps its vanished path, and the one new device takes 9, since 1 to 8 are
    // in use.
    EXPECT_EQ(u.PathOf(4), want[3]);
    EXPECT_EQ(u.AddDevices(PortTable::ScanDevices(dev, answersS1)), 1);
    EXPECT_EQ(u.PathOf(9), dev + "/ttyACM1");
    // Text keeps the file's own lines unchanged at its start, comment and nonsense included.
    EXPECT_EQ(u.Text().substr(0, 56), "# my ports\n1  /dev/pts/7\n63 /dev/ttyS9\n1 /dev/other\nnons");
    PortTable v;
    // A missing file is no error; the table is just empty.
    ASSERT_TRUE(v.Load(root + "missing.txt", err));
    EXPECT_TRUE(v.Entries().empty());
    fs::remove_all(root);
}

// ---------------------------------------------------------------- channels on ports

TEST(ChannelPorts, OpenCloseAndTheVirtualLine) {
    // Rig supplies the state st, the virtual clock, the telegram log and the host message sink
    // used below.
    mvtest::Rig r;
    PortSet ports(r.clock);
    auto& c1 = r.st.com[0];
    auto& c2 = r.st.com[1];
    // Channel 1 gets end 63 and channel 2 end 64 of the virtual pair, otherwise with the same
    // parameters.
    c2.bp = c1.bp;
    c1.bp.cnr = 63;
    c1.bp.paend = 0x40;   // log DSR changes
    c2.bp.cnr = 64;
    c2.bp.fkt = fn::kMonitor;

    ASSERT_TRUE(OpenChannel(r.st, 0, ports));
    ASSERT_TRUE(OpenChannel(r.st, 1, ports));
    EXPECT_TRUE(r.host.messages.empty());
    // Each open logs one ev::kOpened event telegram: the checks fix lg at 24, la equal to the port
    // number, and little-endian 32-bit values at byte offsets 16 and 20.
    ASSERT_EQ(r.log.got.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        const T_Telegramm& t = r.log.got[size_t(i)];
        EXPECT_EQ(t.stat, ev::kOpened);
        EXPECT_EQ(t.ta, ta::kEvent);
        EXPECT_EQ(t.lg, 24);
        EXPECT_EQ(t.la, 63 + i);
        EXPECT_EQ(t.ek, i == 0 ? 1 : 3);
        EXPECT_EQ(le::i32(t.b + 16), fn::kMonitor);
        EXPECT_EQ(le::i32(t.b + 20), 9600);
    }
    EXPECT_TRUE(c1.se.open);

    // What channel 2 sends, channel 1 receives after its character time.
    auto poll = mvtest::Hex("10 5B 01 5C 16");
    c2.pCp->Write(poll.data(), 5);
    // Five bytes at 1.146 ms each need 5.73 ms, so 6 ms delivers the whole frame; Gap then ends
    // it, and it is logged as st::kCorrect.
    r.clock.Advance(6);
    EXPECT_EQ(c1.LedR.uhrLed, 3);
    r.Gap();
    ASSERT_EQ(r.log.got.size(), 3u);
    EXPECT_EQ(r.log.got[2].stat, st::kCorrect);
    EXPECT_EQ(r.log.got[2].ek, 1);

    // DTR of channel 2 is DSR (and DCD) of channel 1.
    c2.pCp->SetDTR(true);
    // The change reaches the log only after the clock advance, as ev::kModem with la holding the
    // DSR and DCD levels plus only the DSR delta.
    r.clock.Advance(0);
    ASSERT_EQ(r.log.got.size(), 4u);
    const T_Telegramm& m = r.log.got[3];
    EXPECT_EQ(m.stat, ev::kModem);
    EXPECT_EQ(m.ta, ta::kFixed);
    EXPECT_EQ(m.la, modem::kDsr | modem::kDcd | modem::kDeltaDsr);
    EXPECT_EQ(m.ek, 1);
    c2.pCp->SetRTS(true);   // CTS is not watched
    r.clock.Advance(0);
    EXPECT_EQ(r.log.got.size(), 4u);
    // Dropping DTR is logged too, as the fifth telegram, so the trigger was armed again after the
    // first change.
    c2.pCp->SetDTR(false);   // armed again after the first change
    r.clock.Advance(0);
    EXPECT_EQ(r.log.got.size(), 5u);

    // Both ports are in use: the list still offers them, each to its own channel.
    BuildPortList(r.st, ports);
    ASSERT_EQ(r.st.av.AnzCom, 2);
    EXPECT_EQ(r.st.av.ComNr[0], 63);
    std::vector<int> numbers;
    auto entries = PortListEntries(r.st, 0, ports, &numbers);
    EXPECT_EQ(entries, (std::vector<std::string>{"(none)", "COM  63"}));
    EXPECT_EQ(numbers, (std::vector<int>{0, 63}));

    // CloseChannel logs ev::kClosed with la 63; a second close does nothing.
    CloseChannel(r.st, 0);
    EXPECT_FALSE(c1.se.open);
    EXPECT_EQ(r.log.got.back().stat, ev::kClosed);
    EXPECT_EQ(r.log.got.back().la, 63);
    const size_t n = r.log.got.size();
    CloseChannel(r.st, 0);
    EXPECT_EQ(r.log.got.size(), n) << "closing a closed channel logs nothing";
}

TEST(ChannelPorts, FrameCutByClosingIsLoggedBeforeTheCloseNotAfter) {
    mvtest::Rig r;
    PortSet ports(r.clock);
    auto& c1 = r.st.com[0];
    auto& c2 = r.st.com[1];
    c2.bp = c1.bp;
    c1.bp.cnr = 63;
    c2.bp.cnr = 64;
    ASSERT_TRUE(OpenChannel(r.st, 0, ports));
    ASSERT_TRUE(OpenChannel(r.st, 1, ports));
    auto half = mvtest::Hex("10 5B 01");
    // Three bytes take 3.44 ms at 11 bits each, so after 4 ms they are in but the frame has no end
    // yet.
    c2.pCp->Write(half.data(), 3);
    r.clock.Advance(4);
    ASSERT_GT(c1.em.bnr, 0) << "the frame is still being collected";

    // Closing flushes the partial frame as a telegram with lg 3 and stat at most st::kNoEnd,
    // placed just before kClosed, and resets em.bnr, so a later Gap finds nothing.
    CloseChannel(r.st, 0);
    ASSERT_GE(r.log.got.size(), 4u);
    const T_Telegramm& cut = r.log.got[r.log.got.size() - 2];
    EXPECT_EQ(cut.lg, 3);
    EXPECT_EQ(cut.ek, 1);
    EXPECT_LE(cut.stat, st::kNoEnd);
    EXPECT_EQ(r.log.got.back().stat, ev::kClosed);
    EXPECT_EQ(c1.em.bnr, 0);
    const size_t n = r.log.got.size();
    r.Gap();   // the gap time-out of a closed channel finds nothing left
    EXPECT_EQ(r.log.got.size(), n);
}

TEST(ChannelPorts, ApplyClosesUnderTheOldNumberAndWaits) {
    mvtest::Rig r;
    PortSet ports(r.clock);
    r.c().bp.cnr = 63;
    ASSERT_TRUE(OpenChannel(r.st, 0, ports));
    r.c().bp.cnr = 64;   // the dialog chose another port
    r.c().bp.fkt = fn::kSecondary;
    const uint64_t before = r.clock.Elapsed();
    // ApplyChannel gets the old number 63 while bp.cnr already holds 64: it closes under 63, sets
    // setelisav and moves the clock by at least 176000 / 9600 + 500 ms, which integer division
    // makes 518. cnr keeps the new value, se.sim follows the new fkt, end 0 is left closed and the
    // next open uses end 1.
    ApplyChannel(r.st, 0, 63);
    EXPECT_TRUE(r.st.av.setelisav);
    EXPECT_FALSE(r.c().se.open);
    EXPECT_EQ(r.log.got.back().stat, ev::kClosed);
    EXPECT_EQ(r.log.got.back().la, 63);
    EXPECT_GE(r.clock.Elapsed() - before, 176000u / 9600 + 500);
    EXPECT_EQ(r.c().bp.cnr, 64);
    EXPECT_EQ(r.c().se.sim, mv::Role::kSecondary) << "run-time values follow the new parameters";
    EXPECT_FALSE(ports.pair().End(0).IsOpen());
    ASSERT_TRUE(OpenChannel(r.st, 0, ports));
    EXPECT_TRUE(ports.pair().End(1).IsOpen());
}

TEST(ChannelPorts, FailedOpenTellsAndKeepsThePort) {
    mvtest::Rig r;
    PortSet ports(r.clock);
    // AnzCom starts at 3 so the test can see a failed open leave it at 0.
    r.st.av.AnzCom = 3;
    r.c().bp.cnr = 5;   // no device behind it
    EXPECT_FALSE(OpenChannel(r.st, 0, ports));
    ASSERT_EQ(r.host.messages.size(), 1u);
    EXPECT_EQ(r.host.messages[0].kind, MsgKind::Error);
    // The message is "Port N cannot be opened", a newline, then the error text; a number with no
    // device gives ENODEV.
    EXPECT_EQ(r.host.messages[0].text, std::string("Port 5 cannot be opened\n") + std::strerror(ENODEV));
    // The channel keeps its port: going online again tries it again.
    EXPECT_EQ(r.c().bp.cnr, 5);
    EXPECT_EQ(r.st.av.AnzCom, 0);
    EXPECT_FALSE(r.c().se.open);
    EXPECT_TRUE(r.log.got.empty());
    EXPECT_FALSE(OpenChannel(r.st, 0, ports));
    EXPECT_EQ(r.host.messages.size(), 2u) << "each try tells";
    r.c().bp.cnr = 0;
    // cnr 0 means no port: OpenChannel returns false without telling the host.
    EXPECT_FALSE(OpenChannel(r.st, 0, ports)) << "no port number: nothing to open";
    EXPECT_EQ(r.host.messages.size(), 2u);
}

TEST(ChannelPorts, UnpluggedDeviceClosesTheChannel) {
    mvtest::Rig r;
    Pty pty;
    PortSet ports(r.clock);
    // Parse takes text in the file's "number path" form, here mapping 7 to the pty.
    ports.table().Parse("7 " + pty.path + "\n");
    r.c().bp.cnr = 7;
    r.c().bp.baud = 9600;
    ASSERT_TRUE(OpenChannel(r.st, 0, ports)) << (r.host.messages.empty() ? "" : r.host.messages[0].text);
    pty.Send("10 5B 01 5C 16");
    ASSERT_EQ(WaitAvailable(*r.c().pCp, 5), 5);
    // TakeBlock pulls the waiting bytes into channel 0 and Gap ends the frame; log entry 0 is the
    // open event.
    TakeBlock(r.st, 0);
    r.Gap();
    ASSERT_EQ(r.log.got.size(), 2u);
    EXPECT_EQ(r.log.got[1].stat, st::kCorrect);
    ::close(pty.master);
    pty.master = -1;
    // PollChannel meets the EIO of the dead pty, closes the channel, logs kClosed and tells the
    // host once with "Port 7 stopped working" and the port's error.
    PollChannel(r.st, 0);
    EXPECT_FALSE(r.c().se.open);
    ASSERT_EQ(r.host.messages.size(), 1u);
    EXPECT_EQ(r.host.messages[0].text, "Port 7 stopped working\n" + pty.path + ": " + std::strerror(EIO));
    EXPECT_EQ(r.log.got.back().stat, ev::kClosed);
    EXPECT_EQ(r.c().bp.cnr, 7) << "going online again tries the port again";
}

TEST(ChannelPorts, PortSetKeepsTheTableOfTheInstance) {
    mvtest::Rig r;
    Pty pty;
    const std::string data = mvtest::MakeTempDir("portset");
    const std::string dev = data + "dev";
    fs::create_directories(dev);
    std::ofstream(dev + "/ttyUSB0") << "";
    std::ofstream(PortTable::FileName(data, 2)) << "5 " << pty.path << "\n";

    PortSet ports(r.clock);
    std::string err;
    // LoadAndScan reads ports2.txt under data, scans dev and saves the table: the scanned ttyUSB0
    // takes the lowest free number 1 and is written after the existing line, with two spaces
    // between number and path.
    ASSERT_TRUE(ports.LoadAndScan(data, 2, err, dev)) << err;
    EXPECT_EQ(ports.PortName(5), pty.path);
    EXPECT_EQ(ports.PortName(1), dev + "/ttyUSB0");
    // The virtual numbers have no device name.
    EXPECT_EQ(ports.PortName(63), "");
    std::ifstream in(PortTable::FileName(data, 2));
    std::stringstream saved;
    saved << in.rdbuf();
    EXPECT_EQ(saved.str(), "5 " + pty.path + "\n1  " + dev + "/ttyUSB0\n");

    // The pty answers, the plain file is no terminal, the pair is free.
    BuildPortList(r.st, ports);
    // The usable numbers come out in order: 5, 63, 64.
    ASSERT_EQ(r.st.av.AnzCom, 3);
    EXPECT_EQ(r.st.av.ComNr[0], 5);
    EXPECT_EQ(r.st.av.ComNr[1], 63);
    EXPECT_EQ(r.st.av.ComNr[2], 64);
    // The list offers every port of the table; the plain file stays, marked.
    std::vector<int> numbers;
    auto entries = PortListEntries(r.st, 0, ports, &numbers);
    ASSERT_EQ(entries.size(), 5u);
    // Every table number is offered along with 63, 64 and "(none)"; ttyUSB0 carries "(cannot be
    // used)", and PortOfEntry reads the number back from an entry's text.
    EXPECT_EQ(numbers, (std::vector<int>{0, 1, 5, 63, 64}));
    EXPECT_EQ(entries[1], "COM  1  " + dev + "/ttyUSB0  (cannot be used)");
    EXPECT_EQ(entries[2], "COM  5  " + pty.path);
    EXPECT_EQ(PortOfEntry(entries[2], 2), 5);

    // One device per channel: the second channel cannot take the port the first holds.
    r.st.com[1].bp = r.c().bp;
    r.c().bp.cnr = 5;
    r.st.com[1].bp.cnr = 5;
    // Channel 0 holds the pty, so channel 1 is refused and the host hears the EBUSY text.
    ASSERT_TRUE(OpenChannel(r.st, 0, ports));
    EXPECT_FALSE(OpenChannel(r.st, 1, ports));
    ASSERT_EQ(r.host.messages.size(), 1u);
    EXPECT_EQ(r.host.messages[0].text, "Port 5 cannot be opened\n" + pty.path + ": " + std::strerror(EBUSY));
    fs::remove_all(data);
}

TEST(ChannelPorts, NetworkPortsInTheTableAreListedWithoutConnecting) {
    mvtest::Rig r;
    // The raw text list is grown so that kRawNetPort is a valid index; its text "(raw)" appears
    // after the tcp entry below.
    auto& raw = r.st.av.TxtList.raw();
    raw.resize(1531);
    raw[txt::port::kRawNetPort] = "(raw)";
    // A listener that would see any connection made while listing.
    const int lis = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(lis, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(::listen(lis, 4), 0);
    ::getsockname(lis, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string port = std::to_string(ntohs(a.sin_port));

    PortSet ports(r.clock);
    ports.table().Parse("7 tcp://127.0.0.1:" + port + "\n8 rfc2217://127.0.0.1:" + port + "\n9 tcp://no-port\n");
    BuildPortList(r.st, ports);
    ASSERT_EQ(r.st.av.AnzCom, 4) << "7, 8, 63, 64: a malformed address is no port";
    EXPECT_EQ(r.st.av.ComNr[0], 7);
    EXPECT_EQ(r.st.av.ComNr[1], 8);
    const auto entries = PortListEntries(r.st, 0, ports);
    EXPECT_EQ(entries[1], "COM  7  tcp://127.0.0.1:" + port + "  (raw)");
    EXPECT_EQ(entries[2], "COM  8  rfc2217://127.0.0.1:" + port);
    // A non-blocking accept returns -1 when no connection is queued, showing that listing
    // connected nothing.
    EXPECT_EQ(::accept(lis, nullptr, nullptr), -1) << "listing connected to the server";

    // Going online connects; a number that changes its address gets a new port.
    std::string err;
    // PortFor for channel 0 and number 7 yields a NetPort with the table's address; after 7 is
    // parsed to an rfc2217 address, the next call yields a port with the new address.
    SerialPort* p7 = ports.PortFor(0, 7, err);
    ASSERT_NE(dynamic_cast<NetPort*>(p7), nullptr);
    EXPECT_EQ(static_cast<NetPort*>(p7)->address(), "tcp://127.0.0.1:" + port);
    ports.table().Parse("7 rfc2217://127.0.0.1:" + port + "\n");
    SerialPort* again = ports.PortFor(0, 7, err);
    ASSERT_NE(dynamic_cast<NetPort*>(again), nullptr);
    EXPECT_EQ(static_cast<NetPort*>(again)->address(), "rfc2217://127.0.0.1:" + port);
    ::close(lis);
}

// Opening a UART raises DTR and RTS; on a relay's line that is not harmless.
// The scan and the port list find the real devices without opening any of them.
TEST(ChannelPorts, ScanAndPortListOpenNoDevice) {
    mvtest::Rig r;
    const std::string root = mvtest::MakeTempDir("scan");
    const std::string dev = root + "dev", sys = root + "sys";
    fs::create_directories(dev);
    for (const char* n : {"ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyUSB0"}) std::ofstream(dev + "/" + n) << "";
    // The serial core's word on each port: 0 is a port without a UART.
    for (auto [n, type] : {std::pair{"ttyS0", "4"}, {"ttyS1", "0"}, {"ttyS2", "4\n"}}) {
        fs::create_directories(sys + "/" + n);
        std::ofstream(sys + "/" + n + "/type") << type;
    }
    const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(in, 0);
    // IN_OPEN on dev records every open of a file in it, so reading the queue afterwards lists any
    // device the scan, PortAvailable or BuildPortList opened.
    ASSERT_GE(::inotify_add_watch(in, dev.c_str(), IN_OPEN), 0);

    PortSet ports(r.clock);
    std::string err;
    ASSERT_TRUE(ports.LoadAndScan(root, 1, err, dev, sys)) << err;
    std::vector<std::string> found;
    for (const PortEntry& e : ports.table().Entries()) found.push_back(e.path);
    EXPECT_EQ(found, (std::vector<std::string>{dev + "/ttyS0", dev + "/ttyS2", dev + "/ttyUSB0"}));
    for (int nr = 1; nr <= 8; ++nr) (void)ports.PortAvailable(nr);
    BuildPortList(r.st, ports);

    alignas(inotify_event) char buf[4096];
    std::vector<std::string> opened;
    // Events vary in length, a header plus len name bytes; the non-blocking read returns -1 once
    // the queue is empty, ending the loop.
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) > 0;)
        for (char* p = buf; p < buf + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
            if (reinterpret_cast<inotify_event*>(p)->len > 0)   // the folder itself is listed, not opened
                opened.push_back(reinterpret_cast<inotify_event*>(p)->name);
    ::close(in);
    EXPECT_EQ(opened, std::vector<std::string>{});
    fs::remove_all(root);
}

// ---------------------------------------------------------------- reopening a pseudo-terminal

// A socat pty pair, as a user links a peer to the program: two links in a
// temporary folder, gone with the object.
struct SocatPair {
    std::string dir, a, b;
    pid_t pid = -1;
    SocatPair() {
        dir = mvtest::MakeTempDir("socat");
        a = dir + "a";
        b = dir + "b";
        pid = ::fork();
        if (pid == 0) {
            // Gone with the test even when it crashes: an orphan holding the
            // test's output would keep ctest waiting.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Each socat end is a raw pty without echo, reached through the link a or b.
            const std::string la = "pty,raw,echo=0,link=" + a, lb = "pty,raw,echo=0,link=" + b;
            ::execlp("socat", "socat", la.c_str(), lb.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The parent waits up to 300 × 10 ms, 3 s, for both links.
        for (int i = 0; i < 300 && !(fs::exists(a) && fs::exists(b)); ++i) ::usleep(10000);
    }
    ~SocatPair() {
        // Stops and reaps the child; when fork failed, pid is -1 and this is skipped.
        if (pid > 0) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, nullptr, 0);
        }
        fs::remove_all(dir);
    }
    bool ready() const { return fs::exists(a) && fs::exists(b); }
};

TEST(ChannelPorts, APseudoTerminalOpensAgainTenTimes) {
    SocatPair pair;
    if (!pair.ready()) GTEST_SKIP() << "socat is not installed";
    const std::string data = mvtest::MakeTempDir("reopen");
    std::ofstream(PortTable::FileName(data, 1)) << "7 " << pair.a << "\n";
    // The peer's end, raw, as a third-party program holds it.
    const int peer = ::open(pair.b.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(peer, 0);
    termios pt{};
    ::tcgetattr(peer, &pt);
    ::cfmakeraw(&pt);
    ::tcsetattr(peer, TCSANOW, &pt);

    struct Line { int baud; uint8_t parity; };
    const Line same[] = {{9600, 2}};
    // Ten cycles pick a line by cycle % n: same repeats its one setting, changing runs all seven
    // and then the first three again.
    const Line changing[] = {{9600, 2}, {19200, 1}, {9600, 0}, {115200, 2}, {9600, 2}, {2400, 1}, {2400, 1}};
    struct Case { const char* name; const Line* lines; size_t n; } cases[] = {
        {"same bit rate and parity", same, 1},
        {"changing bit rates and parities", changing, std::size(changing)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        mvtest::Rig r;
        PortSet ports(r.clock);
        std::string err;
        // The scan folder does not exist, so the table holds only entry 7.
        ASSERT_TRUE(ports.LoadAndScan(data, 1, err, data + "nodev")) << err;
        r.c().bp.cnr = 7;
        for (int cycle = 0; cycle < 10; ++cycle) {
            SCOPED_TRACE(cycle);
            const Line& l = k.lines[size_t(cycle) % k.n];
            r.c().bp.baud = l.baud;
            r.c().bp.pari = l.parity;
            ASSERT_TRUE(OpenChannel(r.st, 0, ports)) << (r.host.messages.empty() ? "" : r.host.messages.back().text);
            EXPECT_EQ(r.c().bp.cnr, 7);
            termios now{}, want{};
            ASSERT_EQ(::tcgetattr(r.c().pCp->Fd(), &now), 0);
            // The expected speed comes from 8 data bits and no parity, and only output speed is
            // compared, since bp.pari has no effect on the pty's kept settings.
            ASSERT_TRUE(MakeTermios({l.baud, 8, 0, 1}, want));
            EXPECT_EQ(::cfgetospeed(&now), ::cfgetospeed(&want));
            // Bytes still pass both ways after the reopen.
            const uint8_t out[] = {0x10, 0x49, 0x01, 0x4A, 0x16};
            ASSERT_TRUE(r.c().pCp->Write(out, 5));
            uint8_t got[16];
            ssize_t n = 0;
            // Polls the peer up to 200 times, 1 ms apart; n stays -1 until the bytes arrive.
            for (int i = 0; i < 200 && n <= 0; ++i, ::usleep(1000)) n = ::read(peer, got, sizeof got);
            EXPECT_EQ(mvtest::ToHex(got, size_t(std::max<ssize_t>(n, 0))), "10 49 01 4A 16");
            ASSERT_EQ(::write(peer, "\xE5", 1), 1);
            EXPECT_EQ(WaitAvailable(*r.c().pCp, 1), 1);
            // Closing each cycle makes the next OpenChannel reopen the same pty with new settings.
            CloseChannel(r.st, 0);
        }
        // No cycle may have told the host anything.
        EXPECT_TRUE(r.host.messages.empty());
    }
    ::close(peer);
    fs::remove_all(data);
}
