#include "view/telview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/codes.h"
#include "foundation/state.h"
#include "foundation/textformat.h"
#include "interpret/localetime.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "view/output.h"

namespace mv {

namespace {

// Program texts of the view.
inline constexpr int kEndOfLog = 1191;
inline constexpr int kHeadingNr = 425, kHeadingOf = 427;
inline constexpr size_t kModeLineWidth = 80;
// Large jumps search the blocks instead of stepping record by record.
inline constexpr int64_t kFreeSteps = 5000;
// A formatter that never ends a telegram must not hang the view.
inline constexpr int kMaxLinesPerTelegram = 4000;

// A formatter result may hold several lines separated by CR LF.
template <class F>
void ForEachPart(const std::string& s, F&& f) {
    size_t a = 0;
    for (;;) {
        size_t b = s.find('\n', a);
        size_t e = b == std::string::npos ? s.size() : b;
        size_t end = e > a && s[e - 1] == '\r' ? e - 1 : e;
        if (!f(s.substr(a, end - a))) return;
        if (b == std::string::npos) return;
        a = b + 1;
    }
}

int TimeLine(const T_TeleAusgabe& out) {
    return out.env->out.timeCol || out.te.stat <= st::kLastFaulty ? 1 : 0;
}

}  // namespace

namespace nav {
int Step(int code) {
    switch (code) {
    case kPageUp: return -5;
    case kPageDown: return 5;
    case kLineUp: return -1;
    case kLineDown: return 1;
    case kCtrlPageUp: return -500;
    case kCtrlPageDown: return 500;
    case kShiftPageUp: return -50;
    case kShiftPageDown: return 50;
    case kShiftCtrlPageUp: return -5000;
    case kShiftCtrlPageDown: return 5000;
    default: return 0;
    }
}

int PageCode(bool down, bool shift, bool ctrl) {
    if (shift && ctrl) return down ? kShiftCtrlPageDown : kShiftCtrlPageUp;
    if (ctrl) return down ? kCtrlPageDown : kCtrlPageUp;
    if (shift) return down ? kShiftPageDown : kShiftPageUp;
    return down ? kPageDown : kPageUp;
}
}  // namespace nav

int EstimateLines(const T_TeleAusgabe& out) {
    const T_Telegramm& te = out.te;
    const OutputSettings& o = out.env->out;
    const int fmt = o.format;
    const int s = te.stat;
    const bool ok = s > st::kLastFaulty;
    if (te.ta == ta::kEvent) return 1;
    const int t = o.timeCol || !ok ? 1 : 0;
    if (te.ta == ta::kFixed) return fmt == ofmt::kNewLogical || s == 43 || s == 50 ? 1 : t + 1;
    if (fmt == ofmt::kExport) return 1;
    const int lg = std::max<int>(te.lg, 0);
    if (fmt == ofmt::kBytes || te.ta == ta::kNoStart || s == 51 || s <= 12)
        return (o.timeCol || s <= 12 || s == 51 ? 1 : 0) + lg / 16 + 1;
    const int n = te.struk & 0x7F;
    int obj;
    switch (te.typ) {
    case 3:
    case 9: obj = (n + 2) / 3; break;
    case 23: obj = n; break;
    case 26:
    case 27: obj = 2; break;
    case 29: obj = (lg - 2) / 16 + 1; break;
    case 30: obj = (lg - 5) / 16 + 1; break;
    default: obj = 1; break;
    }
    obj = std::max(obj, 1);
    if (fmt == ofmt::kNewLogical) return obj;
    return obj + (o.linkCol || !ok ? 1 : 0) + t + 2 - (fmt == ofmt::kCompact ? 1 : 0);
}

int HeaderLines(const T_TeleAusgabe& out) {
    const T_Telegramm& te = out.te;
    const OutputSettings& o = out.env->out;
    const int s = te.stat;
    if (te.ta != ta::kVariable || o.format == ofmt::kExport || o.format == ofmt::kBytes || s == 51 || s <= 12)
        return 0;
    if (o.format == ofmt::kNewLogical) return 1;
    const bool ok = s > st::kLastFaulty;
    return (o.linkCol || !ok ? 1 : 0) + TimeLine(out) + 2 - (o.format == ofmt::kCompact ? 1 : 0);
}

TelegramView::TelegramView(AppState& st, LogStore& log) : st_(st), log_(log) {
    onlineEnv_.prev = &onlinePrev_;
    oout_.env = est_.env = &onlineEnv_;
    lout_.env = &logEnv_;
}

// ---------------------------------------------------------------- primitives

void TelegramView::Resize() {
    Metrics();
    log_.ring.repaintAll = true;
}

void TelegramView::Metrics() {
    if (canvas_) {
        textHeight_ = std::max(1, canvas_->TextHeight());
        headingHeight_ = std::max(textHeight_, canvas_->HeadingHeight());
        bottomLimit_ = canvas_->Height() - textHeight_ / 3;
    }
    const int gap = std::clamp<int>(st_.set.tf.gap, 0, 200);
    blankPx_ = gap * textHeight_ / 100;
    pageTop_ = 6;
    firstLineY_ = pageTop_ + headingHeight_ + 6;
    // Lines below the mode line and the date heading of a log page.
    linesPerPage_ = std::max(1, (bottomLimit_ - firstLineY_ - headingHeight_ - 6) / textHeight_);
}

void TelegramView::ClearPage() {
    Metrics();
    currentY_ = pageTop_;
    SetPair(st_.set.tf.Pair(kPairHeading));
    lines_.clear();
    if (canvas_) canvas_->Fill(0, canvas_->Height(), pair_.hg);
    HeaderLine();
    pageFull_ = false;
}

void TelegramView::PutText(const std::string& text, bool heading) {
    if (canvas_) canvas_->Text(10, currentY_, text, pair_, heading);
    lines_.push_back(PageLine{currentY_, text, pair_, heading});
}

void TelegramView::HeaderLine() {
    currentY_ = pageTop_;
    std::string m = ModeLine(st_);
    m.resize(kModeLineWidth, ' ');
    PutText(m, true);
    currentY_ += headingHeight_ + 6;
    firstLineY_ = currentY_;
}

void TelegramView::DrawLine(const std::string& text) {
    PutText(text, false);
    const int y = currentY_;
    currentY_ += textHeight_;
    if (bottomLimit_ < y + 2 * textHeight_) pageFull_ = true;
}

void TelegramView::Gap() {
    currentY_ += blankPx_;
    if (bottomLimit_ < currentY_ + textHeight_) pageFull_ = true;
}

std::string TelegramView::Text() const {
    std::string s;
    for (const PageLine& l : lines_) {
        s += l.text;
        s += '\n';
    }
    return s;
}

void TelegramView::SetupEnv(FormatEnv& env) { SetupFormatEnv(env, st_, info_, log_.ctl().oldestNr); }

void TelegramView::Prepare(T_TeleAusgabe& out, const T_Telegramm& t) {
    PrepareOutput(out, *out.env, t);
    SetPair(out.tcl);
}

int TelegramView::Need(const T_TeleAusgabe& out) const { return EstimateLines(out) * textHeight_ + blankPx_; }

bool TelegramView::Shown(const T_Telegramm& t) const {
    return OutputShown(st_.ap.ofil, t, log_.ctl().oldestNr, st_.set.link == 0);
}

// ---------------------------------------------------------------- online display

int TelegramView::DrawTelegram(const T_Telegramm& t, int h) {
    Prepare(oout_, t);
    bool drew = false;
    const int room = bottomLimit_ - firstLineY_;
    for (int i = 0; i < kMaxLinesPerTelegram; ++i) {
        const std::string line = NextLine(oout_);
        if (line.empty()) break;
        ForEachPart(line, [&](const std::string& part) {
            if (h <= room) {
                SetPair(oout_.tcl);
                DrawLine(part);
                drew = true;
            }
            h -= textHeight_;
            return true;
        });
    }
    if (drew) {
        Gap();
        h -= blankPx_;
    }
    return h;
}

int TelegramView::FindStart() {
    OnlineRing& r = log_.ring;
    const int room = bottomLimit_ - firstLineY_;
    int sum = 0;
    int i = r.head;
    for (;;) {
        const int j = (i - 1 + OnlineRing::kSlots) % OnlineRing::kSlots;
        if (j == r.head) break;
        const T_Telegramm& t = r.slot[size_t(j)];
        if (t.lga == 0) break;
        i = j;
        if (!Shown(t)) continue;
        Prepare(est_, t);
        sum += Need(est_);
        if (sum >= room) break;
    }
    r.shown = i;
    return sum;
}

void TelegramView::AddTelegram(const T_Telegramm& t) {
    Prepare(est_, t);
    const int need = Need(est_);
    if (need >= bottomLimit_ - firstLineY_) {
        ClearPage();
    } else if (currentY_ + need > bottomLimit_) {
        const int l = currentY_ + need - bottomLimit_;
        if (canvas_) canvas_->MoveUp(firstLineY_ + l, currentY_, firstLineY_);
        std::vector<PageLine> kept;
        for (PageLine& p : lines_) {
            if (p.heading && p.y < firstLineY_) {
                kept.push_back(p);
                continue;
            }
            p.y -= l;
            if (p.y >= firstLineY_) kept.push_back(p);
        }
        lines_.swap(kept);
        const int old = currentY_;
        currentY_ -= l;
        if (canvas_) canvas_->Fill(std::max(firstLineY_, currentY_ - blankPx_), old, st_.set.tf.Pair(kPairHeading).hg);
    }
    DrawTelegram(t, need);
}

bool TelegramView::OnlinePaint() {
    if (!st_.set.ausgOnl) return false;
    OnlineRing& r = log_.ring;
    if (r.shown == r.head && !r.repaintAll) return false;
    BeginStats();
    SetupEnv(onlineEnv_);
    if (r.repaintAll) {
        r.repaintAll = false;
        onlinePrev_.dtalt = 0;
        ClearPage();
        int h = FindStart();
        if (h > 0)
            for (int i = r.shown; i != r.head; i = (i + 1) % OnlineRing::kSlots) {
                const T_Telegramm& t = r.slot[size_t(i)];
                if (t.lga != 0 && Shown(t)) h = DrawTelegram(t, h);
            }
        r.shown = r.head;
    } else {
        const T_Telegramm& t = r.slot[size_t(r.shown)];
        if (t.lga != 0 && Shown(t)) AddTelegram(t);
        r.shown = (r.shown + 1) % OnlineRing::kSlots;
    }
    EndStats();
    return true;
}

// ---------------------------------------------------------------- log display

bool TelegramView::CursorAt(int block, int pos) const {
    return log_.cursorBlock() == block && log_.cursorPos() == pos;
}

void TelegramView::PutCursor(int block, int pos) {
    if (CursorAt(block, pos)) return;
    log_.SetCursor(block, false);
    while (log_.cursorBlock() == block && log_.cursorPos() < pos)
        if (!log_.StepForward()) break;
}

void TelegramView::JumpBy(int64_t k) {
    if (k == 0) return;
    if (k > -kFreeSteps && k < kFreeSteps) {
        for (int64_t i = 0; i < (k < 0 ? -k : k); ++i)
            if (!(k > 0 ? log_.StepForward() : log_.StepBack())) break;
        return;
    }
    // Filter-free positioning as by single steps, found by halving over the
    // blocks in ring order (their first numbers rise) and stepping inside one.
    const T_LogCtl& c = log_.ctl();
    const int n = c.blockCount;
    const int64_t count = log_.telegramCount;
    const int64_t target = std::clamp<int64_t>(int64_t(log_.CursorRelNr()) + k, 1, std::max<int64_t>(count, 1));
    const int used = (log_.lastBlock - c.oldestBlock + n) % n + 1;
    auto firstOf = [&](int i) -> int64_t {
        log_.SetCursor((c.oldestBlock + i) % n, false);
        return log_.CursorEmpty() ? -1 : int64_t(log_.CursorRelNr());
    };
    int lo = 0, hi = used - 1, best = 0;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int64_t f = firstOf(mid);
        if (f >= 0 && f <= target) {
            best = mid;
            lo = mid + 1;
        } else if (f < 0) {
            // An unreadable block: look below it.
            hi = mid - 1;
        } else {
            hi = mid - 1;
        }
    }
    int64_t at = firstOf(best);
    if (at < 0) at = 1;
    while (at < target && log_.StepForward()) ++at;
}

