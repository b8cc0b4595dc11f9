// Puts the user's language in place for the whole program: the program's own texts (windows,
// command line and the domain's messages) and Qt's texts in its dialogs (print, file).
#pragma once

#include <QLocale>
#include <QString>

namespace zelvo::l10n {

// The language the program speaks for `locale`: "en" when the locale's language is English,
// otherwise "pt_BR" (Brazilian Portuguese also stands in for any language not translated).
QString languageFor(const QLocale& locale);

// Installs the translations for `locale` (the system's by default): the domain's translator
// (zelvo::setTranslator) and, when an application object exists, Qt's translators for the
// windows. Installing again replaces what an earlier call installed. Returns the language in use.
QString installTranslations(const QLocale& locale = QLocale::system());

}  // namespace zelvo::l10n
