#include "l10n/install.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

#include "common/translation.h"

namespace zelvo::l10n {

namespace {

struct Installed {
    std::unique_ptr<QTranslator> program;  // zelvo_pt_BR.qm, built into the program
    std::unique_ptr<QTranslator> qt;       // qtbase_pt_BR.qm, Qt's dialogs
};

Installed& installed() {
    static Installed translators;
    return translators;
}

// The domain's translator. It asks the program's translator directly, so the command line
// needs no application object.
std::string translateProgramText(const char* context, const char* sourceText) {
    const QTranslator* translator = installed().program.get();
    if (!translator) return {};
    return translator->translate(context, sourceText).toStdString();
}

void uninstall() {
    Installed& current = installed();
    zelvo::setTranslator(nullptr);
    if (QCoreApplication::instance()) {
        if (current.program) QCoreApplication::removeTranslator(current.program.get());
        if (current.qt) QCoreApplication::removeTranslator(current.qt.get());
    }
    current.program.reset();
    current.qt.reset();
}

}  // namespace

QString languageFor(const QLocale& locale) {
    return locale.language() == QLocale::English ? QStringLiteral("en") : QStringLiteral("pt_BR");
}

QString installTranslations(const QLocale& locale) {
    uninstall();
    const QString language = languageFor(locale);
    // The sources are written in English: English needs no translator.
    if (language == QStringLiteral("en")) return language;

    Installed& current = installed();
    current.program = std::make_unique<QTranslator>();
    if (!current.program->load(QStringLiteral(":/l10n/zelvo_pt_BR.qm"))) current.program.reset();
    current.qt = std::make_unique<QTranslator>();
    // Qt's own translations: beside the program on Windows, in Qt's folder elsewhere.
    if (!current.qt->load(QStringLiteral("qtbase_pt_BR"),
                          QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                       : QString()) &&
        !current.qt->load(QStringLiteral("qtbase_pt_BR"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        current.qt.reset();
    }
    if (QCoreApplication::instance()) {
        if (current.qt) QCoreApplication::installTranslator(current.qt.get());
        if (current.program) QCoreApplication::installTranslator(current.program.get());
    }
    zelvo::setTranslator(&translateProgramText);
    return language;
}

}  // namespace zelvo::l10n
