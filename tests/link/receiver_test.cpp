/*
 * Drives the link receiver through the test Rig and checks what reaches its recording seams. Hex
 * blocks go into ScanBlock, either directly or via TakeBlock reading a stub port, and FrameTimeout
 * closes whatever frame is still open. Each test then checks the logged telegrams (status, frame
 * kind, control byte, address, length, source) along with the engine's ReceiveStep calls, the host
 * posts and the reset triggers. Most tests are tables that build a fresh Rig per case, so no
 * channel state carries over. The link-state and spike tests deliberately feed one channel a
 * sequence instead.
 */
#include <gtest/gtest.h>

#include <deque>

#include "link/rig.h"
#include "link/serialport.h"
#include "foundation/colours.h"

using namespace mv;
using mvtest::Rig;

namespace {
// Frames (checksums computed independently of the receiver).
const char* kPoll2 = "10 5B 01 5C 16";                 // class 2 poll, FCB 0, address 1
// Differs from kPoll2 only in the control byte (7B against 5B) and so in the checksum byte, which
// lets the sequence tests alternate the frame count bit.
const char* kPoll2Fcb = "10 7B 01 7C 16";              // class 2 poll, FCB 1
// Twenty bytes, which is why its table entry expects lg = 20.
const char* kType1 = "68 0E 0E 68 08 01 01 81 01 01 80 10 02 E8 03 0A 00 00 14 16";
}  // namespace

