/*
 * Tests the settings, parameter and names files and the shipped demo names. Each test builds a
 * `World` holding a data directory and one or more `Instance`s sharing it, whose `AppState` and
 * recording host are written and read through the file functions. Settings go to a fixed-size
 * image of `kSettingsLen` bytes, and parameters to a block image of `kParamFileLen` bytes in which
 * each block carries a length word. The names file is plain text lines. Failures are checked
 * through the host's message list and through sentinel values that a rejected file must leave
 * untouched.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/channel.h"
#include "foundation/le.h"
#include "foundation/paths.h"
#include "app/statefiles.h"
#include "log/filter.h"
#include "send/sendcore.h"
#include "startup_env.h"

using namespace mv;
using namespace mvtest;

namespace {

// Serialises a record with `le::ToBytes` into the same little-endian image the file holds, so a
// read-back record can be compared byte for byte with the file.
std::vector<uint8_t> SettingsImage(const T_Settings& s) {
    std::vector<uint8_t> v(kSettingsLen);
    le::ToBytes(s, v.data());
    return v;
}

// Turns an image into a string so it can be compared with `ReadFile` results and written with
// `WriteFile`.
std::string AsString(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// Offset of the first byte that differs, -1 when none (big images stay out of the log).
long FirstDifference(const std::string& x, const std::string& y) {
    // Only the common prefix is compared; when it matches but the lengths differ, the shorter
    // length is the answer, e.g. "ab" against "abc" gives 2.
    size_t n = std::min(x.size(), y.size());
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return long(i);
    return x.size() == y.size() ? -1 : long(n);
}

// Recognisable content in every block of the parameter file.
void FillParameters(AppState& st, int seed) {
    // In the form loading leaves behind: filters normalised, lists at row 1, rows counted.
    AllgParDefaults(st.ap);
    Normalise(st.ap.ofil);
    Normalise(st.ap.lfil);
    // Loading leaves every list at row 1, so the saved copy must start the same way for the second
    // round trip to match.
    for (int k = 1; k <= kSendDefs; ++k) st.sdef.List(k).curRow = 1;
    // Row 400 of list 12 is made active below, so one active row with last active row 400 is what
    // loading counts again.
    st.sdef.List(12).activeRows = 1;
    st.sdef.List(12).lastActive = 400;
    // The seed is added to each value so files from different seeds differ; seed 3 gives `mea100`
    // 1003 and channel lengths 13 and 23.
    st.ap.mea100 = 1000 + seed;
    st.ap.maxLog = 7;
    // Switched on here, yet the parameter file stores both filters as off.
    st.ap.ofil.active = 1;
    st.ap.lfil.active = 1;
    st.com[0].bp.tlg = 10 + seed;
    st.com[1].bp.tlg = 20 + seed;
    st.rm.ein = 1;
    st.rm.z[5].inrCmd = uint8_t(30 + seed);
    st.sdef.Tele(3).h.typ = uint8_t(40 + seed);
    // A byte well inside telegram 12's data, so its block is checked past its first bytes.
    st.sdef.Tele(12).data[263] = uint8_t(seed);
    st.sdef.List(12).Row(400).inr = uint8_t(50 + seed);
    st.sdef.List(12).Row(400).active = 1;
    // One entry in each colour table, both of which sit after the older layout's end.
    st.set.ft.frb[7] = {3, uint8_t(seed)};
    st.set.fu.frb[20] = {uint8_t(seed), 5};
}

}  // namespace

// ---------------------------------------------------------------- settings file

TEST(SettingsFile, RoundTripAndWhatWritingClears) {
    World w;
    Instance a(w);
    AppState& st = a.s();
    st.set.ausgFormat = 5;
    st.set.language = 1;
    st.set.opt[mv::opt::kDailyLog] = 1;
    st.set.wpMain = {10, 20, 300, 400, 3};
    st.set.tf.gap = 77;
    st.set.colMark = 90;
    st.set.colW[15] = 255;
    st.set.online = 1;
    st.set.ft.frb[1] = {3, 0};
    st.set.fu.frb[255] = {1, 14};
    st.set.dir[0] = 3;               // cleared on writing
    st.set.anzmru = 4;               // cleared on writing
    st.set.mruOld[7][0] = 1;         // cleared on writing
    // Problems in writing are reported through the host's messages, so an empty list means
    // success.
    WriteSettings(st);
    EXPECT_TRUE(a.host.messages.empty());

    // The settings file has a fixed name in the data directory and must be exactly one image long.
    std::string file = ReadFile(w.data + "KaluSet.kst");
    ASSERT_EQ(file.size(), kSettingsLen);
    auto* p = reinterpret_cast<const uint8_t*>(file.data());
    // The first 12 bytes are a fixed header that must match exactly.
    EXPECT_EQ(ToHex(p, 12), "03 01 00 4B 08 11 00 00 10 00 00 00");
    // Offset 84 is the version word of the colour block that starts at 80 (font size takes four
    // bytes), and writing always stores version 2.
    EXPECT_EQ(le::u16(p + 84), 2);
    // These offsets hold the three fields marked as cleared above; each is set in memory but must
    // be zero in the file.
    EXPECT_EQ(p[208], 0);
    EXPECT_EQ(le::i32(p + 56), 0);
    EXPECT_EQ(p[720 + 7 * 256], 0);
    // Writing the settings also writes the names file beside it.
    EXPECT_TRUE(FileExists(w.data + "zMorvaten_Dateinamen.txt"));

    T_Settings back{};
    ASSERT_TRUE(ReadSettings(w.data + "KaluSet.kst", back));
    // Reading and serialising again must give the file back exactly; `FirstDifference` reports an
    // offset instead of dumping the whole image.
    EXPECT_EQ(FirstDifference(AsString(SettingsImage(back)), file), -1);
    EXPECT_EQ(back.ausgFormat, 5);
    EXPECT_EQ(back.wpMain.state, 3);
    EXPECT_EQ(back.fu.frb[255], (T_FarbIndex{1, 14}));
    // No temporary file is left beside it.
    std::vector<std::string> left;
    for (auto& e : std::filesystem::directory_iterator(w.data)) left.push_back(e.path().filename());
    // Sorting makes the check independent of the order in which the directory lists its entries.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"KaluSet.kst", "zMorvaten_Dateinamen.txt"}));
}

TEST(SettingsFile, WrongFilesLeaveTheRecord) {
    World w;
    T_Settings good{};
    good.ausgFormat = 6;
    std::vector<uint8_t> img = SettingsImage(good);
    // Each case starts from a good image, is cut or zero-padded to `size`, and optionally has four
    // little-endian bytes overwritten at `patchAt` (offset 0, 4 or 8 of the header).
    struct Case {
        const char* name;
        size_t size;
        size_t patchAt;   // SIZE_MAX: none
        uint32_t value;
    } cases[] = {
        {"one byte short", kSettingsLen - 1, SIZE_MAX, 0},
        {"one byte long", kSettingsLen + 1, SIZE_MAX, 0},
        {"wrong magic", kSettingsLen, 0, 0x4B000104},
        {"wrong length word", kSettingsLen, 4, 4361},
        {"older layout tag", kSettingsLen, 8, 15},
        {"empty", 0, SIZE_MAX, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> v = img;
        v.resize(c.size);
        if (c.patchAt != SIZE_MAX) le::put32(v.data() + c.patchAt, c.value);
        WriteFile(w.data + "s.kst", AsString(v));
        T_Settings rec{};
        // A sentinel value: a rejected file must leave the record alone, not even partly filled.
        rec.ausgFormat = 4;
        EXPECT_FALSE(ReadSettings(w.data + "s.kst", rec));
        EXPECT_EQ(rec.ausgFormat, 4);
    }
    T_Settings rec{};
    // A missing file is rejected the same way.
    EXPECT_FALSE(ReadSettings(w.data + "missing.kst", rec));
    WriteFile(w.data + "s.kst", AsString(img));
    // The same path holding the good image is accepted, so the failures came from the contents
    // alone.
    EXPECT_TRUE(ReadSettings(w.data + "s.kst", rec));
    EXPECT_EQ(rec.ausgFormat, 6);
}

TEST(SettingsFile, ColourBlockVersions) {
    // Block at offset 80: font size 12, version v, mask 0x05, focus 2, gap 40,
    // eight pairs 0x0101 .. 0x0808.
    const char* block = "0C 00 00 00 %s 05 00 02 00 00 00 28 00 00 00 "
                        "01 01 02 02 03 03 04 04 05 05 06 06 07 07 08 08 00 00 00 00";
    struct Case {
        const char* name;
        const char* version;
        const char* expected;   // the 36 bytes after reading
    } cases[] = {
        {"version 2 kept", "02 00",
         "0C 00 00 00 02 00 05 00 02 00 00 00 28 00 00 00 01 01 02 02 03 03 04 04 05 05 06 06 07 07 08 08 00 00 00 00"},
        {"version 1 upgraded", "01 00",
         "0C 00 00 00 02 00 FF 00 02 00 00 00 28 00 00 00 01 01 02 02 03 03 04 04 05 05 01 0C 03 0F 01 06 00 00 00 00"},
        {"version 3 replaced", "03 00",
         "09 00 00 00 02 00 FF 00 00 00 00 00 32 00 00 00 02 0F 01 0F 04 0F 07 0F 10 0F 01 0C 03 0F 01 06 00 00 00 00"},
        {"version 0 replaced", "00 00",
         "09 00 00 00 02 00 FF 00 00 00 00 00 32 00 00 00 02 0F 01 0F 04 0F 07 0F 10 0F 01 0C 03 0F 01 06 00 00 00 00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> img = SettingsImage(T_Settings{});
        char hex[256];
        // The two version bytes are put into the block template.
        std::snprintf(hex, sizeof hex, block, c.version);
        std::vector<uint8_t> b = Hex(hex);
        ASSERT_EQ(b.size(), 36u);
        // The block is copied into an otherwise zero image, so only the colour block differs from
        // the defaults.
        std::memcpy(img.data() + 80, b.data(), 36);
        T_Settings rec{};
        // Parses from memory; no file is involved. Version 2 stays as it is. Version 1 is raised
        // to 2 with mask FF and its last three pairs replaced while the first five stay. Versions
        // 0 and 3 get a whole default block.
        ASSERT_TRUE(ParseSettings(img.data(), img.size(), rec));
        std::vector<uint8_t> out = SettingsImage(rec);
        EXPECT_EQ(ToHex(out.data() + 80, 36), c.expected);
    }
}

// ---------------------------------------------------------------- parameter file

TEST(ParameterFile, RoundTripKeepsEveryBlock) {
    World w;
    // Two instances on one world: `a` saves and `b` loads, so nothing can be carried over in
    // memory.
    Instance a(w), b(w);
    FillParameters(a.s(), 3);
    std::string name = w.data + "set.kpa";
    ASSERT_TRUE(SaveParameters(a.s(), name));
    std::string file = ReadFile(name);
    ASSERT_EQ(file.size(), kParamFileLen);
    auto* p = reinterpret_cast<const uint8_t*>(file.data());
    // The 16-byte file header must match exactly.
    EXPECT_EQ(ToHex(p, 16), "03 01 00 4B 00 00 02 00 D0 07 00 00 00 00 00 00");
    // The length word at the start of each block: general parameters, the two channels, command
    // responses, send telegrams, send lists, and the colour tables per type and per cause. The
    // colour words sit 520 bytes into blocks that start at 107132 and 107668.
    struct { size_t ofs; uint32_t len; } words[] = {
        {16, 580}, {1016, 144}, {1160, 144}, {2000, 4820}, {12000, 6748}, {28000, 79132},
        {107132 + 520, 536}, {107668 + 520, 536},
    };
    for (auto& wd : words) EXPECT_EQ(le::u32(p + wd.ofs), wd.len) << "at " << wd.ofs;
    // Both filter switches are stored as off (offsets of `active` in the two filters).
    EXPECT_EQ(p[16 + 96 + 220], 0);
    EXPECT_EQ(p[16 + 336 + 220], 0);
    // Everything after the colour tables is zero.
    EXPECT_EQ(file.find_first_not_of('\0', 108204), std::string::npos);

    // The file holds 7; a different value here shows which one survives loading.
    b.s().ap.maxLog = 50;
    ASSERT_TRUE(LoadParameters(b.s(), name));
    // The loaded file's name is recorded as the current parameter file.
    EXPECT_EQ(b.s().av.dtSeTeLi, name);
    EXPECT_EQ(int(b.s().ap.maxLog), 50);        // the log size in force stays
    EXPECT_EQ(int(b.s().ap.mea100), 1003);
    // Seed 3 traced through: channel 2 gets 20 + 3, command row 5 gets 30 + 3, and list 12 row 400
    // gets 50 + 3.
    EXPECT_EQ(int(b.s().com[1].bp.tlg), 23);
    EXPECT_EQ(int(b.s().rm.z[5].inrCmd), 33);
    EXPECT_EQ(int(b.s().sdef.Tele(12).data[263]), 3);
    EXPECT_EQ(int(b.s().sdef.List(12).Row(400).inr), 53);
    EXPECT_EQ(int(b.s().sdef.List(12).lastActive), 400);   // rows counted again
    EXPECT_EQ(int(b.s().sdef.List(12).activeRows), 1);
    // Seed 3 in the per-cause table entry {seed, 5}.
    EXPECT_EQ(b.s().set.fu.frb[20], (T_FarbIndex{3, 5}));
    // The channels were reset with their new parameters.
    EXPECT_EQ(b.s().com[0].em.ela[30], 255);
    EXPECT_EQ(b.s().com[1].em.ela[0], 255);
    // Normalising leaves the filter with 9 rows.
    EXPECT_EQ(int(b.s().ap.ofil.rowCount), 9);   // filters normalised

    // Loading and saving again changes nothing more.
    std::string name2 = w.data + "set2.kpa";
    ASSERT_TRUE(SaveParameters(b.s(), name2));
    Instance c(w);
    // Given the same log size as `b` had, so the rebuilt image can match the file byte for byte.
    c.s().ap.maxLog = 50;
    ASSERT_TRUE(LoadParameters(c.s(), name2));
    std::vector<uint8_t> again(kParamFileLen);
    // `BuildParameterImage` produces the file's bytes in memory without writing anything.
    BuildParameterImage(c.s(), again.data());
    EXPECT_EQ(FirstDifference(AsString(again), ReadFile(name2)), -1);
}

TEST(ParameterFile, BlocksWithWrongLengthWords) {
    World w;
    Instance src(w);
    FillParameters(src.s(), 9);
    std::vector<uint8_t> good(kParamFileLen);
    // Builds the good image in memory; each case then spoils one block's length word.
    BuildParameterImage(src.s(), good.data());

    struct Case {
        const char* name;
        size_t wordAt;
        bool ok;             // LoadParameters succeeds
        // A wrong word in the general, channel or colour blocks skips only that block and loading
        // still succeeds. A wrong word in command responses, send telegrams or send lists fails
        // the load and loses that block and every one after it.
        bool ap, ch1, ch2, rm, tele, list, ft, fu;   // taken over
    } cases[] = {
        {"general parameters", 16, true, false, true, true, true, true, true, true, true},
        {"channel 1", 1016, true, true, false, true, true, true, true, true, true},
        {"channel 2", 1160, true, true, true, false, true, true, true, true, true},
        {"command responses", 2000, false, true, true, true, false, false, false, false, false},
        {"send telegrams", 12000, false, true, true, true, true, false, false, false, false},
        {"send lists", 28000, false, true, true, true, true, true, false, false, false},
        {"colours per type", 107132 + 520, true, true, true, true, true, true, true, false, true},
        {"colours per cause", 107668 + 520, true, true, true, true, true, true, true, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> v = good;
        // The length word is raised by one so that block's size no longer matches.
        le::put32(v.data() + c.wordAt, le::u32(v.data() + c.wordAt) + 1);
        // Zeroes a word inside the output filter, which sits 96 bytes into the general block, so
        // normalising has work to do even when that block is taken over.
        le::put32(v.data() + 16 + 96 + 32, 0);   // an output filter that needs normalising
        std::string name = w.data + "p.kpa";
        WriteFile(name, AsString(v));
        // A fresh instance each time, so values from an earlier case cannot pass as taken over.
        Instance dst(w);
        AppState& st = dst.s();
        EXPECT_EQ(LoadParameters(st, name), c.ok);
        // A failed load gives exactly this message naming the file.
        EXPECT_EQ(dst.Messages(), c.ok ? "" : "Parameter file unreadable: " + name);
        // Seed 9: 1000 + 9, 10 + 9 and 20 + 9, and so on for each block.
        EXPECT_EQ(st.ap.mea100 == 1009, c.ap);
        EXPECT_EQ(st.com[0].bp.tlg == 19, c.ch1);
        EXPECT_EQ(st.com[1].bp.tlg == 29, c.ch2);
        EXPECT_EQ(st.rm.z[5].inrCmd == 39, c.rm);
        EXPECT_EQ(st.sdef.Tele(3).h.typ == 49, c.tele);
        EXPECT_EQ(st.sdef.List(12).Row(400).inr == 59, c.list);
        EXPECT_EQ(st.set.ft.frb[7] == (T_FarbIndex{3, 9}), c.ft);
        EXPECT_EQ(st.set.fu.frb[20] == (T_FarbIndex{9, 5}), c.fu);
        // The file name is recorded only when loading succeeds.
        EXPECT_EQ(st.av.dtSeTeLi == name, c.ok);
        // Whatever was taken over is made sound, also from a broken file.
        EXPECT_EQ(int(st.ap.ofil.rowCount), 9);
        EXPECT_EQ(st.com[1].em.ela[0], 255);
    }
}

TEST(ParameterFile, OlderLayoutAndRejectedFiles) {
    World w;
    Instance src(w);
    FillParameters(src.s(), 4);
    std::vector<uint8_t> good(kParamFileLen);
    BuildParameterImage(src.s(), good.data());
    std::string name = w.data + "p.kpa";

    // The 107 132-byte layout: everything but the colour tables.
    WriteFile(name, AsString(good).substr(0, kParamFileOldLen));
    {
        Instance dst(w);
        ASSERT_TRUE(LoadParameters(dst.s(), name));
        // Seed 4: 50 + 4 and 30 + 4, read from the blocks the older layout holds.
        EXPECT_EQ(int(dst.s().sdef.List(12).Row(400).inr), 54);
        EXPECT_EQ(int(dst.s().rm.z[5].inrCmd), 34);
        // The older layout has no colour tables, so these entries stay empty.
        EXPECT_EQ(dst.s().set.ft.frb[7], T_FarbIndex{});
        EXPECT_EQ(dst.s().set.fu.frb[20], T_FarbIndex{});
    }

    struct Case {
        const char* name;
        size_t size;
        size_t patchAt;
        uint32_t value;
    } cases[] = {
        {"one byte more", kParamFileLen + 1, SIZE_MAX, 0},
        {"between the layouts", 120000, SIZE_MAX, 0},
        {"one byte short of the old layout", kParamFileOldLen - 1, SIZE_MAX, 0},
        {"empty", 0, SIZE_MAX, 0},
        {"wrong magic", kParamFileLen, 0, 0x4B000102},
        {"wrong header length", kParamFileLen, 8, 2001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string v = AsString(good);
        // When the string grows, `resize` pads it with zero bytes.
        v.resize(c.size, '\0');
        if (c.patchAt != SIZE_MAX) le::put32(reinterpret_cast<uint8_t*>(v.data()) + c.patchAt, c.value);
        WriteFile(name, v);
        Instance dst(w);
        // A sentinel: a rejected file must not become the current parameter file.
        dst.s().av.dtSeTeLi = "before";
        EXPECT_FALSE(LoadParameters(dst.s(), name));
        EXPECT_EQ(dst.Messages(), "Parameter file unreadable: " + name);
        // A rejected file takes over nothing, not even its first blocks, so these keep the fresh
        // instance's zeros.
        EXPECT_EQ(int(dst.s().ap.mea100), 0);
        EXPECT_EQ(int(dst.s().com[0].bp.tlg), 0);
        EXPECT_EQ(dst.s().av.dtSeTeLi, "before");
    }
}

TEST(ParameterFile, MissingFiles) {
    World w;
    Instance a(w);
    // The default file may be missing: the defaults stand, without a message.
    a.s().sdef.Tele(1).h.state = sd::kDue;
    // Only the default name may be missing: the call succeeds, marks that defaults are in use, and
    // still resets the send state.
    ASSERT_TRUE(LoadParameters(a.s(), w.data + "KaluPar.kpa"));
    EXPECT_TRUE(a.s().paramDefaults);
    EXPECT_EQ(int(a.s().sdef.Tele(1).h.state), sd::kIdle);
    EXPECT_TRUE(a.host.messages.empty());
    // Any other missing file is an error.
    EXPECT_FALSE(LoadParameters(a.s(), w.data + "other.kpa"));
    ASSERT_EQ(a.host.messages.size(), 1u);
    // Any other missing file gives one error-kind message.
    EXPECT_EQ(a.host.messages[0].kind, MsgKind::Error);
    EXPECT_EQ(a.host.messages[0].text, "Parameter file unreadable: " + w.data + "other.kpa");
}

TEST(ParameterFile, SaveFailureKeepsTheOldFile) {
    World w;
    Instance a(w);
    std::string name = w.data + "p.kpa";
    WriteFile(name, "old contents");
    // A disk that fills up while it is written (the file size limit of a child).
    const pid_t pid = ::fork();
    if (pid == 0) {
        // 4096 bytes is far below the parameter file's length, so the write must fail partway.
        rlimit lim{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::signal(SIGXFSZ, SIG_IGN);
        const bool saved = SaveParameters(a.s(), name);
        const bool told = a.host.messages.size() == 1 &&
                          a.host.messages[0].text == "Parameter file not written: " + name + "\nFile too large";
        ::_exit(!saved && told ? 0 : 1);
    }
    int status = -1;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "refused and told";
    // The failed save left the old file's contents as they were.
    EXPECT_EQ(ReadFile(name), "old contents");
    // Nothing is left behind beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.data), {}), 1);

    // A missing directory fails too, and the message ends with the system's error text after a
    // newline.
    EXPECT_FALSE(SaveParameters(a.s(), w.root + "nodir/p.kpa"));
    EXPECT_EQ(a.host.messages.back().text,
              "Parameter file not written: " + w.root + "nodir/p.kpa\nNo such file or directory");
}

TEST(ParameterFile, SendStateIsResetAfterLoading) {
    World w;
    Instance a(w);
    std::string name = w.data + "p.kpa";
    FillParameters(a.s(), 1);
    // Run-time state that a saved file may carry.
    a.s().sdef.Tele(2).h.state = sd::kWaiting;
    a.s().sdef.Tele(2).h.reps = 5;
    a.s().sdef.List(4).h.state = sd::kDue;
    a.s().sdef.List(4).curRow = 77;
    a.s().sdef.List(4).rowsSent = 3;
    // A definition without end for all stations (a link reset leaves it alone).
    a.s().sdef.Tele(5).h.state = sd::kDue;
    a.s().sdef.Tele(5).h.la = 255;
    a.s().sdef.Tele(5).h.count = 0;
    a.s().sdef.Tele(5).h.echoMode = sd::kEchoRii;
    ASSERT_TRUE(SaveParameters(a.s(), name));

    Instance b(w);
    // Channel send counters in the loading instance, which loading must clear.
    b.s().com[0].se.nr1cl1 = 3;
    b.s().com[1].se.nrcl2 = 14;
    b.s().com[1].se.sofse = true;
    ASSERT_TRUE(LoadParameters(b.s(), name));
    // Even the definition for all stations without end is idle after loading and has no echo mode.
    EXPECT_EQ(int(b.s().sdef.Tele(5).h.state), sd::kIdle);
    EXPECT_EQ(int(b.s().sdef.Tele(5).h.echoMode), sd::kEchoNone);
    EXPECT_EQ(int(b.s().sdef.Tele(2).h.state), sd::kIdle);
    EXPECT_EQ(int(b.s().sdef.Tele(2).h.reps), 0);
    EXPECT_EQ(int(b.s().sdef.List(4).h.state), sd::kIdle);
    EXPECT_EQ(int(b.s().sdef.List(4).curRow), 1);
    EXPECT_EQ(int(b.s().sdef.List(4).rowsSent), 0);
    EXPECT_EQ(b.s().com[0].se.nr1cl1, 0);
    EXPECT_EQ(b.s().com[1].se.nrcl2, 0);
    EXPECT_FALSE(b.s().com[1].se.sofse);
}

// ---------------------------------------------------------------- names file

TEST(NamesFile, RoundTrip) {
    World w;
    // With 2, the names file read and written is zMorvaten_Dateinamen2.txt.
    Instance a(w, 2);
    T_AllgVar& av = a.s().av;
    // These files must exist, since names of missing files are dropped on reading.
    WriteFile(w.data + "log.lg3", "x");
    WriteFile(w.data + "texts.inf", "x");
    av.dtDruk = "/print/out.txt";
    av.dtSeTeLi = w.data + "set.kpa";
    av.OfsInf = 40;
    av.AbbMax = 5000;
    av.dtInf = w.data + "texts.inf";
    av.dtlog = w.data + "log.lg3";
    av.anzmru = 2;
    av.mru[0] = "/a.lg3";
    av.mru[1] = "/b.lg3";
    std::string err;
    ASSERT_TRUE(WriteNames(a.s(), err)) << err;
    std::string text = ReadFile(w.data + "zMorvaten_Dateinamen2.txt");
    // Line order: print file, parameter file, the two numbers with a text tail, info file, log
    // file, count of recent files, and then eight recent-file slots (two names and six empty
    // lines).
    EXPECT_EQ(text, "/print/out.txt\n" + w.data + "set.kpa\n40;5000; OfsInfEinzg., max.Obj\n" + w.data +
                        "texts.inf\n" + w.data + "log.lg3\n2\n/a.lg3\n/b.lg3\n\n\n\n\n\n\n");

    Instance b(w, 2);
    ReadNames(b.s());
    const T_AllgVar& bv = b.s().av;
    EXPECT_EQ(bv.dtDruk, av.dtDruk);
    EXPECT_EQ(bv.dtSeTeLi, av.dtSeTeLi);
    EXPECT_EQ(bv.OfsInf, 40);
    EXPECT_EQ(bv.AbbMax, 5000);
    EXPECT_EQ(bv.dtInf, av.dtInf);
    EXPECT_EQ(bv.dtlog, av.dtlog);
    EXPECT_EQ(bv.anzmru, 2);
    EXPECT_EQ(bv.mru[1], "/b.lg3");
    // Slots past the count read as empty.
    EXPECT_EQ(bv.mru[2], "");
}

TEST(NamesFile, LinesAndNumbers) {
    World w;
    const std::string tail = "\n/inf\n/log\n2\n/r1\n/r2\n\n\n\n\n\n\n";
    struct Case {
        const char* name;
        std::string text;
        int ofs, abb;
        std::string param;   // dtSeTeLi afterwards ("-" when untouched)
        int mru;             // anzmru afterwards
    } cases[] = {
        {"6 lines are ignored", "/p\n/s\n50;3000\n/i\n/l\n0\n", 25, 2500, "-", 5},
        {"10 and 500 are out of range", "/p\n/s\n10;500; x" + tail, 32, 20000, "/s", 2},
        {"at the limits", "/p\n/s\n100;100000; x" + tail, 100, 100000, "/s", 2},
        {"lower limits", "/p\n/s\n20;1000" + tail, 20, 1000, "/s", 2},
        {"above the limits", "/p\n/s\n101;100001" + tail, 32, 20000, "/s", 2},
        {"not numbers", "/p\n/s\nab;12x" + tail, 32, 20000, "/s", 2},
        {"second field missing", "/p\n/s\n44" + tail, 44, 20000, "/s", 2},
        {"empty line 3", "/p\n/s\n" + tail, 32, 20000, "/s", 2},
        {"7 lines: no recent files", "/p\n/s\n30;2000\n/i\n/l\n2\n/r1\n", 30, 2000, "/s", 5},
        {"CR LF lines", "/p\r\n/s\r\n30;2000\r\n/i\r\n/l\r\n1\r\n/r1\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n", 30, 2000, "/s", 1},
        {"count beyond 8", "/p\n/s\n30;2000\n/i\n/l\n99\n1\n2\n3\n4\n5\n6\n7\n8\n", 30, 2000, "/s", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance a(w);
        T_AllgVar& av = a.s().av;
        // Sentinels, to show which fields a case leaves untouched.
        av.OfsInf = 25;
        av.AbbMax = 2500;
        av.dtSeTeLi = "-";
        av.anzmru = 5;
        WriteFile(w.data + "zMorvaten_Dateinamen.txt", c.text);
        ReadNames(a.s());
        EXPECT_EQ(av.OfsInf, c.ofs);
        EXPECT_EQ(av.AbbMax, c.abb);
        EXPECT_EQ(av.dtSeTeLi, c.param);
        EXPECT_EQ(av.anzmru, c.mru);
        // Names of files that do not exist are dropped.
        EXPECT_EQ(av.dtlog, "");
        EXPECT_EQ(av.dtInf, "");
    }
}

TEST(NamesFile, WithoutAFileTheOlderSettingsGiveTheRecentFiles) {
    World w;
    Instance a(w);
    AppState& st = a.s();
    st.set.anzmru = 2;
    // Each older entry is a length byte followed by that many characters.
    st.set.mruOld[0][0] = 3;
    std::memcpy(st.set.mruOld[0] + 1, "/x1", 3);
    st.set.mruOld[1][0] = 3;
    std::memcpy(st.set.mruOld[1] + 1, "/x2", 3);
    st.av.OfsInf = 50;
    st.av.AbbMax = 1234;
    ReadNames(st);
    // Without a names file, the numbers fall back to 32 and 20000, the print file to the data
    // directory, and the recent files come from the settings' older list.
    EXPECT_EQ(st.av.OfsInf, 32);
    EXPECT_EQ(st.av.AbbMax, 20000);
    EXPECT_EQ(st.av.dtDruk, w.data);
    EXPECT_EQ(st.av.anzmru, 2);
    EXPECT_EQ(st.av.mru[1], "/x2");
}

// A settings file with a sound header and a window placement no screen can
// hold opens the windows at their default place and size.
TEST(SettingsFile, GarbagePlacementCountsAsNotRecorded) {
    struct Case {
        const char* what;
        T_WinPlace p;
        bool kept;
    };
    const Case cases[] = {
        {"a normal window", {40, 60, 700, 900, 1}, true},
        {"a maximised window", {0, 0, 800, 1200, 3}, true},
        {"32767 pixels square", {0, 0, 32767, 32767, 1}, false},
        {"far off every screen", {-900000, 2000000, 400, 400, 1}, false},
        {"a negative size", {10, 10, -5, 400, 1}, false},
        {"an unknown state", {10, 10, 400, 400, 7}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        T_Settings s{};
        s.wpMain = c.p;
        s.wpObj = c.p;
        const std::vector<uint8_t> img = SettingsImage(s);
        T_Settings rec{};
        ASSERT_TRUE(ParseSettings(img.data(), img.size(), rec));
        // Both window placements are checked. A rejected placement reads back with zero state and
        // width, which counts as not recorded.
        for (const T_WinPlace& got : {rec.wpMain, rec.wpObj}) {
            EXPECT_EQ(got.state, c.kept ? c.p.state : 0);
            EXPECT_EQ(got.width, c.kept ? c.p.width : 0);
        }
    }
}

// A data directory met for the first time shows the demo relay's names in the
// language chosen; a language change swaps the demo texts of one language for
// the other's, and leaves any other file alone.
TEST(NamesFile, AFirstStartShowsTheDemoTextsOfItsLanguage) {
    for (int lang : {0, 1}) {
        SCOPED_TRACE(lang);
        World w;
        Instance a(w);
        AppState& st = a.s();
        st.set.language = lang;
        ReadNames(st);
        // No demo text file is present yet, so no info file is named.
        EXPECT_EQ(st.av.dtInf, "") << "no demo texts in the directory: none named";
        // Writes every language's demo text file into the data directory.
        for (const char* f : kDemoInfoFiles) std::ofstream(w.data + f) << "128=x;\n";
        ReadNames(st);
        // The info file is the one indexed by the chosen language.
        EXPECT_EQ(st.av.dtInf, w.data + kDemoInfoFiles[lang]);
        st.set.language = 1 - lang;
        // After the language changes, the other language's demo file is returned for use.
        EXPECT_EQ(DemoTextsAfterLanguageChange(st), w.data + kDemoInfoFiles[1 - lang]);
        st.set.language = lang;
        // An empty result means there is nothing to swap.
        EXPECT_EQ(DemoTextsAfterLanguageChange(st), "") << "already the language's own";
        st.av.dtInf = w.data + "own.txt";
        st.set.language = 1 - lang;
        EXPECT_EQ(DemoTextsAfterLanguageChange(st), "") << "the user's own file stays";
    }
}

namespace {

// The shipped parameter file read with the program's real language files.
struct ShippedWorld {
    RecordingHost host;
    VirtualClock clock;
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    explicit ShippedWorld(Lang lang) {
        // Points to the runtime directory so the program's real language files are loaded.
        st.av.ProgDir = RuntimeDir();
        EXPECT_TRUE(LoadTexts(st.av, lang, host));
    }
    void Switch(Lang lang) {
        EXPECT_TRUE(LoadTexts(st.av, lang, host));
        // Loads the new texts first, then renames the shipped names into that language.
        ShippedNamesInLoadedLanguage(st);
    }
    // Reads the name from a list's header or from a telegram's header.
    std::string Name(bool list, int n) { return (list ? st.sdef.List(n).h : st.sdef.Tele(n).h).Name(); }
};

struct ShippedName {
    bool list;
    int n;
    const char* english;
    const char* german;
};
// The demo's own names and default names of both kinds.
constexpr ShippedName kShippedNames[] = {
    {false, 12, "List of disturbances", "Störfallliste"},
    {true, 1, "AR on/off", "AWE ein/aus"},
    {true, 2, "GI answer", "GA-Antwort"},
    {true, 3, "Events", "Meldungen"},
    {false, 7, "general interrogation", "Generalabfrage"},
    {true, 5, "Send list 5", "Sendeliste 5"},
};

}  // namespace

// The names of the shipped set-up are program texts: the parameter file shows
// them in the language it is loaded in and they follow a change of language,
// while names the user gave (even one that is a demo name elsewhere) stay.
TEST(ShippedNames, FollowTheLanguageAndLeaveTheUsersOwn) {
    // Both starting languages are run, so the renaming is checked in each direction.
    for (const Lang first : {Lang::English, Lang::German}) {
        SCOPED_TRACE(first == Lang::English ? "English first" : "German first");
        ShippedWorld w(first);
        // Loads the shipped parameter file from the runtime directory.
        ASSERT_TRUE(LoadParameters(w.st, RuntimeDir() + "Morvaten.pa3"));
        auto expect = [&](Lang lang) {
            for (const ShippedName& k : kShippedNames) {
                SCOPED_TRACE(k.english);
                EXPECT_EQ(w.Name(k.list, k.n), lang == Lang::English ? k.english : k.german);
            }
        };
        expect(first);
        w.st.sdef.List(4).h.SetName("My list");
        // User names that equal demo names at other positions must still be left alone.
        w.st.sdef.List(6).h.SetName("AWE ein/aus");   // another list's demo name
        w.st.sdef.Tele(3).h.SetName("Events");
        const Lang other = first == Lang::English ? Lang::German : Lang::English;
        w.Switch(other);
        expect(other);
        w.Switch(first);
        expect(first);
        EXPECT_EQ(w.Name(true, 4), "My list");
        EXPECT_EQ(w.Name(true, 6), "AWE ein/aus");
        EXPECT_EQ(w.Name(false, 3), "Events");
        // Returns the number of names changed, which is 0 when they already match the loaded
        // language.
        EXPECT_EQ(ShippedNamesInLoadedLanguage(w.st), 0) << "already the language's names";
    }
}

// Without the other language's file the names stay as they are.
TEST(ShippedNames, WithoutTheOtherLanguageFileNothingChanges) {
    World world;
    ShippedWorld w(Lang::German);
    ASSERT_TRUE(LoadParameters(w.st, RuntimeDir() + "Morvaten.pa3"));
    w.st.sdef.List(1).h.SetName("AR on/off");
    // Removes access to the other language's file, so no renaming is possible.
    w.st.av.ProgDir = world.prog;   // holds no language file
    EXPECT_EQ(ShippedNamesInLoadedLanguage(w.st), 0);
    // This is the English demo name of list 1 while German is loaded, yet it stays as it is.
    EXPECT_EQ(w.Name(true, 1), "AR on/off");
}
