/*
 * Prepares text for display and formats numbers and messages. Printable escapes control bytes and
 * broken UTF-8. SystemNumberFormat reads the decimal and thousands separators of the environment's
 * locale. FormatArgs is a printf-like formatter over typed FmtArg values: it walks the format
 * string, reads each specifier, takes the next argument and converts it through AsInt or AsFloat.
 * FixedWithSep and Pad then shape the result. A specifier that is incomplete, unknown or lacks an
 * argument is copied into the output as it stands.
 */
#include "foundation/textformat.h"

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <locale.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace mv {

// ASCII control bytes other than newline and tab, and DEL, become "\xHH". Well-formed UTF-8
// sequences pass unchanged, and any other byte is escaped on its own. For example, 0x1B gives
// "\x1B", 0xC3 0xA9 is kept, and a lone 0xC3 at the end gives "\xC3".
std::string Printable(std::string_view s) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    auto escape = [&](unsigned char c) {
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    };
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7F) escape(c);
            else out += char(c);
            ++i;
            continue;
        }
        // Length of a well-formed UTF-8 sequence starting here, 0 when there is none.
        size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
        // The whole sequence must fit in the string. Otherwise only the lead byte is escaped, and
        // the bytes after it are looked at again one by one.
        if (n && i + n <= s.size()) {
            for (size_t k = 1; k < n; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) n = 0;
        } else {
            n = 0;
        }
        if (n == 0) {
            escape(c);
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

// When the locale cannot be created, the NumberFormat defaults are returned unchanged.
NumberFormat SystemNumberFormat() {
    NumberFormat nf;
    // Read the environment's locale without leaving it switched for the process.
    if (locale_t loc = newlocale(LC_NUMERIC_MASK, "", (locale_t)0)) {
        locale_t old = uselocale(loc);
        const lconv* lc = localeconv();
        if (lc->decimal_point && lc->decimal_point[0]) nf.decimalSep = lc->decimal_point[0];
        // Multi-byte separators (e.g. a narrow no-break space) fall back to a blank.
        if (lc->thousands_sep) {
            unsigned char c = static_cast<unsigned char>(lc->thousands_sep[0]);
            nf.thousandSep = c == 0 ? 0 : (c < 0x80 ? char(c) : ' ');
        }
        // The previous thread locale must be back in place before the created one is freed.
        uselocale(old);
        freelocale(loc);
    }
    return nf;
}

// A float is truncated toward zero and a non-finite float gives 0. A string is read as a leading
// decimal number and gives 0 when it has no digits.
int64_t FmtArg::AsInt() const {
    switch (kind_) {
    case Kind::Int: return i_;
    case Kind::Float: return std::isfinite(d_) ? int64_t(d_) : 0;
    case Kind::Str: return std::strtoll(std::string(s_).c_str(), nullptr, 10);
    }
    return 0;
}

double FmtArg::AsFloat() const {
    switch (kind_) {
    case Kind::Int: return double(i_);
    case Kind::Float: return d_;
    case Kind::Str: return std::strtod(std::string(s_).c_str(), nullptr);
    }
    return 0;
}

// The magnitude is taken in unsigned arithmetic so that the most negative value still converts. A
// separator follows each digit that has a multiple of three digits behind it: 1234567 with '.'
// gives "1.234.567", and a zero separator gives plain digits.
std::string GroupThousands(int64_t v, char sep) {
    uint64_t u = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
    std::string digits = std::to_string(u);
    std::string out;
    int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        out += digits[i];
        int rest = n - 1 - i;
        if (sep && rest > 0 && rest % 3 == 0) out += sep;
    }
    return v < 0 ? "-" + out : out;
}

