// morvaten-cli comtrade: the files it writes, the question before an existing
// export is overwritten, and what it says about bad options and damaged records.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/hex.h"
#include "disturb/sample_fault.h"
#include "disturb/station_fixture.h"
#include "link/disturb.h"

using namespace mvtest;
namespace fs = std::filesystem;

namespace {

std::string Cli() { return RuntimeDir() + "morvaten-cli comtrade "; }

class CliComtrade : public ::testing::Test {
protected:
    void SetUp() override {
        dir = MakeTempDir("clict");
        record = dir + "/10300081.dsd";
        fs::copy_file(std::string(MORVATEN_SOURCE_DIR) + "/data/10300081.dsd", record);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string dir, record;
};

}  // namespace

TEST_F(CliComtrade, WritesBesideTheRecordOrIntoTheDirectoryGiven) {
    ProgramResult r = RunProgram(Cli() + record + " 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(dir + "/10300081.cfg"));
    EXPECT_TRUE(fs::exists(dir + "/10300081.dat"));
    const auto cfg = FileBytes(dir + "/10300081.cfg");
    EXPECT_EQ(std::string(cfg.begin(), cfg.begin() + 18), "LA 5,CA 5 FUN 128,");

    fs::create_directory(dir + "/out");
    r = RunProgram(Cli() + record + " --out " + dir + "/out --rev 2013 --format binary --values secondary --frequency 60 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    const auto c13 = FileBytes(dir + "/out/10300081.cfg");
    const std::string text(c13.begin(), c13.end());
    EXPECT_NE(text.find(",2013\r\n"), std::string::npos);
    EXPECT_NE(text.find("\r\n60\r\n"), std::string::npos);
    EXPECT_NE(text.find("BINARY"), std::string::npos);
    EXPECT_NE(text.find(",S\r\n"), std::string::npos);
    EXPECT_EQ(fs::file_size(dir + "/out/10300081.dat"), size_t(200 * (8 + 2 * 8 + 2)));
}

TEST_F(CliComtrade, AnExistingExportIsOverwrittenOnlyWithYes) {
    ASSERT_EQ(RunProgram(Cli() + record + " 2>&1").status, 0);
    WriteBytes(dir + "/10300081.cfg", {'o', 'l', 'd'});
    ProgramResult r = RunProgram(Cli() + record + " --rev 2013 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("question answered no"), std::string::npos) << r.out;
    EXPECT_EQ(FileBytes(dir + "/10300081.cfg"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    r = RunProgram(Cli() + record + " --rev 2013 --yes 2>&1");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_GT(fs::file_size(dir + "/10300081.cfg"), 100u);
}

TEST_F(CliComtrade, BadInputIsNamed) {
    struct Case {
        std::string args;
        int status;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"", 2, "no record given"},
        {record + " --rev 2001", 2, "--rev: '2001' is not allowed; it takes 1999 or 2013"},
        {record + " --format csv", 2, "ascii or binary"},
        {record + " --values rms", 2, "primary or secondary"},
        {record + " --bogus", 2, "unknown option '--bogus'"},
        {dir + "/missing.dsd", 2, "is not a disturbance record"},
        {record + " " + record, 2, "unexpected argument"},
        {record + " --out " + dir + "/no/such/dir", 1, "could not be written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ProgramResult r = RunProgram(Cli() + c.args + " 2>&1");
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << r.out;
    }
    ProgramResult help = RunProgram(Cli() + "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: morvaten-cli comtrade"), std::string::npos);
}

TEST_F(CliComtrade, ADamagedRecordIsWrittenAsFarAsItIsSoundAndItsFaultsAreListed) {
    auto img = FileBytes(record);
    img.resize(img.size() - 300);   // the last channel's end and the end of the transfer are lost
    WriteBytes(record, img);
    ProgramResult r = RunProgram(Cli() + record + " --lang ger 2>&1");
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("UEN: "), std::string::npos) << r.out;   // samples missing in the last channel
    EXPECT_NE(r.out.find("nicht abgeschlossen"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dir + "/10300081.dat"));

    WriteBytes(record, std::vector<uint8_t>(50, 0x30));
    r = RunProgram(Cli() + record + " 2>&1");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("lacks the mark of a disturbance record (50 bytes)"), std::string::npos) << r.out;
}
