// morvaten-cli show and export against logs written by the log store.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/channel.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/state.h"
#include "interpret/infotexts.h"
#include "log/logstore.h"
#include "view/output.h"

using namespace mv;

namespace mvtest {
namespace {

ProgramResult RunCli(const std::string& args) {
    return RunProgram(RuntimeDir() + "morvaten-cli " + args + " 2>/dev/null");
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
        dir = MakeTempDir("cli");
        st.ap.maxLog = 1;
        log.OpenLog(dir + "rec.lg3", false);
        const char* frames[] = {"10 49 01 4A 16", "E5", "68 09 09 68 08 01 07 81 09 01 FF 00 05 1E 16",
                                "68 0C 0C 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 9B 16"};
        for (int i = 0; i < 12; ++i) {
            T_Telegramm t{};
            auto b = Hex(frames[i % 4]);
            std::copy(b.begin(), b.end(), t.b);
            t.lg = int16_t(b.size());
            t.stat = st::kCorrect;
            t.ek = uint8_t(1 + i % 2);
            t.ta = b[0] == 0x68 ? ta::kVariable : ta::kFixed;
            t.lc = b[0] == 0x68 ? b[4] : b[0] == 0x10 ? b[1] : 0xE5;
            t.la = b[0] == 0x68 ? b[5] : b[0] == 0x10 ? b[2] : 0;
            log.AppendTelegram(t);
            clock.Advance(1234);
        }
        log.FinaliseLog();
        log.OpenLog(dir + "rec.lg3", false);
    }
    // What the text target writes for the same log and settings.
    std::string Expected(int format, bool time, bool link, InfoTexts* info = nullptr) {
        st.set.ausgFormat = format;
        st.set.zeit = time;
        st.set.link = link;
        st.set.ausgOnl = 0;
        FormatEnv env;
        SetupFormatEnv(env, st, info, log.ctl().oldestNr);
        OutputOptions opt;
        opt.shownName = dir + "rec.lg3";
        std::string path = dir + "expected.txt";
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_EQ(OutputText(st, log, env, f, opt), OutputResult::Done);
        std::fclose(f);
        return ReadAll(path);
    }

    RecordingHost host;
    VirtualClock clock;
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    LogStore log{st};
    std::string dir;
};

TEST_F(CliTest, ShowWritesWhatTheTextTargetWrites) {
    struct Case { int format; bool time, link; std::string flags; };
    const Case cases[] = {
        {3, true, true, ""}, {4, false, true, "--format 4 --no-time"}, {5, true, false, "--format 5 --no-link"},
        {6, true, true, "--format 6"}, {7, true, true, "--format 7 --no-link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        auto r = RunCli("show " + dir + "rec.lg3 --lang usa " + c.flags);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, Expected(c.format, c.time, c.link));
    }
}

TEST_F(CliTest, ShowWithInformationTexts) {
    {
        std::ofstream f(dir + "info.txt");
        f << "1;160;16;0;Trip\n160=Distance;\n";
    }
    InfoTexts info;
    ASSERT_TRUE(LoadInfoTexts(info, dir + "info.txt", st.av, host));
    auto r = RunCli("show " + dir + "rec.lg3 --lang usa --info " + dir + "info.txt");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("=Trip"), std::string::npos);
    EXPECT_EQ(r.out, Expected(3, true, true, &info));
}

TEST_F(CliTest, ExportToCsvAndToALog) {
    auto r = RunCli("export " + dir + "rec.lg3 " + dir + "out.csv --lang usa --format 7");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadAll(dir + "out.csv"), Expected(7, true, true));
    r = RunCli("export " + dir + "rec.lg3 " + dir + "out.lg3 --lang usa --target log");
    EXPECT_EQ(r.status, 0);
    auto s = RunCli("show " + dir + "out.lg3 --lang usa --format 7");
    EXPECT_EQ(s.status, 0);
    EXPECT_EQ(std::count(s.out.begin(), s.out.end(), '\n'), 1 + 12 + 1);
}

TEST_F(CliTest, CsvTargetIsFormat7WhateverFormatSays) {
    auto r = RunCli("export " + dir + "rec.lg3 " + dir + "out.csv --lang usa --target csv --format 3");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(ReadAll(dir + "out.csv"), Expected(7, true, true));
}

// The first packet's time stamp of a capture written by the export (interface
// blocks say microseconds), in microseconds since 1970.
int64_t FirstPacketMicros(const std::string& file) {
    const std::string b = ReadAll(file);
    for (size_t at = 0; at + 28 <= b.size();) {
        const uint32_t type = le::u32(reinterpret_cast<const uint8_t*>(b.data() + at));
        const uint32_t len = le::u32(reinterpret_cast<const uint8_t*>(b.data() + at + 4));
        if (len < 12) break;
        if (type == 6) {
            const auto* p = reinterpret_cast<const uint8_t*>(b.data() + at + 12);
            return int64_t((uint64_t(le::u32(p)) << 32) | le::u32(p + 4));
        }
        at += len;
    }
    return -1;
}

TEST_F(CliTest, PcapngTimesFollowTheZoneTheLogWasWrittenIn) {
    // Tokyo keeps no summer time, so the offset to UTC is nine hours on any day.
    ASSERT_EQ(RunCli("export " + dir + "rec.lg3 " + dir + "utc.pcapng --target pcapng --tz UTC").status, 0);
    ASSERT_EQ(RunCli("export " + dir + "rec.lg3 " + dir + "tokyo.pcapng --target pcapng --tz Asia/Tokyo").status, 0);
    const int64_t utc = FirstPacketMicros(dir + "utc.pcapng"), tokyo = FirstPacketMicros(dir + "tokyo.pcapng");
    ASSERT_GT(utc, 0);
    EXPECT_EQ(utc - tokyo, int64_t(9) * 3600 * 1000000);
}

