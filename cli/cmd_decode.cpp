// morvaten-cli decode: runs the frame receiver of one channel over a text
// capture of a serial line, on a virtual clock with the program's 54 ms ticks,
// and prints every entry that would be logged.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "cli/commands.h"
#include "foundation/safefile.h"
#include "cli/console_host.h"
#include "cli/options.h"
#include "foundation/channel.h"
#include "foundation/clock.h"
#include "foundation/codes.h"
#include "foundation/state.h"
#include "interpret/formatter.h"
#include "interpret/infotexts.h"
#include "link/channelparams.h"
#include "link/receiver.h"
#include "log/logstore.h"

namespace mv::cli {

namespace {

// Parses the options into Options, builds an AppState with channel 0 set from them, and runs it on
// a VirtualClock that starts at --start or at the current wall time. A DecodeSink is installed as
// the state's log, so every entry the receiver produces is numbered, stamped and printed. Each
// capture line becomes CaptureItems that Replay turns into receiver calls: blocks go to ScanBlock,
// waits move the clock and call FrameTimeout at each tick crossed, and '!' errors are held for the
// next block. At the end Replay runs the clock on until no frame is open, the sink flushes, and a
// log file, if asked for, is finalised and put in place.
const char* const kUsage =
    "usage: morvaten-cli decode [options] [FILE|-]\n"
    "  Each line of the capture is one block of bytes as the port delivered it, in\n"
    "  hexadecimal (10 5B 01 5C 16); '+N' lets N ms pass; '!E' gives the next block\n"
    "  the line error E (1 overrun, 2 parity, 3 framing, 5 break); blank lines and lines\n"
    "  starting with '#' are skipped.\n"
    "options:\n"
    "  --function monitor|free   channel function (monitor)\n"
    "  --baud N                  bit rate (the program's default rate)\n"
    "  --vwe5 0|1|2              use of the single character E5 (2)\n"
    "  --spikes 0|1              suppress short faulty fragments (0)\n"
    "  --tlg N                   free mode: block length 1..261 (94)\n"
    "  --qzt N                   free mode: character gap in ms 1..65535 (400)\n"
    "  --addresses TEXT          link addresses, e.g. \"1 2 3\" (1)\n"
    "  --start YYYY-MM-DDTHH:MM:SS[.mmm]   clock at the first line (now)\n"
    "  --raw                     one line per entry: nr ek ta stat lc la lg bytes\n"
    "  --format 3..7 --no-time --no-link --info FILE   formatted output as 'show'\n"
    "                            (3 logical, 4 compact, 5 new logical, 6 byte listing, 7 CSV)\n"
    "  --lang ger|usa            language of the texts (usa)\n"
    "  --log FILE                also write the entries into a finalised log file\n";

// Step between the FrameTimeout calls in Replay::Pass; a wait of 120 ms from time 0 crosses the
// ticks at 54 and 108.
constexpr uint32_t kTickMs = 54;

// Command-line settings; fkt starts as monitor and vwe5, spikes, tlg and qzt start at the defaults
// the usage text names.
struct Options : OutputChoice {
    std::string input = "-";
    std::string log;
    int fkt = fn::kMonitor;
    // A positive value replaces the bit rate set by ChannelDefaults; 0 leaves it.
    int baud = 0;           // 0: the default of the bit-rate list
    int vwe5 = 2, spikes = 0, tlg = 94, qzt = 400;
    std::string addresses;
    // Only when true does start replace the system clock's wall time as the virtual clock's start.
    bool haveStart = false;
    WallTime start;
    bool raw = false;
};

// sscanf reads the fixed part and %n records where it ended, so whatever follows must be exactly
// '.' and three characters of milliseconds.
bool ParseStart(const std::string& s, WallTime& w) {
    int y, mo, d, h, mi, sec, ms = 0, n = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6) return false;
    // With no milliseconds n equals the length; a tail such as '.5' or '.5000' fails because it
    // must be four characters long.
    if (size_t(n) != s.size()) {
        if (s[size_t(n)] != '.' || s.size() != size_t(n) + 4) return false;
        if (!ParseNumber(s.substr(size_t(n) + 1), 0, 999, ms)) return false;
    }
    // February allows 29 here; the leap-year test below refuses the 29th in other years.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1900 || y > 9999 || mo < 1 || mo > 12 || d < 1 || d > kDays[mo - 1] || h > 23 || mi > 59 || sec > 59)
        return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return false;
    // The day of the week is derived from the encoded date, not read from the text.
    w = WallTime{y, mo, d, DayOfWeek(EncodeDate(y, mo, d)), h, mi, sec, ms};
    return true;
}

// What an option of a channel parameter takes, from the one table of ranges.
std::string Takes(const char* what, Param p, const char* unit = "") {
    const ParamRange& r = RangeOf(p);
    // For a range of 1 to 261 and "a block length" the text is "a block length from 1 to 261".
    return std::string(what) + " from " + std::to_string(r.lo) + " to " + std::to_string(r.hi) + unit;
}
// These are built before kOptions because it keeps only c_str() pointers into them, which must
// stay valid as long as kOptions is used.
const std::string kBaudTakes = Takes("a bit rate", Param::kBaud);
const std::string kTlgTakes = Takes("a block length", Param::kTlg);
const std::string kQztTakes = Takes("a character gap", Param::kQzt, " ms");

// A channel parameter within its range.
bool ParseParam(const std::string& v, Param p, int& out) {
    const ParamRange& r = RangeOf(p);
    return ParseNumber(v, r.lo, r.hi, out);
}

// Option names with the description of their value; --raw, the only flag, has none. ArgWalker also
// gets kOutputOptions, the options shared with 'show'.
const OptionSpec kOptions[] = {
    {"--raw", nullptr}, {"--function", "monitor or free"}, {"--baud", kBaudTakes.c_str()}, {"--vwe5", "0, 1 or 2"},
    {"--spikes", "0 or 1"}, {"--tlg", kTlgTakes.c_str()}, {"--qzt", kQztTakes.c_str()},
    {"--addresses", "link addresses 0..254, e.g. \"1 2 3\""}, {"--start", "YYYY-MM-DDTHH:MM:SS[.mmm]"},
    {"--log", "a file name"},
};

// "" on success, otherwise the complaint.
std::string ParseOptions(int argc, char** argv, Options& o, bool& help) {
    help = false;
    // Only one positional argument, the input file or '-', is accepted; a second is refused.
    int positional = 0;
    ArgWalker w(argc, argv, {kOptions, kOutputOptions});
    while (w.Next()) {
        const std::string& v = w.value();
        if (!w.option()) {
            if (positional++ != 0) return "unexpected argument '" + w.arg() + "'";
            o.input = w.arg();
        } else if (w.Is("--raw")) {
            o.raw = true;
        } else if (std::string err; TakeOutputOption(w, o, err)) {
            if (!err.empty()) return err;
        } else if (w.Is("--function")) {
            if (v != "monitor" && v != "free") return w.Bad();
            o.fkt = v == "free" ? fn::kFree : fn::kMonitor;
        } else if (w.Is("--baud")) {
            if (!ParseParam(v, Param::kBaud, o.baud)) return w.Bad();
        } else if (w.Is("--vwe5")) {
            if (!ParseParam(v, Param::kVwe5, o.vwe5)) return w.Bad();
        } else if (w.Is("--spikes")) {
            if (!ParseParam(v, Param::kSpik, o.spikes)) return w.Bad();
        } else if (w.Is("--tlg")) {
            if (!ParseParam(v, Param::kTlg, o.tlg)) return w.Bad();
        } else if (w.Is("--qzt")) {
            if (!ParseParam(v, Param::kQzt, o.qzt)) return w.Bad();
        } else if (w.Is("--addresses")) {
            o.addresses = v;
        } else if (w.Is("--start")) {
            if (!ParseStart(v, o.start)) return w.Bad();
            o.haveStart = true;
        } else if (w.Is("--log")) {
            if (v.empty()) return w.Bad();
            o.log = v;
        }
    }
    // Help and the walker's own error are read only after the walk; CmdDecode checks help before
    // the error.
    help = w.Help();
    return w.Error();
}

// -1 for any character that is not a hexadecimal digit, which ParseCaptureLine reports as a column
// error.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// One line of a capture.
struct CaptureItem {
    // kind decides which of bytes and value is meaningful.
    enum Kind { Block, Wait, Error } kind;
    std::vector<uint8_t> bytes;   // Block
    uint32_t value = 0;           // Wait: ms; Error: line error code
};

// Parses one line of a capture: false with what is wrong; an empty or comment
// line gives no item.
bool ParseCaptureLine(std::string_view line, std::vector<CaptureItem>& items, std::string& why) {
    // A trailing CR is trimmed together with blanks, so captures with CR LF line ends parse too.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ' || line.back() == '\t'))
        line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') return true;
    if (line.front() == '+' || line.front() == '!') {
        int v = 0;
        const bool wait = line.front() == '+';
        // A wait may be up to 86400000 ms; an error code is kept within 65535 so it fits the
        // uint16_t pending error.
        if (!ParseNumber(std::string(line.substr(1)), 0, wait ? 86400000 : 65535, v)) {
            why = wait ? "'+' needs a number of milliseconds" : "'!' needs a line error code from 0 to 65535";
            return false;
        }
        items.push_back({wait ? CaptureItem::Wait : CaptureItem::Error, {}, uint32_t(v)});
        return true;
    }
    CaptureItem b{CaptureItem::Block, {}, 0};
    size_t i = 0;
    // Bytes may be separated by blanks or written together: "105B" gives 0x10 and 0x5B. A single
    // digit left at the end fails because lo is -1.
    while (i < line.size()) {
        if (line[i] == ' ' || line[i] == '\t') { ++i; continue; }
        const int hi = HexDigit(line[i]);
        const int lo = i + 1 < line.size() ? HexDigit(line[i + 1]) : -1;
        if (hi < 0 || lo < 0) {
            // The column is 1-based and counted from the trimmed line, so leading blanks of the
            // file are not included.
            why = "not a byte in hexadecimal at column " + std::to_string(i + 1);
            return false;
        }
        b.bytes.push_back(uint8_t(hi * 16 + lo));
        i += 2;
    }
    items.push_back(std::move(b));
    return true;
}

// nr ek ta stat lc la lg bytes
std::string RawEntryLine(const T_Telegramm& t) {
    char head[96];
    std::snprintf(head, sizeof head, "%d %u %u %u %02X %u %d", t.nr, unsigned(t.ek), unsigned(t.ta),
                  unsigned(t.stat), unsigned(t.lc), unsigned(t.la), int(t.lg));
    std::string s = head;
    // lg is clamped to the size of b, so a negative length lists nothing and an oversized one
    // lists no more than b holds.
    const int n = std::clamp<int>(t.lg, 0, int(sizeof t.b));
    // Event entries keep counters or text in b; only frames list their bytes.
    if (t.ta != ta::kEvent) {
        static const char* kHex = "0123456789ABCDEF";
        for (int i = 0; i < n; ++i) {
            s += ' ';
            // High nibble first: 0x5B gives "5B".
            s += kHex[t.b[i] >> 4];
            s += kHex[t.b[i] & 15];
        }
    }
    return s;
}

namespace {

// Takes the receiver's entries: numbers and stamps them (through the log
// store when a log file is written) and prints them.
class DecodeSink : public ILogSink {
public:
    DecodeSink(AppState& st, LogStore* store, EntryFormatter* fmt) : st_(st), store_(store), fmt_(fmt) {}
    // With a store, the store's AppendTelegram sets the number and time; without one the sink
    // stamps from the time base and counts from 1 itself.
    void AppendTelegram(T_Telegramm& t) override {
        if (store_) {
            store_->AppendTelegram(t);
        } else {
            t.dt = st_.tb.Stamp();
            t.nr = ++nr_;
        }
        // fmt is null exactly when --raw was given, so raw lines are written instead of formatted
        // ones.
        if (fmt_) {
            for (const std::string& l : fmt_->Lines(t)) out_ += l + "\n";
        } else {
            out_ += RawEntryLine(t) + "\n";
        }
        // Output collects in out_ and is written once it passes 65536 bytes, or when the caller
        // flushes.
        if (out_.size() > 1 << 16) Flush();
    }
    // Returns whether this write succeeded; ok_ keeps any failure since the start, so a failed
    // earlier flush is still reported at the end.
    bool Flush() {
        const bool ok = std::fwrite(out_.data(), 1, out_.size(), stdout) == out_.size();
        out_.clear();
        ok_ = ok_ && ok;
        return ok;
    }
    bool ok() const { return ok_; }

private:
    AppState& st_;
    LogStore* store_;
    EntryFormatter* fmt_;
    std::string out_;
    int32_t nr_ = 0;
    bool ok_ = true;
};

// The receiver of channel 1 on the virtual clock, with the main timer's ticks.
class Replay {
public:
    Replay(AppState& st, VirtualClock& clock) : st_(st), clock_(clock) {}

