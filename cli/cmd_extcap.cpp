// morvaten-cli extcap: Morvaten as a capture interface of Wireshark and tshark
// (the extcap protocol): the interfaces, the link type, the settings dialog,
// and the capture itself, which runs the receiver on one port (a line) or two
// (a tap on both directions of a line) and writes every frame into Wireshark's
// FIFO as pcapng, flushed frame by frame. Errors go to standard error and end
// the program with a non-zero status: Wireshark shows them in its dialog.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "foundation/allgvar.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/paths.h"
#include "foundation/platformdirs.h"
#include "foundation/state.h"
#include "foundation/texts.h"
#include "foundation/textformat.h"
#include "foundation/version.h"
#include "link/channelparams.h"
#include "link/engine.h"
#include "link/portset.h"
#include "link/programtick.h"
#include "link/runloop.h"
#include "link/virtualport.h"
#include "view/capture.h"

namespace mv::cli {

namespace {

const char* const kUsage =
    "usage: morvaten-cli extcap --extcap-interfaces [--extcap-version=VERSION]\n"
    "       morvaten-cli extcap --extcap-interface IF --extcap-dlts | --extcap-config\n"
    "       morvaten-cli extcap --extcap-interface IF --extcap-capture-filter FILTER\n"
    "       morvaten-cli extcap --extcap-interface IF --capture --fifo PATH [--extcap-capture-filter FILTER]\n"
    "                           --port PORT [--port2 PORT] [--baud N] [--parity P] [--timeout MS] [--events]\n"
    "                           [--data DIR]\n"
    "  Wireshark calls this itself through the entry point morvaten-extcap in its extcap folder\n"
    "  (the help page \"Wireshark\" says where); by hand it writes a capture to a file or FIFO.\n"
    "  IF             morvaten_line (one port: every frame of the line) or morvaten_tap (two ports,\n"
    "                 each the receiving end of one direction of a line)\n"
    "  --port PORT    a number of the port table, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT;\n"
    "                 --port2 the second port of the tap; --device and --device2 the same (Wireshark's\n"
    "                 field for a port that is not in the list; it wins over --port)\n"
    "  --baud N       bit rate, 50..4000000 (9600); --parity none|odd|even|mark|space (even)\n"
    "  --timeout MS   character gap that closes a frame, 1..65535 (704000 / bit rate + 300)\n"
    "  --events       line errors (parity, framing, break, overrun) as RTAC error events;\n"
    "                 otherwise their bytes are data with the status as packet comment\n"
    "  --extcap-capture-filter FILTER  keep only frames of these link addresses and ASDU types:\n"
    "                 'addr N[,N...]' and 'type N[,N...]', joined by blanks or 'and'\n"
    "  --data DIR     data directory whose port table names the port numbers\n"
    "  Link type 250 (RTAC serial); in Wireshark: Decode As rtacser.data -> IEC 60870-5-103.\n"
    "  Ends on SIGTERM or SIGINT and when the reader of the FIFO goes away.\n"
    "  Exit status: 0 done, 1 a port or the FIFO failed, 2 bad options.\n";

// value is the name given with --extcap-interface; tap means two ports, each receiving one
// direction of the line.
struct Interface {
    const char* value;
    const char* display;
    bool tap;
};
const Interface kInterfaces[] = {
    {"morvaten_line", "IEC 60870-5-103 serial line (Morvaten)", false},
    {"morvaten_tap", "IEC 60870-5-103 line tap on two ports (Morvaten)", true},
};

// Options listed with nullptr take no value; --extcap-control-in and --extcap-control-out are
// accepted and their values ignored.
const OptionSpec kOptions[] = {
    {"--extcap-interfaces", nullptr},
    {"--extcap-version", "a Wireshark version"},
    {"--extcap-interface", "morvaten_line or morvaten_tap"},
    {"--extcap-dlts", nullptr},
    {"--extcap-config", nullptr},
    {"--extcap-capture-filter", "a filter such as 'addr 1 and type 1,9'"},
    {"--extcap-control-in", "a pipe from Wireshark"},
    {"--extcap-control-out", "a pipe to Wireshark"},
    {"--capture", nullptr},
    {"--fifo", "the FIFO or file the capture is written to"},
    {"--port", "a port number, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT"},
    {"--device", "a device path, tcp://HOST:PORT or rfc2217://HOST:PORT"},
    {"--port2", "a port number, a device path, tcp://HOST:PORT or rfc2217://HOST:PORT"},
    {"--device2", "a device path, tcp://HOST:PORT or rfc2217://HOST:PORT"},
    {"--baud", "a bit rate from 50 to 4000000"},
    {"--parity", "none, odd, even, mark or space"},
    {"--timeout", "milliseconds from 1 to 65535"},
    {"--events", nullptr},
    {"--data", "a data directory"},
};

// Upper bound of the index scans of the bit-rate list in PrintConfig and Capture.
constexpr int kMaxBaudEntries = 40;
// The index into this array is the parity code passed on to bp.pari; the default 2 is "even".
const char* const kParities[] = {"none", "odd", "even", "mark", "space"};

struct Options {
    bool listInterfaces = false, dlts = false, config = false, capture = false, version = false;
    const Interface* iface = nullptr;
    std::string filter, fifo, data;
    bool filterGiven = false;
    // Index 0 for the first port, 1 for the tap's second; a non-empty device wins over the port of
    // the same index.
    std::string port[2], device[2];
    // timeout 0 leaves the receiver's own frame time-out in force.
    int baud = 9600, parity = 2, timeout = 0;
    bool events = false;
};

// Wireshark writes "--extcap-version=4.0"; the walker takes values as the next argument.
std::vector<std::string> SplitEquals(int argc, char** argv) {
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        const size_t eq = a.find('=');
        // argv[0] is kept whole; other arguments starting with "--" are split at the first '=', so
        // "--baud=9600" becomes "--baud" and "9600".
        if (i > 0 && a.rfind("--", 0) == 0 && eq != std::string::npos) {
            out.push_back(a.substr(0, eq));
            out.push_back(a.substr(eq + 1));
        } else {
            out.push_back(a);
            // A bare --extcap-version asks only for our version.
            if (a == "--extcap-version" && (i + 1 >= argc || std::strncmp(argv[i + 1], "--", 2) == 0)) out.push_back("");
        }
    }
    return out;
}

std::string Parse(int argc, char** argv, Options& o, bool& help) {
    ArgWalker w(argc, argv, {kOptions});
    while (w.Next()) {
        const std::string& v = w.value();
        long long n = 0;
        // Every argument must be an option; the complaint lists the names the walker knows.
        if (!w.option()) return "unexpected argument '" + w.arg() + "'; the options are " + w.Names();
        if (w.Is("--extcap-interfaces")) o.listInterfaces = true;
        else if (w.Is("--extcap-version")) o.version = true;
        else if (w.Is("--extcap-dlts")) o.dlts = true;
        else if (w.Is("--extcap-config")) o.config = true;
        else if (w.Is("--capture")) o.capture = true;
        else if (w.Is("--events")) o.events = true;
        else if (w.Is("--extcap-control-in") || w.Is("--extcap-control-out")) continue;   // no toolbar controls
        else if (w.Is("--fifo")) o.fifo = v;
        else if (w.Is("--data")) o.data = v;
        else if (w.Is("--extcap-capture-filter")) o.filter = v, o.filterGiven = true;
        else if (w.Is("--port")) o.port[0] = v;
        else if (w.Is("--port2")) o.port[1] = v;
        else if (w.Is("--device")) o.device[0] = v;
        else if (w.Is("--device2")) o.device[1] = v;
        else if (w.Is("--extcap-interface")) {
            o.iface = nullptr;
            // An unknown interface name leaves iface null and is refused.
            for (const Interface& i : kInterfaces)
                if (v == i.value) o.iface = &i;
            if (!o.iface) return w.Bad();
        } else if (w.Is("--baud")) {
            if (!ParseNumber(v, 50, 4000000, n)) return w.Bad();
            o.baud = int(n);
        } else if (w.Is("--parity")) {
            o.parity = -1;
            // The parity is the index of the matching name; no match leaves -1 and is refused.
            for (int i = 0; i < 5; ++i)
                if (v == kParities[i]) o.parity = i;
            if (o.parity < 0) return w.Bad();
        } else if (w.Is("--timeout")) {
            if (v.empty()) continue;   // Wireshark's empty field: the receiver's own rule
            if (!ParseNumber(v, 1, 65535, n)) return w.Bad();
            o.timeout = int(n);
        }
    }
    help = w.Help();
    return w.Error();
}

// A value may not carry the braces of the sentences.
std::string Clean(std::string s) {
    // Characters are replaced with blanks rather than removed; a brace would end a {key=value}
    // field early and a line end would end the extcap line.
    for (char& c : s)
        if (c == '{' || c == '}' || c == '\n' || c == '\r') c = ' ';
    return s;
}

// Messages of the core (a port that does not open, with the reasons found)
// to standard error, where Wireshark picks them up.
class ExtcapHost : public QueueHost {
public:
    std::string port;   // the port at hand, named in front of the message
    void Message(MsgKind kind, const std::string& text) override {
        // Tabs and line ends are turned into blanks so each message is one line of standard error.
        std::string t = Printable(text);
        for (char& c : t)
            if (c == '\n' || c == '\t') c = ' ';
        // Errors carry no prefix, other kinds are marked "note: "; the port, when set, comes
        // first.
        std::fprintf(stderr, "morvaten-cli extcap: %s%s%s\n", kind == MsgKind::Error ? "" : "note: ",
                     port.empty() ? "" : (port + ": ").c_str(), t.c_str());
        // Counts error messages only.
        if (kind == MsgKind::Error) ++errors;
    }
    int errors = 0;
};

// The state the listing and the capture need: texts, directories, the port table.
struct Context {
    // Members are built in declaration order: tb needs clock and host, st needs host and tb, so
    // the declarations must keep this order.
    ExtcapHost host;
    SystemClock clock;
    TimeBase tb{clock, &host};
    AppState st{host, tb};
    PortSet ports{clock};
    std::string dataDir;
    std::string tableError;   // why the port table could not be read ("" when it could)

