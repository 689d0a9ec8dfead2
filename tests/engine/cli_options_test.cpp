// The console program's command lines: every bad option is named with what it
// takes, the data directory of a run is made or refused with its reason, and
// --yes answers the questions a run meets.
#include <sys/stat.h>
#include <unistd.h>

#include "app/startup.h"
#include "engine/clirun.h"
#include "link/disturb.h"

namespace mvtest {
namespace {

// Returns the text before the first newline, or the whole text when there is none: "a\nb" gives
// "a", and "" gives "".
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

// Each case must exit with status 2, name the option and what it takes on the first line of
// stderr, print nothing on stdout, and create no x.lg3 in its directory.
TEST(CliOptions, EveryBadOptionIsNamedWithWhatItTakes) {
    struct Case { const char* args; const char* says; };
    // Only the first line of stderr is compared. In "--ch1 parity=odd,parity=1" the second, bad
    // value of a repeated key is the one named, so each occurrence is checked.
    const Case cases[] = {
        {"decode --bogus", "morvaten-cli decode: unknown option '--bogus'; the options are --help, --raw, "
                           "--function, --baud, --vwe5, --spikes, --tlg, --qzt, --addresses, --start, --log, "
                           "--format, --no-time, --no-link, --info, --lang"},
        {"decode --function primary", "morvaten-cli decode: --function: 'primary' is not allowed; it takes monitor or free"},
        {"decode --baud 0", "morvaten-cli decode: --baud: '0' is not allowed; it takes a bit rate from 50 to 4000000"},
        {"decode --vwe5 -1", "morvaten-cli decode: --vwe5: '-1' is not allowed; it takes 0, 1 or 2"},
        {"decode --tlg", "morvaten-cli decode: --tlg needs a value: a block length from 1 to 261"},
        {"decode --qzt 1x", "morvaten-cli decode: --qzt: '1x' is not allowed; it takes a character gap from 1 to 65535 ms"},
        {"decode --start 2026-02-29T10:00:00",
         "morvaten-cli decode: --start: '2026-02-29T10:00:00' is not allowed; it takes YYYY-MM-DDTHH:MM:SS[.mmm]"},
        {"decode --addresses 300 /dev/null",
         "morvaten-cli decode: --addresses: '300' is not allowed; it takes link addresses 0..254, e.g. \"1 2 3\""},
        {"decode a b", "morvaten-cli decode: unexpected argument 'b'"},
        {"show", "morvaten-cli show: no log file given (LOG)"},
        {"show x.lg3 --format 8", "morvaten-cli show: --format: '8' is not allowed; it takes 3..7"},
        {"show x.lg3 --lang fr", "morvaten-cli show: --lang: 'fr' is not allowed; it takes ger or usa"},
        {"show x.lg3 --target log", "morvaten-cli show: unknown option '--target'; the options are --help, "
                                    "--format, --no-time, --no-link, --info, --lang, --filter"},
        {"show x.lg3 --info", "morvaten-cli show: --info needs a value: an information-text file"},
        {"export x.lg3", "morvaten-cli export: no output file given (LOG OUT)"},
        {"export x.lg3 y --target pcap",
         "morvaten-cli export: --target: 'pcap' is not allowed; it takes text, csv, log or pcapng"},
        {"export x.lg3 y --tz Mars/Olympus",
         "morvaten-cli export: --tz: 'Mars/Olympus' is not allowed (no such time zone in the system's zone "
         "database); it takes a time zone such as Europe/Berlin or UTC"},
        {"export x.lg3 y --tz ../../etc/passwd",
         "morvaten-cli export: --tz: '../../etc/passwd' is not allowed (no such time zone in the system's zone "
         "database); it takes a time zone such as Europe/Berlin or UTC"},
        {"run --what", "morvaten-cli run: unknown option '--what'; the options are --help, --quiet, --yes, --data, "
                       "--param, --ch1, --ch2, --seconds, --format, --start"},
        {"run stray", "morvaten-cli run: unexpected argument 'stray'; the options are --help, --quiet, --yes, "
                      "--data, --param, --ch1, --ch2, --seconds, --format, --start"},
        {"run --seconds 2147484",
         "morvaten-cli run: --seconds: '2147484' is not allowed; it takes a whole number of seconds from 0 to 2147483"},
        {"run --format", "morvaten-cli run: --format needs a value: 3..7"},
        {"run --start L13", "morvaten-cli run: --start: 'L13' is not allowed; it takes T1..T12 or L1..L12"},
        {"run --ch1 speed=9600", "morvaten-cli run: --ch1: unknown setting 'speed'; the keys are port, function, "
                                 "addresses, baud, parity, timeout, repeats, poll, delay, vwe5, rts, lres"},
        {"run --ch2 port=63,fast", "morvaten-cli run: --ch2: 'fast' is not key=value; the keys are port, function, "
                                   "addresses, baud, parity, timeout, repeats, poll, delay, vwe5, rts, lres"},
        {"run --ch1 function=boss",
         "morvaten-cli run: --ch1: function 'boss' is not allowed; it takes monitor, primary, secondary or free"},
        {"run --ch1 parity=odd,parity=1",
         "morvaten-cli run: --ch1: parity '1' is not allowed; it takes none, odd, even, mark or space"},
        {"run --ch2 baud=49", "morvaten-cli run: --ch2: baud '49' is not allowed; it takes a number from 50 to 4000000"},
        // The limits of the channel parameters' one range table.
        {"run --ch1 repeats=65536", "morvaten-cli run: --ch1: repeats '65536' is not allowed; it takes a number from 0 to 65535"},
        {"run --ch1 poll=3600001", "morvaten-cli run: --ch1: poll '3600001' is not allowed; it takes a number from 0 to 3600000"},
        {"decode --tlg 262", "morvaten-cli decode: --tlg: '262' is not allowed; it takes a block length from 1 to 261"},
        {"run --ch1 port=65", "morvaten-cli run: --ch1: port '65' is not allowed; it takes a number from 0 to 64, "
                              "a device path, tcp://HOST:PORT or rfc2217://HOST:PORT"},
        {"run --ch1 addresses=1,255", "morvaten-cli run: --ch1: link address '255' is not 0..254"},
        {"run --ch2 delay=5001", "morvaten-cli run: --ch2: delay '5001' is not allowed; it takes a number from 0 to 5000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        // A fresh CliRun per case gives each command its own directory and output files, so
        // nothing left by one case can pass or fail the next.
        CliRun r;
        const std::string cmd = "cd " + r.dir + " && " + RuntimeDir() + "morvaten-cli " + c.args + " >" + r.out +
                                " 2>" + r.err;
        const int rc = std::system(cmd.c_str());
        // On POSIX std::system returns a wait status. WIFEXITED is false when the shell or program
        // ended by a signal, and then WEXITSTATUS means nothing.
        ASSERT_TRUE(WIFEXITED(rc));
        EXPECT_EQ(WEXITSTATUS(rc), 2);
        EXPECT_EQ(FirstLine(CliRun::Read(r.err)), c.says);
        EXPECT_EQ(CliRun::Read(r.out), "");
        EXPECT_FALSE(std::filesystem::exists(r.dir + "/x.lg3"));
    }
}

TEST(CliOptions, MissingDataDirectoryIsCreatedWithTheShippedSetUp) {
    CliRun r;
    // The path has a missing parent and a space, so it is wrapped in single quotes for the shell,
    // and every missing level must be created.
    const std::string data = r.dir + "/new/data dir";
    ASSERT_EQ(r.Run("--data '" + data + "' --seconds 0 --quiet"), 0) << CliRun::Read(r.err);
    // With --seconds 0 the run ends at once, yet the parameter file must already be laid out,
    // identical byte for byte to the one shipped in the runtime directory.
    EXPECT_EQ(CliRun::Read(data + "/Morvaten.pa3"), CliRun::Read(RuntimeDir() + "/Morvaten.pa3"));
}

TEST(CliOptions, DataDirectoryThatCannotBeUsedIsRefusedWithItsReason) {
    CliRun r;
    std::ofstream(r.dir + "/file") << "x";
    // Mode 0500 lets the owner read and enter the directory but not write in it. Creating
    // locked/sub and writing in locked then fail for any user but root.
    mkdir((r.dir + "/locked").c_str(), 0500);
    struct Case { std::string dir; std::string says; bool onlyWithoutRoot; };
    const Case cases[] = {
        {r.dir + "/file", "'" + r.dir + "/file' is not a directory", false},
        {r.dir + "/file/sub", "'" + r.dir + "/file/sub' cannot be created: Not a directory", false},
        // Not even root may create a file there.
        {"/proc/1", "'/proc/1' is not writable", false},
        {r.dir + "/locked/sub", "'" + r.dir + "/locked/sub' cannot be created: Permission denied", true},
        {r.dir + "/locked", "'" + r.dir + "/locked' is not writable: Permission denied", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dir);
        // Root passes permission bits, so the cases that depend on them would wrongly succeed
        // under effective uid 0 and are skipped.
        if (c.onlyWithoutRoot && ::geteuid() == 0) continue;
        EXPECT_EQ(r.Run("--data '" + c.dir + "' --seconds 0 --quiet"), 2);
        const std::string err = CliRun::Read(r.err);
        // rfind(prefix, 0) == 0 tests that the first line starts with the prefix. Text after the
        // reason, such as the hint checked next, may follow on that line.
        EXPECT_EQ(FirstLine(err).rfind("morvaten-cli run: --data: " + c.says, 0), 0u) << err;
        // The hint about what --data takes is searched for anywhere in stderr, so it may sit on a
        // later line.
        EXPECT_NE(err.find("it takes a directory this user may write in"), std::string::npos) << err;
    }
    // A refused data directory must not be half made: locked/sub stays absent even where it could
    // have been created.
    EXPECT_FALSE(std::filesystem::exists(r.dir + "/locked/sub"));
}

// Both channels of one run on the virtual pair: the primary fetches the first
// fault its own secondary lists, into the data directory that already holds
// that record (the shipped one the secondary replays, put there by the user).
class CliFetch : public ::testing::Test {
protected:
    // Lays out the shipped samples, then records the modification time of the first one in
    // nanoseconds. A fetch that rewrites the file must leave a later time.
    CliFetch() {
        r.PutSamples();
        struct stat sb {};
        ::stat((r.data + "/" + mv::kSampleDisturbanceFiles[0]).c_str(), &sb);
        // Seconds and nanoseconds combined into one count: 5 s and 250 ns give 5000000250.
        laidOut = sb.st_mtim.tv_sec * 1000000000LL + sb.st_mtim.tv_nsec;
    }
    int64_t laidOut = 0;
    // Both channels run at 115200 baud for 6 seconds. The extra text is appended as it stands, so
    // it must bring its own leading space, as " --yes" does.
    std::string Args(const std::string& more) const {
        return "--data " + r.data + " --param " + param +
               " --ch1 baud=115200 --ch2 baud=115200 --seconds 6 --quiet" + more;
    }
    // Rereads the whole log the run left and counts event entries whose status is the given code.
    // It is only meaningful after r.Run has returned.
    int Events(uint8_t what) const {
        mv::LogOpen openResult{};
        int n = 0;
        for (const mv::T_Telegramm& t : ReadLogFile(r.data + "/MorvatenLog.lg3", openResult))
            n += t.ta == mv::ta::kEvent && t.stat == what;
        return n;
    }
    CliRun r;
    // param is built from r.dir, so it relies on r being declared above it; members are
    // initialised in declaration order.
    std::string param = FetchingParameterFile(r.dir);
    const std::string question = "The disturbance data file of fault ";
};

TEST_F(CliFetch, WithoutYesTheRecordInTheDirectoryStays) {
    // Without --yes the question about overwriting is answered no, yet the run still ends with
    // status 0.
    ASSERT_EQ(r.Run(Args("")), 0) << CliRun::Read(r.err);
    EXPECT_NE(CliRun::Read(r.err).find("morvaten-cli: question answered no: " + question), std::string::npos)
        << CliRun::Read(r.err);
    // The refused fetch leaves no finished transfer in the log, and every sample file stays equal
    // to its shipped copy.
    EXPECT_EQ(Events(mv::ev::kTransferDone), 0);
    for (const char* f : mv::kSampleDisturbanceFiles) {
        SCOPED_TRACE(f);
        EXPECT_EQ(CliRun::Read(r.data + "/" + f), CliRun::Read(RuntimeDir() + f));
    }
}

TEST_F(CliFetch, WithYesTheRecordIsFetchedOverIt) {
    // With --yes the same question is answered yes and the fetch goes ahead over the existing
    // record.
    ASSERT_EQ(r.Run(Args(" --yes")), 0) << CliRun::Read(r.err);
    EXPECT_NE(CliRun::Read(r.err).find("morvaten-cli: question answered yes: " + question), std::string::npos)
        << CliRun::Read(r.err);
    // Each record: sent by the secondary, recorded by the primary, after the set-up was laid out.
    EXPECT_GE(Events(mv::ev::kTransferDone), 2);
    // Same nanosecond stamp as laidOut, so the two can be compared directly.
    auto mtime = [](const std::string& f) {
        struct stat sb {};
        ::stat(f.c_str(), &sb);
        return sb.st_mtim.tv_sec * 1000000000LL + sb.st_mtim.tv_nsec;
    };
    // Checks both faults listed by the secondary. Each file must be newer than the laid-out
    // samples and must parse with the right fault number in its header.
    for (uint16_t fan : {81, 390}) {
        SCOPED_TRACE(fan);
        const std::string name = r.data + "/" + mv::FaultFileName(fan);
        EXPECT_GT(mtime(name), laidOut);
        const std::string fetched = CliRun::Read(name);
        mv::T_KopfStoerdaten head;
        std::vector<mv::FaultRecord> recs;
        std::string why;
        // The file is parsed from memory. The string's characters are reinterpreted as bytes, and
        // the size is passed explicitly, so embedded zero bytes do not cut it short.
        EXPECT_TRUE(mv::ReadFaultImage(reinterpret_cast<const uint8_t*>(fetched.data()), fetched.size(), head, recs, why))
            << why;
        EXPECT_EQ(uint16_t{head.fan}, fan);   // a copy: the record is packed
        // A parsed image with no records would mean only a header was written.
        EXPECT_FALSE(recs.empty());
    }
}

}  // namespace
}  // namespace mvtest
