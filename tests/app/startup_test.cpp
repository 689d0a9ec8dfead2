/*
 * Exercises start-up in the private world that startup_env.h builds: per-instance file names, the
 * configuration file that remembers data directories, choosing a data directory and copying
 * shipped files into it, command-line parsing, the steps after the arguments, and the whole
 * StartUp with its slot and file locks. Every test makes a World before any Instance, because the
 * Instance constructor reads the environment through PlatformDirs::FromEnvironment and would
 * otherwise see the real HOME and XDG variables. Where several steps run, they run in the
 * program's order: ReadNames or ChooseDataDirectory, then ParseCommandLine, then AfterArguments.
 * Outcomes are checked through the recording host's messages and through the files left on disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/paths.h"
#include "app/generalparams.h"
#include "app/startup.h"
#include "app/statefiles.h"
#include "log/logstore.h"
#include "startup_env.h"

using namespace mv;
using namespace mvtest;

namespace {

// A valid settings file with a recognisable output format and a stored directory.
void WriteSettingsFile(const std::string& path, int ausgFormat, const std::string& dir = {}) {
    // Value-initialising the struct leaves every other field zero, so only the output format and
    // the directory tell these files apart.
    T_Settings s{};
    s.ausgFormat = ausgFormat;
    // The directory is stored length-prefixed: its byte count in the first byte and the characters
    // after it, with no terminator.
    s.dir[0] = uint8_t(dir.size());
    std::memcpy(s.dir + 1, dir.data(), dir.size());
    // The image is exactly kSettingsLen bytes copied from the struct, the size the damage tests
    // below treat as valid.
    std::string img(kSettingsLen, '\0');
    std::memcpy(img.data(), &s, kSettingsLen);
    WriteFile(path, img);
}

// The log of the start; like a real log it brings the parameters it was
// recorded with (here a mark in mea100).
struct LogRecorder : ISetupSteps {
    // Left null, OpenLog only records the name, and seen stays zero.
    AppState* st = nullptr;
    std::vector<std::string> logs;
    int seen = 0;   // mea100 when the log was opened
    void OpenLog(const std::string& name) override {
        logs.push_back(name);
        // Overwriting mea100 with -1 marks the moment the log opened: if it is still -1 later, no
        // parameters were loaded after the log; any other value shows a later load.
        seen = st ? st->ap.mea100 : 0;
        if (st) st->ap.mea100 = -1;
    }
};

}  // namespace

// ---------------------------------------------------------------- names of files

TEST(FileNames, PerInstanceAndLogRules) {
    // The World comes first so that the Instances read the prepared environment, and it is
    // destroyed after them.
    World w;
    Instance one(w, 1), two(w, 2);
    // Instance 1 has no suffix; other instances carry their number.
    EXPECT_EQ(InstanceSuffix(one.s().av), "");
    EXPECT_EQ(InstanceSuffix(two.s().av), "2");
    // The expected name is text 1131, then the instance suffix, then text 1132: empty suffix gives
    // KaluSet.kst, suffix 2 gives KaluSet2.kst.
    EXPECT_EQ(FileName(one.s(), 1131), w.data + "KaluSet.kst");
    EXPECT_EQ(FileName(two.s(), 1131), w.data + "KaluSet2.kst");
    EXPECT_EQ(FileName(two.s(), 1222), w.data + "KaluPar2.kpa");
    EXPECT_EQ(FileName(two.s(), 1199), w.data + "Morvaten2.lg3");
    // DataFileName adds no suffix, so both instances share the information file.
    EXPECT_EQ(DataFileName(two.s().av, 1071), w.data + "KaluInfo.inf");
    EXPECT_EQ(NamesFileName(two.s().av), w.data + "zMorvaten_Dateinamen2.txt");

    // A start log replaces the log name; daily log files win over it.
    two.s().av.dtStartLog = "/x/start.lg3";
    // A start log replaces only the log name; the parameter file name on the next line is
    // unchanged.
    EXPECT_EQ(FileName(two.s(), 1199), "/x/start.lg3");
    EXPECT_EQ(FileName(two.s(), 1222), w.data + "KaluPar2.kpa");
    // With daily logs switched on, the expected name places the two-digit day of the wall clock
    // after the suffix: suffix 2 and day 5 give 205.
    two.s().set.opt[opt::kDailyLog] = 1;
    two.clock.SetWall({2026, 12, 5, 6, 10, 0, 0, 0});
    EXPECT_EQ(FileName(two.s(), 1199), w.data + "Morvaten205.lg3");
}

TEST(FileNames, WritableDirectoryProbe) {
    World w;
    // A plain file under the root lets the probe show that an existing non-directory does not
    // count.
    WriteFile(w.root + "plain", "x");
    // The trailing delimiter is optional; a missing path, a file and an empty string all fail.
    struct Case { std::string dir; bool ok; } cases[] = {
        {w.data, true},
        {w.data.substr(0, w.data.size() - 1), true},
        {w.root + "missing/", false},
        {w.root + "plain", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir);
        EXPECT_EQ(IsWritableDirectory(c.dir), c.ok);
    }
    // The name exists nowhere, so FileExists must report false rather than fail on it.
    EXPECT_FALSE(FileExists(w.data + "012345-asdfghxyz-67890.x1y2z3"));
}

// ---------------------------------------------------------------- configuration file

TEST(DataDirectoryValue, ReadAndWriteRules) {
    World w;
    Instance one(w, 1), two(w, 2);
    // With XDG_CONFIG_HOME unset, the configuration file lies below HOME.
    EXPECT_EQ(one.s().dirs.configFile, w.ConfigFile());
    // No configuration file yet gives an empty directory and no error.
    EXPECT_EQ(ReadRegistryDataDir(one.s()), "");

    // The second copy falls back to the first one's value.
    WriteFile(w.ConfigFile(), "DataDirectory=/d1/\n");
    // The file has only the first instance's key, so instance 2 reads that one.
    EXPECT_EQ(ReadRegistryDataDir(two.s()), "/d1/");
    EXPECT_EQ(ReadRegistryDataDir(one.s()), "/d1/");

    ASSERT_TRUE(WriteRegistryDataDir(two.s(), "/d2/"));
    // Instance 2 writes its own key and leaves the first line as it was.
    EXPECT_EQ(ReadFile(w.ConfigFile()), "DataDirectory=/d1/\nDataDirectory2=/d2/\n");
    EXPECT_EQ(ReadRegistryDataDir(two.s()), "/d2/");
    // Back to the first one's directory: the own value goes.
    ASSERT_TRUE(WriteRegistryDataDir(two.s(), "/d1/"));
    // Writing the same value the first instance has removes instance 2's own line, so it falls
    // back again.
    EXPECT_EQ(ReadFile(w.ConfigFile()), "DataDirectory=/d1/\n");
    ASSERT_TRUE(WriteRegistryDataDir(one.s(), "/d3/"));
    EXPECT_EQ(ReadFile(w.ConfigFile()), "DataDirectory=/d3/\n");
    // Paths differ by case on this platform.
    ASSERT_TRUE(WriteRegistryDataDir(one.s(), "/D3/"));
    // The value is kept with its case, not matched or folded case-insensitively.
    EXPECT_EQ(ReadRegistryDataDir(one.s()), "/D3/");
    // None of these reads or writes produced a message.
    EXPECT_TRUE(one.host.messages.empty());

    // XDG_CONFIG_HOME moves the file.
    w.env.Set("XDG_CONFIG_HOME", w.root + "cfg");
    EXPECT_EQ(PlatformDirs::FromEnvironment().configFile, w.root + "cfg/Valdor/DemoMorvaten.conf");
    w.env.Set("XDG_CONFIG_HOME", "relative/ignored");
    // A relative XDG_CONFIG_HOME is ignored and the file stays below HOME.
    EXPECT_EQ(PlatformDirs::FromEnvironment().configFile, w.ConfigFile());
}

// ---------------------------------------------------------------- choosing the data directory

TEST(DataDirectory, FromTheConfigurationFile) {
    World w;
    std::string d2 = w.root + "second/";
    ASSERT_TRUE(MakeDirectories(d2));
    // Each settings file carries its own output format, so the format read back shows which file
    // was loaded: 5, 6 or 7.
    WriteSettingsFile(w.data + "KaluSet.kst", 5);
    WriteSettingsFile(w.data + "KaluSet2.kst", 6);
    WriteSettingsFile(d2 + "KaluSet2.kst", 7);
    // This first write only creates the file; each case below rewrites it.
    WriteFile(w.ConfigFile(), "DataDirectory=" + w.data + "\n");

    struct Case {
        const char* name;
        int pnr;
        std::string config;
        std::string dir;
        int ausgFormat;
    } cases[] = {
        {"first instance", 1, "DataDirectory=" + w.data, w.data, 5},
        {"second falls back to DataDirectory", 2, "DataDirectory=" + w.data, w.data, 6},
        {"second with its own value", 2, "DataDirectory=" + w.data + "\nDataDirectory2=" + d2, d2, 7},
        {"without trailing delimiter", 1, "DataDirectory=" + w.data.substr(0, w.data.size() - 1), w.data, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(w.ConfigFile(), c.config + "\n");
        Instance a(w, c.pnr);
        // Clearing the preset directory makes the result come only from ChooseDataDirectory.
        a.s().av.DataDir.clear();
        ChooseDataDirectory(a.s());
        EXPECT_EQ(a.s().av.DataDir, c.dir);
        // Instance 2 reads its own suffixed settings file in whichever directory was chosen,
        // giving 6 in the data directory and 7 in the second one.
        EXPECT_EQ(a.s().set.ausgFormat, c.ausgFormat);
    }
}

// The settings in the program directory may name a data directory; it is taken only when it exists
// and lies outside every installation prefix, otherwise the per-user folder is used.
TEST(DataDirectory, StoredInTheProgramDirectorysSettings) {
    World w;
    std::string stored = w.root + "stored/";
    ASSERT_TRUE(MakeDirectories(stored));
    struct Case {
        const char* name;
        std::string dir;
        std::vector<std::string> prefixes;
        std::string expected;
    } cases[] = {
        {"stored directory taken", stored, {"/usr/", "/opt/"}, stored},
        {"below the installation prefix", stored, {w.root}, w.UserData()},
        {"missing directory", w.root + "gone/", {"/usr/"}, w.UserData()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteSettingsFile(w.prog + "KaluSet.kst", 4, c.dir);
        Instance a(w);
        // Replacing the prefixes lets each case decide what counts as installation; with the
        // world's root as prefix the stored directory lies below it.
        a.s().dirs.installPrefixes = c.prefixes;
        ChooseDataDirectory(a.s());
        EXPECT_EQ(a.s().av.DataDir, c.expected);
        // In every case the output format comes from the program directory's settings file.
        EXPECT_EQ(a.s().set.ausgFormat, 4);
    }
}

TEST(DataDirectory, PerUserFolderGetsTheShippedFiles) {
    World w;
    // Only these three shipped files exist in the program directory.
    WriteFile(w.prog + "Morvaten.lg3", "default log");
    WriteFile(w.prog + "KaluPar.kpa", "default parameters");
    WriteFile(w.prog + "10300081.dsd", "sample 1");
    // 10300390.dsd does not ship here.
    {
        Instance a(w);
        ChooseDataDirectory(a.s());
        EXPECT_EQ(a.s().av.DataDir, w.UserData());
        // The language follows LANG: de_DE gives 0 here and en_GB gives 1 below.
        EXPECT_EQ(a.s().set.language, 0);   // LANG=de_DE
        EXPECT_EQ(ReadFile(w.UserData() + "Morvaten.lg3"), "default log");
        EXPECT_EQ(ReadFile(w.UserData() + "KaluPar.kpa"), "default parameters");
        EXPECT_EQ(ReadFile(w.UserData() + "10300081.dsd"), "sample 1");
        // A shipped file that is absent is simply not copied, with no error.
        EXPECT_FALSE(FileExists(w.UserData() + "10300390.dsd"));
    }
    // A later start keeps what the user has there.
    WriteFile(w.UserData() + "KaluPar.kpa", "user's parameters");
    w.env.Set("LANG", "en_GB.UTF-8");
    Instance b(w, 2);
    ChooseDataDirectory(b.s());
    EXPECT_EQ(b.s().av.DataDir, w.UserData());
    EXPECT_EQ(b.s().set.language, 1);
    EXPECT_EQ(ReadFile(w.UserData() + "KaluPar.kpa"), "user's parameters");
    // ReadFile yields an empty string for a missing or an empty file alike, so this only shows
    // that no shipped content arrived under instance 2's name.
    EXPECT_EQ(ReadFile(w.UserData() + "KaluPar2.kpa"), "");   // instance 2 has no shipped file
}

// A shipped file that cannot be copied is said, with its reason, in one message
// for all; the others are copied and the folder is used all the same.
TEST(DataDirectory, ShippedFilesThatCannotBeCopiedAreSaid) {
    World w;
    WriteFile(w.prog + "Morvaten.lg3", "default log");
    WriteFile(w.prog + "KaluPar.kpa", "default parameters");
    WriteFile(w.prog + "10300081.dsd", "sample 1");
    // Folders (empty, nobody's work) where two copies should go: a file cannot replace them.
    for (const char* f : {"KaluPar.kpa", "10300081.dsd"})
        ASSERT_TRUE(MakeDirectories(w.UserData() + f + "/"));
    // Folders stand where two of the copies should go, so writing those files fails while the log
    // still copies.
    Instance a(w);
    ChooseDataDirectory(a.s());
    EXPECT_EQ(a.s().av.DataDir, w.UserData());
    EXPECT_EQ(ReadFile(w.UserData() + "Morvaten.lg3"), "default log");
    // Both failures are collected into one warning rather than one message each.
    ASSERT_EQ(a.host.messages.size(), 1u) << a.Messages();
    EXPECT_EQ(a.host.messages[0].kind, MsgKind::Warning);
    // Writing a file over a directory fails with EISDIR; taking the text from strerror matches the
    // platform's wording.
    const std::string why = std::strerror(EISDIR);
    EXPECT_EQ(a.host.messages[0].text,
              "Not copied into " + w.UserData() + ":\nKaluPar.kpa: " + why + "\n10300081.dsd: " + why);
}

// CopyDefaultsTo says what failed; once the way is free the copy is made.
TEST(DataDirectory, CopyIntoANewDirectoryReportsWhatFailed) {
    World w;
    WriteFile(w.prog + "KaluPar.kpa", "default parameters");
    ASSERT_TRUE(MakeDirectories(w.data + "KaluPar.kpa/"));
    Instance a(w);
    // One failed copy makes the whole call return false and produces the message.
    EXPECT_FALSE(CopyDefaultsTo(a.s(), w.data, false));
    EXPECT_EQ(a.Messages(), "Not copied into " + w.data + ":\nKaluPar.kpa: " + std::strerror(EISDIR));
    ::rmdir((w.data + "KaluPar.kpa").c_str());
    // Clearing the messages makes the next check see only the second call.
    a.host.messages.clear();
    // With the folder removed, the copy succeeds, returns true and says nothing.
    EXPECT_TRUE(CopyDefaultsTo(a.s(), w.data, false));
    EXPECT_EQ(ReadFile(w.data + "KaluPar.kpa"), "default parameters");
    EXPECT_EQ(a.Messages(), "");
}

TEST(DataDirectory, UncreatableFolderLeavesTheProgramDirectory) {
    World w;
    // XDG_DATA_HOME points at a plain file, so the per-user folder cannot be created and the start
    // falls back to the program directory.
    WriteFile(w.root + "blocker", "a file where a folder should be");
    w.env.Set("XDG_DATA_HOME", w.root + "blocker");
    Instance a(w);
    ChooseDataDirectory(a.s());
    EXPECT_EQ(a.s().av.DataDir, w.prog);
}

// ---------------------------------------------------------------- command line

TEST(CommandLine, ArgumentKinds) {
    World w;
    // Existing files for the cases that need a parameter or information file to be found.
    WriteFile(w.data + "exists.kpa", "x");
    WriteFile(w.data + "exists.inf", "x");
    ASSERT_TRUE(mv::MakeDirectories(w.root + "rel/"));
    // After parsing, dtlog defaults to the log name in the data directory, dtSeTeLi keeps its
    // preset unless a parameter file is named, and a missing parameter file clears it.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string dtlog, dtStartLog, dtSeTeLi, dtInf;
        bool paramGiven;
        std::string messages;
    } cases[] = {
        {"start log", {"-name.lg3"}, w.data + "name.lg3", w.data + "name.lg3", "names.kpa", "", false, ""},
        {"log file", {"/x/y.LG3"}, "/x/y.LG3", "", "names.kpa", "", false, ""},
        {"parameter file", {"exists.kpa"}, w.data + "Morvaten.lg3", "", w.data + "exists.kpa", "", true, ""},
        {"missing parameter file", {"no.KPA"}, w.data + "Morvaten.lg3", "", "", "", false,
         "File " + w.data + "no.KPA not found"},
        {"information texts", {w.data + "exists.inf"}, w.data + "Morvaten.lg3", "", "names.kpa",
         w.data + "exists.inf", false, ""},
        {"missing information texts", {"x.inf"}, w.data + "Morvaten.lg3", "", "names.kpa", "", false,
         "File " + w.data + "x.inf not found"},
        {"relative directory", {"rel"}, w.data + "Morvaten.lg3", "", "names.kpa", "", false,
         "Directory must be first and absolute\nrel"},
        {"absolute directory not first", {"-t1", w.root + "rel"}, w.data + "Morvaten.lg3", "", "names.kpa", "",
         false, "Directory must be first and absolute\n" + w.root + "rel"},
        {"unknown", {"-x", "bogus"}, w.data + "Morvaten.lg3", "", "names.kpa", "", false,
         "Unknown argument\n-x|Unknown argument\nbogus"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance a(w);
        // The working directory is the root, where rel exists, so rejecting rel shows that a
        // relative directory is refused even when it would resolve.
        chdir(w.root.c_str());
        // namesParam is expected to hold this preset in every case, taken before any argument
        // changes dtSeTeLi.
        a.s().av.dtSeTeLi = "names.kpa";
        CommandLine cl = ParseCommandLine(a.s(), c.args);
        const T_AllgVar& av = a.s().av;
        EXPECT_EQ(av.dtlog, c.dtlog);
        EXPECT_EQ(av.dtStartLog, c.dtStartLog);
        EXPECT_EQ(av.dtSeTeLi, c.dtSeTeLi);
        EXPECT_EQ(av.dtInf, c.dtInf);
        // Only an existing parameter file counts as given.
        EXPECT_EQ(cl.paramGiven, c.paramGiven);
        EXPECT_EQ(cl.namesParam, "names.kpa");
        EXPECT_EQ(a.Messages(), c.messages);
        // Messages about a file not found are warnings; the others are errors.
        for (auto& m : a.host.messages)
            EXPECT_EQ(m.kind, c.messages.rfind("File", 0) == 0 ? MsgKind::Warning : MsgKind::Error);
    }
}

TEST(CommandLine, StartLogBecomesTheLogFileName) {
    World w;
    Instance a(w);
    // A start log in the data directory becomes the log name.
    ParseCommandLine(a.s(), {"-name.lg3"});
    EXPECT_EQ(FileName(a.s(), 1199), w.data + "name.lg3");
    // The next parse forgets it.
    ParseCommandLine(a.s(), {});
    // A later parse without it resets the log name to the default.
    EXPECT_EQ(FileName(a.s(), 1199), w.data + "Morvaten.lg3");
}

TEST(CommandLine, SwitchesAndOnlineKeywords) {
    World w;
    Instance a(w);
    // The keywords match regardless of case: ONLINE and Offline both work although texts 673 and
    // 674 are lower case.
    ParseCommandLine(a.s(), {"ONLINE", "-t2", "-test"});
    EXPECT_EQ(a.s().set.online, 1);
    EXPECT_TRUE(a.s().av.t2);
    EXPECT_TRUE(a.s().av.test);
    EXPECT_FALSE(a.s().av.t1);
    ParseCommandLine(a.s(), {"Offline", "-t1"});
    EXPECT_EQ(a.s().set.online, 0);
    EXPECT_TRUE(a.s().av.t1);
    EXPECT_TRUE(a.host.messages.empty());
}

TEST(CommandLine, DataDirectoryArgument) {
    World w;
    std::string other = w.root + "other/";
    ASSERT_TRUE(MakeDirectories(other));
    // Instance 2's settings and names files lie in the other directory; the 44 in the names file
    // is expected back as OfsInf.
    WriteSettingsFile(other + "KaluSet2.kst", 6);
    WriteFile(other + "zMorvaten_Dateinamen2.txt", "/p\n" + other + "o.kpa\n44;3000\n\n\n0\n\n\n\n\n\n\n\n\n");
    WriteFile(w.prog + "KaluText.ger", LanguageFile());
    Instance a(w, 2);
    // The directory is given without its trailing delimiter, first and absolute, with a switch
    // after it.
    CommandLine cl = ParseCommandLine(a.s(), {other.substr(0, other.size() - 1), "-t1"});
    EXPECT_EQ(a.Messages(), "");
    EXPECT_EQ(a.s().av.DataDir, other);
    EXPECT_EQ(a.s().set.ausgFormat, 6);
    EXPECT_EQ(a.s().av.OfsInf, 44);
    EXPECT_EQ(cl.namesParam, other + "o.kpa");
    // The configuration file is created with only instance 2's key.
    EXPECT_EQ(ReadFile(w.ConfigFile()), "DataDirectory2=" + other + "\n");
    EXPECT_TRUE(a.s().av.t1);
}

// ---------------------------------------------------------------- after the arguments

TEST(AfterArguments, ParameterFileLogAndTexts) {
    World w;
    Instance src(w);
    // Two parameter files told apart by mea100: 4242 in the named one and 1111 in the default one.
    src.s().ap.mea100 = 4242;
    ASSERT_TRUE(SaveParameters(src.s(), w.data + "given.kpa"));
    src.s().ap.mea100 = 1111;
    ASSERT_TRUE(SaveParameters(src.s(), w.data + "KaluPar.kpa"));
    // The information file exists only in the program directory.
    WriteFile(w.prog + "KaluInfo.inf", "x");

    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string namesParam;
        std::string param;
        int atLog;            // mea100 when the log opened
        int mea100;           // -1: the log's parameters stayed
        std::string messages;
    } cases[] = {
        {"default file", {}, "", w.data + "KaluPar.kpa", 1111, -1, ""},
        {"from the names file", {}, w.data + "given.kpa", w.data + "given.kpa", 4242, -1, ""},
        {"named file is loaded again after the log", {"given.kpa"}, "", w.data + "given.kpa", 4242, 4242, ""},
        {"not again with a start log", {"given.kpa", "-s.lg3"}, "", w.data + "given.kpa", 4242, -1, ""},
        {"unreadable names-file entry falls back", {}, w.data + "broken.kpa", w.data + "KaluPar.kpa", 1111, -1,
         "Parameter file unreadable: " + w.data + "broken.kpa"},
    };
    // This file is too short to load as parameters.
    WriteFile(w.data + "broken.kpa", "short");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance a(w);
        LogRecorder rec;
        rec.st = &a.s();
        a.s().setup = &rec;
        // The preset stands for a parameter name taken from the names file.
        a.s().av.dtSeTeLi = c.namesParam;
        CommandLine cl = ParseCommandLine(a.s(), c.args);
        AfterArguments(a.s(), cl);
        EXPECT_EQ(a.s().av.dtSeTeLi, c.param);
        // seen shows which parameter file was loaded before the log opened.
        EXPECT_EQ(rec.seen, c.atLog);
        // 4242 in the third case shows the named file loaded again after the log; with a start
        // log, -1 shows it was not.
        EXPECT_EQ(int(a.s().ap.mea100), c.mea100);
        // Exactly one log is opened, under the name dtlog ends up with.
        ASSERT_EQ(rec.logs.size(), 1u);
        EXPECT_EQ(rec.logs[0], a.s().av.dtlog);
        EXPECT_EQ(a.Messages(), c.messages);
        // The default information texts come from the program directory here.
        EXPECT_EQ(a.s().av.dtInf, w.prog + "KaluInfo.inf");
    }
}

// ---------------------------------------------------------------- the whole start

TEST(StartUp, TextsSlotsAndDefaults) {
    World w;
    {
        Instance a(w);
        InstanceLock lock;
        // Without a language file, the start ends as NoTexts before taking a slot, so slot 0
        // stays.
        EXPECT_EQ(StartUp(a.s(), lock), StartOutcome::NoTexts);
        EXPECT_EQ(lock.slot(), 0);
    }
    WriteFile(w.prog + "KaluText.ger", LanguageFile());
    Instance a(w), b(w), c(w);
    InstanceLock la, lb, lc;
    ASSERT_EQ(StartUp(a.s(), la), StartOutcome::Run);
    ASSERT_EQ(StartUp(b.s(), lb), StartOutcome::Run);
    // Two slots exist; the third start gets NoSlot and says nothing.
    EXPECT_EQ(StartUp(c.s(), lc), StartOutcome::NoSlot);
    EXPECT_EQ(a.s().av.pnr, 1);
    EXPECT_EQ(b.s().av.pnr, 2);
    EXPECT_TRUE(a.s().av.first);
    EXPECT_FALSE(c.s().av.first);
    EXPECT_TRUE(c.host.messages.empty());
    // Each slot holds a lock file in the runtime folder named after its number.
    EXPECT_TRUE(FileExists(w.runtime + "KaluBrenz1"));
    EXPECT_TRUE(FileExists(w.runtime + "KaluBrenz2"));
    // The send definitions have their defaults.
    EXPECT_EQ(int(a.s().sdef.tele.lg), 6748);
    EXPECT_EQ(int(a.s().sdef.Tele(3).h.inr), 144);
    EXPECT_EQ(a.s().av.DataDir, w.UserData());
    // Channel defaults with their source numbers.
    EXPECT_EQ(a.s().com[0].em.enr, 1);
    EXPECT_EQ(a.s().com[0].se.snr, 2);
    EXPECT_EQ(a.s().com[1].em.enr, 3);
    EXPECT_EQ(a.s().com[1].se.snr, 4);
    EXPECT_EQ(int(a.s().com[1].bp.la.a[0]), 2);
    EXPECT_EQ(int(a.s().com[0].bp.baud), 9600);

    // The first slot comes free when its holder ends.
    la.Release();
    // After Release the first slot is free, so this start takes number 1 while b still holds 2.
    Instance d(w);
    InstanceLock ld;
    EXPECT_EQ(StartUp(d.s(), ld), StartOutcome::Run);
    EXPECT_EQ(d.s().av.pnr, 1);
}

TEST(StartUp, SavedEnglishLanguage) {
    World w;
    WriteFile(w.prog + "KaluText.ger", LanguageFile());
    std::string usa = LanguageFile();
    // The 14 characters replaced are 0673, two spaces, offline and the semicolon, the line format
    // LanguageFile writes.
    usa.replace(usa.find("0673  offline;"), 14, "0673  OFFLINE;");
    WriteFile(w.prog + "KaluText.usa", usa);
    T_Settings s{};
    // Language 1 in the saved settings selects the second language file, as the upper-case text
    // shows.
    s.language = 1;
    std::string img(kSettingsLen, '\0');
    std::memcpy(img.data(), &s, kSettingsLen);
    ASSERT_TRUE(MakeDirectories(w.UserData()));
    WriteFile(w.UserData() + "KaluSet.kst", img);
    // The configuration points at the per-user folder, so this settings file is the one read.
    WriteFile(w.ConfigFile(), "DataDirectory=" + w.UserData() + "\n");
    Instance a(w);
    InstanceLock lock;
    ASSERT_EQ(StartUp(a.s(), lock), StartOutcome::Run);
    EXPECT_EQ(a.s().set.language, 1);
    EXPECT_EQ(a.s().av.Text(673), "OFFLINE");
}

// ---------------------------------------------------------------- damage and foreign files

TEST(DataDirectory, DamagedSettingsFileIsKeptAsideAndSaid) {
    // Both a short file and a full-length file with the wrong header count as damaged.
    struct Case { const char* what; std::string bytes; } cases[] = {
        {"too short", "junk"},
        {"right size, wrong header", std::string(kSettingsLen, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh World per case, so each case starts without a kept-aside file.
        World w;
        WriteFile(w.data + "KaluSet.kst", c.bytes);
        WriteFile(w.ConfigFile(), "DataDirectory=" + w.data + "\n");
        Instance a(w);
        ChooseDataDirectory(a.s());
        EXPECT_EQ(a.s().av.DataDir, w.data);
        // The damaged bytes are kept aside byte for byte before anything else happens.
        EXPECT_EQ(ReadFile(w.data + "KaluSet.kst.bad"), c.bytes);
        EXPECT_EQ(a.Messages(), "Settings " + w.data + "KaluSet.kst kept as " + w.data + "KaluSet.kst.bad");
        // Writing at the end makes a new settings file of valid length and leaves the kept-aside
        // file untouched.
        WriteSettings(a.s());   // at the end of the program
        EXPECT_EQ(ReadFile(w.data + "KaluSet.kst.bad"), c.bytes);
        EXPECT_EQ(ReadFile(w.data + "KaluSet.kst").size(), size_t(kSettingsLen));
    }
}

// Moving to another data directory reads its settings file the same way: a
// damaged one is kept aside and said, never written over at the end.
TEST(DataDirectory, DamagedSettingsWhereTheDataDirectoryMovesAreKeptAside) {
    World w;
    const std::string other = w.root + "other/";
    // WriteFile creates the other directory along with the damaged file.
    WriteFile(other + "KaluSet.kst", "junk");
    Instance a(w);
    a.s().set.ausgFormat = 3;
    MoveDataDirectory(a.s(), other);
    EXPECT_EQ(a.s().av.DataDir, other);
    EXPECT_EQ(ReadFile(other + "KaluSet.kst.bad"), "junk");
    EXPECT_NE(a.Messages().find("Settings " + other + "KaluSet.kst kept as " + other + "KaluSet.kst.bad"),
              std::string::npos) << a.Messages();
    // The settings already in memory are kept when the new directory's file is damaged.
    EXPECT_EQ(a.s().set.ausgFormat, 3) << "the settings go on as they were";
}

// The names file remembers absolute names; one outside the data directory is
// offered, never written, renamed or replaced by a log.
TEST(NamesFile, LogOutsideTheDataDirectoryIsNeverTouched) {
    World w;
    const std::string outside = w.root + "outside/";
    WriteFile(outside + "victim.lg3", "precious");
    // The names file lists a log outside the data directory.
    WriteFile(w.data + "zMorvaten_Dateinamen.txt", "\n\n32;20000; x\n\n" + outside + "victim.lg3\n0\n\n\n\n\n\n\n\n\n");
    Instance a(w);
    // A real log store opens the log here, so any write or rename would reach the disk.
    LogStore log(a.s());
    LogSetupSteps setup(log);
    a.s().setup = &setup;
    ReadNames(a.s());
    CommandLine cl = ParseCommandLine(a.s(), {});
    AfterArguments(a.s(), cl);
    log.CloseLog("");
    // The outside file is neither written nor renamed to .bad.
    EXPECT_EQ(ReadFile(outside + "victim.lg3"), "precious");
    EXPECT_FALSE(std::filesystem::exists(outside + "victim.lg3.bad"));
    // The log falls back to the default name in the data directory.
    EXPECT_EQ(a.s().av.dtlog, w.data + "Morvaten.lg3");
    EXPECT_NE(a.Messages().find("Outside: " + outside + "victim.lg3 (data " + w.data + ")"), std::string::npos)
        << a.Messages();
}

TEST(CommandLine, NamesOfTheOldDataDirectoryAreNotUsedInTheNewOne) {
    World w;
    const std::string other = w.root + "other/";
    ASSERT_TRUE(MakeDirectories(other));
    for (const char* f : {"old.lg3", "old.kpa", "old.inf"}) WriteFile(w.data + f, "x");
    WriteFile(w.prog + "KaluText.ger", LanguageFile());
    Instance a(w);
    T_AllgVar& av = a.s().av;
    // Names pointing into the current data directory, as if remembered there.
    av.dtlog = w.data + "old.lg3";
    av.dtSeTeLi = w.data + "old.kpa";
    av.dtInf = w.data + "old.inf";
    av.dtDruk = w.data + "print.txt";
    CommandLine cl = ParseCommandLine(a.s(), {other.substr(0, other.size() - 1)});
    EXPECT_EQ(av.DataDir, other);
    EXPECT_EQ(av.dtlog, other + "Morvaten.lg3");
    EXPECT_EQ(cl.namesParam, "");
    for (const std::string* n : {&av.dtSeTeLi, &av.dtInf, &av.dtDruk}) {
        SCOPED_TRACE(*n);
        // After the move, none of these names still points into the old directory.
        EXPECT_EQ(n->find(w.data), std::string::npos);
    }
}

// Bytes of a damaged names file reach the user escaped, not as terminal controls.
TEST(NamesFile, DamagedNamesAreShownEscaped) {
    World w;
    // The remembered parameter name holds an escape byte, a bell byte and the byte 0xFF.
    WriteFile(w.data + "zMorvaten_Dateinamen.txt",
              "\n" + w.data + "p\x1b]0;owned\x07\xff.kpa\n32;20000; x\n\n\n0\n\n\n\n\n\n\n\n\n");
    // The file exists but is too short to load, so its name is reported.
    WriteFile(w.data + "p\x1b]0;owned\x07\xff.kpa", "short");
    Instance a(w);
    ReadNames(a.s());
    CommandLine cl = ParseCommandLine(a.s(), {});
    AfterArguments(a.s(), cl);
    ASSERT_FALSE(a.host.messages.empty());
    for (const auto& m : a.host.messages) {
        EXPECT_EQ(m.text.find('\x1b'), std::string::npos) << m.text;
        EXPECT_EQ(m.text.find('\xff'), std::string::npos) << m.text;
    }
    // Each such byte shows as a backslash, x and two upper-case hex digits.
    EXPECT_NE(a.Messages().find("p\\x1B]0;owned\\x07\\xFF.kpa"), std::string::npos) << a.Messages();
}

// The files of an instance in its data directory are locked too: a program
// started with another runtime folder (a cron job beside the window) meets
// them. A window moves on to the other instance's files and says so; a console
// run (--data) stops and learns who has them.
TEST(StartUp, FilesHeldByAProgramWithAnotherRuntimeFolder) {
    World w;
    WriteFile(w.prog + "KaluText.ger", LanguageFile());
    // A lock folder of its own keeps an instance's slot locks apart from the others, so only the
    // locks on data-directory files meet.
    auto elsewhere = [&](Instance& i, const std::string& tag) {
        i.s().dirs.lockDir = w.root + tag + "/";
        ASSERT_TRUE(mv::MakeDirectories(i.s().dirs.lockDir));
    };
    Instance a(w), b(w), c(w);
    InstanceLock la, lb, lc;
    FilesHold ha, hb, hc;
    ASSERT_EQ(StartUp(a.s(), la, &ha), StartOutcome::Run);
    EXPECT_EQ(a.s().av.pnr, 1);
    elsewhere(b, "run-b");
    // b finds instance 1's files held, moves on to instance 2 in the same data directory and warns
    // once.
    ASSERT_EQ(StartUp(b.s(), lb, &hb), StartOutcome::Run);
    EXPECT_EQ(b.s().av.pnr, 2);
    EXPECT_EQ(b.s().av.DataDir, a.s().av.DataDir);
    ASSERT_EQ(b.host.messages.size(), 1u);
    EXPECT_EQ(b.host.messages[0].kind, MsgKind::Warning);
    elsewhere(c, "run-c");
    // Both instances' files are held, so c stops; the holder is this process, since every instance
    // here runs inside the test.
    EXPECT_EQ(StartUp(c.s(), lc, &hc), StartOutcome::FilesInUse);
    EXPECT_EQ(hc.files.holderPid, int(::getpid()));

    // Console runs on a data directory of their own.
    Instance d(w), e(w);
    InstanceLock ld, le;
    FilesHold hd, he;
    elsewhere(d, "run-d");
    elsewhere(e, "run-e");
    // A given data directory, the fourth argument, makes this a console run.
    ASSERT_EQ(StartUp(d.s(), ld, &hd, w.data), StartOutcome::Run);
    EXPECT_EQ(d.s().av.DataDir, w.data);
    // A second console run on the same directory finds its files held.
    EXPECT_EQ(StartUp(e.s(), le, &he, w.data), StartOutcome::FilesInUse);
    EXPECT_EQ(he.files.holderPid, int(::getpid()));
    // Free again once the first one ends.
    hd.files.Release();
    Instance f(w);
    InstanceLock lf;
    FilesHold hf;
    elsewhere(f, "run-f");
    // With d's files released, a new console run on the same directory starts.
    EXPECT_EQ(StartUp(f.s(), lf, &hf, w.data), StartOutcome::Run);
}

// A data directory given to a console run is the only one read: the
// remembered one and the per-user folder stay as they are.
TEST(StartUp, GivenDataDirectoryIsTheOnlyOneRead) {
    World w;
    WriteFile(w.prog + "KaluText.ger", LanguageFile());
    const std::string remembered = w.root + "remembered/";
    WriteFile(remembered + "KaluSet.kst", "damaged");
    WriteFile(w.ConfigFile(), "DataDirectory=" + remembered + "\n");
    Instance a(w);
    InstanceLock la;
    FilesHold ha;
    // The start reads only the given directory.
    ASSERT_EQ(StartUp(a.s(), la, &ha, w.data), StartOutcome::Run);
    EXPECT_EQ(a.s().av.DataDir, w.data);
    // The remembered directory's damaged settings stay untouched and not kept aside, and no
    // per-user folder is made.
    EXPECT_EQ(ReadFile(remembered + "KaluSet.kst"), "damaged");
    EXPECT_FALSE(FileExists(remembered + "KaluSet.kst.bad"));
    EXPECT_FALSE(DirectoryExists(w.UserData()));
}

// A directory the user names gets nothing copied into it.
TEST(StartUp, NamedDataDirectoryGetsNothingCopied) {
    World w;
    WriteFile(w.prog + "KaluText.ger", LanguageFile());
    WriteFile(w.prog + "KaluPar.kpa", "shipped");
    WriteFile(w.prog + "10300081.dsd", "sample");
    Instance a(w);
    InstanceLock la;
    ASSERT_EQ(StartUp(a.s(), la), StartOutcome::Run);
    const std::string mine = w.root + "mine";
    ASSERT_TRUE(mv::MakeDirectories(mine));
    // The named directory is given without a trailing delimiter, which the data directory gains.
    ParseCommandLine(a.s(), {mine}, false);
    EXPECT_EQ(a.s().av.DataDir, mine + "/");
    // No shipped file is copied into a directory the user named.
    EXPECT_FALSE(FileExists(mine + "/KaluPar.kpa"));
    EXPECT_FALSE(FileExists(mine + "/10300081.dsd"));
}
