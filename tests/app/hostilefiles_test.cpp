// Whatever sits under the name of one of the program's files — a pipe, a
// device, a folder, a file far beyond its kind's size, a line without end —
// every reader names the file and refuses it at once: nothing waits, nothing
// grows without limit, and the file is never written over.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "app/statefiles.h"
#include "common/hex.h"
#include "common/testhost.h"
#include "foundation/clock.h"
#include "foundation/paths.h"
#include "foundation/safefile.h"
#include "foundation/state.h"
#include "foundation/textfile.h"
#include "foundation/timebase.h"
#include "interpret/infotexts.h"
#include "link/disturb.h"
#include "link/porttable.h"
#include "link/portset.h"
#include "log/filter.h"
#include "startup_env.h"

using namespace mv;
using namespace mvtest;

namespace {

struct Site {
    RecordingHost host;
    VirtualClock clock{1000};
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    std::string dir = MakeTempDir("hostile");
    Site() {
        EXPECT_TRUE(LoadTextsFrom(st.av, RuntimeDir() + "KaluText.usa", host));
        st.av.DataDir = dir;
    }
    ~Site() { std::system(("rm -rf '" + dir + "'").c_str()); }
    // Every message shown, one after the other.
    std::string Said() const {
        std::string s;
        for (const auto& m : host.messages) s += m.text + "\n";
        return s;
    }
};

// One reader of one of the program's files, run on the path the world gives it.
struct Reader {
    const char* what;
    std::function<std::string(Site&)> path;    // where the file lies
    std::function<void(Site&, const std::string&)> read;
    TextLimits limits;                           // of its kind (maxBytes 0: a binary file of fixed size)
    std::function<std::string(Site&)> said;     // what it told (default: the host's messages)
};

std::string Told(Site& w) { return w.Said(); }

const Reader kReaders[] = {
    {"settings file", [](Site& w) { return FileName(w.st, txt::files::kSettings); },
     [](Site& w, const std::string& p) { LoadSettings(w.st, p); }, {0, 0}, Told},
    {"parameter file", [](Site& w) { return w.dir + "given.pa3"; },
     [](Site& w, const std::string& p) { LoadParameters(w.st, p); }, {0, 0}, Told},
    {"names file", [](Site& w) { return NamesFileName(w.st.av); }, [](Site& w, const std::string&) { ReadNames(w.st); },
     limits::kNamesFile, Told},
    {"port table", [](Site& w) { return PortTable::FileName(w.dir, 1); },
     [](Site& w, const std::string& p) {
         PortTable t;
         std::string err;
         if (!t.Load(p, err, &w.st.av)) w.host.Message(MsgKind::Warning, err);
     },
     limits::kPortTable, Told},
    {"information texts", [](Site& w) { return w.dir + "texts.inf"; },
     [](Site& w, const std::string& p) {
         InfoTexts it;
         (void)LoadInfoTexts(it, p, w.st.av, w.host);   // what it tells the host is checked
     },
     limits::kInfoTexts, Told},
    {"send list file", [](Site& w) { return w.dir + "list.txt"; },
     [](Site& w, const std::string& p) {
         std::vector<std::string> lines;
         const FileCheck c = ReadLines(p, limits::kCommandFile, lines);
         if (!c) w.host.Message(MsgKind::Warning, DescribeFileCheck(w.st.av, p, c));
     },
     limits::kCommandFile, Told},
    // Its callers name the file it refused.
    {"filter file", [](Site& w) { return w.dir + "f.flt"; },
     [](Site& w, const std::string& p) {
         T_Filter f{};
         if (!LoadFilterFile(p, f)) w.host.Message(MsgKind::Warning, "refused " + p);
     },
     {0, 0}, Told},
    {"disturbance record", [](Site& w) { return w.dir + "10300081.dsd"; },
     [](Site& w, const std::string& p) {
         T_KopfStoerdaten head{};
         std::vector<FaultRecord> recs;
         std::string err;
         if (!ReadFaultFile(p, head, recs, err)) w.host.Message(MsgKind::Warning, err);
     },
     {0, 0}, Told},
};

// Runs fn in a child that the alarm ends after `seconds`: a reader that waits
// on a pipe fails the test instead of hanging it. The child's exit code is fn's.
int InChild(int seconds, const std::function<int()>& fn) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::alarm(unsigned(seconds));
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

}  // namespace

TEST(HostileFiles, NoRegularFileIsRefusedAtOnceWithItsName) {
    struct Kind {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Kind kinds[] = {
        {"a pipe without a writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }},
        {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(::symlink("/dev/zero", p.c_str()), 0); }},
    };
    for (const Reader& r : kReaders) {
        for (const Kind& k : kinds) {
            SCOPED_TRACE(std::string(r.what) + " is " + k.what);
            Site w;
            const std::string path = r.path(w);
            k.make(path);
            const int rc = InChild(10, [&] {
                r.read(w, path);
                const std::string said = r.said(w);
                return said.find(path) != std::string::npos ? 0 : 1;
            });
            EXPECT_EQ(rc, 0) << (rc == 100 + SIGALRM ? "it waited" : rc == 1 ? "the file was not named" : "it failed");
            struct stat sb {};
            EXPECT_EQ(::lstat(path.c_str(), &sb), 0) << "it is still there as it was";
            EXPECT_FALSE(S_ISREG(sb.st_mode));
        }
    }
}

TEST(HostileFiles, TextFileBeyondItsLimitsIsRefusedNamingTheLimitAndKept) {
    for (const Reader& r : kReaders) {
        if (r.limits.maxBytes == 0) continue;
        struct Shape {
            const char* what;
            std::string content;
            size_t limit;
        };
        const Shape shapes[] = {
            {"larger than its kind allows", std::string(r.limits.maxBytes + 1, '\n'), r.limits.maxBytes},
            {"a line without end", "1 /dev/ttyS0\n" + std::string(r.limits.maxLine + 1, 'y') + "\n", r.limits.maxLine},
        };
        for (const Shape& s : shapes) {
            SCOPED_TRACE(std::string(r.what) + ": " + s.what);
            Site w;
            const std::string path = r.path(w);
            WriteFile(path, s.content);
            r.read(w, path);
            const std::string said = r.said(w);
            EXPECT_NE(said.find(path), std::string::npos) << said;
            EXPECT_NE(said.find(std::to_string(s.limit)), std::string::npos) << said;
            EXPECT_EQ(ReadFile(path), s.content) << "the file was changed";
        }
    }
}

// The port table that cannot be read is not written over when the devices
// found are added (a refused table must not come back empty).
TEST(HostileFiles, RefusedPortTableIsNeverRewritten) {
    Site w;
    const std::string path = PortTable::FileName(w.dir, 1);
    const std::string big = "1 /dev/ttyS0\n" + std::string(limits::kPortTable.maxBytes, '#') + "\n";
    WriteFile(path, big);
    VirtualClock clock;
    PortSet ports(clock);
    ports.texts = &w.st.av;
    std::string err;
    const std::string dev = w.dir + "dev";
    WriteFile(dev + "/serial/by-id/usb-adapter", "");
    EXPECT_FALSE(ports.LoadAndScan(w.dir, 1, err, dev));
    EXPECT_NE(err.find(path), std::string::npos) << err;
    EXPECT_EQ(ReadFile(path), big);
}
