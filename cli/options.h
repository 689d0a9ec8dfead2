// Command-line options of the console commands: one walker for every command,
// so that each complaint names the option and what it takes.
#pragma once

#include <span>
#include <string>

namespace mv::cli {

struct OptionSpec {
    const char* name;     // "--format"
    const char* takes;    // what its value may be ("3..7"); nullptr for a switch
};

class ArgWalker {
public:
    ArgWalker(int argc, char** argv, std::span<const OptionSpec> specs) : argc_(argc), argv_(argv), specs_(specs) {}

    // Moves to the next argument: false at the end and after an unknown option
    // or an option without its value (Error() says which).
    bool Next();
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
    std::span<const OptionSpec> specs_;
    int i_ = 0;
    const OptionSpec* opt_ = nullptr;
    std::string arg_, value_, error_;
};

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