void TelegramView::DateHeading(const T_TeleAusgabe& out) {
    const DateTimeParts p = SplitDateTime(out.te.dt);
    std::string date;
    logEnv_.time.LongDate(p.year, p.month, p.day, date);
    const NumberFormat& nf = st_.av.numfmt;
    const std::string text = date + st_.av.Text(kHeadingNr) + Format("%*.0n", {0, (long long)out.te.nr}, nf) +
                             st_.av.Text(kHeadingOf) + Format("%*.0n", {0, (long long)log_.telegramCount}, nf);
    SetPair(st_.set.tf.Pair(kPairHeading));
    PutText(text, true);
    currentY_ += headingHeight_ + 6;
    if (bottomLimit_ < currentY_ + textHeight_) pageFull_ = true;
    SetPair(out.tcl);
}

void TelegramView::ShortDateLine(double dt) {
    const DateTimeParts p = SplitDateTime(dt);
    std::string date;
    logEnv_.time.ShortDate(p.year, p.month, p.day, date);
    SetPair(st_.set.tf.Pair(kPairHeading));
    DrawLine(date);
}

bool TelegramView::DrawLogTelegram(T_TeleAusgabe& out, int skip, bool& drew) {
    const int hdr = skip > 0 ? HeaderLines(out) : 0;
    int index = 0, skipped = 0;
    bool left = false;
    for (int i = 0; i < kMaxLinesPerTelegram; ++i) {
        const std::string line = NextLine(out);
        if (line.empty()) return left;
        if (pageFull_) return true;
        ForEachPart(line, [&](const std::string& part) {
            const int at = index++;
            if (at >= hdr && skipped < skip) {
                ++skipped;
                return true;
            }
            if (pageFull_) {
                left = true;
                return false;
            }
            SetPair(out.tcl);
            DrawLine(part);
            drew = true;
            return true;
        });
        if (left) return true;
    }
    return false;
}

