// The Telnet/COM-port reader and writers: what a device server sends is split
// into line bytes and commands wherever the network cuts it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/hex.h"
#include "link/telnet.h"

namespace mvtest {
namespace {

using mv::telnet::Event;
using mv::telnet::Reader;
using K = Event::Kind;

// Events in a short text form: "W2C" will 44, "S2C:6A 04" sub 44 with payload.
std::string Text(const std::vector<Event>& ev) {
    std::string s;
    // Indexed by int(e.kind), so it needs a letter for each Event::Kind, in enumerator order.
    static const char kinds[] = {'C', 'W', 'N', 'D', 'X', 'S'};   // command, will, won't, do, don't, sub
    for (const Event& e : ev) {
        if (!s.empty()) s += ' ';
        s += kinds[int(e.kind)];
        // The option or command code as two hex digits; a sub-negotiation adds ":" and its
        // payload, empty for an empty one.
        s += ToHex(&e.code, 1);
        if (e.kind == K::Sub) s += ":" + ToHex(e.payload);
    }
    return s;
}

struct Case {
    const char* what;
    const char* in;
    const char* data;
    const char* events;
    // Counts expected from the Reader; most cases leave both at 0.
    int malformed = 0, overlong = 0;
};

const Case kCases[] = {
    {"plain bytes", "10 49 01 4A 16", "10 49 01 4A 16", ""},
    {"doubled IAC is one FF", "01 FF FF 02", "01 FF 02", ""},
    {"negotiation between bytes", "01 FF FD 2C 02 FF FB 01 FF FE 01", "01 02", "D2C W01 X01"},
    {"won't", "FF FC 00", "", "N00"},
    {"linestate notify", "FF FA 2C 6A 04 FF F0 AA", "AA", "S2C:6A 04"},
    {"escaped FF inside a sub-negotiation", "FF FA 2C 65 00 00 FF FF FF F0", "", "S2C:65 00 00 FF"},
    {"commands NOP and BRK", "FF F1 05 FF F3", "05", "CF1 CF3"},
    {"SE without SB", "01 FF F0 02", "01 02", "", 1},
    {"no command after IAC", "01 FF 10 02", "01 02", "", 1},
    {"sub-negotiation without SE ends at the next command", "FF FA 2C 6B 00 FF FB 03 07", "07", "W03", 1},
    {"empty sub-negotiation", "FF FA 2C FF F0", "", "S2C:"},
};

TEST(TelnetReader, SplitsBytesAndCommandsAtEveryCut) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> in = Hex(c.in);
        // Whole, then cut at every position: the same result.
        for (size_t cut = 0; cut <= in.size(); ++cut) {
            SCOPED_TRACE(cut);
            Reader r;
            std::vector<uint8_t> data;
            std::vector<Event> ev;
            // data and ev collect across both calls, so the two halves must add up to the
            // whole-stream result.
            r.Feed(in.data(), cut, data, ev);
            r.Feed(in.data() + cut, in.size() - cut, data, ev);
            EXPECT_EQ(ToHex(data), c.data);
            EXPECT_EQ(Text(ev), c.events);
            EXPECT_EQ(r.malformed(), c.malformed);
            EXPECT_EQ(r.overlong(), c.overlong);
        }
    }
}

TEST(TelnetReader, OverlongSubNegotiationIsDroppedAndCounted) {
    std::vector<uint8_t> in = Hex("FF FA 2C");
    // kMaxSub + 10 payload bytes overrun the sub-negotiation limit. After its SE, the data byte 55
    // and a normal sub-negotiation must still come through.
    in.insert(in.end(), Reader::kMaxSub + 10, 0x41);
    for (uint8_t b : Hex("FF F0 55 FF FA 2C 6A 02 FF F0")) in.push_back(b);
    Reader r;
    std::vector<uint8_t> data;
    std::vector<Event> ev;
    r.Feed(in.data(), in.size(), data, ev);
    EXPECT_EQ(ToHex(data), "55");
    EXPECT_EQ(Text(ev), "S2C:6A 02") << "the stream goes on after the dropped one";
    EXPECT_EQ(r.overlong(), 1);
}

TEST(TelnetWriter, EscapesIacInBytesAndOptionValues) {
    struct W { const char* what; std::vector<uint8_t> out; const char* want; };
    std::vector<uint8_t> esc, neg, baud, purge;
    const std::vector<uint8_t> bytes = Hex("10 FF 01 FF FF");
    mv::telnet::AppendEscaped(bytes.data(), bytes.size(), esc);
    mv::telnet::AppendNegotiation(mv::telnet::kWILL, mv::telnet::kOptComPort, neg);
    // The baud rate goes as four big-endian bytes: 00 00 25 80 is 9600.
    mv::telnet::AppendComPort(mv::telnet::cpc::kSetBaudRate, {0x00, 0x00, 0x25, 0x80}, baud);
    // A value byte of FF is doubled inside the sub-negotiation, just as in line data.
    mv::telnet::AppendComPort(mv::telnet::cpc::kSetModemStateMask, {0xFF}, purge);
    const W cases[] = {
        {"line bytes", esc, "10 FF FF 01 FF FF FF FF"},
        {"negotiation", neg, "FF FB 2C"},
        {"SET-BAUDRATE 9600", baud, "FF FA 2C 01 00 00 25 80 FF F0"},
        {"a value of FF", purge, "FF FA 2C 0B FF FF FF F0"},
    };
    for (const W& w : cases) {
        SCOPED_TRACE(w.what);
        EXPECT_EQ(ToHex(w.out), w.want);
    }
    // What the writer escapes, the reader gives back.
    Reader r;
    std::vector<uint8_t> data;
    std::vector<Event> ev;
    // Feeding the escaped bytes back must give the original bytes, with no events.
    r.Feed(esc.data(), esc.size(), data, ev);
    EXPECT_EQ(data, bytes);
    // The SET-BAUDRATE bytes come back as one sub event whose payload starts with the command byte
    // 01, followed by the value.
    r.Feed(baud.data(), baud.size(), data, ev);
    EXPECT_EQ(Text(ev), "S2C:01 00 00 25 80");
}

}  // namespace
}  // namespace mvtest