    // False with the reason when the texts cannot be loaded.
    bool Load(const std::string& data, std::string& error) {
        st.av.ProgDir = ProgramDir();
        st.dirs = PlatformDirs::FromEnvironment();
        // Only this language file is read; without it neither the listing nor the capture goes on.
        if (!LoadTextsFrom(st.av, st.av.ProgDir + "KaluText.usa", host)) {
            error = "the language file " + st.av.ProgDir + "KaluText.usa cannot be read";
            return false;
        }
        st.av.pnr = 1;
        // An explicit --data wins, then the data directory read by ReadRegistryDataDir, then the
        // platform's user data directory.
        dataDir = !data.empty() ? WithSlash(data) : ReadRegistryDataDir(st);
        if (dataDir.empty()) dataDir = st.dirs.userDataDir;
        st.av.DataDir = WithSlash(dataDir);
        // A table that cannot be read means no numbered ports: the listing
        // goes on without them, a capture of a number says why.
        (void)ports.table().Load(PortTable::FileName(st.av.DataDir, 1), tableError, &st.av);   // tableError says it
        return true;
    }
};

void PrintInterfaces() {
    std::printf("extcap {version=%s}{help=file://%shelp/en/wireshark.html}\n", ProgramVersion(), ProgramDir());
    for (const Interface& i : kInterfaces) std::printf("interface {value=%s}{display=%s}\n", i.value, i.display);
}

void PrintConfig(Context& c, const Interface& iface) {
    // The ports of this machine: the numbers of the port table, then the serial
    // devices found that the table does not name yet.
    std::vector<std::pair<std::string, std::string>> ports;   // value, display
    // Table entries are offered by number, displayed with their paths.
    for (const PortEntry& e : c.ports.table().Entries())
        ports.emplace_back(std::to_string(e.nr), std::to_string(e.nr) + ": " + e.path);
    // The scan works on a copy, so AddDevices leaves the context's table unchanged; only devices
    // it adds, a count above 0, are listed.
    PortTable scan = c.ports.table();
    for (const std::string& dev : PortTable::ScanDevices("/dev", [](const std::string& p) { return SerialHardwarePresent(p); }))
        if (scan.AddDevices({dev}) > 0) ports.emplace_back(dev, dev);
    int n = 0;
    // Each port takes two arg numbers, a selector and a free text field, and n numbers all args in
    // order. For the tap: 0 and 1 Port A, 2 and 3 Port B, 4 bit rate, 5 parity, 6 time-out, 7
    // events, 8 data directory.
    auto portArgs = [&](const char* call, const char* other, const char* what) {
        const int sel = n++;
        std::printf("arg {number=%d}{call=%s}{display=%s}{type=selector}{required=true}"
                    "{tooltip=A port of this machine: a number of Morvaten's port table or a serial device}\n",
                    sel, call, what);
        // The first listed port is the selector's default.
        bool first = true;
        for (const auto& p : ports) {
            std::printf("value {arg=%d}{value=%s}{display=%s}%s\n", sel, Clean(p.first).c_str(), Clean(p.second).c_str(),
                        first ? "{default=true}" : "");
            first = false;
        }
        std::printf("arg {number=%d}{call=%s}{display=%s (other)}{type=string}"
                    "{tooltip=A port that is not in the list: a device path such as /dev/pts/3, tcp://HOST:PORT "
                    "or rfc2217://HOST:PORT; wins over the list}{placeholder=/dev/ttyUSB0 or tcp://host:4001}\n",
                    n++, other, what);
    };
    portArgs("--port", "--device", iface.tap ? "Port A" : "Port");
    if (iface.tap) portArgs("--port2", "--device2", "Port B");
    const int baud = n++;
    std::printf("arg {number=%d}{call=--baud}{display=Bit rate}{type=selector}{tooltip=Bit rate of the line}\n", baud);
    // The list ends at the first rate that is not positive or after kMaxBaudEntries entries.
    for (int i = 0; i < kMaxBaudEntries; ++i) {
        const int b = BaudOfIndex(c.st.av.TxtList, i);
        if (b <= 0) break;
        std::printf("value {arg=%d}{value=%d}{display=%d}%s\n", baud, b, b, b == 9600 ? "{default=true}" : "");
    }
    const int parity = n++;
    std::printf("arg {number=%d}{call=--parity}{display=Parity}{type=radio}{tooltip=Parity of the line (FT1.2: even)}\n", parity);
    // Index 2, "even", is the default, matching the default parity of Options.
    for (int i = 0; i < 5; ++i)
        std::printf("value {arg=%d}{value=%s}{display=%s}%s\n", parity, kParities[i], kParities[i], i == 2 ? "{default=true}" : "");
    std::printf("arg {number=%d}{call=--timeout}{display=Frame time-out (ms)}{type=unsigned}{range=1,65535}"
                "{tooltip=Character gap that closes a frame; empty: 704000 / bit rate + 300 ms}\n", n++);
    std::printf("arg {number=%d}{call=--events}{display=Line errors as events}{type=boolflag}{default=true}"
                "{tooltip=Parity, framing, break and overrun errors as RTAC error events}\n", n++);
    std::printf("arg {number=%d}{call=--data}{display=Data directory}{type=string}{group=Advanced}"
                "{tooltip=Whose port table names the port numbers; empty: the program's own}\n", n++);
}

// ----------------------------------------------------------------- capture

volatile sig_atomic_t g_stop = 0;
void OnSignal(int) { g_stop = 1; }

int Fail(int status, const std::string& text) {
    std::fprintf(stderr, "morvaten-cli extcap: %s\n", text.c_str());
    return status;
}

// The reader of a FIFO closed its end.
bool ReaderGone(int fd) {
    pollfd p{fd, 0, 0};
    // A zero timeout polls without waiting; poll reports POLLERR and POLLHUP even though no events
    // are asked for.
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLERR | POLLHUP)) != 0;
}

