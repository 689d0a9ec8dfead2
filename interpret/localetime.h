// Dates and times written the way the program's language writes them: the
// short date, the long date with the weekday, and the long time.
#pragma once

#include <memory>
#include <string>

#include "foundation/texts.h"

namespace mv {

struct LanguageFormats;

// Keeps the last time and date it wrote (a log shows many telegrams per
// second and per day, and the locale's formatting is slow); one object is
// therefore not for two threads at once.
class LocaleTime {
public:
    // The formats of the program language: the environment's LC_TIME when it
    // speaks that language and is installed, otherwise the language's own.
    explicit LocaleTime(Lang lang);
    // A named locale; "" = the environment's, "C" a fixed form (tests).
    explicit LocaleTime(const char* name = "");
    // The language it was made for; German for a named locale.
    Lang language() const { return lang_; }
    // Short date; false when day, month and year form no date.
    bool ShortDate(int year, int month, int day, std::string& out) const;
    // Long date: the weekday and the date.
    bool LongDate(int year, int month, int day, std::string& out) const;
    // Long time.
    std::string LongTime(int hour, int minute, int second) const;
    // Long time with the milliseconds after the seconds: "04:04:51,042 AM".
    void AppendClockTime(std::string& out, int hour, int minute, int second, int ms) const;
    // The character between the parts of a short date.
    char DateSeparator() const { return dateSep_; }

private:
    void UseLocale(const char* name);
    void SplitTimeFormat(const std::string& fmt);
    bool DateText(const std::string& fmt, int year, int month, int day, std::string& out) const;
    // The time's text before (and including) the seconds and after them.
    void TimeParts(int hour, int minute, int second) const;
    void Put(const std::string& fmt, const void* tm, std::string& out) const;

    Lang lang_ = Lang::German;
    const LanguageFormats* table_ = nullptr;   // the built-in formats, or
    std::shared_ptr<void> loc_;                // a locale_t of LC_TIME, freed with the last copy
    std::string shortFmt_, longFmt_, timeHead_, timeTail_;
    char dateSep_ = '.';
    mutable int lastTimeKey_ = -1, lastDateKey_ = -1;   // h*3600+m*60+s, yyyymmdd
    mutable std::string lastHead_, lastTail_, lastDate_;
};

bool IsValidDate(int year, int month, int day);

// A TDateTime split into its calendar date and its time of day.
struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, ms = 0;
};
DateTimeParts SplitDateTime(double dt);

}  // namespace mv
