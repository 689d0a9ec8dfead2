// Send telegram files, list files, command files and the automation files.
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <functional>

#include "foundation/safefile.h"
#include "sendfixture.h"

using namespace mv;
using namespace sendtest;

namespace {

namespace fs = std::filesystem;

class FilesTest : public SendTest {
protected:
    FilesTest() {
        dir = mvtest::MakeTempDir("send");
        st.av.DataDir = dir + "/";
    }
    ~FilesTest() override {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Put(const std::string& name, const std::string& text) {
        const std::string p = dir + "/" + name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    std::string Get(const std::string& path) {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    static std::string Rows(int n, int from = 1) {
        std::string s;
        for (int i = from; i < from + n; ++i) s += "1;1;1;128;" + std::to_string(i % 256) + ";2;" + std::to_string(i) + ";\n";
        return s;
    }
    std::string dir;
};

TEST_F(FilesTest, SplitFieldsCountsAnOpenLastField) {
    struct Case { const char* line; size_t n; } cases[] = {
        {"", 0}, {";", 1}, {"a;b;", 2}, {"a;b", 2}, {"a;;b;", 3}, {"5;", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(SplitFields(c.line, ';').size(), V(c.n));
    }
}

TEST_F(FilesTest, TelegramFileRoundTrip) {
    T_SendTelegram& t = st.sdef.Tele(3);
    t.h.SetName("Measurands feeder 7");
    t.h.trigger = 1;
    t.h.typePar = 20;
    t.h.count = 0;
    t.h.sender = 4;
    t.h.waitMs = 2500;
    t.h.mode = 1;
    t.h.laIndex = 1;
    t.h.la = 5;
    t.h.ca = 9;
    t.h.value = -123456;
    t.h.ms = 789;
    t.h.data2 = 1;
    t.h.data3 = -2;
    t.h.data4 = 65535;
    t.h.iv = 1;
    t.SetMeasurand(0, 801);
    t.SetMeasurand(17, -8);
    t.byteCount = 2;
    t.data[0] = 0x10;
    t.data[2] = 0x99;
    const auto lines = TelegramLines(t, ';');
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Measurands feeder 7;1;20;0;4;0;2500;1;5;9;3;2;128;144;-123456;0;0;");
    EXPECT_EQ(lines[2], "2;16;0;153;");

    T_SendTelegram back{};
    back.h = st.sdef.Tele(1).h;
    ReadTelegramLines(st, lines, back);
    EXPECT_EQ(std::memcmp(&back.h.trigger, &t.h.trigger, 60 - 4), 0);   // trigger .. time
    EXPECT_EQ(back.h.Name(), t.h.Name());
    EXPECT_EQ(V(back.h.value), V(t.h.value));
    EXPECT_EQ(V(back.h.la), 5);
    EXPECT_EQ(V(back.h.laIndex), 1);   // found in the channel's address list
    EXPECT_EQ(V(back.h.ms), 789);
    EXPECT_EQ(V(back.h.data3), -2);
    EXPECT_EQ(V(back.h.iv), 1);
    EXPECT_EQ(V(back.h.su), 0);
    EXPECT_EQ(back.Measurand(0), 801);
    EXPECT_EQ(back.Measurand(17), -8);
    EXPECT_EQ(std::memcmp(back.data, t.data, 264), 0);
}

TEST_F(FilesTest, HeadLineAllOrNothing) {
    const T_SendHead before = st.sdef.Tele(2).h;
    struct Case { const char* name; std::string line; bool taken; } cases[] = {
        {"eleven fields", "n;1;2;3;4;5;6;1;7;8;9;", false},
        {"trigger 6", "n;6;2;3;4;5;6;1;7;8;9;1;2;3;4;0;0;", false},
        {"sender 5", "n;1;2;3;5;5;6;1;7;8;9;1;2;3;4;0;0;", false},
        {"wait too long", "n;1;2;3;4;5;100001;1;7;8;9;1;2;3;4;0;0;", false},
        {"text for a number", "n;1;2;3;4;5;6;1;7;8;x;1;2;3;4;0;0;", false},
        {"DTR hold too long", "n;1;2;3;4;5;6;1;7;8;9;1;2;3;4;0;65536;", false},
        {"twelve fields", "Short;5;2;3;4;5;6;2;7;8;9;1;", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        T_SendHead h = before;
        EXPECT_EQ(ReadHeadLine(st, c.line, h), V(c.taken));
        if (!c.taken) {
            EXPECT_EQ(std::memcmp(&h, &before, sizeof h), 0);
        }
    }
    T_SendHead h = before;
    ASSERT_TRUE(ReadHeadLine(st, "Short;5;2;3;4;5;6;2;7;8;9;1;", h));
    EXPECT_EQ(h.Name(), "Short");
    EXPECT_EQ(V(h.trigger), 5);
    EXPECT_EQ(V(h.typ), 9);
    EXPECT_EQ(V(h.urs), 1);           // field 12; FUN and beyond keep their values
    EXPECT_EQ(V(h.fkt), V(before.fkt));
    EXPECT_EQ(V(h.inr), V(before.inr));
    EXPECT_EQ(V(h.minutePar), V(before.minutePar));
}

TEST_F(FilesTest, LaterLinesOnlyAfterATakenHead) {
    T_SendTelegram& t = st.sdef.Tele(5);
    const int32_t ms = t.h.ms;
    ReadTelegramLines(st, {"bad;9;", "500;1;2;3;0;0;", "1;7;7;"}, t);
    EXPECT_EQ(V(t.h.ms), ms);
    EXPECT_EQ(V(t.byteCount), 0);
    // A data line with an invalid fixed field keeps the bytes line from being read.
    ReadTelegramLines(st, {HeadLine(t.h, ';'), "500;1;2;3;7;", "1;7;7;"}, t);
    EXPECT_EQ(V(t.h.ms), 500);
    EXPECT_EQ(V(t.byteCount), 0);
}

TEST_F(FilesTest, MeasurandsStopAtTheFirstBadOne) {
    T_SendTelegram t{};
    ASSERT_TRUE(ReadDataLine("0;0;0;0;0;1;8;16;x;32;", ';', t));
    EXPECT_EQ(V(t.h.su), 1);
    EXPECT_EQ(t.Measurand(0), 8);
    EXPECT_EQ(t.Measurand(1), 16);
    EXPECT_EQ(t.Measurand(2), 0);
    EXPECT_EQ(t.Measurand(3), 0);
}

TEST_F(FilesTest, BytesLineThreeWithFourValues) {
    T_SendTelegram& t = st.sdef.Tele(9);   // type 10
    ReadBytesLine("3;1;2;3;4;5;", ';', t);
    EXPECT_EQ(V(t.byteCount), 3);
    EXPECT_EQ(t.data[3], 4);
    EXPECT_EQ(t.data[4], 0);
    T_Telegramm f = BuildTelegram(st, 0, t, false);
    EXPECT_EQ(V(f.lg), 12 + 3 + 2);
    EXPECT_EQ(f.b[14], 3);
    ReadBytesLine("264;1;", ';', t);   // out of range: nothing taken
    EXPECT_EQ(V(t.byteCount), 3);
}

TEST_F(FilesTest, ReadRowForms) {
    // An export line: 25 fields; type in 11, cause 13, FUN 15, INF 17.
    auto exportLine = [](int typ, const char* f2, const char* f18, const char* f19, const char* f20,
                         const char* f23, const char* f25) {
        std::string s;
        for (int k = 1; k <= 25; ++k) {
            std::string v = "x";
            if (k == 2) v = f2;
            if (k == 11) v = std::to_string(typ);
            if (k == 13) v = "1";
            if (k == 15) v = "128";
            if (k == 17) v = "16";
            if (k == 18) v = f18;
            if (k == 19) v = f19;
            if (k == 20) v = f20;
            if (k == 23) v = f23;
            if (k == 25) v = f25;
            s += v + ";";
        }
        return s;
    };
    struct Case {
        const char* name;
        std::string line;
        bool ok;
        int active, typ, value, value2;
    } cases[] = {
        {"row line", "0;3;2;128;144;4;100;", true, 0, 3, 4, 100},
        {"row line, second value too big", "1;3;2;128;144;4;65536;", false},
        {"row line, missing field", "1;3;2;128;144;4;", false},
        {"head line", HeadLine(st.sdef.Tele(1).h, ';'), false},
        {"empty", "", false},
        {"export type 1", exportLine(1, "7", "a", "2", "b", "9", "c"), true, 1, 1, 2, 9},
        {"export type 2", exportLine(2, "7", "a", "1", "b", "9", "12"), true, 1, 2, 1, 12},
        {"export type 3", exportLine(3, "7", "a", "5", "b", "800", "c"), true, 1, 3, 800, 5},
        {"export type 6", exportLine(6, "7", "44", "5", "b", "8", "c"), true, 1, 6, 44, 44},
        {"export type 23, field 2 zero", exportLine(23, "0", "a", "3", "4", "8", "c"), true, 1, 23, 3, 4},
        {"export type 23, field 2 not zero", exportLine(23, "1", "a", "3", "4", "8", "c"), false},
        {"export type 20, text values", exportLine(20, "1", "a", "ON", "x", "8", "c"), true, 1, 20, 0, 0},
        {"sixteen fields: no INF", std::string(16, ';'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = ReadRow(c.line, ';');
        ASSERT_EQ(r.has_value(), V(c.ok));
        if (!c.ok) continue;
        EXPECT_EQ(V(r->active), V(c.active));
        EXPECT_EQ(V(r->typ), V(c.typ));
        EXPECT_EQ(V(r->value), V(c.value));
        EXPECT_EQ(V(r->value2), V(c.value2));
    }
}

TEST_F(FilesTest, FillListWithHeadLine) {
    T_SendHead h = st.sdef.List(1).h;
    h.SetName("Feeder");
    h.count = 4;
    std::vector<std::string> lines{HeadLine(h, ';'), "junk", "1;1;1;128;16;2;0;", "0;2;1;128;17;1;0;"};
    T_SendList& l = st.sdef.List(4);
    EXPECT_EQ(FillList(st, l, 4, lines, 0), 4u);
    EXPECT_EQ(l.h.Name(), "Feeder");
    EXPECT_EQ(V(l.h.count), 4);
    EXPECT_EQ(V(l.Row(1).inr), 16);
    EXPECT_EQ(V(l.Row(2).inr), 17);
    EXPECT_EQ(V(l.Row(3).inr), 0);
}

TEST_F(FilesTest, EditorLoadOf401LinesAsksForListOne) {
    const std::string path = Put("big.txt", Rows(401));
    std::vector<std::string> lines;
    std::string err;
    ASSERT_TRUE(ReadLines(path, limits::kCommandFile, lines));
    ASSERT_EQ(lines.size(), 401u);
    auto work = std::make_unique<T_SendList>();
    host.answers = {Answer::Yes};
    EXPECT_EQ(LoadListLines(st, *work, 12, lines, path), 2);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], st.av.Fmt(402, {12, 1}));
    EXPECT_EQ(V(work->activeRows), 400);
    EXPECT_EQ(work->h.Name(), "big 1");
    EXPECT_EQ(V(st.sdef.List(1).activeRows), 1);
    EXPECT_EQ(V(st.sdef.List(1).Row(1).value2), 401);
    EXPECT_EQ(st.sdef.List(1).h.Name(), "big 2");
    EXPECT_TRUE(V(st.av.setelisav));
    ASSERT_FALSE(log.Texts(58).empty());
    EXPECT_EQ(log.Texts(58).back(), st.av.Fmt(403, {12, "-1", 401}));

    // One unreadable line left over is not worth a question.
    host.questions.clear();
    lines[400] = "junk";
    EXPECT_EQ(LoadListLines(st, *work, 12, lines, path), 1);
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(FilesTest, SaveAsksToGoOnWhenTheListIsFull) {
    T_SendList& l = st.sdef.List(12);
    for (int r = 1; r <= 400; ++r) l.Row(r).active = 1;
    st.sdef.List(1).Row(3).inr = 9;   // rows 1..3 of list 1 are written
    host.answers = {Answer::Yes};
    const auto lines = ListFileLines(st, l, 12);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0], st.av.Fmt(404, {12, 1}));
    EXPECT_EQ(lines.size(), 1u + 400 + 3);
    EXPECT_EQ(SplitFields(lines[0], ';').size(), 17u);
    EXPECT_EQ(lines.back(), "0;1;1;128;9;1;0;");

    host.questions.clear();
    EXPECT_EQ(ListFileLines(st, st.sdef.List(2), 2).size(), 2u);   // head and one default row
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(FilesTest, AutomationListFileGoesToTheNumberedList) {
    const std::string path = Put("AutoSeLi.txt", "5;\n" + Rows(3));
    ImportCommandFile(st, path);
    const T_SendList& l = st.sdef.List(5);
    EXPECT_EQ(V(l.activeRows), 3);
    EXPECT_EQ(l.h.Name(), st.Text(1187) + "5");
    EXPECT_EQ(Get(path), "");   // taken once
    EXPECT_EQ(log.Texts(58).back(), st.av.Fmt(403, {5, "", 3}));
}

TEST_F(FilesTest, ListImportSpreadsOverFollowingLists) {
    const std::string path = Put("feeders.txt", Rows(850));
    std::vector<int> recaptioned;
    ImportListFile(st, path, 11, [&](int item) { recaptioned.push_back(item); });
    EXPECT_EQ(V(st.sdef.List(11).activeRows), 400);
    EXPECT_EQ(V(st.sdef.List(12).activeRows), 400);
    EXPECT_EQ(V(st.sdef.List(1).activeRows), 50);
    EXPECT_EQ(st.sdef.List(11).h.Name(), st.Text(1187) + "11 1");
    EXPECT_EQ(st.sdef.List(1).h.Name(), st.Text(1187) + "1 3");
    EXPECT_EQ(recaptioned, (std::vector<int>{23, 24, 13}));
    EXPECT_EQ(Get(path), Rows(850));   // a numbered import leaves the file alone
}

TEST_F(FilesTest, CommandFile) {
    T_SendTelegram src = st.sdef.Tele(7);
    src.h.SetName("From file");
    src.h.typ = 20;
    Put("tele.txt", [&] {
        std::string s;
        for (auto& l : TelegramLines(src, ';')) s += l + "\r\n";
        return s;
    }());
    Put("list.txt", Rows(2));
    fs::create_directory(dir + "/adir");
    const std::string path = Put("AutoSeLi.txt",
                                 "  commandfile ;\n"
                                 "13;tele.txt;\n"
                                 "3;list.txt;\n"
                                 "25;list.txt;\n"
                                 "4;missing.txt;\n"
                                 "4;adir;\n"
                                 "4;\n");
    ImportCommandFile(st, path);
    EXPECT_EQ(st.sdef.Tele(1).h.Name(), "From file");
    EXPECT_EQ(V(st.sdef.Tele(1).h.typ), 20);
    EXPECT_EQ(V(st.sdef.Tele(1).h.state), 0);   // loaded, not started
    EXPECT_EQ(V(st.sdef.List(3).activeRows), 2);
    EXPECT_EQ(V(st.sdef.List(4).activeRows), 0);
    const auto refused = log.Texts(33);
    ASSERT_EQ(refused.size(), 4u);
    EXPECT_EQ(refused[0], st.Text(401) + "4" + st.Text(400) + "25;list.txt;");
    EXPECT_EQ(refused[2], st.Text(401) + "6" + st.Text(400) + "4;adir;");
    const auto done = log.Texts(58);
    EXPECT_NE(std::find(done.begin(), done.end(), st.Text(1188) + "1" + st.Text(399)), done.end());
    EXPECT_EQ(Get(path), "");
}

TEST_F(FilesTest, AutomationTelegramWaitsForTelegram12) {
    const std::string text = HeadLine(st.sdef.Tele(1).h, ';') + "\n0;0;0;0;0;0;\n0;0;\n";
    const std::string path = Put("AutoSeTe.txt", text);
    T_SendTelegram& t = st.sdef.Tele(12);
    t.h.state = 2;
    ImportTelegramFile(st, path, 0);
    EXPECT_EQ(Get(path), text);
    EXPECT_EQ(V(t.h.typ), 24);
    t.h.state = 0;
    ImportTelegramFile(st, path, 0);
    EXPECT_EQ(V(t.h.typ), 1);
    EXPECT_EQ(V(t.h.state), 1);
    EXPECT_EQ(Get(path), "");
    ImportTelegramFile(st, path, 0);   // the emptied file changes nothing
    EXPECT_EQ(V(t.h.state), 1);
}

TEST_F(FilesTest, PollTakesTheFilesOnlyWhenAllowed) {
    const std::string text = HeadLine(st.sdef.Tele(1).h, ';') + "\n0;0;0;0;0;0;\n";
    const std::string path = Put(st.Text(395), text);
    struct Case { uint32_t tick; bool online, option; bool taken; } cases[] = {
        {16, true, false, false}, {17, true, true, false}, {32, false, true, false}, {48, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        st.av.Tick = c.tick;
        st.set.online = c.online;
        st.set.opt[mv::opt::kAutomation] = c.option;
        PollAutomationFiles(st);
        EXPECT_EQ(Get(path).empty(), V(c.taken));
    }
    EXPECT_EQ(V(st.sdef.Tele(12).h.state), 1);
}

TEST_F(FilesTest, UnreadableTelegramFileIsLogged) {
    ImportTelegramFile(st, dir + "/nothing.txt", 3);
    ASSERT_EQ(log.Texts(33).size(), 1u);
    EXPECT_NE(log.Texts(33)[0].find("nothing.txt"), std::string::npos);
}

// The automation command file names files of the data directory only: a name
// is found there whatever the working directory, and none may lead out of it.
TEST_F(FilesTest, CommandFileNamesOnlyFilesInsideTheDataDirectory) {
    const std::string outside = mvtest::MakeTempDir("send-outside");
    const std::string outsideName = fs::path(outside).filename().string();
    std::ofstream(outside + "/list.txt") << Rows(5);
    fs::create_directory(dir + "/sub");
    Put("sub/list.txt", Rows(3));
    fs::create_symlink(outside + "/list.txt", dir + "/link.txt");
    const fs::path cwd = fs::current_path();
    fs::current_path(outside);   // a relative name must not be found here
    const std::string path = Put("AutoSeLi.txt", "commandfile;\n"
                                                 "1;sub/list.txt;\n"
                                                 "2;../" + outsideName + "/list.txt;\n"
                                                 "3;" + outside + "/list.txt;\n"
                                                 "4;sub/../../" + outsideName + "/list.txt;\n"
                                                 "5;link.txt;\n"
                                                 "6;" + dir + "/sub/list.txt;\n");
    ImportCommandFile(st, path);
    fs::current_path(cwd);
    struct Case { int list; int rows; } cases[] = {{1, 3}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(V(st.sdef.List(c.list).activeRows), c.rows);
    }
    EXPECT_EQ(log.Texts(33).size(), 4u);
    EXPECT_EQ(Get(outside + "/list.txt"), Rows(5));
    std::error_code ec;
    fs::remove_all(outside, ec);
}

}  // namespace

// An automation file that is a link out of the data directory, or not a
// regular file, or beyond the limits of a command file, is neither read nor
// emptied; the poll says so once, not on every pass.
TEST_F(FilesTest, PollRefusesLinksOutPipesAndOversizedFilesOnce) {
    const std::string outside = mvtest::MakeTempDir("send-outside") + "secret.txt";
    const std::string text = HeadLine(st.sdef.Tele(1).h, ';') + "\n0;0;0;0;0;0;\n";
    std::ofstream(outside, std::ios::binary) << text;
    struct Case {
        const char* what;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"a link out of the data directory", [&](const std::string& p) { fs::create_symlink(outside, p); }},
        {"a pipe", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"beyond the size of a command file",
         [&](const std::string& p) { std::ofstream(p) << std::string(limits::kCommandFile.maxBytes + 1, '\n'); }},
    };
    st.set.online = 1;
    st.set.opt[opt::kAutomation] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/" + st.Text(txt::send::kFileSendTelegram);
        fs::remove(path);
        c.make(path);
        const auto before = fs::symlink_status(path).type();
        const size_t told = log.Texts(33).size();
        AutomationPoll poll;
        for (uint32_t tick : {16u, 32u, 48u}) {
            st.av.Tick = tick;
            PollAutomationFiles(st, {}, &poll);
        }
        ASSERT_EQ(log.Texts(33).size(), told + 1) << "said once";
        EXPECT_NE(log.Texts(33).back().find(path), std::string::npos) << log.Texts(33).back();
        EXPECT_EQ(fs::symlink_status(path).type(), before) << "replaced";
        EXPECT_EQ(Get(outside), text);
        EXPECT_EQ(V(st.sdef.Tele(12).h.state), 0);
        fs::remove(path);
    }
    fs::remove_all(fs::path(outside).parent_path());
}
