/*
 * Brings the program's language into Qt: the message box labels, the default locale, and Qt's own
 * translation for the locale named by the language file.
 */
#include "common/qt/qt_language.h"

#include "common/qt/message_box.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace vs {

QString languageLocale(const CLanguage& language) {
    const QFileInfo file(QString::fromStdString(language.textFilePath()));
    // completeBaseName drops only the last suffix: zh_CN.lng gives zh_CN.
    return file.isFile() ? file.completeBaseName() : QString();
}

bool useLanguageForQt(const CLanguage& language) {
    setMessageButtonTexts(QString::fromStdString(language.lookup("IDS_OK")),
                          QString::fromStdString(language.lookup("IDS_CANCEL")));
    // Qt's texts for the program's life (a later call replaces them).
    static QTranslator qtTexts;
    // The translator is removed first, so a second call does not install it twice.
    QCoreApplication::removeTranslator(&qtTexts);
    const QString locale = languageLocale(language);
    // Without a locale, the system's locale stays the default.
    QLocale::setDefault(locale.isEmpty() ? QLocale::system() : QLocale(locale));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // qtbase_ is tried before qt_; when neither loads, the translator stays uninstalled.
    if (locale.isEmpty() ||
        (!qtTexts.load("qtbase_" + locale, folder) && !qtTexts.load("qt_" + locale, folder))) {
        return false;
    }
    QCoreApplication::installTranslator(&qtTexts);
    return true;
}

} // namespace vs
