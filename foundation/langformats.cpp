/*
 * Supplies the built-in date, time and number formats of the two languages. It decides from the
 * environment's locale variables whether the system's number separators may replace the built-in
 * ones.
 */
#include "foundation/langformats.h"

#include <cstdlib>
#include <locale.h>

namespace mv {

namespace {

// As glibc's de_DE and en_US write them: the output is the same whether or
// not those locales are installed.
const LanguageFormats kGerman{
    "%d.%m.%Y",
    "%A, %d.%m.%Y",
    "%H:%M:%S",
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    "",
    "",
    {',', '.'},
    "de",
};

const LanguageFormats kEnglish{
    "%m/%d/%Y",
    "%A, %m/%d/%Y",
    "%I:%M:%S %p",
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    "AM",
    "PM",
    {'.', ','},
    "en",
};

}  // namespace

// Any language other than English gets the German formats.
const LanguageFormats& FormatsOf(Lang lang) { return lang == Lang::English ? kEnglish : kGerman; }

std::string EnvironmentLocale(const char* categoryVariable) {
    // A null categoryVariable is skipped, and so is a variable set to an empty string.
    for (const char* v : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* s = v ? std::getenv(v) : nullptr;
        if (s && *s) return s;
    }
    return {};
}

bool LocaleSpeaks(const std::string& localeName, Lang lang) {
    const std::string want = FormatsOf(lang).localeLanguage;
    if (localeName.size() < want.size() || localeName.compare(0, want.size(), want) != 0) return false;
    // "de", "de_CH.UTF-8", "de.UTF-8", "de@euro"; not "den..."
    return localeName.size() == want.size() || localeName[want.size()] == '_' || localeName[want.size()] == '.' ||
           localeName[want.size()] == '@';
}

// newlocale only tests that the locale is installed; it is freed at once and SystemNumberFormat
// supplies the separators. A locale that is not installed, or that speaks another language such as
// "C", gives the built-in separators.
NumberFormat NumberFormatFor(Lang lang) {
    const std::string env = EnvironmentLocale("LC_NUMERIC");
    if (LocaleSpeaks(env, lang)) {
        if (locale_t loc = newlocale(LC_NUMERIC_MASK, env.c_str(), (locale_t)0)) {
            freelocale(loc);
            return SystemNumberFormat();
        }
    }
    return FormatsOf(lang).numbers;
}

}  // namespace mv
