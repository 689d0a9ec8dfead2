#include "view/output.h"

#include "foundation/safefile.h"

#include <unistd.h>

#include <cmath>
#include <sys/stat.h>

#include "foundation/state.h"
#include "foundation/textnumbers.h"
#include "interpret/localetime.h"
#include "log/logstore.h"
#include "view/pcapng.h"

namespace mv {

namespace {

constexpr const char* kLineEnd = "\r\n";

std::string FileNamePart(const std::string& name) {
    size_t s = name.rfind('/');
    return s == std::string::npos ? name : name.substr(s + 1);
}
std::string DirPart(const std::string& name) {
    size_t s = name.rfind('/');
    return s == std::string::npos ? std::string() : name.substr(0, s + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Where the lines go: a text stream, or nowhere for the log target. Lines are
// gathered and written in large pieces: a call into the stream per line cost
// as much as formatting it. A failed write shows at the next piece at the
// latest, and Flush at the end of a run says whether everything arrived.
class Sink {
public:
    Sink(std::FILE* f) : f_(f) {}
    bool Put(const std::string& s) {
        if (!f_ || failed) return !failed;
        buf_ += s;
        buf_ += kLineEnd;
        if (buf_.size() >= kPiece) Flush();
        return !failed;
    }
    bool Flush() {
        if (f_ && !failed && !buf_.empty() && std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) failed = true;
        buf_.clear();
        return !failed;
    }
    bool failed = false;

private:
    static constexpr size_t kPiece = 64 * 1024;
    std::FILE* f_;
    std::string buf_;
};

struct Run {
    AppState& st;
    LogStore& log;
    FormatEnv& env;
    const OutputOptions& opt;
    Sink sink;
    LogStore* target = nullptr;   // log target
    PcapngWriter* capture = nullptr;
    PageSink* pages = nullptr;     // printer target
    int page = 0;
    double date = 0;               // of the telegram last written, for page headers

    const T_TelFarben& Colours() const {
        static const T_TelFarben kDefaults;
        return env.tf ? *env.tf : kDefaults;
    }
};

bool PageHeader(Run& r);

// One line to the target; a full page gets a new page and its header first.
// On paper a line wider than the page goes on in the next (a frame's line in
// the new logical format, a long path in the header); the formatter has done
// so for the program's own entries already.
bool Put(Run& r, const std::string& s, T_FarbIndex pair) {
    if (!r.pages) return r.sink.Put(s);
    for (const std::string& piece : fmtp::WrapPieces(s, r.env.wrap)) {
        if (r.pages->PageFull() && !PageHeader(r)) return false;
        r.pages->Line(piece, pair);
    }
    return true;
}
bool PutHeading(Run& r, const std::string& s) { return Put(r, s, r.Colours().Pair(kPairHeading)); }

std::string ShortDateOf(const FormatEnv& env, double dt) {
    DateTimeParts p = SplitDateTime(dt);
    std::string s;
    env.time.ShortDate(p.year, p.month, p.day, s);
    return s;
}

bool PageHeader(Run& r) {
    if (r.target || r.capture) return true;
    r.page += 1;
    if (r.pages && r.page > 1) r.pages->NewPage();
    // Drawn straight onto the page just begun: a header never starts another page.
    const T_FarbIndex pair = r.Colours().Pair(kPairHeading);
    auto line = [&](const std::string& s) {
        if (!r.pages) return r.sink.Put(s);
        for (const std::string& piece : fmtp::WrapPieces(s, r.env.wrap)) r.pages->Line(piece, pair);
        return true;
    };
    const T_AllgVar& av = r.st.av;
    if (r.env.out.format == ofmt::kExport) return line(av.Text(txt::view::kExportHead));
    const std::string& name = r.opt.shownName.empty() ? av.dtlog : r.opt.shownName;
    std::string l1 = Format("%-*s", {32, name}) + av.Text(txt::view::kPageDate) + ShortDateOf(r.env, r.date) + " " + av.Text(txt::view::kPage) +
                     Format("%*d", {3, r.page});
    return line(l1) && line(Format("%*s", {60, ModeLine(r.st)})) && line("");
}

OutputResult Walk(Run& r) {
    AppState& st = r.st;
    LogStore& log = r.log;
    OutputResult res = OutputResult::Done;
    log.OpenReader();
    log.lastBlock = log.ctl().currentBlock;
    log.SetCursor(log.ctl().oldestBlock, false);
    int64_t total = log.telegramCount;
    // The oldest block may be unreadable: the walk starts at the first record shown.
    bool any = log.CursorShown() || log.NextShown();
    // Nothing shown at all: only the end line is written.
    if (!any) total = -1;
    r.env.oldestNr = log.ctl().oldestNr;
    r.env.wrap = r.pages ? r.pages->Columns() : 0;
    T_TeleAusgabe out;
    out.env = &r.env;
    std::string line;   // one buffer for every line of the run
    if (any) PrepareOutput(out, r.env, log.Cursor());
    r.date = any ? out.te.dt : st.tb.Today();
    if (!PageHeader(r)) return OutputResult::Failed;
    while (any && out.te.nr <= total) {
        if (std::floor(out.te.dt) != std::floor(r.date)) {
            r.date = out.te.dt;
            PutHeading(r, ShortDateOf(r.env, r.date));
        }
        if (r.target) {
            T_Telegramm copy = log.Cursor();
            r.target->AppendCopy(copy);
            if (r.target->writeFailed) return OutputResult::Failed;
        } else if (r.capture) {
            if (!r.capture->Add(log.Cursor())) return OutputResult::Failed;
        } else {
            int n = 0;
            for (; NextLine(out, line); ++n) Put(r, line, out.tcl);
            if (n > 0 && (r.pages || r.env.out.format != ofmt::kExport)) Put(r, "", out.base);
        }
        if (r.sink.failed) return OutputResult::Failed;
        if (out.te.nr % 100 == 0) {
            st.host.ProcessEvents();
            int pct = total > 0 ? int(int64_t(out.te.nr) * 100 / total) : 100;
            if (r.opt.progress && r.opt.progress(pct)) {
                Put(r, st.av.Text(txt::view::kOutputCancelled), r.Colours().Pair(kPairProgram));
                if (r.pages) r.pages->Abort();
                res = OutputResult::Cancelled;
                break;
            }
        }
        if (!log.NextShown()) break;
        PrepareOutput(out, r.env, log.Cursor());
    }
    if (res == OutputResult::Done) Put(r, st.av.Text(txt::view::kEndOfOutput), r.Colours().Pair(kPairProgram));
    r.sink.Flush();
    return r.sink.failed ? OutputResult::Failed : res;
}

}  // namespace

std::string TargetExtension(OutTarget target, int format) {
    if (target == OutTarget::Log) return ".lg3";
    if (target == OutTarget::Pcapng) return ".pcapng";
    return format == ofmt::kExport ? ".csv" : ".txt";
}

std::string ChangeExtension(const std::string& name, const std::string& ext) {
    size_t slash = name.rfind('/');
    size_t dot = name.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name.substr(0, dot) + ext;
    return name + ext;
}

std::string DefaultName(const std::string& name, const std::string& dataDir, OutTarget target, int format,
                        const WallTime& now) {
    std::string n = name.empty() ? dataDir : name;
    std::string file = FileNamePart(n);
    if (!file.empty() && file != "Log") return n;
    std::string dir = DirPart(n);
    if (!dir.empty() && dir.back() != '/') dir += '/';
    char buf[32];
    std::snprintf(buf, sizeof buf, "Log103_%04d_%02d_%02d", now.year, now.month, now.day);
    return dir + buf + TargetExtension(target, format);
}

bool SameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    if (EqualNoCase(a, b)) return true;
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string ModeLine(const AppState& st) {
    const T_AllgVar& av = st.av;
    const bool online = st.set.ausgOnl != 0;
    const bool filter = st.ap.ofil.active || (online && st.ap.lfil.active);
    int f = st.set.ausgFormat;
    if (f < ofmt::kLogical || f > ofmt::kExport) f = ofmt::kLogical;
    return av.Text(txt::view::kDisplayMode + (online ? 1 : 0)) + av.Text(txt::view::kFilterMode + (filter ? 1 : 0)) +
           av.Text(txt::view::kFormatNames - 3 + f) +
           av.Text(txt::view::kTimeMode + (st.set.zeit ? 1 : 0)) + av.Text(txt::view::kLinkMode + (st.set.link ? 1 : 0));
}

void SetupFormatEnv(FormatEnv& env, AppState& st, InfoTexts* info, int32_t oldestNr) {
    env.av = &st.av;
    // Made anew only when the language changed: it looks up the locale.
    if (!env.timeSet || env.time.language() != st.av.lang) {
        env.time = LocaleTime(st.av.lang);
        env.timeSet = true;
    }
    env.mea100 = st.ap.mea100;
    env.tf = &st.set.tf;
    env.info = info;
    int f = st.set.ausgFormat;
    env.out.format = f >= ofmt::kLogical && f <= ofmt::kExport ? f : ofmt::kLogical;
    env.out.timeCol = st.set.zeit != 0;
    env.out.linkCol = st.set.link != 0;
    env.oldestNr = oldestNr;
    env.ch[0] = st.ch[0];
    env.ch[1] = st.ch[1];
}

OutputResult OutputText(AppState& st, LogStore& log, FormatEnv& env, std::FILE* out, const OutputOptions& opt) {
    Run r{st, log, env, opt, Sink(out)};
    return Walk(r);
}

OutputResult OutputPages(AppState& st, LogStore& log, FormatEnv& env, PageSink& pages, const OutputOptions& opt) {
    Run r{st, log, env, opt, Sink(nullptr)};
    r.pages = &pages;
    return Walk(r);
}

OutputResult Output(AppState& st, LogStore& log, FormatEnv& env, const std::string& fileName,
                    const OutputOptions& opt) {
    if (SameFile(fileName, st.av.dtlog)) {
        st.Show(MsgKind::Warning, txt::view::kTargetIsLog);
        return OutputResult::Refused;
    }
    // A file is written beside under a name of its own and put in place only
    // when whole: a failed export leaves an earlier file of that name as it was.
    // A device or pipe (/dev/stdout) is written as it is.
    struct stat sb {};
    const bool direct = ::stat(fileName.c_str(), &sb) == 0 && !S_ISREG(sb.st_mode);
    FileReplacement out;
    int err = 0;
    if (!direct && !out.Begin(fileName, err)) return OutputResult::Failed;
    auto finish = [&](OutputResult res) {
        if (!direct && res != OutputResult::Failed && !out.Commit(err)) return OutputResult::Failed;
        return res;
    };
    if (opt.target == OutTarget::Log) {
        out.CloseFd();
        LogStore target(st);
        target.CreateLogAs(direct ? fileName : out.temp());
        if (target.writeFailed) return OutputResult::Failed;
        Run r{st, log, env, opt, Sink(nullptr), &target};
        OutputResult res = Walk(r);
        target.FinaliseLog();
        if (target.writeFailed) return OutputResult::Failed;
        return finish(res);
    }
    std::FILE* f = direct ? std::fopen(fileName.c_str(), "wb") : ::fdopen(::dup(out.fd()), "wb");
    if (!f) return OutputResult::Failed;
    OutputResult res;
    if (opt.target == OutTarget::Pcapng) {
        PcapngWriter capture(f, st.av);
        Run r{st, log, env, opt, Sink(nullptr), nullptr, &capture};
        res = capture.failed() ? OutputResult::Failed : Walk(r);
    } else {
        res = OutputText(st, log, env, f, opt);
    }
    if (std::fclose(f) != 0) res = OutputResult::Failed;
    return finish(res);
}

}  // namespace mv
