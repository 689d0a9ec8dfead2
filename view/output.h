// Writing the shown telegrams of the log to a file: a text file (CSV in the
// export format) or a new, finalised log file numbered from 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "foundation/clock.h"
#include "interpret/formatter.h"

namespace mv {

struct AppState;
class LogStore;

// Pcapng: a line capture for Wireshark (view/pcapng.h).
enum class OutTarget : int { Text = 0, Printer = 1, Log = 2, Pcapng = 3 };
enum class OutputResult { Done, Cancelled, Failed, Refused };

// ".lg3" for the log target, ".pcapng" for a capture, ".csv" for text in the export
// format, ".txt" otherwise.
std::string TargetExtension(OutTarget target, int format);
// A name whose file part is empty or exactly "Log" becomes Log103_yyyy_mm_dd
// plus the target's extension in its directory (the data directory for "").
std::string DefaultName(const std::string& name, const std::string& dataDir, OutTarget target, int format,
                        const WallTime& now);
std::string ChangeExtension(const std::string& name, const std::string& ext);

// Sets up a formatter environment from the program state (settings, colours,
// general parameters, the log's oldest number).
void SetupFormatEnv(FormatEnv& env, AppState& st, InfoTexts* info, int32_t oldestNr);
// The mode line of the view: display, filter, format and the two columns.
std::string ModeLine(const AppState& st);

struct OutputOptions {
    OutTarget target = OutTarget::Text;
    // Called every 100 telegrams with the percentage; true cancels.
    std::function<bool(int percent)> progress;
    // Log name shown in the page header (the log file itself when empty).
    std::string shownName;
};

// A paged device (the printer) that the window supplies: the run asks before
// each line whether the page is full, starts pages, and draws each line in its
// colour pair; a cancelled run aborts the job.
class PageSink {
public:
    virtual ~PageSink() = default;
    virtual bool PageFull() const = 0;
    virtual void NewPage() = 0;
    // Characters a line may take across the page; longer lines of the
    // program's own entries go on over further lines.
    virtual int Columns() const = 0;
    virtual void Line(const std::string& text, T_FarbIndex pair) = 0;
    virtual void Abort() = 0;
};

// Output to a paged device: a page header on every page, an empty line after
// every telegram (also in the export format).
[[nodiscard]] OutputResult OutputPages(AppState& st, LogStore& log, FormatEnv& env, PageSink& pages, const OutputOptions& opt);

// Output into a file; refuses (program text 1315) the current log file itself.
[[nodiscard]] OutputResult Output(AppState& st, LogStore& log, FormatEnv& env, const std::string& fileName,
                    const OutputOptions& opt);
// The text of the text target written to an open stream (also standard output).
[[nodiscard]] OutputResult OutputText(AppState& st, LogStore& log, FormatEnv& env, std::FILE* out, const OutputOptions& opt);

// True when two names denote the same file (case-insensitive name, or same inode).
bool SameFile(const std::string& a, const std::string& b);

}  // namespace mv