namespace {

// A width of zero or less, or a text already as wide, leaves the text unchanged; it is never cut.
void Pad(std::string& out, std::string s, int width, bool left) {
    if (width > 0 && int(s.size()) < width) {
        if (left)
            s.append(size_t(width) - s.size(), ' ');
        else
            s.insert(0, size_t(width) - s.size(), ' ');
    }
    out += s;
}

// Splits the printf result at '.', optionally groups the integer digits, and rejoins with the
// locale's decimal separator. For example, 1234.5 with precision 2, thousands '.' and decimal ','
// gives "1.234,50" when grouped.
std::string FixedWithSep(double v, int prec, const NumberFormat& nf, bool group) {
    if (!std::isfinite(v)) return std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", prec, v);
    std::string s = buf;
    size_t dot = s.find('.');
    std::string intPart = s.substr(0, dot);
    std::string frac = dot == std::string::npos ? "" : s.substr(dot + 1);
    if (group && nf.thousandSep) {
        bool neg = !intPart.empty() && intPart[0] == '-';
        std::string digits = neg ? intPart.substr(1) : intPart;
        std::string g;
        int n = int(digits.size());
        for (int i = 0; i < n; ++i) {
            g += digits[i];
            int rest = n - 1 - i;
            if (rest > 0 && rest % 3 == 0) g += nf.thousandSep;
        }
        intPart = neg ? "-" + g : g;
    }
    return frac.empty() ? intPart : intPart + nf.decimalSep + frac;
}

}  // namespace

