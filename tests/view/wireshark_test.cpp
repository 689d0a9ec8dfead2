// The capture export read back by Wireshark's own decoder (tshark): for every
// frame of a mixed log, the type identification, cause, common address,
// function type and information number that tshark decodes are the ones our
// export format shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/hex.h"
#include "common/testhost.h"
#include "common/tools.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "link/cmdresp.h"
#include "link/serialport.h"
#include "log/logstore.h"

using namespace mv;

namespace mvtest {
namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out(1);
    for (char c : s) {
        if (c == sep) out.emplace_back();
        else if (c != '\r') out.back() += c;
    }
    return out;
}

std::vector<std::string> Lines(const std::string& s) {
    std::vector<std::string> out = Split(s, '\n');
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

struct Entry {
    const char* frame;
    uint8_t source;
    uint8_t stat = st::kCorrect;
    uint16_t lineError = 0;
};

// Both channels, both directions, fixed and variable frames, single characters,
// a line error and the program's own messages in between.
const Entry kLog[] = {
    {"10 40 01 41 16", ek::kS1},                                                   // reset of the link
    {"E5", ek::kE1},
    {"10 5A 01 5B 16", ek::kS1},                                                   // class 1 request
    {"68 15 15 68 28 01 05 81 04 01 B2 03 02 53 49 45 4D 45 4E 53 20 00 00 00 00 9F 16", ek::kE1},  // identification
    {"68 0F 0F 68 44 FF 06 81 08 FF FF 00 E8 03 1E 0C 0F 03 18 0F 16", ek::kS1},  // time sync to all
    {"68 09 09 68 53 01 07 81 09 01 FF 00 05 EA 16", ek::kS1},                    // general interrogation
    {"68 0E 0E 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 65 16", ek::kE1},     // time-tagged, spontaneous
    {"68 0E 0E 68 28 01 01 81 09 01 A0 40 02 E8 03 2A 0C 05 BD 16", ek::kE2},     // time-tagged, GI
    {"68 0A 0A 68 53 02 14 81 14 02 A0 13 02 05 BA 16", ek::kS2},                 // general command
    {"68 0C 0C 68 08 02 09 02 02 02 A0 94 12 34 56 78 61 16", ek::kE2},           // measurands II
    {"68 09 09 68 08 01 08 81 0A 01 FF 00 05 A1 16", ek::kE1},                    // end of GI
    {"68 12 12 68 28 01 17 01 1F 01 80 00 34 12 01 E8 03 1E 0C 0F 03 18 67 16", ek::kE1},  // disturbance list
    {"10 0B 02 0D 16", ek::kE2},
    {"68 0E 0E 68 08 01 01 81 01 01 A0 10 02 E8", ek::kE1, st::kLineError, lineerr::kParity},
};

class Wireshark : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
        dir = MakeTempDir("wireshark");
        st.ap.maxLog = 1;
        log.OpenLog(dir + "mixed.lg3", false);
        st.log = &log;
        for (const Entry& e : kLog) {
            T_Telegramm t{};
            const auto b = Hex(e.frame);
            std::copy(b.begin(), b.end(), t.b);
            t.lg = int16_t(b.size());
            t.stat = e.stat;
            t.f1 = e.lineError;
            t.ek = e.source;
            t.ta = b[0] == 0x68 ? ta::kVariable : ta::kFixed;
            t.lc = b[0] == 0x68 ? b[4] : b[0] == 0x10 ? b[1] : 0xE5;
            t.la = b[0] == 0x68 ? b[5] : b[0] == 0x10 ? b[2] : 0;
            log.AppendTelegram(t);
            clock.Advance(37);
            if (e.source == ek::kE2) LogTextEntry(st, ek::kE2, "a program message between the frames");
        }
        log.FinaliseLog();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    RecordingHost host;
    VirtualClock clock;
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    LogStore log{st};
    std::string dir;
};

// Frames in our export format (format 7): the first row of each telegram, the
// columns by their heading.
std::vector<std::map<std::string, std::string>> ExportRows(const std::string& csv) {
    const auto lines = Lines(csv);
    std::vector<std::map<std::string, std::string>> rows;
    if (lines.empty()) return rows;
    const auto head = Split(lines[0], ';');
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto cells = Split(lines[i], ';');
        if (cells.size() < 2 || cells[1] != "0") continue;
        std::map<std::string, std::string> row;
        for (size_t c = 0; c < head.size() && c < cells.size(); ++c) row[head[c]] = cells[c];
        // The program's messages have no control field.
        if (row["C"].empty()) continue;
        rows.push_back(row);
    }
    return rows;
}

