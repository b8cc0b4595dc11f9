// The server connection dialog on real embedded databases: what choosing a connection shows,
// and every way a confirm ends (connected, nothing chosen, refused), with the main window's
// commands and the data module's flags after each.
#include "gui/frmconexao.h"

#include <QAction>
#include <QButtonGroup>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "gui/dm1.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"
#include "message_recorder.h"
#include "server/query.h"
#include "server/schema.h"

using zelvo::gui::MessageIcon;
using zelvo::gui::TDM1;
using zelvo::gui::TfrmConexao;
using zelvo::gui::TfrmPrincipal;

using zelvo::gui::testing::Message;
using zelvo::gui::testing::MessageRecorder;

namespace {

class TerminateRecorder {
  public:
    TerminateRecorder() {
        previous_ = TfrmConexao::setTerminate([this] { ++calls; });
    }
    ~TerminateRecorder() { TfrmConexao::setTerminate(previous_); }
    int calls = 0;

  private:
    TfrmConexao::Terminate previous_;
};

// Passwords stored scrambled in the configuration; the dialog must unscramble them and never
// show them.
const char* const kPasswords[] = {"Senha#Um1", "Senha#Dois2", "Senha#Tres3"};

// A program folder with a configuration naming three real embedded databases, each holding
// its own connection number, and a main window on it.
class Program {
  public:
    Program(const char* importacao, const char* exportacao, bool databases = true) {
        zelvo::config::Settings settings;
        for (int n = 0; n < 3; ++n) {
            auto& c = settings.connections[static_cast<std::size_t>(n)];
            c.database = dir.filePath(QStringLiteral("base%1.fdb").arg(n + 1)).toStdString();
            c.user = "SYSDBA";
            c.password = kPasswords[n];
            c.origin = "ORI" + std::to_string(n + 1);
            c.destination = "DES" + std::to_string(n + 1);
            if (databases) {
                zelvo::server::ConnectionParams params;
                params.set("Database", c.database);
                params.set("User_Name", "SYSDBA");
                zelvo::server::Connection maker(params);
                zelvo::server::createDatabase(
                    maker, "CREATE TABLE QUAL (N INTEGER);\nINSERT INTO QUAL VALUES (" +
                               std::to_string(n + 1) + ");\n");
            }
        }
        // Accented company names, stored in Windows-1252.
        settings.connections[2].origin = "Filial S\xE3o Jo\xE3o";
        settings.importModule = true;
        settings.exportModule = true;
        zelvo::config::ConfigFile file(configPath());
        file.saveSettings(settings);
        setModule("IMPORTACAO", importacao);
        setModule("EXPORTACAO", exportacao);
        principal =
            std::make_unique<TfrmPrincipal>(dm1, dir.path(), [] { return QDate(2013, 4, 2); });
    }
    std::string configPath() const {
        return dir.filePath(QStringLiteral("ZELVOsincronismo.ini")).toStdString();
    }
    // Rewrites one switch of "MODULO" as given (also "s" or empty), keeping the rest.
    void setModule(const char* key, const char* value) {
        QFile file(QString::fromStdString(configPath()));
        file.open(QIODevice::ReadOnly);
        QByteArray text = file.readAll();
        file.close();
        const QByteArray line = QByteArray(key) + "=";
        const qsizetype at = text.indexOf(line);
        const qsizetype end = text.indexOf('\n', at);
        text.replace(at, end - at, line + value + (text.mid(end - 1, 1) == "\r" ? "\r" : ""));
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
    }
    std::unique_ptr<TfrmConexao> open() {
        auto dialog = std::make_unique<TfrmConexao>(*principal);
        dialog->show();
        return dialog;
    }
    // Every command the confirm may touch, set one way before it runs.
    void setCommands(bool enabled) {
        for (QAction* a : commands()) a->setEnabled(enabled);
    }
    QList<QAction*> commands() const {
        return {principal->actImportacao(), principal->actRelImportacao(),
                principal->actRelDadosAlterados(), principal->actExportacao(),
                principal->actLogExportacao()};
    }
    // "1" for each enabled command, in the order of commands().
    QString commandStates() const {
        QString states;
        for (QAction* a : commands()) states += a->isEnabled() ? '1' : '0';
        return states;
    }
    QString flags() const {
        return QStringLiteral("%1%2%3")
            .arg(int(dm1.flags.Conexao1))
            .arg(int(dm1.flags.Conexao2))
            .arg(int(dm1.flags.Conexao3));
    }
    // The connection number the open server connection's database holds.
    int connectedTo() {
        if (!dm1.SQLConnection1.isOpen()) return 0;
        zelvo::server::Query q(dm1.SQLConnection1);
        q.addSql("select n from qual");
        q.open();
        return static_cast<int>(q.fieldByName("N").asInteger());
    }

