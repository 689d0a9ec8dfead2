#include "interpret/localetime.h"

#include <cmath>
#include <ctime>
#include <locale.h>

#include "foundation/clock.h"

namespace mv {

namespace {
locale_t AsLocale(const std::shared_ptr<void>& p) { return static_cast<locale_t>(p.get()); }
}  // namespace

bool IsValidDate(int year, int month, int day) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1) return false;
    int dim = kDays[month - 1];
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && leap) dim = 29;
    return day <= dim;
}

LocaleTime::LocaleTime(const char* name) {
    locale_t loc = newlocale(LC_TIME_MASK, name ? name : "", (locale_t)0);
    if (!loc) loc = newlocale(LC_TIME_MASK, "C", (locale_t)0);
    if (loc) loc_ = std::shared_ptr<void>(loc, [](void* p) { freelocale(static_cast<locale_t>(p)); });
    // The separator is whatever stands between the parts of a known date.
    std::string s;
    if (ShortDate(2011, 11, 22, s))
        for (char c : s)
            if (c < '0' || c > '9') { dateSep_ = c; break; }
}

bool LocaleTime::ShortDate(int year, int month, int day, std::string& out) const {
    if (!IsValidDate(year, month, day)) return false;
    const int key = (year * 100 + month) * 100 + day;
    if (key != lastDateKey_) {
        DateText("%x", year, month, day, lastDate_);
        lastDateKey_ = key;
    }
    out = lastDate_;
    return true;
}

bool LocaleTime::LongDate(int year, int month, int day, std::string& out) const {
    // The weekday in full before the locale's date.
    return DateText("%A, %x", year, month, day, out);
}

bool LocaleTime::DateText(const char* fmt, int year, int month, int day, std::string& out) const {
    if (!IsValidDate(year, month, day)) return false;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_wday = DayOfWeek(EncodeDate(year, month, day));
    char buf[64];
    size_t n = loc_ ? strftime_l(buf, sizeof buf, fmt, &tm, AsLocale(loc_)) : std::strftime(buf, sizeof buf, fmt, &tm);
    out.assign(buf, n);
    return true;
}

std::string LocaleTime::LongTime(int hour, int minute, int second) const {
    // Parts out of range are formatted as they come, never remembered.
    const bool keyed = hour >= 0 && hour < 24 && minute >= 0 && minute < 60 && second >= 0 && second < 60;
    const int key = (hour * 60 + minute) * 60 + second;
    if (keyed && key == lastTimeKey_) return lastTime_;
    std::tm tm{};
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    tm.tm_year = 100;
    tm.tm_mday = 1;
    char buf[64];
    size_t n = loc_ ? strftime_l(buf, sizeof buf, "%X", &tm, AsLocale(loc_)) : std::strftime(buf, sizeof buf, "%X", &tm);
    if (!keyed) return std::string(buf, n);
    lastTime_.assign(buf, n);
    lastTimeKey_ = key;
    return lastTime_;
}

DateTimeParts SplitDateTime(double dt) {
    DateTimeParts p;
    if (!std::isfinite(dt) || dt < -693593.0 || dt > 2958466.0) return p;   // outside years 1..9999
    double days = std::floor(dt);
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
