// The program speaks Brazilian Portuguese unless the system asks for English: every text the
// sources mark for translation has its Portuguese in the translation file (so a new English
// text without one fails here), no English message leaves the domain or the front ends unmarked,
// and the locale picks the language.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <map>
#include <utility>

#include "common/atomic_file.h"
#include "common/translation.h"
#include "config/config_file.h"
#include "l10n/install.h"

namespace {

// (context, source) -> (translation, finished)
using Messages = std::map<std::pair<QString, QString>, std::pair<QString, bool>>;

Messages readTs(const QString& file) {
    QFile in(file);
    EXPECT_TRUE(in.open(QIODevice::ReadOnly)) << file.toStdString();
    Messages messages;
    QXmlStreamReader xml(&in);
    QString context, source, translation;
    bool finished = true;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("source")) {
            source = xml.readElementText();
        } else if (xml.name() == QLatin1String("translation")) {
            finished = xml.attributes().value(QLatin1String("type")).isEmpty();
            translation = xml.readElementText();
            messages[{context, source}] = {translation, finished};
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    return messages;
}

TEST(Translations, EveryMarkedTextHasItsPortuguese) {
    QTemporaryDir dir;
    const QString extracted = dir.filePath(QStringLiteral("extracted.ts"));
    QStringList arguments = QString::fromUtf8(ZELVO_LUPDATE_OPTIONS).split(QLatin1Char('|'));
    arguments << QStringLiteral("-recursive") << QStringLiteral(ZELVO_SOURCE_DIR)
              << QStringLiteral("-ts") << extracted;
    QProcess lupdate;
    lupdate.start(QStringLiteral(ZELVO_LUPDATE), arguments);
    ASSERT_TRUE(lupdate.waitForFinished(120000));
    ASSERT_EQ(lupdate.exitCode(), 0) << lupdate.readAllStandardError().toStdString();

    const Messages inSources = readTs(extracted);
    const Messages committed = readTs(QStringLiteral(ZELVO_TS_FILE));
    ASSERT_GT(inSources.size(), 50u);
    for (const auto& [key, unused] : inSources) {
        const auto found = committed.find(key);
        const std::string where = key.first.toStdString() + ": " + key.second.toStdString();
        if (found == committed.end()) {
            ADD_FAILURE() << "not in zelvo_pt_BR.ts (run the update_translations target and "
                             "translate it): "
                          << where;
            continue;
        }
        EXPECT_TRUE(found->second.second && !found->second.first.isEmpty())
            << "no finished translation: " << where;
        // Placeholders travel: each %n of the source is in the translation.
        static const QRegularExpression marker(QStringLiteral("%[1-9]"));
        for (const auto& m : marker.globalMatch(key.second)) {
            EXPECT_TRUE(found->second.first.contains(m.captured()))
                << m.captured().toStdString() << " lost in the translation of " << where;
        }
    }
}

// Messages composed outside translate()/tr(): a literal handed straight to an error or printed on
// the command line. Every source folder is held to it, the engines (DBF/CDX files, local SQL,
// server connection) included.
TEST(Translations, NoUnmarkedEnglishMessage) {
    const QRegularExpression unmarked(QStringLiteral(
        R"((\b(Usage)?Error\s*\(\s*(std::string\s*\(\s*)?"[A-Za-z][a-z]+ [a-z])|)"
        R"((std::c(out|err)\s*<<\s*"[A-Za-z][a-z]+ [a-z]))"));
    QStringList offenders;
    QDirIterator it(QStringLiteral(ZELVO_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile in(file);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        int line = 0;
        while (!in.atEnd()) {
            ++line;
            const QString text = QString::fromUtf8(in.readLine());
            if (text.trimmed().startsWith(QStringLiteral("//"))) continue;
            if (unmarked.match(text).hasMatch()) {
                offenders << QStringLiteral("%1:%2: %3").arg(file).arg(line).arg(text.trimmed());
            }
        }
    }
    EXPECT_TRUE(offenders.isEmpty()) << offenders.join(QLatin1Char('\n')).toStdString();
}

struct LocaleCase {
    const char* locale;
    const char* language;
};

class LanguageByLocale : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LanguageByLocale, PicksTheLanguageForTheProgramAndForQt) {
    const LocaleCase& c = GetParam();
    const QString language = zelvo::l10n::installTranslations(QLocale(QString::fromUtf8(c.locale)));
    EXPECT_EQ(language.toStdString(), c.language);
    const bool portuguese = language == QStringLiteral("pt_BR");

    // A domain error, as the windows and the command line show it.
    const zelvo::WriteError error("/pasta/ZELVOsincronismo.ini", "");
    EXPECT_EQ(std::string(error.what()), portuguese
                                             ? "Não foi possível gravar em /pasta/ZELVOsincronismo.ini"
                                             : "Unable to write to /pasta/ZELVOsincronismo.ini");
    // A window's own text and one of Qt's dialogs.
    EXPECT_EQ(QCoreApplication::translate("zelvo::gui::TfrmConexao",
                                          "Choose connection 1, 2 or 3 and confirm again.")
                  .toStdString(),
              portuguese ? "Escolha a Conexão 1, 2 ou 3 e confirme de novo."
                         : "Choose connection 1, 2 or 3 and confirm again.");
    EXPECT_EQ(QCoreApplication::translate("QPrintDialog", "Print").toStdString(),
              portuguese ? "Imprimir" : "Print");
}

INSTANTIATE_TEST_SUITE_P(Locales, LanguageByLocale,
                         ::testing::Values(LocaleCase{"pt_BR", "pt_BR"},
                                           LocaleCase{"en_US", "en"}, LocaleCase{"en_GB", "en"},
                                           LocaleCase{"C", "pt_BR"},  // LANG unset
                                           LocaleCase{"de_DE", "pt_BR"},
                                           LocaleCase{"pt_PT", "pt_BR"}),
                         [](const auto& info) { return std::string(info.param.language) + "_from_" +
                                                       std::string(info.param.locale); });

TEST(Translations, CommandLineNeedsNoApplicationObject) {
    // Installed before any application object exists, as zelvo-sync does.
    if (QCoreApplication::instance()) GTEST_SKIP() << "run on its own (ctest does)";
    zelvo::l10n::installTranslations(QLocale(QStringLiteral("pt_BR")));
    EXPECT_EQ(zelvo::translate("zelvo-sync", "--connection must be 1, 2 or 3"),
              "--connection deve ser 1, 2 ou 3");
    zelvo::l10n::installTranslations(QLocale(QStringLiteral("en_US")));
    EXPECT_EQ(zelvo::translate("zelvo-sync", "--connection must be 1, 2 or 3"),
              "--connection must be 1, 2 or 3");
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // The command line's case runs without an application object, as zelvo-sync does.
    if (::testing::GTEST_FLAG(filter).find("CommandLine") != std::string::npos) {
        return RUN_ALL_TESTS();
    }
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
