// The telegram view: which telegrams and lines a page holds, in which colour
// pairs and where. Two displays share it: the online display follows the online
// ring one telegram per tick; the log display pages through the log file from
// the read cursor. It draws through IViewCanvas, an off-screen picture the
// window copies to the screen after each paint.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/codes.h"
#include "foundation/colours.h"
#include "interpret/formatter.h"

namespace mv {

struct AppState;
class LogStore;

// Navigation codes: foundation/codes.h.
namespace nav {
// Telegrams a code moves the cursor (negative: back); 0 for the others.
int Step(int code);
// The code of a page step by the modifier keys held at that moment.
int PageCode(bool down, bool shift, bool ctrl);
}  // namespace nav

// The picture the view draws on, in pixels; y grows downwards.
class IViewCanvas {
public:
    virtual ~IViewCanvas() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Height of a text line in the telegram font.
    virtual int TextHeight() const = 0;
    // Height of a heading line (bold, one point larger).
    virtual int HeadingHeight() const = 0;
    // Advance of one character of the telegram font (a fixed-pitch font).
    virtual int CharWidth() const = 0;
    // Fills the rows [top, bottom) across the whole width with a palette colour.
    virtual void Fill(int top, int bottom, int colour) = 0;
    // Text with its top at y in the pair's colours (the background behind the
    // text only); heading: bold and one point larger.
    virtual void Text(int x, int y, const std::string& s, T_FarbIndex pair, bool heading) = 0;
    // Copies the rows [top, bottom) up to dest (scrolling the online display).
    virtual void MoveUp(int top, int bottom, int dest) = 0;
};

// One line of the current picture: what stands where (the window's text for
// tests and screen readers).
struct PageLine {
    int y = 0;
    std::string text;
    T_FarbIndex pair{};
    bool heading = false;
};

class TelegramView {
public:
    TelegramView(AppState& st, LogStore& log);
    TelegramView(const TelegramView&) = delete;
    TelegramView& operator=(const TelegramView&) = delete;

    void SetCanvas(IViewCanvas* c) { canvas_ = c; }
    void SetInfo(InfoTexts* info) { info_ = info; }

    // After every size or font change: metrics anew, the online display repainted whole.
    void Resize();
    // On every main tick. True when the picture changed.
    bool OnlinePaint();
    // Paints the log display for a navigation code; pos is the scroll position
    // of a thumb track (else -1). Returns the new scroll position 0..1000.
    int LogPaint(int cmd, int pos);
    // Puts the log display's cursor on the telegram numbered nr (as stored) and
    // paints from there; false when the log no longer holds it. Returns the
    // scroll position in *scroll.
    bool LogPaintAt(int32_t nr, int* scroll);

    // The timing statistics of the test switch for paints ("-t2"): the caption text.
    std::string StatsCaption() const;
    bool statsChanged = false;

    int textHeight() const { return textHeight_; }
    int linesPerPage() const { return linesPerPage_; }
    // Characters a telegram line may take before it goes on in the next line.
    int columns() const { return columns_; }
    int firstLineY() const { return firstLineY_; }
    int bottomLimit() const { return bottomLimit_; }
    int currentY() const { return currentY_; }
    bool pageFull() const { return pageFull_; }
    // First object line shown of a telegram that fills the page alone.
    int firstObjectLine() const { return lout_.obja; }
    const std::vector<PageLine>& Lines() const { return lines_; }
    // The text of the picture, one line per line.
    std::string Text() const;

private:
    void Metrics();
    void ClearPage();
    void HeaderLine();
    void DrawLine(const std::string& text);
    void Gap();
    void SetPair(T_FarbIndex pair) { pair_ = pair; }
    void PutText(const std::string& text, bool heading);

    void SetupEnv(FormatEnv& env);
    void Prepare(T_TeleAusgabe& out, const T_Telegramm& t);
    int Need(const T_TeleAusgabe& out) const;
    bool Shown(const T_Telegramm& t) const;

    // Online display.
    int DrawTelegram(const T_Telegramm& t, int h);
    int FindStart();
    void AddTelegram(const T_Telegramm& t);

    // Log display.
    void DateHeading(const T_TeleAusgabe& out);
    void ShortDateLine(double dt);
    // Draws the prepared telegram until it ends or the page is full; skip
    // object lines first. True when lines of it were left over.
    bool DrawLogTelegram(T_TeleAusgabe& out, int skip, bool& drew);
    // Moves the cursor k records without the filter test; large jumps search the
    // blocks by number instead of stepping record by record.
    void JumpBy(int64_t k);
    bool CursorAt(int block, int pos) const;
    void PutCursor(int block, int pos);
    void BeginStats();
    void EndStats();

    AppState& st_;
    LogStore& log_;
    IViewCanvas* canvas_ = nullptr;
    InfoTexts* info_ = nullptr;

    int textHeight_ = 16, headingHeight_ = 18;
    int linesPerPage_ = 20;
    int columns_ = 0;
    int blankPx_ = 8;
    int pageTop_ = 6, firstLineY_ = 30, bottomLimit_ = 400, currentY_ = 6;
    bool pageFull_ = false;
    T_FarbIndex pair_{};

    FormatEnv onlineEnv_, logEnv_;
    T_TeleAusgabe onlinePrev_;   // previous time of the online display
    // Drawing and measuring states of each display.
    T_TeleAusgabe oout_, lout_, est_, lest_;
    bool leftOver_ = false;      // the last telegram of the log page did not end on it
    int shownBody_ = 0;          // lines after its head that page showed of it
    std::string line_;           // the line being drawn
    uint32_t lastElapsed_ = 0;
    std::vector<PageLine> lines_;
};

}  // namespace mv
