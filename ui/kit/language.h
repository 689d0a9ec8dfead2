// The toolkit's side of the program language: Qt's own texts (file and folder
// dialogs, key names, context menus) and the dates, times and numbers of its
// widgets follow the language the program texts are in.
#pragma once

#include <QLocale>
#include <QString>

#include "foundation/texts.h"

namespace mv::gui {

// Loads Qt's translation for the language (from `translations/` beside the
// program, else from Qt's own folder) or removes it for English, and makes
// the language's locale the default of every widget: the system's where it
// speaks the language, else the language's own. False when the German
// translation was not found (the program goes on with Qt's English texts).
bool FollowLanguage(Lang lang, const QString& progDir);

// The locale the widgets use for the language.
QLocale LocaleFor(Lang lang);

}  // namespace mv::gui