int Capture(const Options& o) {
    const bool tap = o.iface->tap;
    std::string port[2];
    for (int i = 0; i < (tap ? 2 : 1); ++i) {
        // The device field wins over the selector, as the usage text says.
        port[i] = !o.device[i].empty() ? o.device[i] : o.port[i];
        if (port[i].empty())
            return Fail(2, std::string(i ? "--port2" : "--port") + " is missing: the capture needs " +
                               (tap ? "two ports (one per direction)" : "a port"));
    }
    CaptureOptions co;
    co.layout = tap ? CaptureLayout::Tap : CaptureLayout::Line;
    co.lineErrorEvents = o.events;
    std::string err;
    // The filter and the FIFO name are checked before any state is built, so bad options end with
    // status 2 at once.
    if (!co.filter.Parse(o.filter, err)) return Fail(2, err);
    if (o.fifo.empty()) return Fail(2, "--fifo is missing: the capture needs the FIFO or file to write to");

    Context c;
    if (!c.Load(o.data, err)) return Fail(1, err);
    AppState& st = c.st;
    ExtcapHost& host = c.host;
    SystemClock& clock = c.clock;
    TimeBase& tb = c.tb;
    AllgParDefaults(st.ap);
    ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
    PortSet& ports = c.ports;

    // Resolve the ports before the FIFO is opened: a bad name ends here.
    int cnr[2] = {0, 0};
    for (int i = 0; i < (tap ? 2 : 1); ++i) {
        long long nr = 0;
        const std::string& p = port[i];
        // A number within 1..kMaxPortNumber is a port table number; otherwise the name must be a
        // path starting with '/' or a network address.
        if (ParseNumber(p, 1, kMaxPortNumber, nr)) {
            if (IsVirtualPort(int(nr)))
                return Fail(2, "port " + p + " is the virtual pair inside the window program; capture it there "
                               "(Capture for Wireshark...)");
            if (ports.table().PathOf(int(nr)).empty())
                return Fail(2, "port " + p + " is not in the port table " + PortTable::FileName(st.av.DataDir, 1) +
                                   (c.tableError.empty() ? "" : " (" + c.tableError + ")"));
            cnr[i] = int(nr);
        } else if (p[0] == '/' || IsNetAddress(p)) {
            NetAddress na;
            if (IsNetAddress(p) && !ParseNetAddress(p, na))
                return Fail(2, "port " + p + " is not tcp://HOST:PORT or rfc2217://HOST:PORT");
            // A path or network address is given a port number by the port set; 0 means none was
            // left.
            cnr[i] = ports.NumberFor(p);
            if (cnr[i] == 0) return Fail(1, "no port number left for " + p);
        } else {
            return Fail(2, "port '" + p + "' is not allowed; it takes a number of the port table, a device path, "
                           "tcp://HOST:PORT or rfc2217://HOST:PORT");
        }
        // With cnr compared, the same device named once by number and once by path is caught too,
        // as long as both resolve to the same number.
        if (tap && i == 1 && cnr[1] == cnr[0]) return Fail(2, "--port and --port2 name the same port");
    }

    ::signal(SIGPIPE, SIG_IGN);   // a reader that went away is a failed write
    // sa_flags stays 0, so no SA_RESTART: blocking calls interrupted by SIGINT or SIGTERM return
    // and the loop sees g_stop.
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    // Opening a FIFO for writing blocks until a reader opens the other end.
    std::FILE* out = std::fopen(o.fifo.c_str(), "wb");
    if (!out) return Fail(1, "cannot write " + o.fifo + ": " + std::strerror(errno));
    const int outFd = ::fileno(out);

    // The tap gets one interface per port; a line gets three, one per direction and one for
    // unknown direction.
    if (tap) co.interfaces = {"A: " + port[0], "B: " + port[1]};
    else co.interfaces = {port[0] + ": from primary", port[0] + ": from secondary", port[0] + ": direction unknown"};
    LineCapture capture(st, out, co, nullptr);
    // Every frame the receiver logs goes to the capture writer from here on.
    st.log = &capture;

    StationEngine engine(st);
    st.engine = &engine;
    ProgramTick pt(st, engine, ports);
    // The loop takes posted messages from the host's queue.
    RunLoop loop(st, pt, clock, [&](int& m, intptr_t& p) { return host.TakePosted(m, p); });
    host.onProcess = [&] { loop.Serve(0); };
    tb.SynchroniseOnEdge();
    st.set.online = 1;
    st.av.OpenUhr = st.av.Tick - 1;   // no deferred start: the ports open here

    int status = 0;
    const int channels = tap ? 2 : 1;
    // Channels open in order and stop at the first that fails; all of them are closed at the end
    // whatever happened.
    for (int ch = 0; ch < channels && status == 0; ++ch) {
        T_BetriebsPar& bp = st.com[ch].bp;
        bp.fkt = 0;   // monitor: listen, never send
        bp.cnr = cnr[ch];
        bp.baud = o.baud;
        // BaudI is set to the index of the rate when the list holds it; otherwise it keeps the
        // index of the defaults.
        for (int i = 0; i < kMaxBaudEntries; ++i)
            if (BaudOfIndex(st.av.TxtList, i) == o.baud) bp.BaudI = i;
        bp.pari = uint8_t(o.parity);
        bp.data = 8;
        bp.stop = 1;
        // While the port opens, the host puts its name in front of each message.
        host.port = port[ch];
        if (!OpenChannel(st, ch, ports)) status = 1;
        else if (o.timeout > 0) st.com[ch].em.TOut = o.timeout;
        host.port.clear();
    }
    if (status == 0) {
        // After each tick any channel whose port has closed ends the capture with status 1.
        loop.afterTick = [&] {
            for (int ch = 0; ch < channels; ++ch)
                if (!st.com[ch].se.open) status = 1;   // the port failed while open (told by the core)
        };
        // Runs until a signal, a failed port, a failed capture write, or the FIFO's reader going
        // away.
        loop.Run(-1, [&] { return g_stop != 0 || status != 0 || capture.failed() || ReaderGone(outFd); });
    }
    for (int ch = 0; ch < channels; ++ch) CloseChannel(st, ch);
    // The log is detached before the output is closed, so no entry is written to a closed stream.
    st.log = nullptr;
    std::fclose(out);
    return status;
}

}  // namespace

