/*
 * Formats dates and times either through a POSIX LC_TIME locale with strftime_l, or, when no
 * locale could be made, through a built-in table of language formats that Put reads directive by
 * directive. The constructors choose the source. UseLocale takes the formats from nl_langinfo_l;
 * otherwise the table supplies them. Either way, the date separator is then read off a known
 * formatted date. The time format is split after the seconds so that AppendClockTime can insert
 * milliseconds there. The last short date and the last time parts are cached in mutable members
 * keyed by their numbers, so even const calls change shared state.
 */
#include "interpret/localetime.h"

#include <cmath>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

#include "foundation/clock.h"
#include "foundation/langformats.h"

namespace mv {

namespace {
// locale_t is a pointer type held type-erased in the shared_ptr; an empty pointer yields
// (locale_t)0.
locale_t AsLocale(const std::shared_ptr<void>& p) { return static_cast<locale_t>(p.get()); }

// Writes only the last two decimal digits: 7 gives "07" and 123 gives "23".
void Two(std::string& out, int v) {
    out += char('0' + v / 10 % 10);
    out += char('0' + v % 10);
}

// The composite time directives spelt out, so that the seconds can be found.
std::string ExpandTime(std::string fmt, locale_t loc) {
    // A format from nl_langinfo_l may itself contain composite directives, so up to three passes
    // are made, stopping after the first pass that changes nothing; a %X whose T_FMT contains %T
    // is fully spelt out on the second pass.
    for (int pass = 0; pass < 3; ++pass) {
        std::string out;
        bool changed = false;
        for (size_t i = 0; i < fmt.size(); ++i) {
            // A '%' at the very end is copied as a plain character.
            if (fmt[i] != '%' || i + 1 == fmt.size()) {
                out += fmt[i];
                continue;
            }
            const char d = fmt[++i];
            switch (d) {
            case 'T': out += "%H:%M:%S"; changed = true; break;
            case 'R': out += "%H:%M"; changed = true; break;
            case 'r': out += nl_langinfo_l(T_FMT_AMPM, loc); changed = true; break;
            case 'X': out += nl_langinfo_l(T_FMT, loc); changed = true; break;
            // Any other directive, including "%%", is copied unchanged with its '%'; because "%%"
            // consumes both characters, "%%T" is never expanded.
            default: out += '%'; out += d;
            }
        }
        fmt = out;
        if (!changed) break;
    }
    return fmt;
}
}  // namespace

// Gregorian rule over years 1..9999: 1900 has a 28-day February (divisible by 100 but not 400),
// 2000 has 29.
bool IsValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    int dim = kDays[month - 1];
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && leap) dim = 29;
    return day <= dim;
}

// When the environment locale does not speak the language or cannot be made, loc_ stays empty and
// table_ selects the built-in formats, which is what switches Put to its own directive writer.
LocaleTime::LocaleTime(Lang lang) : lang_(lang) {
    const std::string env = EnvironmentLocale("LC_TIME");
    if (LocaleSpeaks(env, lang)) UseLocale(env.c_str());
    if (!loc_) {
        table_ = &FormatsOf(lang);
        shortFmt_ = table_->shortDate;
        longFmt_ = table_->longDate;
        SplitTimeFormat(table_->longTime);
    }
    std::string s;
    if (ShortDate(2011, 11, 22, s))
        for (char c : s)
            if (c < '0' || c > '9') { dateSep_ = c; break; }
}

// An unusable name falls back to "C"; lang_ keeps its default.
LocaleTime::LocaleTime(const char* name) {
    UseLocale(name ? name : "");
    if (!loc_) UseLocale("C");
    // The separator is whatever stands between the parts of a known date.
    std::string s;
    if (ShortDate(2011, 11, 22, s))
        for (char c : s)
            if (c < '0' || c > '9') { dateSep_ = c; break; }
}

void LocaleTime::UseLocale(const char* name) {
    // Only the LC_TIME category is taken from the name; on failure the object keeps whatever state
    // it had.
    locale_t loc = newlocale(LC_TIME_MASK, name, (locale_t)0);
    if (!loc) return;
    loc_ = std::shared_ptr<void>(loc, [](void* p) { freelocale(static_cast<locale_t>(p)); });
    shortFmt_ = nl_langinfo_l(D_FMT, loc);
    // The long date is the full weekday name followed by the short date.
    longFmt_ = "%A, " + shortFmt_;
    SplitTimeFormat(ExpandTime(nl_langinfo_l(T_FMT, loc), loc));
}

// For "%H:%M:%S %p" the head is "%H:%M:%S" and the tail " %p"; without "%S" the whole format is
// the head and the milliseconds land at the end.
void LocaleTime::SplitTimeFormat(const std::string& fmt) {
    // The milliseconds follow the seconds, before an AM/PM or a zone name.
    const size_t s = fmt.find("%S");
    if (s == std::string::npos) {
        timeHead_ = fmt;
        timeTail_.clear();
    } else {
        timeHead_ = fmt.substr(0, s + 2);
        timeTail_ = fmt.substr(s + 2);
    }
}

