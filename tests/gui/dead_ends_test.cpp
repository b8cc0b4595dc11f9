// Places where the program used to leave the user stranded or showed a failure as a success,
// one row each: what the user does, and that the program now answers and lets them go on.
// (The configuration file's quoted values and locked folder, and the changed-records report's
// billing records, have their rows in the config and reports tests.)
#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <functional>
#include <memory>

#include "../sync/export/export_support.h"
#include "common/cp1252.h"
#include "common/scrambler.h"
#include "config/config_file.h"
#include "gui/dm1.h"
#include "gui/frm_principal.h"
#include "gui/frmconexao.h"
#include "gui/frmconfiguracoes.h"
#include "gui/frmexportacao.h"
#include "gui/frmimportacao.h"
#include "gui/run_dialog.h"
#include "gui/tebitbtn2.h"
#include "message_recorder.h"
#include "server/schema.h"

using namespace zelvo::gui;
using zelvo::gui::testing::MessageRecorder;
namespace sync_testing = zelvo::sync::testing;

Q_DECLARE_METATYPE(std::function<void()>)

namespace {

const QString kAguarde = QStringLiteral("Aguarde ... os dados estão sendo sincronizados!");

// A program folder with its configuration text (none when empty), DM1 and the main window.
struct Program {
    explicit Program(const std::string& ini) {
        if (!ini.empty()) sync_testing::writeText(folder() / "ZELVOsincronismo.ini", ini);
        principal = std::make_unique<TfrmPrincipal>(dm1, dir.path(), [] { return QDate(2013, 4, 2); });
    }
    std::filesystem::path folder() const { return dir.path().toStdString(); }
    zelvo::config::ConfigFile config() const { return zelvo::config::ConfigFile::inFolder(folder()); }
    // A new embedded database file in the program folder.
    std::string makeDatabase() const {
        const std::string file = (folder() / "base.fdb").string();
        zelvo::server::Connection maker(sync_testing::embeddedParams(file));
        zelvo::server::createDatabase(maker, "CREATE TABLE QUAL (N INTEGER);\n");
        return file;
    }

    QTemporaryDir dir;
    TDM1 dm1;
    std::unique_ptr<TfrmPrincipal> principal;
};

class TerminateRecorder {
  public:
    TerminateRecorder() { previous_ = TfrmConexao::setTerminate([this] { ++calls; }); }
    ~TerminateRecorder() { TfrmConexao::setTerminate(previous_); }
    int calls = 0;

  private:
    TfrmConexao::Terminate previous_;
};

// Connects with connection 1 through the dialog; true when it said so.
bool connectWithDialog(Program& program, MessageRecorder& recorder) {
    TfrmConexao dialog(*program.principal);
    dialog.setItemIndex(0);
    QTest::mouseClick(dialog.btnConfirmar, Qt::LeftButton);
    return !recorder.messages.empty() && recorder.messages.back().text == TfrmConexao::kSucesso &&
           program.dm1.SQLConnection1.isOpen();
}

void passwordTypedOverAStoredOne() {
    MessageRecorder recorder;
    Program program("[CONEXAO1]\r\nCHAVE1=" + zelvo::CifraSenha("velha") + "\r\n");
    TfrmConfiguracoes dialog(*program.principal);
    QCOMPARE(dialog.paginas[0].edtSenha->text().toStdString(),
             zelvo::cp1252ToUtf8(zelvo::CifraSenha("velha")));
    dialog.paginas[0].edtSenha->setText(QStringLiteral("nova"));
    QTest::mouseClick(dialog.btnConfirmar, Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), std::size_t(1));
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Information);
    QCOMPARE(program.config().login(1).password, std::string("nova"));
}

void confirmWithNoConnectionChosen() {
    MessageRecorder recorder;
    Program program("[CONEXAO1]\r\nORIGEM1=1\r\n");
    TfrmConexao dialog(*program.principal);
    QTest::mouseClick(dialog.btnConfirmar, Qt::LeftButton);
    QCOMPARE(recorder.texts(), QStringList{TfrmConexao::kEscolha()});
    QVERIFY(dialog.btnConfirmar->isEnabled());
    QVERIFY(dialog.btnFechar->isEnabled());
}