// A specifier reads as %[index:][-][width or *][.precision or .*]type. The type letters are
// case-insensitive, and "%%" gives a single '%'.
std::string FormatArgs(std::string_view fmt, const FmtArg* args, size_t count,
                       const NumberFormat& nf) {
    std::string out;
    out.reserve(fmt.size() + 16);
    size_t next = 0;
    size_t i = 0;
    while (i < fmt.size()) {
        char c = fmt[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        size_t start = i++;
        if (i < fmt.size() && fmt[i] == '%') {
            out += '%';
            ++i;
            continue;
        }
        // The specifier text read so far is copied literally, so a bad specifier stays visible in
        // the output.
        auto failed = [&]() { out.append(fmt.substr(start, i - start)); };
        auto readNum = [&](int& v) -> bool {
            bool any = false;
            v = 0;
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
                // Digits beyond the cap are still consumed but no longer raise the value, which
                // keeps it from overflowing.
                if (v < 100000) v = v * 10 + (fmt[i] - '0');
                ++i;
                any = true;
            }
            return any;
        };
        auto takeArg = [&]() -> const FmtArg* { return next < count ? &args[next++] : nullptr; };

        // Optional argument index "n:".
        {
            size_t save = i;
            int idx;
            // An index resets the argument cursor, so later specifiers continue from it: "%1:s %s"
            // uses arguments 1 and then 2. An index past the end makes the next argument missing.
            if (readNum(idx) && i < fmt.size() && fmt[i] == ':') {
                next = size_t(idx);
                ++i;
            } else {
                i = save;
            }
        }
        bool left = false;
        if (i < fmt.size() && fmt[i] == '-') {
            left = true;
            ++i;
        }
        int width = -1;
        if (i < fmt.size() && fmt[i] == '*') {
            ++i;
            const FmtArg* a = takeArg();
            if (!a) { failed(); continue; }
            width = int(a->AsInt());
            // As in printf, a negative width taken from the arguments means left-justified.
            if (width < 0) { left = true; width = -width; }
        } else {
            int w;
            size_t save = i;
            if (readNum(w)) width = w; else i = save;
        }
        int prec = -1;
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            if (i < fmt.size() && fmt[i] == '*') {
                ++i;
                const FmtArg* a = takeArg();
                if (!a) { failed(); continue; }
                prec = std::max<int>(0, int(a->AsInt()));
            } else {
                // A '.' with no digits after it means precision 0.
                int p = 0;
                readNum(p);
                prec = p;
            }
        }
        if (i >= fmt.size()) { failed(); continue; }
        char type = fmt[i++];
        // Setting bit 0x20 lowercases the letter, so 'D' and 'd' behave alike.
        char lt = char(type | 0x20);
        const FmtArg* a = nullptr;
        if (lt == 'd' || lt == 'u' || lt == 'x' || lt == 'e' || lt == 'f' || lt == 'g' ||
            lt == 'n' || lt == 'm' || lt == 's' || lt == 'c' || lt == 'p') {
            a = takeArg();
            if (!a) { failed(); continue; }
        } else {
            failed();
            continue;
        }
        std::string s;
        char buf[400];
        switch (lt) {
        case 'd': {
            int64_t v = a->AsInt();
            // The precision is the minimum number of digits, 1 by default. The cap of 300 keeps
            // the output inside the 400-byte buffer.
            std::snprintf(buf, sizeof buf, "%.*lld", prec < 0 ? 1 : std::min(prec, 300), (long long)v);
            s = buf;
            break;
        }
        case 'u': {
            // Values up to 0xFFFFFFFF, negatives included, are reduced to their low 32 bits: -1
            // gives 4294967295. Larger values print in full.
            uint64_t v = uint64_t(a->AsInt()) & 0xFFFFFFFFull;
            if (a->AsInt() > 0xFFFFFFFFll) v = uint64_t(a->AsInt());
            std::snprintf(buf, sizeof buf, "%.*llu", prec < 0 ? 1 : std::min(prec, 300), (unsigned long long)v);
            s = buf;
            break;
        }
        case 'x': {
            int64_t v = a->AsInt();
            // Negative 32-bit values show as their two's complement, as the
            // program's integers are 32 bits wide.
            uint64_t u = (v < 0 && v >= INT32_MIN) ? uint64_t(uint32_t(v)) : uint64_t(v);
            std::snprintf(buf, sizeof buf, "%.*llX", prec < 0 ? 1 : std::min(prec, 300), (unsigned long long)u);
            s = buf;
            break;
        }
        case 'e': {
            // The default is 15 digits after the point, and the '.' is then replaced by the
            // locale's decimal separator.
            std::snprintf(buf, sizeof buf, "%.*E", prec < 0 ? 15 : std::min(prec, 300), a->AsFloat());
            s = buf;
            for (char& ch : s) if (ch == '.') ch = nf.decimalSep;
            break;
        }
        case 'f':
            // 'f' never groups thousands, while 'n' and 'm' do. All three default to two decimals.
            s = FixedWithSep(a->AsFloat(), prec < 0 ? 2 : std::min(prec, 300), nf, false);
            break;
        case 'n':
        case 'm':
            s = FixedWithSep(a->AsFloat(), prec < 0 ? 2 : std::min(prec, 300), nf, true);
            break;
        case 'g': {
            // A precision of 0 is raised to one significant digit.
            std::snprintf(buf, sizeof buf, "%.*G", prec < 0 ? 15 : std::max(1, std::min(prec, 300)), a->AsFloat());
            s = buf;
            for (char& ch : s) if (ch == '.') ch = nf.decimalSep;
            break;
        }
        case 's': {
            // A non-string argument prints as a decimal integer or as a float with two decimals. A
            // precision then cuts the text: "%.3s" on "abcdef" gives "abc".
            std::string_view sv = a->kind() == FmtArg::Kind::Str ? a->AsStr() : std::string_view{};
            if (a->kind() != FmtArg::Kind::Str) {
                s = a->kind() == FmtArg::Kind::Int ? std::to_string(a->AsInt())
                                                   : FixedWithSep(a->AsFloat(), 2, nf, false);
                sv = s;
            }
            if (prec >= 0 && size_t(prec) < sv.size()) sv = sv.substr(0, size_t(prec));
            s = std::string(sv);
            break;
        }
        case 'c':
            // Only the low byte of the integer is used as the character.
            s = std::string(1, char(a->AsInt()));
            break;
        case 'p':
            // Prints at least eight uppercase hex digits; the precision is ignored here.
            std::snprintf(buf, sizeof buf, "%08llX", (unsigned long long)a->AsInt());
            s = buf;
            break;
        }
        // The width only pads the converted text and never shortens it.
        Pad(out, std::move(s), width, left);
    }
    return out;
}

// Passes the initializer list to FormatArgs as a pointer and a count.
std::string Format(std::string_view fmt, std::initializer_list<FmtArg> args, const NumberFormat& nf) {
    return FormatArgs(fmt, args.begin(), args.size(), nf);
}

}  // namespace mv
