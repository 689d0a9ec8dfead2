/*
 * Draws telegrams on a canvas in two modes: online, a page that scrolls as telegrams arrive in the
 * online ring, and log, a page of the log from a cursor that keys or a scroll position from 0 to
 * 1000 move. Both modes go through Prepare, which sets up the formatter and colour, and through
 * DrawLine and Gap, which advance currentY_ and raise pageFull_ when the next line would not fit.
 * Every drawn line is also kept in lines_, so Text can return the page without the canvas. The
 * pixel fields come from Metrics, which ClearPage calls before each page is drawn. Online drawing
 * uses onlineEnv_ with oout_ and est_, log drawing uses logEnv_ with lout_ and lest_, and
 * BeginStats and EndStats time each paint when av.t2 is set.
 */
#include "view/telview.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/codes.h"
#include "foundation/state.h"
#include "foundation/textformat.h"
#include "foundation/textnumbers.h"
#include "interpret/localetime.h"
#include "log/filter.h"
#include "log/logstore.h"
#include "view/output.h"

namespace mv {

namespace {

// The mode line is padded or cut to this many characters.
inline constexpr size_t kModeLineWidth = 80;
// Large jumps search the blocks instead of stepping record by record.
inline constexpr int64_t kFreeSteps = 5000;

}  // namespace

namespace nav {
// Codes without a step, such as Home, End and Repaint, give 0; LogPaint handles those itself.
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

// Shift with Ctrl wins over either alone: down with both gives kShiftCtrlPageDown, a step of 5000.
int PageCode(bool down, bool shift, bool ctrl) {
    if (shift && ctrl) return down ? kShiftCtrlPageDown : kShiftCtrlPageUp;
    if (ctrl) return down ? kCtrlPageDown : kCtrlPageUp;
    if (shift) return down ? kShiftPageDown : kShiftPageUp;
    return down ? kPageDown : kPageUp;
}
}  // namespace nav

// The draw and estimate outputs of each mode share one environment, so estimating a height uses
// the same settings as drawing.
TelegramView::TelegramView(AppState& st, LogStore& log) : st_(st), log_(log) {
    onlineEnv_.prev = &onlinePrev_;
    oout_.env = est_.env = &onlineEnv_;
    lout_.env = lest_.env = &logEnv_;
}

// ---------------------------------------------------------------- primitives

void TelegramView::Resize() {
    Metrics();
    // The online page is rebuilt in full at the next OnlinePaint.
    log_.ring.repaintAll = true;
}

void TelegramView::Metrics() {
    if (canvas_) {
        // Without a canvas the last measured heights and bottom limit stay.
        textHeight_ = std::max(1, canvas_->TextHeight());
        headingHeight_ = std::max(textHeight_, canvas_->HeadingHeight());
        // A third of a text line stays free at the bottom.
        bottomLimit_ = canvas_->Height() - textHeight_ / 3;
    }
    // gap is a percentage of the text height, clamped to 0..200: gap 50 with textHeight_ 16 gives
    // blankPx_ 8.
    const int gap = std::clamp<int>(st_.set.tf.gap, 0, 200);
    blankPx_ = gap * textHeight_ / 100;
    pageTop_ = 6;
    firstLineY_ = pageTop_ + headingHeight_ + 6;
    // Lines below the mode line and the date heading of a log page.
    linesPerPage_ = std::max(1, (bottomLimit_ - firstLineY_ - headingHeight_ - 6) / textHeight_);
    // Lines start 10 pixels in; as much room is kept at the right edge.
    columns_ = canvas_ && canvas_->CharWidth() > 0 ? std::max(1, (canvas_->Width() - 20) / canvas_->CharWidth()) : 0;
}

void TelegramView::ClearPage() {
    Metrics();
    currentY_ = pageTop_;
    SetPair(st_.set.tf.Pair(kPairHeading));
    lines_.clear();
    // The whole canvas is cleared in the heading pair's background before the header is drawn
    // again.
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
    // firstLineY_ follows where the header actually ended.
    firstLineY_ = currentY_;
}

void TelegramView::DrawLine(const std::string& text) {
    PutText(text, false);
    const int y = currentY_;
    currentY_ += textHeight_;
    // The page is full once a further line would end below bottomLimit_: y 560, textHeight_ 16 and
    // limit 590 give 592 > 590.
    if (bottomLimit_ < y + 2 * textHeight_) pageFull_ = true;
}

void TelegramView::Gap() {
    currentY_ += blankPx_;
    if (bottomLimit_ < currentY_ + textHeight_) pageFull_ = true;
}

// Lines come in drawing order; after a scroll only those still on the page remain.
std::string TelegramView::Text() const {
    std::string s;
    for (const PageLine& l : lines_) {
        s += l.text;
        s += '\n';
    }
    return s;
}

void TelegramView::SetupEnv(FormatEnv& env) {
    SetupFormatEnv(env, st_, info_, log_.ctl().oldestNr);
    // The formatter wraps at the page's width in characters.
    env.wrap = columns_;
}

void TelegramView::Prepare(T_TeleAusgabe& out, const T_Telegramm& t) {
    PrepareOutput(out, *out.env, t);
    SetPair(out.tcl);
}

// Height in pixels of all planned lines plus one gap.
int TelegramView::Need(const T_TeleAusgabe& out) const { return PlanLines(out).lines * textHeight_ + blankPx_; }

bool TelegramView::Shown(const T_Telegramm& t) const {
    return OutputShown(st_.ap.ofil, t, log_.ctl().oldestNr, st_.set.link == 0);
}

// ---------------------------------------------------------------- online display

int TelegramView::DrawTelegram(const T_Telegramm& t, int h) {
    // h is the height still to come from here on. A line is drawn only once that fits in the room
    // below the header, so the top of a telegram taller than the page is skipped: room 500, h 540
    // and lines of 20 skip two lines. The rest is returned for the next telegram.
    Prepare(oout_, t);
    bool drew = false;
    const int room = bottomLimit_ - firstLineY_;
    for (int i = 0; i < kMaxPlannedLines && NextLine(oout_, line_); ++i) {
        if (h <= room) {
            SetPair(oout_.tcl);
            DrawLine(line_);
            drew = true;
        }
        h -= textHeight_;
    }
    if (drew) {
        Gap();
        h -= blankPx_;
    }
    return h;
}

// Walks back from head, summing the heights of shown telegrams until the room is filled, an empty
// slot is met or the ring is circled once. r.shown becomes the oldest slot visited, hidden ones
// included. The sum returned may exceed the room; DrawTelegram then skips the surplus top lines.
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
    // A telegram taller than the whole room starts a fresh page.
    if (need >= bottomLimit_ - firstLineY_) {
        ClearPage();
    } else if (currentY_ + need > bottomLimit_) {
        // Otherwise the page moves up by the overflow l: canvas and line records shift and lines
        // above firstLineY_ are dropped, while header lines are kept.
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
        // The freed strip, from a gap above the new drawing position down to the old one, is
        // cleared.
        if (canvas_) canvas_->Fill(std::max(firstLineY_, currentY_ - blankPx_), old, st_.set.tf.Pair(kPairHeading).hg);
    }
    DrawTelegram(t, need);
}