// The strftime_l path writes into 128 bytes; a result that does not fit yields 0 and leaves out
// empty. The table path handles only the listed directives, and an unknown one is written as its
// bare letter, so "%%" gives "%".
void LocaleTime::Put(const std::string& fmt, const void* tmp, std::string& out) const {
    // Written into out's storage: the time of every telegram passes here.
    out.clear();
    const std::tm& tm = *static_cast<const std::tm*>(tmp);
    if (!table_) {
        char buf[128];
        const size_t n = strftime_l(buf, sizeof buf, fmt.c_str(), &tm, AsLocale(loc_));
        out.append(buf, n);
        return;
    }
    for (size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 == fmt.size()) {
            out += fmt[i];
            continue;
        }
        switch (fmt[++i]) {
        case 'd': Two(out, tm.tm_mday); break;
        case 'm': Two(out, tm.tm_mon + 1); break;
        case 'y': Two(out, (tm.tm_year + 1900) % 100); break;
        case 'Y': out += std::to_string(tm.tm_year + 1900); break;
        case 'H': Two(out, tm.tm_hour); break;
        case 'I': Two(out, tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12); break;
        case 'M': Two(out, tm.tm_min); break;
        case 'S': Two(out, tm.tm_sec); break;
        case 'p': out += tm.tm_hour < 12 ? table_->am : table_->pm; break;
        // The double modulo keeps the index in 0..6 even for a negative tm_wday.
        case 'A': out += table_->weekdays[(tm.tm_wday % 7 + 7) % 7]; break;
        default: out += fmt[i];
        }
    }
}

// The cache key for 22 Nov 2011 is (2011*100+11)*100+22 = 20111122; the constructors also call
// this, so the first real call often hits that cached entry.
bool LocaleTime::ShortDate(int year, int month, int day, std::string& out) const {
    if (!IsValidDate(year, month, day)) return false;
    const int key = (year * 100 + month) * 100 + day;
    if (key != lastDateKey_) {
        DateText(shortFmt_, year, month, day, lastDate_);
        lastDateKey_ = key;
    }
    out = lastDate_;
    return true;
}

bool LocaleTime::LongDate(int year, int month, int day, std::string& out) const {
    return DateText(longFmt_, year, month, day, out);
}

bool LocaleTime::DateText(const std::string& fmt, int year, int month, int day, std::string& out) const {
    if (!IsValidDate(year, month, day)) return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // The weekday is filled in here because strftime only reads tm_wday and does not derive it
    // from the date.
    tm.tm_wday = DayOfWeek(EncodeDate(year, month, day));
    Put(fmt, &tm, out);
    return true;
}

// 12:34:56 gives the key (12*60+34)*60+56 = 45296. Out-of-range parts set the key to -1, so the
// next call formats again. Year 100 and day 1 make the tm a real date (1 Jan 2000) for strftime.
void LocaleTime::TimeParts(int hour, int minute, int second) const {
    // Parts out of range are formatted as they come, never remembered.
    const bool keyed = hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
    const int key = (hour * 60 + minute) * 60 + second;
    if (keyed && key == lastTimeKey_) return;
    std::tm tm{};
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_year = 100;
    tm.tm_mday = 1;
    Put(timeHead_, &tm, lastHead_);
    Put(timeTail_, &tm, lastTail_);
    lastTimeKey_ = keyed ? key : -1;
}

std::string LocaleTime::LongTime(int hour, int minute, int second) const {
    TimeParts(hour, minute, second);
    return lastHead_ + lastTail_;
}

// Only the last three digits of ms are written: 42 becomes "042". The separator is always a comma,
// whatever the locale.
void LocaleTime::AppendClockTime(std::string& out, int hour, int minute, int second, int ms) const {
    TimeParts(hour, minute, second);
    out += lastHead_;
    out += ',';
    out += char('0' + ms / 100 % 10);
    out += char('0' + ms / 10 % 10);
    out += char('0' + ms % 10);
    out += lastTail_;
}

// The bounds are the day numbers of 1 Jan 0001 and 31 Dec 9999; non-finite or outside input
// returns the defaults of 30 Dec 1899 00:00:00.000.
DateTimeParts SplitDateTime(double dt) {
    DateTimeParts p;
    if (!std::isfinite(dt) || dt < -693593.0 || dt > 2958466.0) return p;   // outside years 1..9999
    double days = std::floor(dt);
    // The fraction after floor is always in [0,1), so ms is never negative: -0.25 gives days -1
    // and 18:00. A fraction that rounds up to a full day, such as 0.9999999999, is carried into
    // the next day.
    long long ms = std::llround((dt - days) * 86400000.0);
    if (ms >= 86400000) { ms -= 86400000; days += 1; }
    DecodeDate(days, p.year, p.month, p.day);
    p.hour = int(ms / 3600000);
    p.minute = int(ms / 60000 % 60);
    p.second = int(ms / 1000 % 60);
    p.ms = int(ms % 1000);
    return p;
}

}  // namespace mv