// One complete frame on a fresh channel, closed by the gap time-out.
TEST(Receiver, StatusOfSingleFrames) {
    // Fields left out of a designated initializer keep their defaults, so most cases run on a
    // monitor channel with vwe5 = 2. Designators must follow declaration order, which is why .fkt
    // and .vwe5 sit between .hex and .stat in the cases.
    struct Case {
        const char* name;
        const char* hex;
        int fkt = fn::kMonitor;
        // The "E5 forbidden" case sets 1 and expects kE5Forbidden for the same single byte that 2
        // accepts as kCorrect.
        int vwe5 = 2;   // E5 for acknowledgements only
        // For a lone E5 the expected control byte is E5 itself with address 0, and a variable
        // frame cut before its control byte reports lc 0 and la 0.
        uint8_t stat, ta, lc;
        uint16_t la;
        // Expected logged length, always the number of bytes fed, even when the frame is cut
        // short: 3 for "10 5B 01", 4 for a bare variable header.
        int lg;
    } cases[] = {
        {.name = "poll", .hex = kPoll2, .stat = st::kCorrect, .ta = ta::kFixed, .lc = 0x5B, .la = 1, .lg = 5},
        {.name = "checksum", .hex = "10 5B 01 5D 16", .stat = st::kChecksum, .ta = ta::kFixed, .lc = 0x5B, .la = 1, .lg = 5},
        {.name = "end character", .hex = "10 5B 01 5C 17", .stat = st::kNoEnd, .ta = ta::kFixed, .lc = 0x5B, .la = 1, .lg = 5},
        {.name = "fixed cut by gap", .hex = "10 5B 01", .stat = st::kFrameLength, .ta = ta::kFixed, .lc = 0x5B, .la = 1, .lg = 3},
        {.name = "E5 allowed", .hex = "E5", .stat = st::kCorrect, .ta = ta::kFixed, .lc = 0xE5, .la = 0, .lg = 1},
        {.name = "E5 forbidden", .hex = "E5", .vwe5 = 1, .stat = st::kE5Forbidden, .ta = ta::kFixed, .lc = 0xE5, .la = 0, .lg = 1},
        {.name = "L = 3", .hex = "68 03 03 68", .stat = st::kFrameLength, .ta = ta::kVariable, .lc = 0x00, .la = 0, .lg = 4},
        {.name = "length bytes differ", .hex = "68 09 08 68", .stat = st::kFrameLength, .ta = ta::kVariable, .lc = 0x00, .la = 0, .lg = 4},
        {.name = "type 1", .hex = kType1, .stat = st::kCorrect, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 20},
        {.name = "unknown type", .hex = "68 0E 0E 68 08 01 32 81 01 01 80 10 02 E8 03 0A 00 00 45 16", .stat = st::kUnknownType, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 20},
        {.name = "SQ 0 for type 1", .hex = "68 0E 0E 68 08 01 01 01 01 01 80 10 02 E8 03 0A 00 00 94 16", .stat = st::kVsqWrong, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 20},
        {.name = "ASDU one byte long", .hex = "68 0F 0F 68 08 01 01 81 01 01 80 10 02 E8 03 0A 00 00 00 14 16", .stat = st::kAsduLength, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 21},
        {.name = "ASDU below 14 bytes", .hex = "68 05 05 68 08 01 01 81 01 8C 16", .stat = st::kAsduLength, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 11},
        {.name = "cause known, not for type", .hex = "68 0E 0E 68 08 01 01 81 03 01 80 10 02 E8 03 0A 00 00 16 16", .stat = st::kCotNotAllowed, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 20},
        {.name = "cause unknown, no colour", .hex = "68 0E 0E 68 08 01 01 81 63 01 80 10 02 E8 03 0A 00 00 76 16", .stat = st::kCotNotAllowed, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 20},
        {.name = "fc 2 undefined", .hex = "10 42 01 43 16", .stat = st::kFcUndefined, .ta = ta::kFixed, .lc = 0x42, .la = 1, .lg = 5},
        {.name = "user data in fixed frame", .hex = "10 08 01 09 16", .stat = st::kKindMismatch, .ta = ta::kFixed, .lc = 0x08, .la = 1, .lg = 5},
        {.name = "send/confirm in fixed frame", .hex = "10 53 01 54 16", .stat = st::kKindMismatch, .ta = ta::kFixed, .lc = 0x53, .la = 1, .lg = 5},
        {.name = "DFC", .hex = "10 10 01 11 16", .stat = st::kDfc, .ta = ta::kFixed, .lc = 0x10, .la = 1, .lg = 5},
        {.name = "class 1 poll without FCV", .hex = "10 4A 01 4B 16", .stat = st::kFcvWrong, .ta = ta::kFixed, .lc = 0x4A, .la = 1, .lg = 5},
        {.name = "broadcast fc 3", .hex = "68 09 09 68 73 FF 07 81 09 FF FF 00 05 06 16", .stat = st::kFcvWrong, .ta = ta::kVariable, .lc = 0x73, .la = 255, .lg = 15},
        {.name = "broadcast fc 4", .hex = "68 09 09 68 44 FF 07 81 09 FF FF 00 05 D7 16", .stat = st::kCorrect, .ta = ta::kVariable, .lc = 0x44, .la = 255, .lg = 15},
        {.name = "type 23 without objects", .hex = "68 08 08 68 08 01 17 00 1F 01 FF 00 3F 16", .stat = st::kCorrect, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 14},
        {.name = "generic data", .hex = "68 0A 0A 68 08 01 0A 81 2A 01 FE F0 05 00 B2 16", .stat = st::kCorrect, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 16},
        {.name = "generic data too short", .hex = "68 08 08 68 08 01 0A 81 2A 01 FE F0 AD 16", .stat = st::kAsduLength, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 14},
        {.name = "type 9, three objects SQ 0", .hex = "68 0E 0E 68 08 01 09 03 02 01 80 94 00 00 00 00 00 00 2C 16", .stat = st::kCorrect, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 20},
        {.name = "type 9, three objects SQ 1", .hex = "68 0E 0E 68 08 01 09 83 02 01 80 94 00 00 00 00 00 00 AC 16", .stat = st::kVsqWrong, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 20},
        {.name = "type 29 with two tags", .hex = "68 13 13 68 08 01 1D 81 1F 01 80 00 01 00 02 01 00 01 02 03 04 05 06 60 16", .stat = st::kCorrect, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 25},
        {.name = "type 30 with three values", .hex = "68 16 16 68 08 01 1E 81 1F 01 80 00 00 01 01 00 00 03 00 00 00 00 00 00 00 00 4D 16", .stat = st::kCorrect, .ta = ta::kVariable, .lc = 0x08, .la = 1, .lg = 28},
        {.name = "primary receives a primary frame", .hex = kPoll2, .fkt = fn::kPrimary, .stat = st::kPrimaryOnPrimary, .ta = ta::kFixed, .lc = 0x5B, .la = 1, .lg = 5},
        {.name = "secondary receives a secondary frame", .hex = "10 00 01 01 16", .fkt = fn::kSecondary, .stat = st::kUnexpectedSecondary, .ta = ta::kFixed, .lc = 0x00, .la = 1, .lg = 5},
        {.name = "free mode takes any block", .hex = "10 5B 01 5D", .fkt = fn::kFree, .stat = st::kCorrect, .ta = ta::kFixed, .lc = 0x5B, .la = 1, .lg = 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Rig per case, so frame count bits and link state left by one frame cannot change
        // the status of the next.
        Rig r(c.fkt);
        // Set before feeding, since the E5 rule is judged when the frame closes.
        r.c().bp.vwe5 = c.vwe5;
        // FeedClosed adds a 1000 ms gap, well past the 373 ms time-out at 9600 bit/s, so even cut
        // frames are closed and logged.
        r.FeedClosed(c.hex);
        // ASSERT rather than EXPECT, so got[0] is never read from an empty log.
        ASSERT_EQ(r.log.got.size(), 1u);
        const T_Telegramm& t = r.log.got[0];
        EXPECT_EQ(t.stat, c.stat);
        EXPECT_EQ(t.ta, c.ta);
        EXPECT_EQ(t.lc, c.lc);
        EXPECT_EQ(t.la, c.la);
        EXPECT_EQ(t.lg, c.lg);
        // Channel 0 of the Rig is reported with source ek::kE1 (channel 1 gives ek::kE2 below).
        EXPECT_EQ(t.ek, ek::kE1);
        // Hex then ToHex normalises the spacing of the case string, so the logged bytes must equal
        // exactly what was fed.
        EXPECT_EQ(r.Bytes(0), mvtest::ToHex(mvtest::Hex(c.hex)));
    }
}

// Second start character and second length byte can only differ in a frame
// whose length already fits L + 6; the format check ranks them below length.
TEST(Receiver, HeaderChecksOfAVariableFrame) {
    struct Case {
        const char* name;
        const char* hex;
        // Raw status numbers. The first two frames are 11 bytes, which fits L + 6 for L = 5. The
        // third is 10 bytes and fails that, so its length fault outranks both header differences.
        uint8_t stat;
    } cases[] = {
        {"length bytes differ", "68 05 06 68 08 01 01 81 01 8C 16", 7},
        {"second start differs", "68 05 05 10 08 01 01 81 01 8C 16", 6},
        {"length wrong first", "68 05 06 10 08 01 01 81 01 8C", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        // Bypasses ScanBlock: the bytes go straight into the receive buffer, marked synchronised
        // and variable, so CloseFrame judges headers the scanner would otherwise cut apart (see
        // the "header of a variable frame wrong" case below).
        auto b = mvtest::Hex(c.hex);
        auto& em = r.c().em;
        std::copy(b.begin(), b.end(), em.te.b);
        em.bnr = uint16_t(b.size());
        em.syn = true;
        em.te.ta = ta::kVariable;
        CloseFrame(r.st, 0);
        ASSERT_EQ(r.log.got.size(), 1u);
        EXPECT_EQ(r.log.got[0].stat, c.stat);
    }
}

// The same unknown-cause frame that the first table expects as kCotNotAllowed with no colour table
// gets its own status once the cause has a colour.
TEST(Receiver, CauseColourDecidesBetweenNotAllowedAndUnknown) {
    // Declared outside the loop so it outlives every Rig that points at it through av.pfu.
    T_TypUrsFarben fu{};
    // Cause 99 is missing from the Rig's list of known causes, while cause 3 is known but not in
    // type 1's allowed list {1, 9, 11, 12, 20, 21}.
    fu.frb[99] = {3, 0};
    fu.frb[3] = {3, 0};
    struct Case {
        const char* name;
        const char* hex;
        uint8_t stat;
    } cases[] = {
        {"unknown cause with a colour", "68 0E 0E 68 08 01 01 81 63 01 80 10 02 E8 03 0A 00 00 76 16", 47},
        {"known cause with a colour", "68 0E 0E 68 08 01 01 81 03 01 80 10 02 E8 03 0A 00 00 16 16", 27},
        {"allowed cause", kType1, 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        // Set after construction because the Rig constructor resets pfu to nullptr.
        r.st.av.pfu = &fu;
        r.FeedClosed(c.hex);
        ASSERT_EQ(r.log.got.size(), 1u);
        EXPECT_EQ(r.log.got[0].stat, c.stat);
    }
}

// Sequences of frames on one channel: frame count bit, link state, stations.
TEST(Receiver, LinkStateAcrossFrames) {
    struct Step {
        const char* hex;
        uint8_t stat;
        // Whether this frame must reach RecEngine::ReceiveStep exactly once.
        bool toEngine;
        int linkUp = -1;   // station whose link is marked established before the frame
    };
    struct Case {
        const char* name;
        int fkt;
        // Replaces the Rig's default address list {1} before any frame is fed.
        std::vector<int> addresses;
        std::vector<Step> steps;
    } cases[] = {
        {"monitor follows the FCB per address", 0, {1}, {
            {kPoll2Fcb, 40, false},
            {kPoll2Fcb, 14, false},
            {kPoll2, 40, false},
            {"10 5B 02 5D 16", 40, false},          // a new address takes its own slot
            {kPoll2, 14, false},
            {"10 40 01 41 16", 40, false},          // reset of remote link clears the FCB
            {kPoll2, 14, false},
            {kPoll2Fcb, 40, false},
        }},
        {"primary", 1, {1, 2}, {
            {"10 00 01 01 16", 40, true},
            {"10 00 02 02 16", 29, false},          // station 2 answers while 1 was asked
            {"10 08 01 09 16", 22, false},
            {"10 20 01 21 16", 40, true},           // ACD set
            {"10 10 01 11 16", 19, true},           // DFC
        }},
        {"secondary", 2, {1, 2}, {
            {kPoll2Fcb, 15, true},                  // link not reset yet
            {"10 40 01 41 16", 40, true},           // reset of remote link
            {kPoll2Fcb, 40, true, 0},
            {kPoll2Fcb, 14, true},                  // repetition still reaches the engine
            {kPoll2, 40, true},
            {"10 7B 03 7E 16", 57, false},          // address not in the list: no answer
            {"10 7B 02 7D 16", 15, true},           // station 2 not reset
            {"10 49 FF 48 16", 16, true},           // broadcast only with fc 4
            {"68 09 09 68 44 FF 07 81 09 FF FF 00 05 D7 16", 40, true},
            {"10 00 01 01 16", 21, true},           // secondary frame on a secondary
        }},
        {"secondary broadcast while no link is up", 2, {1, 2}, {
            {"68 09 09 68 44 FF 07 81 09 FF FF 00 05 D7 16", 15, true},
        }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r(c.fkt);
        auto& la = r.c().bp.la;
        // The list is a count plus entries, closed by 255 after the last one, the same layout the
        // Rig constructor writes.
        la.anz = 0;
        for (int a : c.addresses) la.a[la.anz++] = uint8_t(a);
        la.a[la.anz] = 255;
        // All steps share one Rig, so the frame count bits and link states from earlier steps
        // decide the status of later ones.
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE(i);
            if (s.linkUp >= 0) r.c().se.uslstat &= ~StationBit(s.linkUp);
            // Counts are taken before the frame so that only what this one frame adds is compared.
            const size_t engineBefore = r.engine.received.size();
            const size_t postsBefore = r.host.posts.size();
            r.FeedClosed(s.hex);
            // The log numbers one telegram per step, so step i is at got[i].
            ASSERT_EQ(r.log.got.size(), i + 1);
            EXPECT_EQ(r.log.got[i].stat, s.stat);
            EXPECT_EQ(r.engine.received.size() - engineBefore, s.toEngine ? 1u : 0u);
            if (s.toEngine) {
                // RecEngine records em.te.stat when ReceiveStep runs, so the engine must see the
                // status the receiver already settled on.
                EXPECT_EQ(r.engine.received.back().second, s.stat);
            }
            // Every frame of a station channel asks for an engine step at once.
            const size_t posts = r.host.posts.size() - postsBefore;
            EXPECT_EQ(posts, c.fkt == 0 ? 0u : 1u);
            if (posts) {
                // The post carries kEngineStep with parameter 0.
                EXPECT_EQ(r.host.posts.back(), (std::pair<int, intptr_t>{msg::kEngineStep, 0}));
            }
        }
    }
}

TEST(Receiver, CuttingTheStream) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, uint16_t>> blocks;   // hex, line error
        std::vector<std::pair<const char*, uint8_t>> frames;    // bytes, status
    } cases[] = {
        {"two frames in one block", {{"10 5B 01 5C 16 10 7B 02 7D 16", 0}},
         {{"10 5B 01 5C 16", 40}, {"10 7B 02 7D 16", 40}}},
        {"line error marks the first frame closed", {{"10 5B 01 5C 16 10 7B 02 7D 16", 3}},
         {{"10 5B 01 5C 16", 1}, {"10 7B 02 7D 16", 40}}},
        {"line error closes the open frame", {{"10 5B", 2}, {"01 5C 16", 0}},
         {{"10 5B", 1}, {"01 5C 16", 5}}},
        {"break", {{kPoll2, lineerr::kBreak}}, {{kPoll2, 1}}},
        {"0x68 inside a frame is data",
         {{"68 0E 0E 68 08 01 01 81 01 01 80 10 02 68 68 0A 00 00 F9 16", 0}},
         {{"68 0E 0E 68 08 01 01 81 01 01 80 10 02 68 68 0A 00 00 F9 16", 40}}},
        {"frame over two blocks", {{"68 0E 0E", 0}, {"68 08 01 01 81 01 01 80 10 02 E8 03 0A 00 00 14 16", 0}},
         {{kType1, 40}}},
        {"garbage before a start character", {{"01 02 10 5B 01 5C 16", 0}},
         {{"01 02", 5}, {kPoll2, 40}}},
        {"header of a variable frame wrong, rest is garbage", {{"68 09 08 68 01 02", 0}},
         {{"68 09 08 68", 8}, {"01 02", 5}}},
        {"32 bytes without start close as one frame",
         {{"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 11 12 13 14 15 17 18 19 1A 1B 1C 1D 1E 1F 20 21 22 23", 0}},
         {{"00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 11 12 13 14 15 17 18 19 1A 1B 1C 1D 1E 1F 20 21", 5},
          {"22 23", 5}}},
        {"E5 inside a fixed frame is data", {{"10 E5 01 E6 16", 0}}, {{"10 E5 01 E6 16", 17}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        // Each block is fed with its own line error, which the Rig stores in em.fehl before
        // scanning.
        for (auto& [hex, err] : c.blocks) r.Feed(hex, err);
        // One gap at the end closes whatever the last block left open.
        r.Gap();
        ASSERT_EQ(r.log.got.size(), c.frames.size());
        uint16_t lineError = 0;
        // Keeps the first non-zero error among the blocks, e.g. 3 in the second case. Only frames
        // expected with kLineError must carry it in f1; all others carry 0.
        for (auto& [hex, err] : c.blocks) lineError = lineError ? lineError : err;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(r.Bytes(i), mvtest::ToHex(mvtest::Hex(c.frames[i].first)));
            EXPECT_EQ(r.log.got[i].stat, c.frames[i].second);
            // The kind of line error travels with the frame (the capture export needs it).
            EXPECT_EQ(r.log.got[i].f1, c.frames[i].second == st::kLineError ? lineError : 0);
        }
    }
}

TEST(Receiver, GapTimeoutClosesAfterTheCharacterGap) {
    Rig r;   // 9600 bit/s: 373 ms
    // The Rig sets 9600 bit/s, and the channel derives a 373 ms gap time-out from it.
    ASSERT_EQ(r.c().em.TOut, 373u);
    r.Feed("10 5B 01");
    // Exactly TOut ms is not yet a gap: the frame stays open with its 3 bytes.
    r.Gap(373);
    EXPECT_TRUE(r.log.got.empty());
    EXPECT_EQ(r.c().em.bnr, 3);
    // One more millisecond crosses the time-out and closes the frame as too short.
    r.Gap(1);
    ASSERT_EQ(r.log.got.size(), 1u);
    EXPECT_EQ(r.log.got[0].stat, st::kFrameLength);
    // Closing empties the buffer, drops synchronisation and brings em.tlg back to 32, the size at
    // which start-less data is cut in the other tests.
    EXPECT_EQ(r.c().em.bnr, 0);
    EXPECT_FALSE(r.c().em.syn);
    EXPECT_EQ(r.c().em.tlg, 32);
}

TEST(Receiver, SpikesAreSuppressedAtMostTwiceInARow) {
    struct Case {
        const char* name;
        std::vector<const char*> blocks;   // each closed by the gap
        std::vector<const char*> logged;
    } cases[] = {
        {"three single bytes", {"FF", "FF", "FF", "FF"}, {"FF", "FF"}},
        {"a good frame starts the count again", {"FF", kPoll2, "FF", kPoll2, "FF", "FF"}, {kPoll2, kPoll2}},
        {"five bytes are no spike", {"01 02 03 04 05"}, {"01 02 03 04 05"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig r;
        r.c().bp.spik = 1;
        for (const char* b : c.blocks) r.FeedClosed(b);
        ASSERT_EQ(r.log.got.size(), c.logged.size());
        for (size_t i = 0; i < c.logged.size(); ++i) EXPECT_EQ(r.Bytes(i), mvtest::ToHex(mvtest::Hex(c.logged[i])));
    }
    Rig off;
    off.FeedClosed("FF");
    EXPECT_EQ(off.log.got.size(), 1u) << "without suppression every fragment is logged";
}

TEST(Receiver, FreeModeCutsByLengthAndGap) {
    Rig r(fn::kFree);
    r.c().bp.tlg = 4;
    r.c().bp.qzt = 20;
    // Called again because tlg and qzt were changed after the constructor's reset had already
    // taken the defaults.
    ResetChannel(r.st, 0);
    // The first four bytes are cut by the length limit and logged at once as a variable frame;
    // "05" stays open.
    r.Feed("68 02 03 04 05");
    ASSERT_EQ(r.log.got.size(), 1u);
    EXPECT_EQ(r.Bytes(0), "68 02 03 04");
    EXPECT_EQ(r.log.got[0].ta, ta::kVariable);
    EXPECT_EQ(r.log.got[0].stat, st::kCorrect);
    // The gap is also noticed when the next block arrives before the timer.
    r.clock.Advance(21);
    r.Feed("10 07");
    ASSERT_EQ(r.log.got.size(), 2u);
    EXPECT_EQ(r.Bytes(1), "05");
    EXPECT_EQ(r.log.got[1].ta, ta::kNoStart);
    r.Gap(21);
    ASSERT_EQ(r.log.got.size(), 3u);
    EXPECT_EQ(r.Bytes(2), "10 07");
    EXPECT_EQ(r.log.got[2].ta, ta::kFixed);
    EXPECT_EQ(r.log.got[2].lc, 0x07);
    // Free mode posts no engine step for any of its frames.
    EXPECT_TRUE(r.host.posts.empty());
}

// A fixed frame after a variable one must show zero for the variable frame's fields rather than
// values left from kType1.
TEST(Receiver, FixedFrameShowsNothingOfAnEarlierFrame) {
    Rig r;
    r.FeedClosed(kType1);
    r.FeedClosed(kPoll2);
    ASSERT_EQ(r.log.got.size(), 2u);
    const T_Telegramm& t = r.log.got[1];
    EXPECT_EQ(t.typ, 0);
    EXPECT_EQ(t.struk, 0);
    EXPECT_EQ(t.urs, 0);
    EXPECT_EQ(t.ca, 0);
}

TEST(Receiver, LinkResetMarkedByTheEngineIsLoggedAndReported) {
    Rig r(fn::kSecondary);
    // Makes RecEngine set se.mlke during ReceiveStep, as if the frame were a link reset.
    r.engine.markReset = true;
    r.FeedClosed("10 40 01 41 16");
    // The frame itself plus an event telegram with no bytes (lg 0) for station 1. The trigger gets
    // the pair (channel 0, address 1).
    ASSERT_EQ(r.log.got.size(), 2u);
    const T_Telegramm& e = r.log.got[1];
    EXPECT_EQ(e.stat, ev::kResetReceived);
    EXPECT_EQ(e.ta, ta::kEvent);
    EXPECT_EQ(e.lg, 0);
    EXPECT_EQ(e.la, 1);
    EXPECT_EQ(e.ek, ek::kE1);
    ASSERT_EQ(r.triggers.resets.size(), 1u);
    EXPECT_EQ(r.triggers.resets[0], (std::pair<int, int>{0, 1}));
    // The next frame starts without the mark.
    r.engine.markReset = false;
    r.FeedClosed("10 00 01 01 16");
    // Only the frame is added, no event. mlke is false after it, so the receiver cleared the mark
    // itself.
    EXPECT_EQ(r.log.got.size(), 3u);
    EXPECT_FALSE(r.c().se.mlke);
}

TEST(Receiver, ChannelTwoUsesItsOwnSource) {
    Rig r;
    // Channel 1 gets channel 0's parameters and its own reset before a block is scanned on it.
    r.st.com[1].bp = r.c().bp;
    ResetChannel(r.st, 1);
    auto b = mvtest::Hex(kPoll2);
    ScanBlock(r.st, 1, b.data(), int(b.size()));
    ASSERT_EQ(r.log.got.size(), 1u);
    EXPECT_EQ(r.log.got[0].ek, ek::kE2);
    // Channel 0's buffer stays empty, so channel 1 keeps its own receive state.
    EXPECT_EQ(r.c().em.bnr, 0);
}

namespace {
// A port that hands out queued bytes; records the size of each read.
class QueuePort : public SerialPort {
public:
    std::deque<uint8_t> q;
    // Size of each Read call, so the test can see how TakeBlock splits its reads.
    std::vector<int> reads;
    // LineError and LineBreak hand these out once: std::exchange returns the value and clears it.
    uint16_t err = 0;
    bool brk = false;
    bool Open(const PortSettings&, std::string&) override { return true; }
    void Close() override {}
    bool IsOpen() const override { return true; }
    void FlushInput() override { q.clear(); }
    int Available() override { return int(q.size()); }
    // Copies at most n bytes and fewer when fewer are queued. A read on an empty queue returns 0
    // and is still recorded.
    int Read(uint8_t* buf, int n) override {
        int k = std::min<int>(n, int(q.size()));
        for (int i = 0; i < k; ++i) { buf[i] = q.front(); q.pop_front(); }
        reads.push_back(k);
        return k;
    }
    uint16_t LineError() override { return std::exchange(err, 0); }
    bool LineBreak() override { return std::exchange(brk, false); }
    uint8_t ModemStatus() override { return 0; }
    bool DSR() override { return false; }
    bool DCD() override { return false; }
    void SetRTS(bool) override {}
    void SetDTR(bool) override {}
    bool Write(const uint8_t*, int) override { return true; }
};
}  // namespace

TEST(Receiver, TakeBlockReadsAtMost269BytesAtOnce) {
    Rig r;
    QueuePort port;
    // The channel reads from this port through pCp.
    r.c().pCp = &port;
    for (int i = 0; i < 600; ++i) port.q.push_back(0);
    port.brk = true;   // the break belongs to the first block only
    TakeBlock(r.st, 0);
    // 269 + 269 + 62 = 600: TakeBlock keeps reading until the queue is empty, never more than 269
    // bytes at a time.
    EXPECT_EQ(port.reads, (std::vector<int>{269, 269, 62}));
    EXPECT_EQ(r.c().LedR.uhrLed, 3);
    // 600 zero bytes contain no start character, so they are cut every 32 bytes: 18 frames take
    // 576 bytes.
    ASSERT_EQ(r.log.got.size(), 18u);   // 600 bytes without start: frames of 32
    // Only the first frame carries the break as a line error; the 17 that follow are plain
    // start-less frames.
    EXPECT_EQ(r.log.got[0].stat, st::kLineError);
    EXPECT_EQ(r.log.got[0].lg, 32);
    EXPECT_EQ(r.log.got[1].stat, st::kNoStart);
    // 600 − 18 × 32 = 24 bytes remain open, waiting for a gap or more data.
    EXPECT_EQ(r.c().em.bnr, 600 - 18 * 32);
}
