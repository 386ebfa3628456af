// Qt's own texts in the program's language: the standard buttons of message boxes (from the
// language file's IDS_OK and IDS_CANCEL), the folder browser, the calendar of a date picker and a
// text field's menu (from Qt's translations for the language file's locale, which also becomes the
// default locale: day and month names, dates).
#pragma once

#include "common/language.h"

#include <QString>

namespace vs {

// The locale a language file is named after ("zh_CN" for zh_CN.lng); empty without a file.
QString languageLocale(const CLanguage& language);

// For the whole program, once at start; the language's section is the program's. True when Qt's
// translations for the locale were found (an English program needs none).
bool useLanguageForQt(const CLanguage& language);

} // namespace vs