// tshark prints numbers in hex ("0x1f") or decimal; both as a plain number.
std::string Number(const std::string& s) {
    if (s.empty()) return s;
    return std::to_string(std::stoul(s, nullptr, 0));
}

TEST_F(Wireshark, TsharkDecodesEveryFrameAsOurExportShowsIt) {
    std::string why;
    const std::string tshark = Tshark(why);
    if (tshark.empty()) GTEST_SKIP() << why;

    const std::string cli = RuntimeDir() + "morvaten-cli export " + dir + "mixed.lg3 ";
    ASSERT_EQ(RunProgram(cli + dir + "mixed.csv --lang usa --format 7").status, 0);
    ASSERT_EQ(RunProgram(cli + dir + "mixed.pcapng --target pcapng").status, 0);
    std::ifstream in(dir + "mixed.csv", std::ios::binary);
    std::stringstream csv;
    csv << in.rdbuf();
    const auto rows = ExportRows(csv.str());

    // The decoder is chosen the way the help tells the user: Decode As rtacser.data.
    const char* fields[] = {"frame.interface_id", "rtacser.eventtype",
                            "iec60870_5_103.asdu_typeid_mon", "iec60870_5_103.asdu_typeid_ctrl",
                            "iec60870_5_103.cot_mon", "iec60870_5_103.cot_ctrl",
                            "iec60870_5_103.asdu_address", "iec60870_5_103.func_type",
                            "iec60870_5_103.info_num", "_ws.col.Protocol"};
    std::string cmd = "'" + tshark + "' -r " + dir + "mixed.pcapng -d rtacser.data,iec60870_5_103 -T fields -E separator=';'";
    for (const char* f : fields) cmd += std::string(" -e ") + f;
    const auto decoded = RunProgram(cmd + " 2>/dev/null");
    ASSERT_EQ(decoded.status, 0) << cmd;
    const auto packets = Lines(decoded.out);

    // Every frame is one packet; the program's messages are left out.
    ASSERT_EQ(std::size(kLog), rows.size()) << csv.str();
    ASSERT_EQ(packets.size(), rows.size()) << decoded.out;
    for (size_t i = 0; i < packets.size(); ++i) {
        const Entry& e = kLog[i];
        const auto& row = rows[i];
        SCOPED_TRACE(std::to_string(i + 1) + ": " + e.frame);
        const auto p = Split(packets[i], ';');
        ASSERT_EQ(p.size(), std::size(fields));
        EXPECT_EQ(p[9], "IEC 60870-5-103");
        const bool channel2 = e.source == ek::kE2 || e.source == ek::kS2;
        EXPECT_EQ(p[0], channel2 ? "1" : "0");
        const bool receiver = e.source == ek::kE1 || e.source == ek::kE2;
        const int event = e.stat == st::kLineError ? 8 : receiver ? 2 : 1;
        EXPECT_EQ(Number(p[1]), std::to_string(event));
        EXPECT_EQ(row.at("Source"), std::string(receiver ? "E" : "S") + (channel2 ? "2" : "1"));
        // Fixed frames and single characters have no ASDU, in either view.
        const std::string typ = Number(p[2].empty() ? p[3] : p[2]);
        const std::string cot = Number(p[4].empty() ? p[5] : p[4]);
        EXPECT_EQ(typ, row.count("TYP") ? row.at("TYP") : "");
        EXPECT_EQ(cot, row.count("COT") ? row.at("COT") : "");
        EXPECT_EQ(Number(p[6]), row.count("CA") ? row.at("CA") : "");
        EXPECT_EQ(Number(p[7]), row.count("FUN") ? row.at("FUN") : "");
        EXPECT_EQ(Number(p[8]), row.count("INF") ? row.at("INF") : "");
    }
    // The fixture is mixed enough to mean something.
    int asdus = 0;
    for (const auto& row : rows) asdus += row.count("TYP") && !row.at("TYP").empty();
    EXPECT_GE(asdus, 9);
}

}  // namespace
}  // namespace mvtest