void exportStoppedByAnError() {
    MessageRecorder recorder;
    sync_testing::ExportWorld world;  // CLIENTES is checked, its table is missing
    TDM1 dm1;
    dm1.SQLConnection1.params() = sync_testing::embeddedParams(world.database());
    dm1.SQLConnection1.open();
    dm1.flags.Conexao1 = true;
    QString panel;
    TfrmExportacao dialog(dm1, QString::fromStdString(world.program().string()),
                          [&](const QString& text) { panel = text; });
    QTest::mouseClick(dialog.btnConfirmar, Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), std::size_t(1));
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Error);
    QVERIFY(!dialog.btnConfirmar->isEnabled());
    QVERIFY(dialog.btnFechar->isEnabled());
    QCOMPARE(panel, RunDialog::runFailedText());
    dialog.show();
    QTest::mouseClick(dialog.btnFechar, Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(panel, QString());
}

void importStoppedByAnError() {
    MessageRecorder recorder;
    sync_testing::ExportWorld world;  // has no DESTINO1 company folder
    Program program("[CONEXAO1]\r\nDESTINO1=77\r\nCLIENTES=S\r\n");
    program.dm1.SQLConnection1.params() = sync_testing::embeddedParams(world.database());
    program.dm1.SQLConnection1.open();
    program.dm1.flags.Conexao1 = true;
    TfrmImportacao dialog(*program.principal, program.dm1.SQLConnection1,
                          program.dm1.AdsConnection1);
    QTest::mouseClick(dialog.btnConfirmar, Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), std::size_t(1));
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Error);
    QVERIFY(dialog.btnFechar->isEnabled());
    QCOMPARE(program.principal->panelText(2), RunDialog::runFailedText());
    QVERIFY(program.principal->panelText(2) != kAguarde);
}

void settingsSavedOnAFirstRun() {
    MessageRecorder recorder;
    Program program("");
    QVERIFY(!program.principal->actConexao()->isEnabled());
    TfrmConfiguracoes dialog(*program.principal);
    QTest::mouseClick(dialog.btnConfirmar, Qt::LeftButton);
    QVERIFY(program.config().exists());
    QVERIFY(program.principal->actConexao()->isEnabled());
    QVERIFY(!program.principal->actConfiguracoes()->isEnabled());
}

void databasePathWrittenInQuotes() {
    MessageRecorder recorder;
    TerminateRecorder terminate;
    Program program("");
    const std::string database = program.makeDatabase();
    sync_testing::writeText(program.folder() / "ZELVOsincronismo.ini",
                            "[CONEXAO1]\r\nBASE1=\"" + database + "\"\r\nNAME1=\"SYSDBA\"\r\n"
                            "[MODULO]\r\nEXPORTACAO=\"S\"\r\n");
    QVERIFY(connectWithDialog(program, recorder));
    QCOMPARE(terminate.calls, 0);
    QVERIFY(program.principal->actExportacao()->isEnabled());
}

void terminationRequestAfterConnecting() {
    MessageRecorder recorder;
    Program program("");
    const std::string database = program.makeDatabase();
    sync_testing::writeText(program.folder() / "ZELVOsincronismo.ini",
                            "[CONEXAO1]\r\nBASE1=" + database + "\r\nNAME1=SYSDBA\r\n");
    QVERIFY(connectWithDialog(program, recorder));
    // The request leaves the event loop, as closing the main window would; were it ignored,
    // the loop would run on until the timer gives up.
    bool gaveUp = false;
    QTimer::singleShot(0, [] { ::raise(SIGTERM); });
    QTimer::singleShot(20000, [&] {
        gaveUp = true;
        QCoreApplication::exit(1);
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!gaveUp);
}

}  // namespace

class DeadEndsTest : public QObject {
    Q_OBJECT

  private slots:
    void eachIsMended_data() {
        const std::pair<const char*, void (*)()> rows[] = {
            {"password typed over a stored one is saved", passwordTypedOverAStoredOne},
            {"confirm with no connection chosen asks for one", confirmWithNoConnectionChosen},
            {"export stopped by an error frees Close and panel 2", exportStoppedByAnError},
            {"import stopped by an error frees Close and panel 2", importStoppedByAnError},
            {"settings saved on a first run enable Conectar", settingsSavedOnAFirstRun},
            {"database path written in quotes connects", databasePathWrittenInQuotes},
            {"termination request after connecting ends the program",
             terminationRequestAfterConnecting},
        };
        QTest::addColumn<std::function<void()>>("scenario");
        for (const auto& [name, scenario] : rows) {
            QTest::newRow(name) << std::function<void()>(scenario);
        }
    }
    void eachIsMended() {
        QFETCH(std::function<void()>, scenario);
        scenario();
    }
};


QTEST_MAIN(DeadEndsTest)
#include "dead_ends_test.moc"
