// Dates and times written the way the user's locale writes them (LC_TIME of
// the environment): the short date format and the long time format.
#pragma once

#include <memory>
#include <string>

namespace mv {

// Keeps the last time and date it wrote (a log shows many telegrams per
// second and per day, and the locale's formatting is slow); one object is
// therefore not for two threads at once.
class LocaleTime {
public:
    // name "" = the environment's locale; "C" gives a fixed form (tests).
    explicit LocaleTime(const char* name = "");
    // Short date (strftime %x); false when day, month and year form no date.
    bool ShortDate(int year, int month, int day, std::string& out) const;
    // Long date: the weekday and the date.
    bool LongDate(int year, int month, int day, std::string& out) const;
    // Long time (strftime %X).
    std::string LongTime(int hour, int minute, int second) const;
    // The character between the parts of a short date.
    char DateSeparator() const { return dateSep_; }

private:
    bool DateText(const char* fmt, int year, int month, int day, std::string& out) const;
    std::shared_ptr<void> loc_;   // locale_t of LC_TIME, freed with the last copy
    char dateSep_ = '.';
    mutable int lastTimeKey_ = -1, lastDateKey_ = -1;   // h*3600+m*60+s, yyyymmdd
    mutable std::string lastTime_, lastDate_;
};

bool IsValidDate(int year, int month, int day);

// A TDateTime split into its calendar date and its time of day.
struct DateTimeParts {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, ms = 0;
};
DateTimeParts SplitDateTime(double dt);

}  // namespace mv
