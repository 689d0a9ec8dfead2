// printf-style formatting of program texts: %[index:][-][width|*][.prec|.*]type
// with types d u x (upper-case hex) e f g n (thousands separator) m s c p and %%.
// Precision on d/u/x is a minimum digit count ("%.2d" → "05"); on s a maximum length.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mv {

struct NumberFormat {
    char decimalSep = '.';
    char thousandSep = ',';   // 0: none
};

// Text from outside (a damaged file, a name) made safe to show on a terminal or
// in a message box: control bytes other than line break and tab, and bytes
// that are not UTF-8, become \xNN.
std::string Printable(std::string_view s);

// The separators of the user's locale (LC_NUMERIC of the environment).
NumberFormat SystemNumberFormat();

class FmtArg {
public:
    enum class Kind { Int, Float, Str };
    FmtArg(int v) : kind_(Kind::Int), i_(v) {}
    FmtArg(long v) : kind_(Kind::Int), i_(v) {}
    FmtArg(long long v) : kind_(Kind::Int), i_(v) {}
    FmtArg(unsigned v) : kind_(Kind::Int), i_(v) {}
    FmtArg(unsigned long v) : kind_(Kind::Int), i_(int64_t(v)) {}
    FmtArg(unsigned long long v) : kind_(Kind::Int), i_(int64_t(v)) {}
    FmtArg(double v) : kind_(Kind::Float), d_(v) {}
    FmtArg(const char* s) : kind_(Kind::Str), s_(s ? s : "") {}
    FmtArg(const std::string& s) : kind_(Kind::Str), s_(s) {}
    FmtArg(std::string_view s) : kind_(Kind::Str), s_(s) {}

    Kind kind() const { return kind_; }
    int64_t AsInt() const;
    double AsFloat() const;
    std::string_view AsStr() const { return s_; }

private:
    Kind kind_;
    int64_t i_ = 0;
    double d_ = 0;
    std::string_view s_;
};

// Formats fmt with args. A malformed directive or a missing argument is written
// as it stands (never a crash, never a read past the arguments).
std::string Format(std::string_view fmt, std::initializer_list<FmtArg> args,
                   const NumberFormat& nf = NumberFormat{});
std::string FormatArgs(std::string_view fmt, const FmtArg* args, size_t count,
                       const NumberFormat& nf = NumberFormat{});

// Writes an integer with thousands separators.
std::string GroupThousands(int64_t v, char sep);

}  // namespace mv
