// morvaten-cli decode over small captures.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "common/hex.h"
#include "foundation/le.h"

namespace {

mvtest::ProgramResult RunDecode(const std::string& args, bool withStderr = false) {
    return mvtest::RunProgram(mvtest::RuntimeDir() + "morvaten-cli decode " + args +
                              (withStderr ? " 2>&1" : " 2>/dev/null"));
}

class Decode : public ::testing::Test {
protected:
    void SetUp() override { dir = mvtest::MakeTempDir("decode"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Capture(const std::string& text) {
        const std::string f = dir + "cap" + std::to_string(++n) + ".txt";
        std::ofstream(f) << text;
        return f;
    }
    std::string dir;
    int n = 0;
};

}  // namespace

TEST_F(Decode, RawEntries) {
    struct Case {
        const char* name;
        const char* options;
        const char* capture;
        const char* want;
    } cases[] = {
        {"frames and a gap", "",
         "10 5B 01 5C 16\n+100\n68 0E 0E 68 08 01 01 81 01 01 80 10 02 E8 03 0A 00 00 14 16 E5\n",
         "1 1 2 40 5B 1 5 10 5B 01 5C 16\n"
         "2 1 3 40 08 1 20 68 0E 0E 68 08 01 01 81 01 01 80 10 02 E8 03 0A 00 00 14 16\n"
         "3 1 2 40 E5 0 1 E5\n"},
        {"line error marks the first frame of the next block", "",
         "!3\n10 5B 01 5C 16 E5\nE5\n",
         "1 1 2 1 00 0 5 10 5B 01 5C 16\n2 1 2 40 E5 0 1 E5\n3 1 2 40 E5 0 1 E5\n"},
        {"break", "", "!5\n10 5B\n", "1 1 2 1 00 0 2 10 5B\n"},
        // 9600 bit/s: the gap is 373 ms; the first tick after it is at 378 ms.
        {"gap not yet noticed at 375 ms", "", "10 5B 01\n+375\n5C 16\n", "1 1 2 40 5B 1 5 10 5B 01 5C 16\n"},
        {"gap noticed at the tick of 378 ms", "", "10 5B 01\n+378\n5C 16\n",
         "1 1 2 8 5B 1 3 10 5B 01\n2 1 0 5 00 0 2 5C 16\n"},
        {"open frame at the end is closed", "", "68 0E 0E 68 08\n", "1 1 3 8 08 0 5 68 0E 0E 68 08\n"},
        {"E5 forbidden", "--vwe5 1", "E5\n", "1 1 2 12 E5 0 1 E5\n"},
        {"a slower line has a longer gap", "--baud 1200", "10 5B 01\n+800\n5C 16\n",
         "1 1 2 40 5B 1 5 10 5B 01 5C 16\n"},
        {"spikes", "--spikes 1", "FF\n+500\nFF\n+500\nFF\n", "1 1 0 5 00 0 1 FF\n"},
        {"free mode", "--function free --tlg 3 --qzt 20", "01 02 03 04\n+50\n68 05\n",
         "1 1 0 40 00 0 3 01 02 03\n2 1 0 40 00 0 1 04\n3 1 3 40 00 0 2 68 05\n"},
        {"blank and comment lines, blocks without blanks", "", "\n# poll\n105B015C16\n\n", "1 1 2 40 5B 1 5 10 5B 01 5C 16\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = RunDecode(std::string("--raw --start 2026-12-15T10:00:00.000 ") + c.options + " " + Capture(c.capture));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.want);
    }
}

TEST_F(Decode, StandardInputAndFormattedOutput) {
    const std::string f = Capture("10 5B 01 5C 16\n");
    auto raw = RunDecode("--raw - < " + f);
    EXPECT_EQ(raw.status, 0);
    EXPECT_EQ(raw.out, "1 1 2 40 5B 1 5 10 5B 01 5C 16\n");
    auto text = RunDecode("--start 2026-12-15T10:00:00.000 " + f);
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("LA=1"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("$5B"), std::string::npos) << text.out;
}

TEST_F(Decode, MalformedInputIsRefusedWithItsLine) {
    struct Case {
        const char* name;
        std::string args;
        std::string wantInMessage;
    } cases[] = {
        {"odd hex digit", Capture("10 5B\n10 5\n"), ":2: not a byte in hexadecimal at column 4"},
        {"letters", Capture("# x\n\nhello\n"), ":3: not a byte"},
        {"wait without number", Capture("10\n+\n"), ":2: '+' needs a number"},
        {"negative wait", Capture("+-5\n"), ":1: '+' needs a number"},
        {"error code too big", Capture("!70000\n"), ":1: '!' needs a line error code"},
        {"unknown option", "--fast " + Capture("10\n"), "unknown option '--fast'"},
        {"station function", "--function primary " + Capture("10\n"), "--function: 'primary' is not allowed; it takes monitor or free"},
        {"bad start", "--start 2026-02-30T10:00:00 " + Capture("10\n"), "--start: '2026-02-30T10:00:00' is not allowed"},
        {"address 255", "--addresses 255 " + Capture("10\n"), "--addresses"},
        {"missing file", dir + "none.txt", "none.txt: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = dir + "out.lg3";
        auto r = RunDecode("--raw --log " + log + " " + c.args, true);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.out.find(c.wantInMessage), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("1 1 2"), std::string::npos) << "nothing decoded: " << r.out;
        EXPECT_FALSE(std::filesystem::exists(log)) << "no log file begun";
    }
}

TEST_F(Decode, WritesAFinalisedLog) {
    const std::string log = dir + "cap.lg3";
    auto r = RunDecode("--raw --log " + log + " " + Capture("10 5B 01 5C 16\nE5\n"));
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1 1 2 40 5B 1 5 10 5B 01 5C 16\n2 1 2 40 E5 0 1 E5\n");
    std::ifstream in(log, std::ios::binary);
    std::vector<uint8_t> head(12);
    ASSERT_TRUE(in.read(reinterpret_cast<char*>(head.data()), 12));
    EXPECT_EQ(mv::le::u32(head.data()), 0x4B000103u);
    EXPECT_EQ(mv::le::i32(head.data() + 8), 2000) << "finalised";
    EXPECT_FALSE(std::filesystem::exists(log + ".part"));
}

namespace {

// A capture that arrives line by line, as from a serial line watched live, is
// decoded while it arrives; the end of the input ends the program.
TEST_F(Decode, FollowsALivePipe) {
    int in[2], out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    const std::string prog = mvtest::RuntimeDir() + "morvaten-cli";
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
        ::execl(prog.c_str(), "morvaten-cli", "decode", "--raw", "-", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    const std::string first = "10 49 01 4A 16\n+100\n";
    ASSERT_EQ(::write(in[1], first.data(), first.size()), ssize_t(first.size()));
    pollfd pf{out[0], POLLIN, 0};
    EXPECT_EQ(::poll(&pf, 1, 5000), 1) << "no entry while the input is still open";
    char buf[256] = {};
    const ssize_t n = ::read(out[0], buf, sizeof buf - 1);
    EXPECT_GT(n, 0);
    EXPECT_EQ(std::string(buf).rfind("1 1 2", 0), 0u) << buf;
    ::close(in[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ::close(out[0]);
}

TEST_F(Decode, ADirectoryIsNoCapture) {
    auto r = RunDecode(dir, true);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.out.find("directory"), std::string::npos) << r.out;
}

}  // namespace