// Returns false when online display is off or nothing is new. A full repaint draws from FindStart
// to head; otherwise one slot is drawn per call and shown advances by one.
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
        // h is 0 when no shown telegram was found, and then nothing is drawn.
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

// Goes to the block's start and steps forward until pos, the end of the block or a failed step.
void TelegramView::PutCursor(int block, int pos) {
    if (CursorAt(block, pos)) return;
    log_.SetCursor(block, false);
    while (log_.cursorBlock() == block && log_.cursorPos() < pos)
        if (!log_.StepForward()) break;
}

void TelegramView::JumpBy(int64_t k) {
    if (k == 0) return;
    // Below kFreeSteps the cursor moves step by step and stops early at either end.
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
    // The target is clamped to 1..count: at 10 with k -6000 it is 1.
    const int64_t target = std::clamp<int64_t>(int64_t(log_.CursorRelNr()) + k, 1, std::max<int64_t>(count, 1));
    // Blocks in use from oldest to lastBlock in ring order: n 8, oldest 6, last 2 give (2-6+8)%8+1
    // = 5.
    const int used = (log_.lastBlock - c.oldestBlock + n) % n + 1;
    auto firstOf = [&](int i) -> int64_t {
        // firstOf moves the cursor; an empty block gives -1.
        log_.SetCursor((c.oldestBlock + i) % n, false);
        return log_.CursorEmpty() ? -1 : int64_t(log_.CursorRelNr());
    };
    int lo = 0, hi = used - 1, best = 0;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const int64_t f = firstOf(mid);
        // best ends as the last block whose first number is at most the target.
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
    // With no readable block found, counting starts at 1.
    if (at < 0) at = 1;
    while (at < target && log_.StepForward()) ++at;
}

