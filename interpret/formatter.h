// The telegram formatter: turns one log record into the text lines of the view,
// of printing and of export, one line per call.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/allgvar.h"
#include "foundation/records.h"
#include "interpret/infotexts.h"
#include "interpret/localetime.h"
#include "foundation/colours.h"

namespace mv {

struct T_AllgVar;
struct T_TeleAusgabe;

// Output formats (settings value) and their column switches.
namespace ofmt {
inline constexpr int kLogical = 3, kCompact = 4, kNewLogical = 5, kBytes = 6, kExport = 7;
}

struct OutputSettings {
    int format = ofmt::kLogical;
    bool timeCol = true;   // aZeit
    bool linkCol = true;   // aLink
};

// What the formatter reads besides the telegram. Owned by the caller; every
// output state of one program points at the same previous-time holder.
struct FormatEnv {
    const T_AllgVar* av = nullptr;           // texts, khex, tz, OfsInf, numfmt, pft, pfu
    int32_t mea100 = 3413;                   // raw measurand shown as 100 %
    const T_TelFarben* tf = nullptr;         // colour pairs and quality mask (defaults when null)
    InfoTexts* info = nullptr;               // information texts (none when null)
    LocaleTime time;                         // date and time formats
    bool timeSet = false;                    // time follows the language (SetupFormatEnv)
    OutputSettings out;
    int32_t oldestNr = 0;                    // number of the oldest telegram of the log
    T_ComVar* ch[2] = {nullptr, nullptr};
    T_TeleAusgabe* prev = nullptr;           // holder of the shared previous time (null: each state its own)
    // Characters a line may take (the display's or the page's width); longer
    // lines of the program's own entries go on over further lines. 0: no limit
    // (files).
    int wrap = 0;
};

// Output state of one display, print or export run.
struct T_TeleAusgabe {
    int32_t infi = -1;
    uint32_t idtxt = 0;
    T_ComVar* pcv = nullptr;
    int32_t pb = 0;          // decode cursor: index into te.b
    int32_t oa = 0;
    int32_t znr = 0;
    int32_t objnr = 0;
    int32_t objanz = 0;
    int32_t objzl = 0;
    int32_t obja = 0;
    int32_t oalg = 0;
    int32_t lgztlk = 0;
    int32_t tjs = 0;
    int32_t anztxt = 0;
    TDateTime dtalt = 0;
    int32_t ekalt = 0;
    std::string ExpStr;
    T_FarbIndex tcl{};
    T_Telegramm te{};

    // Not part of the original state record.
    const FormatEnv* env = nullptr;
    T_FarbIndex base{};      // pair chosen when the telegram was prepared
    int32_t dumpk = 0;       // continuation dump lines of this telegram so far
    bool expOk = false;      // ExpStr belongs to this telegram
    std::string wrap;        // a line given out in pieces, from wrapAt on
    size_t wrapAt = 0;
};

void PrepareOutput(T_TeleAusgabe& st, const FormatEnv& env, const T_Telegramm& t);
// The next line of the telegram into `line` (its storage is reused); false
// (line empty) when there is none.
bool NextLine(T_TeleAusgabe& st, std::string& line);
// The same as a new string; "" when there is none.
std::string NextLine(T_TeleAusgabe& st);
// The lines a prepared telegram gives, as NextLine writes them from its first
// line with the previous time as it stands now: how many, and how many come
// before its first object (or dump) line, the lines that stay on top while
// paging through a telegram taller than the page. Builds no text except the
// line of a program entry; the state itself is not moved.
struct LinePlan {
    int lines = 0;
    int header = 0;
};
LinePlan PlanLines(const T_TeleAusgabe& st);
// A formatter that never ended a telegram must not hang its caller.
inline constexpr int kMaxPlannedLines = 4000;
// Looks up the object's information text and picks the line's colour pair.
void ObjectColour(T_TeleAusgabe& st);

// Pulls every line of a telegram (tests, the console program).
std::vector<std::string> FormatTelegram(T_TeleAusgabe& st, const FormatEnv& env, const T_Telegramm& t);

// Formats single entries outside a log (console decoder, tools): the lines
// the view would show, with the previous time kept from entry to entry.
class EntryFormatter {
public:
    EntryFormatter(const T_AllgVar& av, OutputSettings out, int32_t mea100 = 3413, InfoTexts* info = nullptr) {
        env.av = &av;
        env.time = LocaleTime(av.lang);
        env.timeSet = true;
        env.out = out;
        env.mea100 = mea100;
        env.info = info;
        env.oldestNr = 1;   // numbers are shown as stored
        env.prev = &prev_;
    }
    EntryFormatter(const EntryFormatter&) = delete;
    EntryFormatter& operator=(const EntryFormatter&) = delete;
    std::vector<std::string> Lines(const T_Telegramm& t) { return FormatTelegram(st_, env, t); }
    // Colour pair of the last line returned.
    T_FarbIndex LastPair() const { return st_.tcl; }
    FormatEnv env;

private:
    T_TeleAusgabe prev_, st_;
};

// Pieces shared with the renderers and the output.
namespace fmtp {
const std::string& SourceName(const T_AllgVar& av, int ek);
std::string Number(const T_AllgVar& av, int32_t n);
std::string ClockTime(const FormatEnv& env, TDateTime dt);
// The Append forms add to the end of out what the functions above return.
void AppendInt(std::string& out, long long v);
void AppendNumber(std::string& out, const T_AllgVar& av, int32_t n);
void AppendClockTime(std::string& out, const FormatEnv& env, TDateTime dt);
void AppendLabelled(std::string& out, const T_AllgVar& av, int t, long long v);
void AppendStatusText(std::string& out, T_TeleAusgabe& st);
// Left() and Column() of what was appended to out since position `from`.
void PadFrom(std::string& out, size_t from, int w);
void ColumnFrom(std::string& out, size_t from, bool newLogical);
void Hex2(std::string& out, uint8_t b);
std::string Hex2(uint8_t b);
std::string Left(std::string_view s, int w);
std::string Right(std::string_view s, int w);
std::string Column(std::string_view s, bool newLogical);
std::string Labelled(const T_AllgVar& av, int t, long long v);
// HexLine of n bytes (1..16) from te.b[from].
std::string HexLine(const T_Telegramm& te, int from, int n);
void AppendHexLine(std::string& out, const T_Telegramm& te, int from, int n);
// "from-to:  " (byte numbers of a dump line) right-aligned in w characters.
void AppendRange(std::string& out, int from, int to, int w);
std::string StatusText(T_TeleAusgabe& st);
// The line in pieces of at most cols characters, as the lines of program
// entries go on within a width; the line itself when it fits or cols is 0.
std::vector<std::string> WrapPieces(std::string_view s, int cols);
}  // namespace fmtp

// Lines of this telegram are laid out as new logical lines (format 5, except
// faulty frames and the disturbance-data transfer, which keep the logical layout).
inline bool NewLogicalLayout(const T_TeleAusgabe& st) {
    return st.env->out.format == ofmt::kNewLogical && st.te.stat > 12 && st.te.urs != 31;
}

// Usable frame bytes of the copy (lg bounded by the buffer).
inline int FrameLimit(const T_Telegramm& te) {
    int lg = te.lg;
    if (lg < 0) return 0;
    return lg > int(sizeof te.b) ? int(sizeof te.b) : lg;
}
// Bytes of object area left before checksum and end character.
inline int BytesLeft(const T_TeleAusgabe& st) { return FrameLimit(st.te) - 2 - st.pb; }
inline bool AtEnd(const T_TeleAusgabe& st) { return BytesLeft(st) <= 0; }

}  // namespace mv
