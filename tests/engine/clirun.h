// morvaten-cli run as a user runs it, with its own configuration, data and
// lock folders, and what a primary<->secondary session left in its log.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "app/statefiles.h"
#include "common/hex.h"
#include "common/logread.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/records.h"

namespace mvtest {

struct CliRun {
    std::string dir = MakeTempDir("cli-run");
    std::string data = dir + "/data";
    std::string out = dir + "/out.txt", err = dir + "/err.txt";
    std::string sub = "run";   // the command of morvaten-cli
    // The data directory does not exist yet: the run creates it (with the
    // shipped parameter file). MakeData() makes it the user's own instead.
    CliRun() {
        for (const char* d : {"/cfg", "/xdg", "/rt"}) mkdir((dir + d).c_str(), 0700);
    }
    const std::string& MakeData() const {
        mkdir(data.c_str(), 0700);
        return data;
    }
    // The user's data directory with the two sample disturbance records in it
    // (the ones the shipped set-up's relay replays).
    void PutSamples() const {
        MakeData();
        for (const char* f : mv::kSampleDisturbanceFiles)
            std::ofstream(data + "/" + f, std::ios::binary) << Read(RuntimeDir() + f);
    }
    // The command line with its own configuration, data and lock folders;
    // `before` runs in the same shell first (ulimit).
    std::string Command(const std::string& args, const std::string& before = "") const {
        return before + "XDG_CONFIG_HOME=" + dir + "/cfg XDG_DATA_HOME=" + dir + "/xdg XDG_RUNTIME_DIR=" + dir +
               "/rt exec " + RuntimeDir() + "/morvaten-cli " + sub + " " + args + " >" + out + " 2>" + err;
    }
    int Run(const std::string& args, const std::string& before = "") {
        const int rc = std::system(Command(args, before).c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    static std::string Read(const std::string& f) {
        std::ifstream in(f);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

// The shipped set-up with its primary ordering the first fault of a list it
// receives and both channels sending without delay (with --ch1/--ch2
// baud=115200 a record crosses the virtual pair in about a second), written
// into `dir`; its file name.
inline std::string FetchingParameterFile(const std::string& dir) {
    std::string p = CliRun::Read(RuntimeDir() + "/Morvaten.pa3");
    EXPECT_EQ(p.size(), mv::kParamFileLen);
    auto* b = reinterpret_cast<uint8_t*>(p.data());
    mv::le::put32(b + mv::pofs::kAllgPar + offsetof(mv::T_AllgPar, callMode), 1);
    for (size_t ch : {mv::pofs::kChannel1, mv::pofs::kChannel2}) mv::le::put32(b + ch + offsetof(mv::T_BetriebsPar, sverz), 0);
    const std::string name = dir + "/fetch.pa3";
    std::ofstream(name, std::ios::binary) << p;
    return name;
}

// Channel 1 the primary polling stations 1 and 2, channel 2 the secondary
// simulating them: what each side logged.
struct SessionCounts {
    bool read = false;
    int telegrams = 0, resets = 0, idents = 0, polls = 0, opened = 0, closed = 0;
    // Per source E1, S1, E2, S2 as the statistics table counts them: frames
    // (RTS events not), and among them the faulty ones.
    int frames[4] = {}, faulty[4] = {};
};

inline SessionCounts ReadSession(const std::string& dataDir) {
    SessionCounts n;
    std::string logFile;
    for (auto& e : std::filesystem::directory_iterator(dataDir))
        if (e.path().extension() == ".lg3") logFile = e.path().string();
    if (logFile.empty()) return n;
    mv::LogOpen openResult{};
    const std::vector<mv::T_Telegramm> entries = ReadLogFile(logFile, openResult);
    EXPECT_EQ(openResult, mv::LogOpen::TakenOver) << "the log was finalised";
    n.read = true;
    n.telegrams = int(entries.size());
    for (const mv::T_Telegramm& t : entries) {
        const std::string b = ToHex(t.b, size_t(std::max<int>(t.lg, 0)));
        if (t.ek == mv::ek::kS1 && (b == "10 47 01 48 16" || b == "10 47 02 49 16")) ++n.resets;
        if (t.ek == mv::ek::kS2 && t.ta == mv::ta::kVariable && t.typ == 5) ++n.idents;
        if (t.ek == mv::ek::kS1 && t.lg == 5 && (t.b[1] & 0x0F) >= 10) ++n.polls;
        if (t.ta == mv::ta::kEvent && t.stat == mv::ev::kOpened) ++n.opened;
        if (t.ta == mv::ta::kEvent && t.stat == mv::ev::kClosed) ++n.closed;
        if (t.ek >= 1 && t.ek <= 4 && t.ta != mv::ta::kEvent) {
            if (t.stat != mv::ev::kRts) ++n.frames[t.ek - 1];
            if (t.stat <= mv::st::kLastFaulty && t.stat != mv::st::kDfc) ++n.faulty[t.ek - 1];
        }
    }
    return n;
}

// How often `what` stands in s.
inline size_t Count(const std::string& s, const std::string& what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// Both stations linked (one reset each), identified, and polled.
inline void ExpectFullSession(const SessionCounts& n) {
    ASSERT_TRUE(n.read);
    ASSERT_GT(n.telegrams, 10);
    EXPECT_EQ(n.resets, 2);
    EXPECT_EQ(n.idents, 2);
    EXPECT_GE(n.polls, 4);
    EXPECT_EQ(n.opened, 2);
    EXPECT_EQ(n.closed, 2);
}

}  // namespace mvtest
