// Dates, times and number separators follow the program's language on a
// machine that has only the C locale, and the environment's locale only where
// it speaks that language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <locale.h>
#include <optional>
#include <string>

#include "foundation/langformats.h"
#include "interpret/localetime.h"

namespace mvtest {
namespace {

using namespace mv;

// Sets the locale variables for one test and puts the old ones back.
class LocaleEnv {
public:
    // Saves and unsets all four variables before setting LC_ALL, so a null name leaves none of
    // them set.
    explicit LocaleEnv(const char* all) {
        for (const char* v : kVars) {
            const char* s = std::getenv(v);
            saved_[Index(v)] = s ? std::optional<std::string>(s) : std::nullopt;
            unsetenv(v);
        }
        if (all) setenv("LC_ALL", all, 1);
    }
    // Puts each saved value back and unsets the variables that were unset before.
    ~LocaleEnv() {
        for (const char* v : kVars) {
            const auto& s = saved_[Index(v)];
            if (s) setenv(v, s->c_str(), 1);
            else unsetenv(v);
        }
    }

private:
    static constexpr const char* kVars[] = {"LC_ALL", "LC_TIME", "LC_NUMERIC", "LANG"};
    // Maps a name to its slot in saved_. It is only called with names from kVars.
    static size_t Index(const char* v) {
        for (size_t i = 0; i < 4; ++i)
            if (std::string(kVars[i]) == v) return i;
        return 0;
    }
    // One slot per kVars entry; nullopt marks a variable that was unset.
    std::optional<std::string> saved_[4];
};

// The inputs are the program language and the hour; the other fields are the expected texts and
// separators.
struct Case {
    Lang lang;
    int hour;
    const char* shortDate;
    const char* longDate;
    const char* clock;
    const char* longTime;
    char decimal, thousands;
};

TEST(LanguageFormats, FollowTheProgramLanguageUnderTheCLocale) {
    const Case cases[] = {
        {Lang::German, 4, "16.12.2026", "Mittwoch, 16.12.2026", "04:04:51,042", "04:04:51", ',', '.'},
        {Lang::German, 16, "16.12.2026", "Mittwoch, 16.12.2026", "16:04:51,042", "16:04:51", ',', '.'},
        // The milliseconds stand after the seconds, not after AM/PM.
        {Lang::English, 4, "12/16/2026", "Wednesday, 12/16/2026", "04:04:51,042 AM", "04:04:51 AM", '.', ','},
        {Lang::English, 0, "12/16/2026", "Wednesday, 12/16/2026", "12:04:51,042 AM", "12:04:51 AM", '.', ','},
        {Lang::English, 12, "12/16/2026", "Wednesday, 12/16/2026", "12:04:51,042 PM", "12:04:51 PM", '.', ','},
    };
    // nullptr runs the cases with every locale variable unset.
    for (const char* env : std::initializer_list<const char*>{"C", "C.UTF-8", "POSIX", nullptr}) {
        LocaleEnv e(env);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(env ? env : "(unset)") + (c.lang == Lang::German ? " German " : " English ") +
                         std::to_string(c.hour));
            const LocaleTime lt(c.lang);
            EXPECT_EQ(lt.language(), c.lang);
            std::string s;
            ASSERT_TRUE(lt.ShortDate(2026, 12, 16, s));
            EXPECT_EQ(s, c.shortDate);
            ASSERT_TRUE(lt.LongDate(2026, 12, 16, s));
            EXPECT_EQ(s, c.longDate);
            s = "|";
            // The time is appended after the existing |, and 42 becomes the milliseconds ,042.
            // English turns hour 0 into 12 AM and hour 12 into 12 PM.
            lt.AppendClockTime(s, c.hour, 4, 51, 42);
            EXPECT_EQ(s, std::string("|") + c.clock);
            EXPECT_EQ(lt.LongTime(c.hour, 4, 51), c.longTime);
            // The date separator is the third character of the short date: '.' for German and '/'
            // for English.
            EXPECT_EQ(lt.DateSeparator(), c.shortDate[2]);
            // February 30 is rejected.
            EXPECT_FALSE(lt.ShortDate(2026, 2, 30, s));
            const NumberFormat nf = NumberFormatFor(c.lang);
            EXPECT_EQ(nf.decimalSep, c.decimal);
            EXPECT_EQ(nf.thousandSep, c.thousands);
        }
    }
}