void TelegramView::DateHeading(const T_TeleAusgabe& out) {
    const DateTimeParts p = SplitDateTime(out.te.dt);
    std::string date;
    logEnv_.time.LongDate(p.year, p.month, p.day, date);
    const NumberFormat& nf = st_.av.numfmt;
    // Numbers use the locale's number format without decimals, e.g. date, nr 5 of 1.234.
    const std::string text = date + st_.av.Text(txt::view::kHeadingNr) + Format("%*.0n", {0, (long long)out.te.nr}, nf) +
                             st_.av.Text(txt::view::kHeadingOf) + Format("%*.0n", {0, (long long)log_.telegramCount}, nf);
    // The heading is drawn in the heading pair, then the telegram's colour is restored.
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

// Returns true when the page filled while lines remained; LogPaint keeps this in leftOver_. Body
// lines hdr .. hdr+skip-1 are skipped, and shownBody_ counts the body lines drawn for the next
// paging step.
bool TelegramView::DrawLogTelegram(T_TeleAusgabe& out, int skip, bool& drew) {
    // The first telegram of a page may be one taller than the page: its head
    // stays, what the page shows after it decides the next step inside it.
    const int hdr = out.tjs == 1 ? PlanLines(out).header : 0;
    shownBody_ = 0;
    for (int at = 0; at < kMaxPlannedLines; ++at) {
        if (!NextLine(out, line_)) return false;
        if (pageFull_) return true;
        if (at >= hdr && at < hdr + skip) continue;
        SetPair(out.tcl);
        DrawLine(line_);
        drew = true;
        if (at >= hdr) ++shownBody_;
    }
    return false;
}

bool TelegramView::LogPaintAt(int32_t nr, int* scroll) {
    const T_LogCtl& ctl = log_.ctl();
    // Unsigned subtraction keeps the distance right across number wrap: oldestNr 100 and nr 105
    // give rel 6.
    const int64_t rel = int64_t(uint32_t(nr) - uint32_t(ctl.oldestNr)) + 1;
    // Online, the count runs from the newest to the oldest number, kept to 31 bits.
    if (st_.set.online) log_.telegramCount = int32_t((uint32_t(ctl.newestNr) - uint32_t(ctl.oldestNr) + 1u) & 0x7FFFFFFFu);
    if (rel < 1 || rel > log_.telegramCount) return false;
    // An empty cursor is first put at the end of the current block so CursorRelNr has a value.
    if (log_.CursorEmpty()) log_.SetCursor(ctl.currentBlock, true);
    JumpBy(rel - log_.CursorRelNr());
    // True only when the cursor landed on exactly nr; scroll receives the page's position 0..1000.
    const bool found = !log_.CursorEmpty() && log_.Cursor().nr == nr;
    const int r = LogPaint(nav::kRepaint, -1);
    if (scroll) *scroll = r;
    return found;
}

int TelegramView::LogPaint(int cmd, int pos) {
    lout_.dtalt = 0;
    // While the online display is on, only an online repaint is flagged.
    if (st_.set.ausgOnl) {
        log_.ring.repaintAll = true;
        return 0;
    }
    if (!log_.ReaderOpen()) return 0;
    BeginStats();
    SetupEnv(logEnv_);
    ClearPage();
    const T_LogCtl& ctl = log_.ctl();
    // An empty cursor, or records overwritten since the last paint, sends the page to the end.
    if (log_.CursorEmpty() || ctl.overwriteCount != 0) {
        log_.ResetOverwriteCount();
        cmd = nav::kEnd;
    }
    if (st_.set.online) log_.telegramCount = int32_t((uint32_t(ctl.newestNr) - uint32_t(ctl.oldestNr) + 1u) & 0x7FFFFFFFu);
    if (cmd == nav::kRepaint && pos == 0) cmd = nav::kHome;
    if (cmd == nav::kRepaint && pos == 1000) cmd = nav::kEnd;

    int64_t c = nav::Step(cmd);
    // Home starts at the oldest block and moves on to its first shown telegram.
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
        // With the output filter active the walk is skipped, and c of -1 moves back one from the
        // end.
        if (!st_.ap.ofil.active)
            while (!log_.CursorEmpty()) {
                if (log_.CursorShown()) {
                    Prepare(lest_, log_.Cursor());
                    h += Need(lest_);
                    if (h > bottomLimit_) {
                        // This telegram no longer fits, so the page starts one forward.
                        c = 1;
                        break;
                    }
                }
                const int b = log_.cursorBlock(), p = log_.cursorPos();
                log_.MoveBy(-1);
                // MoveBy did not move, so the oldest record has been reached.
                if (CursorAt(b, p)) {   // the whole log fits
                    c = 0;
                    break;
                }
            }
    } else if (cmd >= 1 && cmd <= 7) {
        // A cursor on a hidden telegram moves back one, and the page is drawn there without a
        // step.
        if (!log_.CursorEmpty() && !log_.CursorShown()) log_.MoveBy(-1);
        c = 0;
    }

    // Paging inside one telegram taller than the page: its head stays on top,
    // the lines after it move by what the page showed of them, less one that
    // stays for orientation; the last page is a full one.
    if (lout_.tjs == 1 && (c == 1 || c == -1)) {
        const int d = std::max(1, shownBody_);
        const int e = std::max(1, d - 1);
        if (c == 1 && leftOver_) {
            const LinePlan plan = PlanLines(lout_);
            lout_.obja = std::max(lout_.obja + 1, std::min(lout_.obja + e, plan.lines - plan.header - d));
            c = 0;
        } else if (c == -1 && lout_.obja > 0) {
            lout_.obja = std::max(0, lout_.obja - e);
            c = 0;
        }
    }
    // Example: count 2000, pos 500 and the cursor at 1 give a step of 1000.
    if (cmd == nav::kRepaint && pos > 0)
        c = int64_t(log_.telegramCount) * pos / 1000 + 1 - log_.CursorRelNr();

    const int b0 = log_.cursorBlock(), p0 = log_.cursorPos();
    if (c != 0) {
        if (c <= -kFreeSteps || c >= kFreeSteps)
            JumpBy(c);
        else
            log_.MoveBy(int(c));
    }
    // Once the cursor moved, paging inside a tall telegram starts again at its top.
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
        DrawLine(st_.av.Text(txt::view::kEndOfLog));
    };
    for (;;) {
        // No shown telegram at or after the cursor: only the end text is drawn.
        if ((log_.CursorEmpty() || !log_.CursorShown()) && !log_.NextShown()) {
            endOfLog();
            break;
        }
        if (lout_.tjs == 0) {
            // Recorded only while lout_.tjs is 0; after the page the cursor is put back there.
            fb = log_.cursorBlock();
            fp = log_.cursorPos();
        }
        Prepare(lout_, log_.Cursor());
        const double d = std::floor(lout_.te.dt);
        // The first telegram gets the long heading; each later change of day gets a short date
        // line.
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
    // The cursor goes back to the last recorded position instead of staying on the last telegram
    // drawn.
    if (fb >= 0) PutCursor(fb, fp);
    EndStats();
    const int64_t count = log_.telegramCount;
    if (count < 2 || log_.CursorEmpty()) return 0;
    // Example: count 1001 with the cursor at 501 gives 500 * 1000 / 1000 = 500; fewer than two
    // telegrams give 0.
    return int(std::clamp<int64_t>((int64_t(log_.CursorRelNr()) - 1) * 1000 / (count - 1), 0, 1000));
}

// ---------------------------------------------------------------- paint statistics

void TelegramView::BeginStats() {
    // Paint times are taken only while av.t2 is set.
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
    // Mean paint time with one decimal, then last, maximum and number of paints.
    std::snprintf(buf, sizeof buf, "mittel: %4.1f  ist: %2u  max: %2u  anz: %u ",
                  av.tanz ? double(av.tsum) / av.tanz : 0.0, lastElapsed_, av.tmax, av.tanz);
    return buf;
}

}  // namespace mv
