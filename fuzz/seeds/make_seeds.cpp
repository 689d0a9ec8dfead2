// Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from real
// inputs: the shipped set-up and disturbance records, the program's own file
// writers and frames and streams the tests use. Run it again after a change of
// a file format:  build/fuzz/bin/make_fuzz_seeds fuzz/corpus
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/statefiles.h"
#include "foundation/allgvar.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/le.h"
#include "foundation/paths.h"
#include "foundation/state.h"
#include "foundation/timebase.h"
#include "link/cmdresp.h"
#include "link/disturb.h"
#include "link/telnet.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "send/sendcore.h"
#include "send/sendfiles.h"
#include "tests/disturb/sample_fault.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

std::string g_out;

Bytes Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

Bytes Hex(const std::string& s) {
    Bytes b;
    std::istringstream in(s);
    std::string byte;
    while (in >> byte) b.push_back(uint8_t(std::stoul(byte, nullptr, 16)));
    return b;
}

Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

std::string Join(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

void Put(const std::string& target, const std::string& name, const Bytes& b) {
    const std::string dir = g_out + "/" + target;
    fs::create_directories(dir);
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Frames as the tests see them on the line.
const char* const kFrames[] = {
    "10 49 01 4A 16",
    "E5",
    "10 40 01 41 16",
    "10 5B 01 5C 16",
    "68 09 09 68 08 01 07 81 09 01 FF 00 05 1E 16",
    "68 0C 0C 68 08 01 01 81 01 01 A0 10 02 E8 03 2A 0C 05 9B 16",
    "68 0C 0C 68 73 01 06 81 08 01 FF 00 00 00 00 00 FC 16",
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_DIR\n");
        return 2;
    }
    g_out = argv[1];
    const std::string src = MORVATEN_SOURCE_DIR;
    char tmpl[] = "/tmp/morvaten-seeds-XXXXXX";
    const std::string tmp = std::string(mkdtemp(tmpl)) + "/";

    mv::NullHost host;
    mv::VirtualClock clock;
    mv::TimeBase tb(clock, &host);
    auto stp = std::make_unique<mv::AppState>(host, tb);
    mv::AppState& st = *stp;
    if (!mv::LoadTextsFrom(st.av, src + "/lang/KaluText.usa", host)) return 1;
    mv::AllgParDefaults(st.ap);
    mv::ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
    mv::InitTelegrams(st);
    st.av.DataDir = tmp;
    if (!mv::LoadParameters(st, src + "/data/Morvaten.pa3")) return 1;

    // Command-response tables: the shipped one, with ';' and with tabs.
    for (char tz : {';', '\t'}) {
        const Bytes table = Text(Join(mv::RmTableLines(st.rm, tz)));
        Put("cmdresp_text_fuzz", tz == ';' ? "shipped-semicolon" : "shipped-tab", Cat({uint8_t(tz == '\t'), 0}, table));
        Put("cmdresp_text_fuzz", tz == ';' ? "shipped-paste-at-5" : "shipped-tab-paste-at-5",
            Cat({uint8_t(tz == '\t'), 0x25}, table));
    }

    // Send telegram and list files of the shipped set-up.
    for (int n = 1; n <= 12; ++n) {
        const mv::T_SendTelegram& t = st.sdef.Tele(n);
        if (mv::TelegramLines(t, ';')[1].empty()) continue;
        Put("send_telegram_file", "telegram-" + std::to_string(n), Cat({0}, Text(Join(mv::TelegramLines(t, ';')))));
        Put("send_telegram_file", "telegram-tab-" + std::to_string(n), Cat({1}, Text(Join(mv::TelegramLines(t, '\t')))));
    }
    for (int n = 1; n <= 3; ++n) {   // the lists the set-up fills
        const auto lines = mv::ListFileLines(st, st.sdef.List(n), n);
        Put("send_list_file", "list-" + std::to_string(n), Cat({0, uint8_t(n - 1)}, Text(Join(lines))));
        Put("send_list_file", "list-tab-" + std::to_string(n),
            Cat({1, uint8_t(n - 1)}, Text(Join([&] {
                    const char keep = st.av.tz;
                    st.av.tz = '\t';
                    auto l = mv::ListFileLines(st, st.sdef.List(n), n);
                    st.av.tz = keep;
                    return l;
                }()))));
    }

    // Named filter files as the filter dialog saves them.
    {
        mv::T_Filter f = st.ap.ofil;
        if (!mv::SaveNamedFilter(tmp, "plain", "flt", f)) return 1;
        Put("log_filter_fuzz", "default", Slurp(tmp + "plain.flt"));
        f.active = 1;
        f.sources = 5;
        f.rowCount = 3;
        f.rows[0] = {0, 1, 1, 0, 0};        // type 1
        f.rows[1] = {1, 2, 20, 2, 21};      // cause not 20..21
        f.rows[2] = {3, 1, 160, 1, 128};    // function type 160 or 128
        f.errorFree = 1;
        if (!mv::SaveNamedFilter(tmp, "rows", "flt", f)) return 1;
        Put("log_filter_fuzz", "rows", Slurp(tmp + "rows.flt"));
    }

    // Settings, parameter and names files as the program writes them.
    {
        st.av.dtlog = tmp + "MorvatenLog.lg3";
        st.av.dtSeTeLi = tmp + "Morvaten.pa3";
        mv::WriteSettings(st);
        const Bytes settings = Slurp(mv::FileName(st, mv::txt::files::kSettings));
        Put("statefiles", "settings", Cat({0}, settings));
        Put("statefiles", "settings-overlay", Cat({1, 16, 0, 0, 0}, Bytes(settings.begin() + 16, settings.begin() + 64)));
        const Bytes params = Slurp(src + "/data/Morvaten.pa3");
        Put("statefiles", "parameters", Cat({2}, params));
        Put("statefiles", "parameters-overlay", Cat({3, 0, 2, 0, 0}, Bytes(params.begin() + 512, params.begin() + 640)));
        Put("statefiles", "parameters-old-length", Cat({4, 0, 0, 0, 0}, Bytes(params.begin(), params.begin() + 64)));
        st.av.dtlog = "/home/op/Morvaten/MorvatenLog.lg3";
        st.av.dtSeTeLi = "/home/op/Morvaten/Morvaten.pa3";
        Put("statefiles", "names", Cat({5}, Text(mv::NamesText(st.av))));
    }

    // Information-text files as the tests load them.
    const char* const infos[] = {
        "1;160;16;3-7;Trip\n160=Distance;\n;comment;;\nno separator\n\nURS;20;5\n",
        "2;160;1;0;b\n1;160;16;0;a\n1;161;1;0;c\n1;160;2;0;d\n3;160;0;0;z\n",
        "16=A;\n160=B;\nx=C;\n",
        "1;160;16;0;x\r\n1;160;999;0;y\r\n",
    };
    for (size_t i = 0; i < std::size(infos); ++i) Put("infotext_fuzz", "info-" + std::to_string(i), Text(infos[i]));

    // Test plans: the shipped examples.
    for (const auto& e : fs::directory_iterator(std::string(MORVATEN_SOURCE_DIR) + "/examples"))
        if (e.path().extension() == ".toml") Put("plan_fuzz", e.path().filename().string(), Slurp(e.path().string()));

    // Telnet streams from the reader's tests, and a COM-port option command.
    const char* const streams[] = {
        "10 49 01 4A 16", "01 FF FF 02", "01 FF FD 2C 02 FF FB 01 FF FE 01", "FF FA 2C 6A 04 FF F0 AA",
        "FF FA 2C 65 00 00 FF FF FF F0", "FF F1 05 FF F3", "FF FA 2C 6B 00 FF FB 03 07",
    };
    for (size_t i = 0; i < std::size(streams); ++i)
        Put("telnet_fuzz", "stream-" + std::to_string(i), Cat({uint8_t(i * 3)}, Hex(streams[i])));
    {
        Bytes cmd;
        mv::telnet::AppendComPort(mv::telnet::cpc::kSetModemStateMask, {0xFF}, cmd);
        Put("telnet_fuzz", "com-port-option", Cat({4}, cmd));
    }

    // Receiver: set-up bytes, then [length, gap, line error, bytes] blocks.
    {
        const uint8_t setups[][6] = {
            {0x08, 0, 0, 2, 1, 1},      // monitor, E5 kept, stations 1 and 2
            {0x03, 94, 100, 1, 1, 0},   // free mode, 94-byte blocks
            {0x19, 0, 0, 1, 1, 0},      // spikes suppressed
        };
        for (size_t s = 0; s < std::size(setups); ++s) {
            Bytes in(setups[s], setups[s] + 6);
            for (const char* f : kFrames) {
                const Bytes b = Hex(f);
                // Whole frames, and one cut in two blocks with a gap.
                in.push_back(uint8_t(b.size()));
                in.push_back(5);
                in.push_back(0);
                in.insert(in.end(), b.begin(), b.end());
            }
            const Bytes v = Hex(kFrames[5]);
            in.insert(in.end(), {7, 1, 0});
            in.insert(in.end(), v.begin(), v.begin() + 7);
            in.insert(in.end(), {uint8_t(v.size() - 7), 60, 0});
            in.insert(in.end(), v.begin() + 7, v.end());
            in.insert(in.end(), {3, 2, 5, 0x10, 0x49, 0x01});   // a break inside a frame
            Put("receiver_fuzz", "frames-" + std::to_string(s), in);
        }
    }

    // Disturbance records: the shipped files, and the valid record laid over as it is.
    Put("disturb_file_fuzz", "10300081.dsd", Cat({1}, Slurp(src + "/data/10300081.dsd")));
    Put("disturb_file_fuzz", "10300390.dsd", Cat({1}, Slurp(src + "/data/10300390.dsd")));
    Put("disturb_file_fuzz", "overlay-none", {0});
    Put("disturb_file_fuzz", "overlay-cut", {0, 0, 0, 0, 128});
    // The record reader: the same files, and damage laid over a valid record
    // (a cut, a channel number, an interval of 0, a tag position far out).
    Put("record_fuzz", "10300081.dsd", Cat({1}, Slurp(src + "/data/10300081.dsd")));
    Put("record_fuzz", "10300390.dsd", Cat({1}, Slurp(src + "/data/10300390.dsd")));
    Put("record_fuzz", "overlay-none", {0});
    Put("record_fuzz", "overlay-cut", {0, 0, 0, 0, 200});
    {
        const size_t first = mv::kDsdHeader + 1;   // the ASDU 26 after its length byte
        auto at = [](size_t pos, uint8_t b) { return Bytes{uint8_t(pos >> 8), uint8_t(pos), b}; };
        Put("record_fuzz", "overlay-interval-0", Cat(Cat({0}, at(first + 15, 0)), at(first + 16, 0)));
        Put("record_fuzz", "overlay-no-mark", Cat({0}, at(0, 0x31)));
        Put("record_fuzz", "overlay-header-end", Cat(Cat({0}, at(16, 0x80)), at(17, 0)));
    }

    // Disturbance transfer: the responses of a record in the order a device sends
    // them (list first), and a primary's orders and acknowledgements.
    {
        const auto f = mvtest::ShippedFaults()[0];
        const size_t parts = mvtest::SampleAsdus(f, 2).size();
        Bytes primary{0x11, uint8_t(parts), 0};
        for (size_t i = 0; i < parts; ++i) primary.insert(primary.end(), {uint8_t(i), uint8_t(i % 8 == 7 ? 8 : 0)});
        Put("disturb_asdu_fuzz", "primary-record", primary);
        Put("disturb_asdu_fuzz", "primary-record-timeout", Cat(primary, {0, 8, 0, 8}));
        // Orders: ASDU 24 with TOO 1, 2, 8, 16 ...; acknowledgements ASDU 25 (index 14 on).
        const uint8_t orders[] = {0, 1, 2, 3, 14 + 10, 4, 5, 14 + 12, 6, 7, 14 + 13, 8};
        for (uint8_t flags : {0x00, 0x06}) {
            Bytes secondary{flags};
            for (uint8_t o : orders) secondary.insert(secondary.end(), {o, 8});
            Put("disturb_asdu_fuzz", "secondary-replay-" + std::to_string(flags), secondary);
        }
    }

    // Log reader: [offset u32][mode] then bytes laid over a valid log.
    {
        struct { const char* name; uint32_t at; uint8_t mode; Bytes bytes; } cases[] = {
            {"header-kept", 8, 0, Bytes{0xD0, 0x07, 0, 0}},
            {"not-finalised", 2000, 1, Bytes{0, 0, 0, 0}},
            {"cut-in-block-1", 2128 + 32768 + 100, 2, Hex(kFrames[5])},
            {"frame-in-block-0", 2128 + 64, 0, Hex(kFrames[4])},
            {"daily-log", 2000 + 4, 4, Bytes{1, 0, 0, 0}},
            {"recovered-and-cut", 2128 + 2 * 32768, 3, Bytes{0xFF, 0xFF}},
        };
        for (auto& c : cases) {
            Bytes in(5);
            mv::le::put32(in.data(), c.at);
            in[4] = c.mode;
            Put("log_reader_fuzz", c.name, Cat(in, c.bytes));
        }
    }

    fs::remove_all(tmp);
    return 0;
}