TEST(LanguageFormats, EveryWeekdayInBothLanguages) {
    LocaleEnv e("C");
    const char* de[] = {"Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"};
    const char* en[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    // December 14 to 20 of 2026 run from Monday to Sunday, so index i matches both weekday arrays.
    for (int i = 0; i < 7; ++i) {
        std::string g, u;
        ASSERT_TRUE(LocaleTime(Lang::German).LongDate(2026, 12, 14 + i, g));
        ASSERT_TRUE(LocaleTime(Lang::English).LongDate(2026, 12, 14 + i, u));
        // The weekday name is everything before the first comma.
        EXPECT_EQ(g.substr(0, g.find(',')), de[i]);
        EXPECT_EQ(u.substr(0, u.find(',')), en[i]);
    }
}

TEST(LanguageFormats, LocaleNamesThatSpeakALanguage) {
    struct {
        const char* name;
        bool german, english;
    } const cases[] = {
        {"de_DE.UTF-8", true, false}, {"de_AT", true, false}, {"de", true, false},   {"de@euro", true, false},
        {"en_US.UTF-8", false, true}, {"en_GB", false, true}, {"C", false, false},     {"C.UTF-8", false, false},
        {"POSIX", false, false},      {"", false, false},     {"den_XX", false, false}, {"fr_FR.UTF-8", false, false},
    };
    // A name speaks a language when it is the two-letter code alone or the code followed by _ or
    // @. den_XX shows that a longer prefix is not enough.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LocaleSpeaks(c.name, Lang::German), c.german);
        EXPECT_EQ(LocaleSpeaks(c.name, Lang::English), c.english);
    }
}

TEST(LanguageFormats, EnvironmentVariablesInTheirOrder) {
    LocaleEnv e(nullptr);
    // With nothing set, the result is empty. LC_ALL outranks the category's own variable, which
    // outranks LANG, and a category with no variable of its own falls back to LANG.
    EXPECT_EQ(EnvironmentLocale("LC_TIME"), "");
    setenv("LANG", "de_DE.UTF-8", 1);
    EXPECT_EQ(EnvironmentLocale("LC_TIME"), "de_DE.UTF-8");
    setenv("LC_TIME", "en_GB.UTF-8", 1);
    EXPECT_EQ(EnvironmentLocale("LC_TIME"), "en_GB.UTF-8");
    EXPECT_EQ(EnvironmentLocale("LC_NUMERIC"), "de_DE.UTF-8");
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(EnvironmentLocale("LC_TIME"), "C");
}

// A locale that speaks the language but is not installed falls back to the
// language's own formats; one that is installed is used as it stands.
TEST(LanguageFormats, AnInstalledLocaleOfTheLanguageIsUsed) {
    for (const char* name : {"de_DE.UTF-8", "de_DE", "de_CH.UTF-8"}) {
        LocaleEnv e(name);
        SCOPED_TRACE(name);
        std::string s;
        ASSERT_TRUE(LocaleTime(Lang::German).ShortDate(2026, 12, 16, s));
        // newlocale tells whether the name is installed. Only then is glibc's own form expected,
        // so that check looks only for the digits.
        locale_t loc = newlocale(LC_TIME_MASK, name, (locale_t)0);
        if (!loc) {
            EXPECT_EQ(s, "16.12.2026");
            continue;
        }
        freelocale(loc);
        // Installed: glibc's own form (de_CH writes the same digits).
        EXPECT_NE(s.find("16"), std::string::npos) << s;
        EXPECT_NE(s.find("12"), std::string::npos) << s;
    }
    // An English program on a German machine writes English dates.
    LocaleEnv e("de_DE.UTF-8");
    std::string s;
    ASSERT_TRUE(LocaleTime(Lang::English).ShortDate(2026, 12, 16, s));
    EXPECT_EQ(s, "12/16/2026");
}

}  // namespace
}  // namespace mvtest
