#include "ui/kit/language.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "foundation/langformats.h"

namespace mv::gui {

namespace {
constexpr const char* kTranslatorName = "mvQtTranslator";
}

QLocale LocaleFor(Lang lang) {
    const std::string env = EnvironmentLocale("LC_TIME");
    if (LocaleSpeaks(env, lang)) return QLocale::system();
    return QLocale(lang == Lang::English ? QLocale::English : QLocale::German,
                   lang == Lang::English ? QLocale::UnitedStates : QLocale::Germany);
}

bool FollowLanguage(Lang lang, const QString& progDir) {
    QLocale::setDefault(LocaleFor(lang));
    // One translator, owned by the application and found again by its name.
    auto* tr = qApp->findChild<QTranslator*>(QLatin1String(kTranslatorName), Qt::FindDirectChildrenOnly);
    if (tr) {
        QCoreApplication::removeTranslator(tr);
        delete tr;
    }
    if (lang == Lang::English) return true;
    tr = new QTranslator(qApp);
    tr->setObjectName(QLatin1String(kTranslatorName));
    const QLocale de(QLocale::German, QLocale::Germany);
    for (const QString& dir : {QDir(progDir).filePath(QStringLiteral("translations")),
                               QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
        if (tr->load(de, QStringLiteral("qtbase"), QStringLiteral("_"), dir)) {
            QCoreApplication::installTranslator(tr);
            return true;
        }
    }
    delete tr;
    return false;
}

}  // namespace mv::gui
