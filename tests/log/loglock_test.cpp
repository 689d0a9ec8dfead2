// One log, one writer: a second writer, in this program or another, neither
// writes nor cuts a log that is being written and learns who writes it;
// readers still read it. A log moved away while written is closed where it
// went, and logging goes on in a new log under its name.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "common/logread.h"
#include "logenv.h"

using namespace mv;
using namespace mvtest;

namespace {

std::string OwnProgram() {
    auto comm = ReadFile("/proc/self/comm");
    std::string s(comm.begin(), comm.end());
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// A log with n telegrams of 20 bytes that `log` keeps open and flushed (on
// the disk, not only queued for it).
void Written(LogEnv& env, LogStore& log, int n) {
    log.OpenLog(env.name, false);
    AppendFrames(log, n, 20);
    env.clock.Advance(1000);
    log.Tick();
    log.WaitWritten();
}

}  // namespace

TEST(LogLock, SecondWriterNeitherWritesNorCutsAndIsToldWho) {
    struct Case {
        const char* what;
        std::function<void(LogStore&, const std::string&)> open;
    };
    const Case cases[] = {
        {"opened at start", [](LogStore& l, const std::string& n) { l.OpenLog(n, false); }},
        {"opened going online with daily logs", [](LogStore& l, const std::string& n) { l.OpenLog(n, true); }},
        {"created as a new log", [](LogStore& l, const std::string& n) { l.CreateLogAs(n); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogEnv env;
        ASSERT_TRUE(LoadTextsFrom(env.st.av, RuntimeDir() + "KaluText.usa", env.host));
        Written(env, env.log, 200);
        const auto before = ReadFile(env.name);

        LogEnv second;
        ASSERT_TRUE(LoadTextsFrom(second.st.av, RuntimeDir() + "KaluText.usa", second.host));
        c.open(second.log, env.name);
        EXPECT_TRUE(second.log.heldElsewhere);
        EXPECT_EQ(second.log.writer.pid, int(::getpid()));
        EXPECT_EQ(second.log.writer.program, OwnProgram());
        ASSERT_FALSE(second.host.messages.empty());
        EXPECT_NE(second.host.messages.back().text.find(OwnProgram()), std::string::npos) << second.host.messages.back().text;
        AppendFrames(second.log, 700, 20, 1000);   // more than a block
        second.clock.Advance(1000);
        second.log.Tick();
        if (c.what[0] == 'c') EXPECT_TRUE(second.log.writeFailed);
        else EXPECT_TRUE(second.st.av.logerr) << "the lost telegrams are reported";
        second.log.CloseLog("");
        EXPECT_EQ(ReadFile(env.name), before);

        // Readers still read what the writer has put on disk.
        LogEnv reader;
        ASSERT_NE(reader.log.OpenReadOnly(env.name), LogRead::NothingReadable);
        EXPECT_TRUE(reader.log.heldElsewhere);
        EXPECT_EQ(reader.log.writer.pid, int(::getpid()));
        reader.log.OpenReader();
        EXPECT_EQ(WalkNumbers(reader.log).size(), 200u);

        // The writer goes on and closes its log whole.
        AppendFrames(env.log, 5, 20, 201);
        env.log.CloseLog("");
        mv::LogOpen openResult{};
        EXPECT_EQ(ReadLogFile(env.name, openResult).size(), 205u);
        EXPECT_EQ(openResult, mv::LogOpen::TakenOver);
    }
}

TEST(LogLock, LockLastsWhileOfflineAndEndsWithTheLog) {
    LogEnv env;
    Written(env, env.log, 10);
    env.log.PauseLog();   // offline: finalised, the handle opened again
    {
        LogEnv second;
        second.log.OpenLog(env.name, false);
        EXPECT_TRUE(second.log.heldElsewhere);
    }
    env.log.CloseLog("");
    LogEnv third;
    third.log.OpenLog(env.name, false);
    EXPECT_FALSE(third.log.heldElsewhere);
    EXPECT_EQ(third.log.openResult, mv::LogOpen::TakenOver);
}

// The writer is another process (a console run from cron beside the window).
TEST(LogLock, WriterInAnotherProcessIsNamed) {
    LogEnv env;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        RecordingHost host;
        VirtualClock clock(5000);
        TimeBase tb(clock, &host);
        AppState st(host, tb);
        LogStore log(st);
        log.syncOnFlush = false;
        log.OpenLog(env.name, false);
        AppendFrames(log, 50, 20);
        clock.Advance(1000);
        log.Tick();
        log.WaitWritten();
        const char ok = 1;
        if (::write(fds[1], &ok, 1) != 1) ::_exit(3);
        for (;;) ::pause();
    }
    ::close(fds[1]);
    char ok = 0;
    ASSERT_EQ(::read(fds[0], &ok, 1), 1);
    ::close(fds[0]);
    const auto before = ReadFile(env.name);
    env.log.OpenLog(env.name, false);
    EXPECT_TRUE(env.log.heldElsewhere);
    EXPECT_EQ(env.log.writer.pid, int(pid));
    env.log.CloseLog("");
    EXPECT_EQ(ReadFile(env.name), before);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // Its lock ended with it: the log is taken over and recovered.
    env.log.OpenLog(env.name, false);
    EXPECT_FALSE(env.log.heldElsewhere);
    EXPECT_EQ(env.log.openResult, mv::LogOpen::Recovered);
    EXPECT_EQ(+env.log.ctl().newestNr, 50);
}

TEST(LogLock, LogMovedOrDeletedWhileWrittenStartsAnewUnderItsName) {
    const bool moveIt[] = {true, false};
    for (bool move : moveIt) {
        SCOPED_TRACE(move ? "moved" : "deleted");
        LogEnv env;
        ASSERT_TRUE(LoadTextsFrom(env.st.av, RuntimeDir() + "KaluText.usa", env.host));
        Written(env, env.log, 50);
        const std::string moved = env.dir + "elsewhere.lg3";
        if (move) ASSERT_EQ(std::rename(env.name.c_str(), moved.c_str()), 0);
        else ASSERT_EQ(::unlink(env.name.c_str()), 0);
        AppendFrames(env.log, 10, 20, 51);
        env.clock.Advance(1000);
        env.log.Tick();   // the periodic flush notices it
        EXPECT_TRUE(env.log.restartedAfterMove);
        ASSERT_FALSE(env.host.messages.empty());
        EXPECT_EQ(env.host.messages.back().text, env.st.av.Fmt(1647, {env.name}));
        EXPECT_TRUE(Exists(env.name));
        AppendFrames(env.log, 5, 20, 61);
        env.log.CloseLog("");
        mv::LogOpen openResult{};
        EXPECT_EQ(ReadLogFile(env.name, openResult).size(), 5u);
        EXPECT_EQ(openResult, mv::LogOpen::TakenOver);
        if (move) {
            const auto old = ReadLogFile(moved, openResult);
            EXPECT_EQ(openResult, mv::LogOpen::TakenOver);
            ASSERT_EQ(old.size(), 60u);
            EXPECT_EQ(+old.back().la, 60);
        }
    }
}
