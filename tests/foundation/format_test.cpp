#include <gtest/gtest.h>

#include "foundation/textformat.h"

using namespace mv;

TEST(Format, Conventions) {
    NumberFormat de{',', '.'};
    NumberFormat en{'.', ','};
    struct Case {
        const char* fmt;
        std::vector<FmtArg> args;
        NumberFormat nf;
        const char* expected;
    } cases[] = {
        {"%d", {42}, en, "42"},
        {"%5d|", {42}, en, "   42|"},
        {"%-5d|", {42}, en, "42   |"},
        {"%*d", {5, 7}, en, "    7"},
        {"%.2d", {5}, en, "05"},
        {"%.2d:%.2d", {9, 3}, en, "09:03"},
        {"%x", {255}, en, "FF"},
        {"%.2x", {10}, en, "0A"},
        {"%.4x", {0x1234}, en, "1234"},
        {"%x", {-1}, en, "FFFFFFFF"},
        {"%s!", {"abc"}, en, "abc!"},
        {"%-*s|", {6, "ab"}, en, "ab    |"},
        {"%.2s", {"abcdef"}, en, "ab"},
        {"%.*f", {3, 1.23456}, en, "1.235"},
        {"%1.*f", {1, 100.04}, en, "100.0"},
        {"%.1f", {2.5}, de, "2,5"},
        {"%f", {2.0}, en, "2.00"},
        {"%n", {1234567.0}, en, "1,234,567.00"},
        {"%.0n", {1234567.0}, de, "1.234.567"},
        {"%.0n", {-1234.0}, en, "-1,234"},
        {"%.0n", {999}, en, "999"},
        {"100%%", {}, en, "100%"},
        {"%1:s %0:s", {"a", "b"}, en, "b a"},
        {"%d %d", {1}, en, "1 %d"},           // missing argument: directive kept
        {"%q", {1}, en, "%q"},                 // unknown type kept
        {"%", {}, en, "%"},
        {"%D", {3}, en, "3"},                  // types are case-insensitive
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.fmt);
        EXPECT_EQ(FormatArgs(c.fmt, c.args.data(), c.args.size(), c.nf), c.expected);
    }
}

TEST(Format, GroupThousands) {
    EXPECT_EQ(GroupThousands(0, '.'), "0");
    EXPECT_EQ(GroupThousands(1000, '.'), "1.000");
    EXPECT_EQ(GroupThousands(-2147483648LL, ','), "-2,147,483,648");
    EXPECT_EQ(GroupThousands(123456, 0), "123456");
}

TEST(Printable, ControlBytesAndBrokenUtf8AreEscaped) {
    struct Case { const char* in; const char* out; } cases[] = {
        {"plain /dev/ttyUSB0", "plain /dev/ttyUSB0"},
        {"Gr\xc3\xbc\xc3\x9f""e", "Gr\xc3\xbc\xc3\x9f""e"},          // valid UTF-8 stays
        {"a\x1b[31mb", "a\\x1B[31mb"},                            // terminal control
        {"tab\there\rnul", "tab\there\\x0Dnul"},
        {"two\nlines", "two\nlines"},                               // line breaks of messages stay
        {"\xff\xfe", "\\xFF\\xFE"},                                 // not UTF-8
        {"cut \xc3", "cut \\xC3"},                                   // sequence cut short
        {"del\x7f", "del\\x7F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(mv::Printable(c.in), c.out);
    }
}
