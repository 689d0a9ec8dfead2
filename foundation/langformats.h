// Dates, times and numbers in the program's language. The program carries the
// formats of its two languages, so that the German interface writes German
// dates on a machine that has only the C locale; the environment's locale is
// used only where it speaks the chosen language (an English interface on an
// en_GB machine writes British dates).
#pragma once

#include <string>

#include "foundation/textformat.h"
#include "foundation/texts.h"

namespace mv {

// The built-in formats of one language, in strftime notation with the
// directives %d %m %y %Y %H %I %M %S %p %A only.
struct LanguageFormats {
    const char* shortDate;       // "16.12.2026", "12/16/2026"
    const char* longDate;        // with the weekday in full
    const char* longTime;        // "04:04:51", "04:04:51 AM"
    const char* weekdays[7];     // Sunday first, as tm_wday counts
    const char* am;
    const char* pm;
    NumberFormat numbers;
    const char* localeLanguage;  // the language part of locale names that speak it
};

const LanguageFormats& FormatsOf(Lang lang);

// The locale name the environment sets for a category (LC_ALL, then the
// category's variable, then LANG); "" when none is set.
std::string EnvironmentLocale(const char* categoryVariable);
// True when the locale name speaks the language: "de_AT.UTF-8" speaks German,
// "C", "POSIX" and "C.UTF-8" speak none.
bool LocaleSpeaks(const std::string& localeName, Lang lang);

// The separators of numbers: the environment's LC_NUMERIC when it speaks the
// language and is installed, otherwise the language's own.
NumberFormat NumberFormatFor(Lang lang);

}  // namespace mv