int CmdExtcap(int argc, char** argv) {
    std::vector<std::string> args = SplitEquals(argc, argv);
    std::vector<char*> av;
    // av points into args, which must stay unchanged while av is used.
    for (std::string& a : args) av.push_back(a.data());
    Options o;
    bool help = false;
    if (std::string e = Parse(int(av.size()), av.data(), o, help); !e.empty()) return Fail(2, e);
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // The listing of interfaces wins; a version request answers alone only when no interface is
    // given.
    if (o.listInterfaces) {
        PrintInterfaces();
        return 0;
    }
    if (o.version && !o.iface) {
        std::printf("extcap {version=%s}{help=file://%shelp/en/wireshark.html}\n", ProgramVersion(), ProgramDir());
        return 0;
    }
    // Every request below needs an interface.
    if (!o.iface)
        return Fail(2, "--extcap-interface is missing; it takes morvaten_line or morvaten_tap (--extcap-interfaces lists them)");
    if (o.dlts) {
        std::printf("dlt {number=%d}{name=RTAC_SERIAL}{display=RTAC serial line (FT1.2 frames of IEC 60870-5-103)}\n",
                    kLinktypeRtacSerial);
        return 0;
    }
    if (o.config) {
        Context c;
        std::string err;
        if (!c.Load(o.data, err)) return Fail(1, err);
        PrintConfig(c, *o.iface);
        return 0;
    }
    // With --capture a filter is applied in the capture, not only checked.
    if (o.capture) return Capture(o);
    if (o.filterGiven) {
        // Wireshark checks a capture filter as it is typed: silence means valid,
        // one line is the complaint.
        CaptureFilter f;
        std::string err;
        if (!f.Parse(o.filter, err)) std::printf("%s\n", err.c_str());
        return 0;
    }
    // No request was given, which is a usage error with status 2.
    return Fail(2, "nothing to do: give --extcap-dlts, --extcap-config, --capture or --extcap-capture-filter");
}

}  // namespace mv::cli