    QTemporaryDir dir;
    TDM1 dm1;
    std::unique_ptr<TfrmPrincipal> principal;
};

}  // namespace

class TfrmConexaoTest : public QObject {
    Q_OBJECT

  private slots:
    void opensWithNothingChosen() {
        Program program("S", "S", false);
        auto dialog = program.open();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Conexão Servidor"));
        QCOMPARE(dialog->size(), QSize(467, 251));
        QCOMPARE(dialog->itemIndex(), -1);
        QCOMPARE(dialog->edtOrigem->text(), QString());
        QCOMPARE(dialog->edtDestino->text(), QString());
        QVERIFY(dialog->edtOrigem->isReadOnly());
        QVERIFY(dialog->edtDestino->isReadOnly());
        const auto items = dialog->rgConexao->findChildren<QRadioButton*>();
        QStringList captions;
        for (auto* item : items) captions << item->text();
        QCOMPARE(captions, QStringList({QStringLiteral("Conexão 1"), QStringLiteral("Conexão 2"),
                                        QStringLiteral("Conexão 3")}));
        QCOMPARE(dialog->btnConfirmar->kindPersonalizado(), zelvo::gui::TeBitBtn2::eConfirmar);
        QCOMPARE(dialog->btnFechar->kindPersonalizado(), zelvo::gui::TeBitBtn2::eFechar);
    }

