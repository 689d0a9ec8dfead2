// Command-line options of the console commands: one walker for every command,
// so that each complaint names the option and what it takes.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "foundation/state.h"
#include "foundation/texts.h"
#include "interpret/infotexts.h"

namespace mv::cli {

struct OptionSpec {
    const char* name;     // "--format"
    const char* takes;    // what its value may be ("3..7"); nullptr for a switch
};

class ArgWalker {
public:
    ArgWalker(int argc, char** argv, std::initializer_list<std::span<const OptionSpec>> lists) : argc_(argc), argv_(argv) {
        for (auto l : lists) specs_.insert(specs_.end(), l.begin(), l.end());
    }

    // Moves to the next argument: false at the end, at --help or -h (Help()),
    // and after an unknown option or an option without its value (Error()).
    bool Next();
    bool Help() const { return help_; }
    // The option found, or nullptr for an argument that is not an option.
    const OptionSpec* option() const { return opt_; }
    bool Is(const char* name) const;
    const std::string& value() const { return value_; }
    const std::string& arg() const { return arg_; }
    // The complaint about the current option's value, with what it takes;
    // `detail` says more where the value has parts.
    std::string Bad(const std::string& detail = {}) const;
    const std::string& Error() const { return error_; }
    // Every option of the command, for a complaint about an unknown one.
    std::string Names() const;

private:
    int argc_;
    char** argv_;
    std::vector<OptionSpec> specs_;
    int i_ = 0;
    const OptionSpec* opt_ = nullptr;
    std::string arg_, value_, error_;
    bool help_ = false;
};

// How telegrams are written as text (decode and show).
struct OutputChoice {
    int format = 3;
    bool time = true, link = true;
    std::string info;   // information-text file
    Lang lang = Lang::English;
};
inline constexpr OptionSpec kOutputOptions[] = {
    {"--format", "3..7"}, {"--no-time", nullptr}, {"--no-link", nullptr},
    {"--info", "an information-text file"}, {"--lang", "ger or usa"},
};
// Takes the walker's option when it is one of kOutputOptions: true when it was,
// with `err` the complaint about its value, if any.
bool TakeOutputOption(const ArgWalker& w, OutputChoice& o, std::string& err);

// A zone of the system's zone database ("Europe/Berlin", "UTC"): the C library
// takes any other name silently as UTC, which would shift every time stamp.
bool KnownTimeZone(const std::string& zone);

// The program texts of `lang` and, when a file is named, the information texts
// of a console command. False when one of them cannot be read: `complaint` says
// which (empty when the missing language file was reported already).
bool LoadCommandTexts(AppState& st, Lang lang, const std::string& infoFile, InfoTexts& info, std::string& complaint);

// A whole number of at most 18 digits (an optional '-' first) within lo..hi.
bool ParseNumber(const std::string& s, long long lo, long long hi, long long& out);
template <class T>
bool ParseNumber(const std::string& s, long long lo, long long hi, T& out) {
    long long v = 0;
    if (!ParseNumber(s, lo, hi, v)) return false;
    out = T(v);
    return true;
}

}  // namespace mv::cli