    void Block(const std::vector<uint8_t>& b, uint16_t error) {
        // The port hands out at most kMaxBlock bytes at once; the error is the
        // state of the line when the block is taken.
        size_t at = 0;
        // A do-while, so an empty block would still be scanned once with n 0; CmdDecode passes
        // only non-empty blocks.
        do {
            // A block two and a half times kMaxBlock long is scanned as two full pieces and one
            // half piece.
            const int n = int(std::min<size_t>(b.size() - at, ft12::kMaxBlock));
            T_EmpfVar& em = st_.ch[0]->em;
            em.anz = uint16_t(n);
            // Only the first piece carries the line error; the next pieces are scanned with 0.
            em.fehl = error;
            error = 0;
            ScanBlock(st_, 0, b.data() + at, n);
            at += size_t(n);
        } while (at < b.size());
    }
    // Stops the clock at each tick within the wait to call FrameTimeout, then goes on to the
    // target. From now_ 50 with nextTick_ 54, Pass(60) advances 4 to 54, then 54 to 108, then 2 to
    // 110.
    void Pass(uint64_t ms) {
        const uint64_t target = now_ + ms;
        while (nextTick_ <= target) {
            clock_.Advance(uint32_t(nextTick_ - now_));
            now_ = nextTick_;
            nextTick_ += kTickMs;
            FrameTimeout(st_, 0);
        }
        clock_.Advance(uint32_t(target - now_));
        now_ = target;
    }
    // At the end the clock runs on until the open frame is closed.
    void RunOut() {
        while (st_.ch[0]->em.bnr > 0) Pass(nextTick_ - now_);
    }

private:
    AppState& st_;
    VirtualClock& clock_;
    // Milliseconds of virtual time replayed so far, the base for the advances passed to clock_.
    uint64_t now_ = 0;
    uint64_t nextTick_ = kTickMs;
};

// The capture file, or standard input for "-"; a directory is no capture.
std::FILE* OpenInput(const std::string& name, std::string& why) {
    std::FILE* f = name == "-" ? stdin : std::fopen(name.c_str(), "rb");
    if (!f) {
        // errno may be 0 after a failed fopen; ENOENT then stands in for the reason.
        why = name + ": " + std::strerror(errno ? errno : ENOENT);
        return nullptr;
    }
    struct stat sb {};
    // The directory check runs on the opened stream, so standard input redirected from a directory
    // is refused as well.
    if (::fstat(fileno(f), &sb) == 0 && S_ISDIR(sb.st_mode)) {
        why = name + ": " + std::strerror(EISDIR);
        // stdin is never closed here, only a file opened by this function.
        if (f != stdin) std::fclose(f);
        return nullptr;
    }
    return f;
}

// One line of the capture, without its line end; 0 at the end of the input,
// -1 for a line longer than the limit (the rest of it is not read).
int NextLine(std::FILE* in, std::string& line) {
    line.clear();
    for (int c; (c = getc_unlocked(in)) != EOF;) {
        if (c == '\n') return 1;
        // The limit is tested before the push, so a line of exactly kCaptureLine characters passes
        // and one more character gives -1.
        if (line.size() == limits::kCaptureLine) return -1;
        line.push_back(char(c));
    }
    // A last line without a newline still counts; nothing left means the end of the input.
    return line.empty() ? 0 : 1;
}

// Always status 2, the status for bad options and bad input; write failures use 1 instead.
int Complain(const std::string& what, bool usage) {
    std::fprintf(stderr, "morvaten-cli decode: %s\n", what.c_str());
    if (usage) std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

int CmdDecode(int argc, char** argv) {
    Options o;
    bool help;
    const std::string err = ParseOptions(argc, argv, o, help);
    // Help wins over any error in the options.
    if (help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!err.empty()) return Complain(err, true);

    std::string why;
    std::FILE* in = OpenInput(o.input, why);
    if (!in) return Complain(why, false);
    // Closes the input on every return below, but never stdin.
    struct CloseInput {
        std::FILE* f;
        ~CloseInput() { if (f != stdin) std::fclose(f); }
    } closeInput{in};
    // Lines are decoded as they arrive, so a live pipe is followed and an
    // endless one never piles up; output of a pipe is flushed line by line.
    struct stat isb {};
    // Only a regular file is read without a flush after each line; when fstat fails the input is
    // treated as live too.
    const bool live = ::fstat(fileno(in), &isb) != 0 || !S_ISREG(isb.st_mode);

    ConsoleHost host;
    WallTime start = o.haveStart ? o.start : SystemClock().Wall();
    VirtualClock clock(0, start);
    TimeBase tb(clock, &host);
    tb.Synchronise();
    AppState st(host, tb);
    InfoTexts info;
    // A failed load with an empty reason returns 2 without a message of its own.
    if (std::string why; !LoadCommandTexts(st, o.lang, o.info, info, why)) return why.empty() ? 2 : Complain(why, false);

    // Defaults first, then the options override channel 0's parameters; ResetChannel comes after
    // all of them so the reset channel starts with the final values.
    AllgParDefaults(st.ap);
    ChannelDefaults(st.com[0], st.com[1], st.av.TxtList);
    T_BetriebsPar& bp = st.com[0].bp;
    bp.fkt = o.fkt;
    if (o.baud > 0) bp.baud = o.baud;
    bp.vwe5 = o.vwe5;
    bp.spik = uint8_t(o.spikes);
    bp.tlg = o.tlg;
    bp.qzt = o.qzt;
    // Without --addresses the link addresses of the defaults stay.
    if (!o.addresses.empty() && !ParseLinkAddresses(o.addresses, st.av.khex, bp.la))
        return Complain("--addresses: '" + o.addresses + "' is not allowed; it takes link addresses 0..254, e.g. \"1 2 3\"",
                        false);
    ResetChannel(st, 0);

    std::unique_ptr<LogStore> store;
    // Written under a name of its own beside the target (no file of the user's
    // is ever taken for it) and put in place only when complete.
    FileReplacement target;
    if (!o.log.empty()) {
        int e = 0;
        store = std::make_unique<LogStore>(st);
        // CloseFd gives up the temporary file's descriptor; the store then creates the log under
        // the temporary name itself.
        if (target.Begin(o.log, e)) {
            target.CloseFd();
            store->CreateLogAs(target.temp());
        }
        // e is set when the temporary file cannot be begun, writeFailed when the store cannot
        // create the log; either ends with status 1.
        if (e != 0 || store->writeFailed) {
            std::fprintf(stderr, "morvaten-cli decode: cannot write '%s'%s%s\n", o.log.c_str(), e ? ": " : "",
                         e ? std::strerror(e) : "");
            return 1;
        }
    }
    std::unique_ptr<EntryFormatter> fmt;
    if (!o.raw) {
        // Format 7 always gets the time and link columns, whatever --no-time and --no-link say.
        fmt = std::make_unique<EntryFormatter>(st.av, OutputSettings{o.format, o.time || o.format == 7, o.link || o.format == 7},
                                               st.ap.mea100, o.info.empty() ? nullptr : &info);
        fmt->env.tf = &st.set.tf;
        fmt->env.ch[0] = st.ch[0];
        fmt->env.ch[1] = st.ch[1];
    }
    DecodeSink sink(st, store.get(), fmt.get());
    // From here every entry of the receiver goes through the sink.
    st.log = &sink;

    Replay replay(st, clock);
    // An '!' line applies to the next non-empty block, across any waits between them; a second '!'
    // before that block replaces the first.
    uint16_t pendingError = 0;
    std::vector<CaptureItem> items;
    std::string line;
    int lineNr = 0;
    for (int got; (got = NextLine(in, line)) != 0;) {
        ++lineNr;
        items.clear();
        if (got < 0) why = "line longer than " + std::to_string(limits::kCaptureLine) + " characters, the limit of a capture line";
        if (got < 0 || !ParseCaptureLine(line, items, why)) {
            // What was decoded before the bad line is written out before the complaint.
            sink.Flush();
            std::fflush(stdout);
            return Complain(o.input + ":" + std::to_string(lineNr) + ": " + why, false);
        }
        for (const CaptureItem& it : items) {
            switch (it.kind) {
            case CaptureItem::Block:
                if (!it.bytes.empty()) replay.Block(it.bytes, pendingError);
                pendingError = 0;
                break;
            case CaptureItem::Wait: replay.Pass(it.value); break;
            case CaptureItem::Error: pendingError = uint16_t(it.value); break;
            }
        }
        if (live) {
            sink.Flush();
            std::fflush(stdout);
        }
    }
    // A read error returns before RunOut and before the log file is committed.
    if (std::ferror(in)) {
        return Complain(o.input + ": " + std::strerror(errno ? errno : EIO), false);
    }
    // RunOut comes before the last flush, so entries closed by the frame time-out at the end are
    // printed too.
    replay.RunOut();
    const bool printed = sink.Flush() && std::fflush(stdout) == 0;

    if (store) {
        // FinaliseLog precedes Commit, so the file is put in place only once the store has
        // completed it.
        store->FinaliseLog();
        int e = 0;
        if (store->writeFailed || !target.Commit(e)) {
            std::fprintf(stderr, "morvaten-cli decode: cannot write '%s'%s%s\n", o.log.c_str(), e ? ": " : "",
                         e ? std::strerror(e) : "");
            return 1;
        }
    }
    // ok() also covers failed flushes during the replay, not only the last one.
    if (!printed || !sink.ok()) {
        std::fprintf(stderr, "morvaten-cli decode: cannot write to standard output\n");
        return 1;
    }
    return 0;
}

}  // namespace mv::cli