    void choosingShowsTheCompanies_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("origem");
        QTest::addColumn<QString>("destino");
        QTest::newRow("Conexão 1") << 0 << "ORI1"
                                   << "DES1";
        QTest::newRow("Conexão 2") << 1 << "ORI2"
                                   << "DES2";
        QTest::newRow("Conexão 3") << 2 << QStringLiteral("Filial São João") << "DES3";
    }
    void choosingShowsTheCompanies() {
        QFETCH(int, item);
        QFETCH(QString, origem);
        QFETCH(QString, destino);
        Program program("S", "S", false);
        auto dialog = program.open();
        program.setCommands(false);
        auto* button = dialog->rgConexao->findChildren<QRadioButton*>().at(item);
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, button->height() / 2));
        QCOMPARE(dialog->itemIndex(), item);
        QCOMPARE(dialog->edtOrigem->text(), origem);
        QCOMPARE(dialog->edtDestino->text(), destino);
        // Nothing else changes.
        QCOMPARE(program.flags(), QStringLiteral("000"));
        QCOMPARE(program.commandStates(), QStringLiteral("00000"));
        QVERIFY(!program.dm1.SQLConnection1.isOpen());
    }

    void companiesMissingShowEmpty() {
        Program program("S", "S", false);
        QFile::remove(QString::fromStdString(program.configPath()));
        auto dialog = program.open();
        dialog->setItemIndex(1);
        QCOMPARE(dialog->edtOrigem->text(), QString());
        QCOMPARE(dialog->edtDestino->text(), QString());
    }

    void confirmConnects_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("importacao");
        QTest::addColumn<QString>("exportacao");
        QTest::addColumn<QString>("commands");  // Importação, Rel. Importação, Dados Alterados,
                                                // Exportação, Rel. Exportação
        QTest::addColumn<QString>("flags");
        QTest::newRow("1, both modules") << 0 << "S"
                                         << "S"
                                         << "11111"
                                         << "100";
        QTest::newRow("1, import off") << 0 << "N"
                                       << "S"
                                       << "00011"
                                       << "100";
        QTest::newRow("2, import off keeps Dados Alterados") << 1 << "N"
                                                             << "S"
                                                             << "00111"
                                                             << "010";
        QTest::newRow("2, import lower-case s is off") << 1 << "s"
                                                       << "N"
                                                       << "00100"
                                                       << "010";
        QTest::newRow("3, import off") << 2 << ""
                                       << "S"
                                       << "00011"
                                       << "001";
        QTest::newRow("3, export off") << 2 << "S"
                                       << "Sim"
                                       << "11100"
                                       << "001";
    }
    void confirmConnects() {
        QFETCH(int, item);
        QFETCH(QString, importacao);
        QFETCH(QString, exportacao);
        QFETCH(QString, commands);
        QFETCH(QString, flags);
        Program program(importacao.toLatin1().constData(), exportacao.toLatin1().constData());
        // Whatever was open before is closed first: start connected to another connection.
        program.dm1.flags.Conexao3 = item != 2;
        program.dm1.flags.Conexao1 = item == 2;
        program.setCommands(commands.count('1') < 3);
        MessageRecorder recorder;
        TerminateRecorder terminate;
        auto dialog = program.open();
        dialog->setItemIndex(item);
        QTest::mouseClick(dialog->btnConfirmar, Qt::LeftButton);

        QCOMPARE(recorder.texts(), QStringList({TfrmConexao::kSucesso}));
        QCOMPARE(terminate.calls, 0);
        QVERIFY(!dialog->isVisible());  // closed by the confirm
        QCOMPARE(program.flags(), flags);
        QCOMPARE(program.commandStates(), commands);
        QCOMPARE(program.connectedTo(), item + 1);
        QCOMPARE(QString::fromStdString(program.dm1.SQLConnection1.params().value("PASSWORD")),
                 QString::fromLatin1(kPasswords[item]));
        QVERIFY(!dialog->btnConfirmar->isEnabled());
        QVERIFY(dialog->btnFechar->isEnabled());
    }

    void connectingAgainSwitchesTheFlag() {
        Program program("S", "S");
        TerminateRecorder terminate;
        MessageRecorder recorder;
        for (int item : {0, 2, 1}) {
            auto dialog = program.open();
            dialog->setItemIndex(item);
            QTest::mouseClick(dialog->btnConfirmar, Qt::LeftButton);
            QCOMPARE(program.connectedTo(), item + 1);
            QCOMPARE(program.flags().count('1'), 1);
        }
        QCOMPARE(program.flags(), QStringLiteral("010"));
    }

    void confirmWithNothingChosen() {
        Program program("S", "S");
        // An earlier connection is open and its commands enabled.
        {
            TerminateRecorder terminate;
            MessageRecorder recorder;
            auto first = program.open();
            first->setItemIndex(0);
            QTest::mouseClick(first->btnConfirmar, Qt::LeftButton);
            QVERIFY(program.dm1.SQLConnection1.isOpen());
        }
        MessageRecorder recorder;
        TerminateRecorder terminate;
        const QString before = program.commandStates();
        auto dialog = program.open();
        QTest::mouseClick(dialog->btnConfirmar, Qt::LeftButton);
        // The user is told to choose; the open connection, its flag and the commands stay.
        QCOMPARE(recorder.messages.size(), std::size_t(1));
        QCOMPARE(recorder.messages[0].text, TfrmConexao::kEscolha());
        QCOMPARE(terminate.calls, 0);
        QVERIFY(program.dm1.SQLConnection1.isOpen());
        QCOMPARE(program.connectedTo(), 1);
        QCOMPARE(program.flags(), QStringLiteral("100"));
        QCOMPARE(program.commandStates(), before);
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->btnConfirmar->isEnabled());
        QVERIFY(dialog->btnFechar->isEnabled());
        // Choosing now and confirming connects.
        dialog->setItemIndex(1);
        QTest::mouseClick(dialog->btnConfirmar, Qt::LeftButton);
        QCOMPARE(program.connectedTo(), 2);
        QCOMPARE(program.flags(), QStringLiteral("010"));
        QVERIFY(!dialog->isVisible());
    }

    void refusedLogOnEndsTheProgram() {
        Program program("S", "S", false);  // no database files: the log-on cannot succeed
        program.setCommands(true);
        MessageRecorder recorder;
        TerminateRecorder terminate;
        auto dialog = program.open();
        dialog->setItemIndex(1);
        QTest::mouseClick(dialog->btnConfirmar, Qt::LeftButton);
        QCOMPARE(recorder.texts(), QStringList({TfrmConexao::kFalha}));
        QCOMPARE(terminate.calls, 1);
        QCOMPARE(program.flags(), QStringLiteral("000"));
        QVERIFY(!program.dm1.SQLConnection1.isOpen());
        QCOMPARE(program.commandStates(), QStringLiteral("11111"));  // untouched
        QVERIFY(!dialog->btnConfirmar->isEnabled());
        QVERIFY(dialog->btnFechar->isEnabled());
    }

    void wrongPasswordOverTcpEndsTheProgram() {
        const QByteArray host = qgetenv("ZELVO_TEST_FB_HOST");
        const QByteArray user = qgetenv("ZELVO_TEST_FB_USER");
        const QByteArray folder = qgetenv("ZELVO_TEST_FB_DIR");
        if (host.isEmpty() || user.isEmpty() || folder.isEmpty())
            QSKIP("no Firebird server on 127.0.0.1 (ZELVO_TEST_FB_* not set)");
        // The host is a build setting; this test reaches the server through the database path
        // instead, which the parameters pass on the same way.
        Program program("S", "S", false);
        zelvo::config::Settings settings =
            *zelvo::config::ConfigFile(program.configPath()).loadSettings();
        settings.connections[0].database = (host + ":" + folder + "/nowhere.fdb").toStdString();
        settings.connections[0].user = user.toStdString();
        settings.connections[0].password = "";  // keep the stored one: a wrong password
        zelvo::config::ConfigFile(program.configPath()).saveSettings(settings);
        MessageRecorder recorder;
        TerminateRecorder terminate;
        auto dialog = program.open();
        dialog->setItemIndex(0);
        QTest::mouseClick(dialog->btnConfirmar, Qt::LeftButton);
        QCOMPARE(recorder.texts(), QStringList({TfrmConexao::kFalha}));
        QCOMPARE(terminate.calls, 1);
        QCOMPARE(program.flags(), QStringLiteral("000"));
    }

    void closingChangesNothing_data() {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("Esc") << true;
        QTest::newRow("Fechar") << false;
    }
    void closingChangesNothing() {
        QFETCH(bool, byEscape);
        Program program("S", "S", false);
        program.dm1.flags.Conexao2 = true;
        program.setCommands(true);
        MessageRecorder recorder;
        auto dialog = program.open();
        dialog->setItemIndex(0);
        if (byEscape)
            QTest::keyClick(dialog->edtOrigem, Qt::Key_Escape);
        else
            QTest::mouseClick(dialog->btnFechar, Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(program.flags(), QStringLiteral("010"));
        QCOMPARE(program.commandStates(), QStringLiteral("11111"));
        QVERIFY(recorder.messages.empty());
    }
};

QTEST_MAIN(TfrmConexaoTest)
#include "frmconexao_test.moc"
