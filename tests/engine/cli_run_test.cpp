// morvaten-cli run as a user runs it: a polling session on the virtual pair
// for a few seconds, then the log it left behind, read back.
#include "engine/clirun.h"

namespace mvtest {
namespace {

TEST(EngineRun, VirtualPairSessionIsLoggedAndReloads) {
    CliRun r;
    const int rc = r.Run("--data " + r.data +
                         " --ch1 port=63,function=primary,addresses=1,2 --ch2 port=64,function=secondary,addresses=1,2"
                         " --seconds 2 --format 3");
    ASSERT_EQ(rc, 0) << CliRun::Read(r.err);
    // The online display's lines went to stdout.
    const std::string shown = CliRun::Read(r.out);
    EXPECT_NE(shown.find("Morvaten"), std::string::npos);

    ExpectFullSession(ReadSession(r.data));
}

TEST(EngineRun, BadOptionsAndPortsGiveTheirExitStatus) {
    struct Case { const char* args; int status; const char* says; };
    const Case cases[] = {
        {"--ch1 port=63,function=boss", 2, "function"},
        {"--ch1 port=99", 2, "port"},
        {"--ch1 'port=63,addresses=1 2 300'", 2, "300"},
        {"--ch2 speed=9600", 2, "speed"},
        {"--format 9", 2, "--format"},
        {"--seconds", 2, "--seconds"},
        {"--start X3", 2, "--start"},
        {"--what", 2, "--what"},
        {"--ch1 port=/dev/morvaten-no-such-device,function=primary --seconds 3 --quiet", 1, "morvaten-no-such-device"},
        // The failure says why in the program's words, not only the system's.
        {"--ch1 port=/dev/ttyUSB-morvaten-missing,function=monitor --seconds 3 --quiet", 1,
         "The port /dev/ttyUSB-morvaten-missing does not exist. Is the adapter plugged in?"},
        {"--ch1 port=tcp://relay-gw", 2, "tcp://relay-gw"},
        {"--ch1 port=rfc2217://relay-gw:99999", 2, "rfc2217://relay-gw:99999"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args);
        CliRun r;
        EXPECT_EQ(r.Run(std::string("--data ") + r.data + " " + k.args), k.status);
        EXPECT_NE(CliRun::Read(r.err).find(k.says), std::string::npos) << CliRun::Read(r.err);
    }
}

}  // namespace
}  // namespace mvtest