bool TelegramView::LogPaintAt(int32_t nr, int* scroll) {
    const T_LogCtl& ctl = log_.ctl();
    const int64_t rel = int64_t(uint32_t(nr) - uint32_t(ctl.oldestNr)) + 1;
    if (st_.set.online) log_.telegramCount = int32_t((uint32_t(ctl.newestNr) - uint32_t(ctl.oldestNr) + 1u) & 0x7FFFFFFFu);
    if (rel < 1 || rel > log_.telegramCount) return false;
    if (log_.CursorEmpty()) log_.SetCursor(ctl.currentBlock, true);
    JumpBy(rel - log_.CursorRelNr());
    const bool found = !log_.CursorEmpty() && log_.Cursor().nr == nr;
    const int r = LogPaint(nav::kRepaint, -1);
    if (scroll) *scroll = r;
    return found;
}

int TelegramView::LogPaint(int cmd, int pos) {
    lout_.dtalt = 0;
    if (st_.set.ausgOnl) {
        log_.ring.repaintAll = true;
        return 0;
    }
    if (!log_.ReaderOpen()) return 0;
    BeginStats();
    SetupEnv(logEnv_);
    ClearPage();
    const T_LogCtl& ctl = log_.ctl();
    if (log_.CursorEmpty() || ctl.overwriteCount != 0) {
        log_.ResetOverwriteCount();
        cmd = nav::kEnd;
    }
    if (st_.set.online) log_.telegramCount = int32_t((uint32_t(ctl.newestNr) - uint32_t(ctl.oldestNr) + 1u) & 0x7FFFFFFFu);
    if (cmd == nav::kRepaint && pos == 0) cmd = nav::kHome;
    if (cmd == nav::kRepaint && pos == 1000) cmd = nav::kEnd;

    int64_t c = nav::Step(cmd);
    if (cmd == nav::kHome) {
        log_.SetCursor(ctl.oldestBlock, false);
        if (!log_.CursorEmpty() && !log_.CursorShown()) log_.NextShown();
        c = 0;
    } else if (cmd == nav::kEnd) {
        log_.SetCursor(ctl.currentBlock, true);
        log_.lastBlock = ctl.currentBlock;
        // Room for the mode line, the date heading and the end text, then
        // telegrams back from the end.
        int h = firstLineY_ + headingHeight_ + 6 + textHeight_;
        c = -1;
        if (!st_.ap.ofil.active)
            while (!log_.CursorEmpty()) {
                if (log_.CursorShown()) {
                    Prepare(est_, log_.Cursor());
                    h += Need(est_);
                    if (h > bottomLimit_) {
                        c = 1;
                        break;
                    }
                }
                const int b = log_.cursorBlock(), p = log_.cursorPos();
                log_.MoveBy(-1);
                if (CursorAt(b, p)) {   // the whole log fits
                    c = 0;
                    break;
                }
            }
    } else if (cmd >= 1 && cmd <= 7) {
        if (!log_.CursorEmpty() && !log_.CursorShown()) log_.MoveBy(-1);
        c = 0;
    }

    // Paging inside one telegram taller than the page.
    if (lout_.tjs == 1 && (c == 1 || c == -1)) {
        const int fmt = logEnv_.out.format;
        const int d = fmt == ofmt::kNewLogical
                          ? linesPerPage_ - 1
                          : linesPerPage_ + 2 * (fmt == ofmt::kCompact) - (logEnv_.out.linkCol ? 1 : 0) - TimeLine(lout_) - 4;
        const int e = std::max(1, d - 1);
        if (c == 1 && leftOver_) {
            const int objLines = EstimateLines(lout_) - HeaderLines(lout_);
            lout_.obja = std::max(lout_.obja + 1, std::min(lout_.obja + e, objLines - d));
            c = 0;
        } else if (c == -1 && lout_.obja > 0) {
            lout_.obja = std::max(0, lout_.obja - e);
            c = 0;
        }
    }
    if (cmd == nav::kRepaint && pos > 0)
        c = int64_t(log_.telegramCount) * pos / 1000 + 1 - log_.CursorRelNr();

    const int b0 = log_.cursorBlock(), p0 = log_.cursorPos();
    if (c != 0) {
        if (c <= -kFreeSteps || c >= kFreeSteps)
            JumpBy(c);
        else
            log_.MoveBy(int(c));
    }
    if (!CursorAt(b0, p0)) lout_.obja = 0;

    // The page.
    lout_.tjs = 0;
    leftOver_ = false;
    const int skip = lout_.obja;
    bool dated = false;
    double day = 0;
    int fb = -1, fp = -1;
    auto endOfLog = [&] {
        SetPair(st_.set.tf.Pair(kPairHeading));
        DrawLine(st_.av.Text(kEndOfLog));
    };
    for (;;) {
        if ((log_.CursorEmpty() || !log_.CursorShown()) && !log_.NextShown()) {
            endOfLog();
            break;
        }
        if (lout_.tjs == 0) {
            fb = log_.cursorBlock();
            fp = log_.cursorPos();
        }
        Prepare(lout_, log_.Cursor());
        const double d = std::floor(lout_.te.dt);
        if (!dated) {
            DateHeading(lout_);
            dated = true;
            day = d;
        } else if (d != day) {
            ShortDateLine(lout_.te.dt);
            day = d;
        }
        bool drew = false;
        leftOver_ = DrawLogTelegram(lout_, lout_.tjs == 1 ? skip : 0, drew);
        if (drew && !pageFull_) Gap();
        if (pageFull_) break;
        if (!log_.NextShown()) {
            endOfLog();
            break;
        }
    }
    if (fb >= 0) PutCursor(fb, fp);
    EndStats();
    const int64_t count = log_.telegramCount;
    if (count < 2 || log_.CursorEmpty()) return 0;
    return int(std::clamp<int64_t>((int64_t(log_.CursorRelNr()) - 1) * 1000 / (count - 1), 0, 1000));
}

// ---------------------------------------------------------------- paint statistics

void TelegramView::BeginStats() {
    if (st_.av.t2) st_.av.tStart = st_.tb.Now();
}

void TelegramView::EndStats() {
    T_AllgVar& av = st_.av;
    if (!av.t2) return;
    lastElapsed_ = st_.tb.Now() - av.tStart;
    av.tanz += 1;
    av.tsum += lastElapsed_;
    av.tmax = std::max(av.tmax, lastElapsed_);
    statsChanged = true;
}

std::string TelegramView::StatsCaption() const {
    const T_AllgVar& av = st_.av;
    char buf[96];
    std::snprintf(buf, sizeof buf, "mittel: %4.1f  ist: %2u  max: %2u  anz: %u ",
                  av.tanz ? double(av.tsum) / av.tanz : 0.0, lastElapsed_, av.tmax, av.tanz);
    return buf;
}

}  // namespace mv