TEST_F(CliTest, ErrorsExitWithStatus2) {
    {
        std::ofstream f(dir + "notalog.lg3");
        f << "hello";
    }
    const std::string cases[] = {
        "show", "show " + dir + "missing.lg3", "show " + dir + "notalog.lg3",
        "show " + dir + "rec.lg3 --info " + dir + "missing.txt", "show " + dir + "rec.lg3 --bogus",
        "show " + dir + "rec.lg3 --format 9", "export " + dir + "rec.lg3",
        "export " + dir + "rec.lg3 " + dir + "rec.lg3", "show " + dir + "rec.lg3 --filter " + dir + "none.flt",
        "export " + dir + "rec.lg3 " + dir + "out.pcap --target pcap",
        "export " + dir + "rec.lg3 " + dir + "rec.lg3 --target pcapng",
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c);
        auto r = RunCli(c);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(r.out.empty());
    }
    // The file that is not a log is left as it was.
    EXPECT_EQ(ReadAll(dir + "notalog.lg3"), "hello");
}

std::vector<std::string> Entries(const std::string& dir, const std::string& prefix = "") {
    std::vector<std::string> out;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            std::string n = e->d_name;
            if (n != "." && n != ".." && n.compare(0, prefix.size(), prefix) == 0) out.push_back(n);
        }
        ::closedir(d);
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string Stamp(const std::string& path) {
    struct stat sb {};
    ::stat(path.c_str(), &sb);
    return ReadAll(path) + "|" + std::to_string(sb.st_mtim.tv_sec) + "." + std::to_string(sb.st_mtim.tv_nsec) + "|" +
           std::to_string(sb.st_ctim.tv_sec) + "." + std::to_string(sb.st_ctim.tv_nsec);
}

ProgramResult RunCliErr(const std::string& args, const std::string& env = "") {
    return RunProgram(env + " " + RuntimeDir() + "morvaten-cli " + args + " 2>&1 >/dev/null");
}

// show and export only ever read a log: damaged logs keep every byte and time,
// nothing is left beside them or in the temporary folder, and what could not be
// read is said and ends with status 2.
TEST_F(CliTest, ShowAndExportNeverChangeALogAndSayWhatWasSkipped) {
    // A log of 12 telegrams in block 0; a second log of three blocks.
    const std::string big = dir + "big.lg3";
    {
        BetriebsParDefaults(st.com[0].bp);
        BetriebsParDefaults(st.com[1].bp);
        LogStore w(st);
        w.OpenLog(big, false);
        for (int i = 0; i < 3 * 108 + 10; ++i) {
            T_Telegramm t{};
            t.lg = 270;
            t.ta = ta::kFixed;
            t.stat = st::kCorrect;
            t.ek = 1;
            w.AppendTelegram(t);
        }
        w.FinaliseLog();
    }
    struct Case {
        const char* what;
        std::string log;
        int offset;       // -1: header size made "open" and no block left
        uint32_t value;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"control block: block count 0", "rec.lg3", 2004, 0, 2, "control block did not agree"},
        {"control block: current block out of range", "rec.lg3", 2012, 5000, 2, "control block did not agree"},
        {"header: port number out of range", "big.lg3", 1016 + 12, 0x13F, 0, "header"},
        // A broken record length loses that one telegram; the rest of its block is read.
        {"a block in the middle", "big.lg3", 2128 + 32768 + 64 + 2, 0x0F, 2, "1 block with a damaged head read record by record"},
        {"the current block", "big.lg3", 2128 + 3 * 32768 + 64 + 2, 0x0F, 2, "1 telegram missing"},
        {"never closed, nothing readable", "rec.lg3", -1, 0, 2, "no readable"},
    };
    const std::string tmp = MakeTempDir("cli-tmp");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "d-" + c.log;
        auto bytes = ReadAll(dir + c.log);
        if (c.offset < 0) {
            le::put32(reinterpret_cast<uint8_t*>(bytes.data()) + 8, 2128);
            bytes.resize(2128 + 100);
        } else {
            le::put32(reinterpret_cast<uint8_t*>(bytes.data()) + c.offset, c.value);
        }
        {
            std::ofstream(path, std::ios::binary) << bytes;
        }
        const std::string before = Stamp(path);
        const auto inDir = Entries(dir);
        const auto inTmp = Entries("/tmp", "morvaten-log-");
        for (const std::string& cmd : {"show " + path, "export " + path + " " + tmp + "out.txt"}) {
            SCOPED_TRACE(cmd);
            auto r = RunCliErr(cmd + " --lang usa", "TMPDIR=" + tmp);
            EXPECT_EQ(r.status, c.status);
            if (*c.says) EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
            EXPECT_EQ(Stamp(path), before);
            std::remove((tmp + "out.txt").c_str());
            EXPECT_EQ(Entries(tmp), std::vector<std::string>{});
            EXPECT_EQ(Entries("/tmp", "morvaten-log-"), inTmp);
            EXPECT_EQ(Entries(dir), inDir);
        }
        std::remove(path.c_str());
    }
    std::remove(tmp.c_str());
}

}  // namespace
}  // namespace mvtest
