// The import dialog: its layout, the boxes the configuration allows, the keys and the close
// button, and what a run leaves in the dialog and the main window.
#include "gui/frmimportacao.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "data/catalogue.h"
#include "data/schema.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/run_dialog.h"
#include "gui/tebitbtn2.h"
#include "message_recorder.h"
#include "server/query.h"
#include "server/schema.h"
#include "sync/import/import_run.h"
#include "xbase/index.h"
#include "xbase/table.h"
#include "xbase/table_create.h"

using zelvo::config::Group;
using zelvo::gui::MessageIcon;
using zelvo::gui::TDM1;
using zelvo::gui::TeBitBtn2;
using zelvo::gui::TfrmImportacao;
using zelvo::gui::TfrmPrincipal;

using zelvo::gui::testing::Message;
using zelvo::gui::testing::MessageRecorder;

namespace {

// Panel 2 still holds this text after a run that found nothing to import; the close button test
// also puts it there by hand.
const QString kAguarde = QString::fromUtf8(zelvo::sync::kWaitingPanel);

// A program folder (configuration file beside it), a drive root holding SIS/FIRMA12, a main
// window, and an embedded server database with the tables the runs here use.
class Program {
  public:
    // The configuration file, the drive root and the flags are all in place before the main window
    // is built, and the main window before any dialog. An activeConnection of 0 turns all three
    // flags off, which one row of the box test relies on.
    explicit Program(const QByteArray& ini, int activeConnection = 1) {
        ::setenv("ZELVO_DRIVE_ROOT", root.path().toLocal8Bit().constData(), 1);
        QFile file(dir.filePath("ZELVOsincronismo.ini"));
        // No test means anything without its configuration, so the whole test program stops here.
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write the configuration");
        file.write(ini);
        file.close();
        dm1.flags.Conexao1 = activeConnection == 1;
        dm1.flags.Conexao2 = activeConnection == 2;
        dm1.flags.Conexao3 = activeConnection == 3;
        // The fixed clock keeps the main window independent of the day the tests run.
        principal =
            std::make_unique<TfrmPrincipal>(dm1, dir.path(), [] { return QDate(2014, 3, 5); });
        // Both commands are enabled by hand, so that a test finding them disabled later knows the
        // dialog or the command did it.
        principal->actImportacao()->setEnabled(true);
        principal->actExportacao()->setEnabled(true);
    }
    // Takes the variable away before the temporary folder it points to is removed with the
    // members.
    ~Program() { ::unsetenv("ZELVO_DRIVE_ROOT"); }

    // The folder that DESTINO1=12 leads to. Nothing creates it until createLocal() is called.
    std::filesystem::path company() const {
        return std::filesystem::path(root.path().toStdString()) / "SIS" / "FIRMA12";
    }

    // The server database, with CLIENTES and CTLANCAM.
    void createServer() {
        // The database file lives in the temporary program folder and disappears with it. Tests
        // that press confirm call this first; the others do without a server.
        dm1.SQLConnection1.params().set("Database", dir.filePath("servidor.fdb").toStdString());
        dm1.SQLConnection1.params().set("User_Name", "SYSDBA");
        std::string script;
        // The statements come from the catalogue, so the tables have the columns the program
        // expects. The lookup result is dereferenced unchecked: a name added here must exist in
        // the catalogue.
        for (const char* table : {"CLIENTES", "CTLANCAM"})
            script +=
                zelvo::data::createTableStatement(*zelvo::data::findServerTable(table)) + "\n";
        zelvo::server::createDatabase(dm1.SQLConnection1, script);
    }

    // A local table with the catalogue's index files (one tag each), unless told otherwise.
    void createLocal(const std::string& name, std::vector<zelvo::xbase::FieldSpec> fields,
                     bool withIndexFiles = true) {
        // The company folder appears with the first local table; creating it again for a second
        // table does no harm.
        std::filesystem::create_directories(company());
        zelvo::xbase::TableSpec tableSpec;
        tableSpec.format = zelvo::xbase::TableFormat::FoxPro2;
        tableSpec.fields = std::move(fields);
        auto folder = zelvo::xbase::diskFolder(company());
        zelvo::xbase::createTable(*folder, name, tableSpec);
        // Leaves the table on disk without its .cdx files, the state the missing index test needs.
        if (!withIndexFiles) return;
        // The table just written is opened again from disk, because building an index needs its
        // fields and a scan of its records. The name must be one the catalogue knows, as the loop
        // below uses the entry without a check.
        zelvo::xbase::Table table(company(), name);
        table.open();
        for (const std::string& file : zelvo::data::findLocalTable(name)->indexFiles) {
            auto index =
                zelvo::xbase::IndexFile::create(folder->create(file + ".cdx"), table.fields());
            // Each file gets one tag, named like the file and built on the table's first field, so
            // CODIGO_CLI for kClientesFields. That is enough for the files to be present, and it
            // makes the order of the fields passed in matter.
            index->createTag({file, table.fields().front().name, "", false, false, false},
                             table.recordScan());
        }
    }

    // Shows the dialog without blocking, so a test can go on and press its buttons. The dialog
    // refers to the main window and the connections, so it must not outlive the Program; the tests
    // declare it after the Program, which destroys it first.
    std::unique_ptr<TfrmImportacao> open() {
        auto dialog =
            std::make_unique<TfrmImportacao>(*principal, dm1.SQLConnection1, dm1.AdsConnection1);
        dialog->show();
        return dialog;
    }

    // The order of these members matters, since they are destroyed from last to first: the main
    // window before the dm1 it refers to, and the two folders after everything that may have files
    // in them.
    QTemporaryDir dir;
    QTemporaryDir root;
    TDM1 dm1;
    std::unique_ptr<TfrmPrincipal> principal;
};

// The line end after the values lets callers append to the result. A following DESTINO1=12 falls
// into the same section, and a second call adds a section of its own.
QByteArray groupsIni(const char* section, const char* values) {
    return QByteArray("[") + section + "]\r\n" + values + "\r\n";
}

// Eleven keys for nine boxes, as COB2, COBRANCA and SIBOLETO share the billing box. The last line
// has no line end because groupsIni() adds it.
const char kAllS[] =
    "CLIENTES=S\r\nFORNECED=S\r\nSIRBMOV=S\r\nSIPGMOV=S\r\nCTLANCAM=S\r\nCOB2=S\r\nCOBRANCA=S\r\n"
    "SIBOLETO=S\r\nENTRADAS=S\r\nSAIDAS=S\r\nBANCOS=S";

// The boxes in tab order, as '1' (checked and enabled) or '0' (unchecked and disabled), or
// '?' when the two disagree.
QString boxStates(const TfrmImportacao& d) {
    // Expected strings hold only 0 and 1, so a single '?' fails the comparison and shows which box
    // is at odds with itself.
    QString states;
    for (QCheckBox* box :
         {d.CheckClientes, d.CheckForneced, d.CheckContabil, d.CheckPagar, d.CheckReceber,
          d.CheckCobranca, d.CheckSaidas, d.CheckEntradas, d.CheckBancos}) {
        if (box->isChecked() != box->isEnabled()) {
            states += '?';
        } else {
            states += box->isChecked() ? '1' : '0';
        }
    }
    return states;
}

// Name, type and width of each field. CODIGO_CLI has to stay first, because createLocal() builds
// the index tags on the first field.
const std::vector<zelvo::xbase::FieldSpec> kClientesFields = {
    {"CODIGO_CLI", 'C', 5}, {"NOME_CLI", 'C', 50}, {"ST_SINC", 'C', 1}, {"USUARIO", 'C', 10}};

}  // namespace

// Each test sets up its own Program, with its own folders, flags and main window, so the order of
// the slots does not matter to their results.
class TfrmImportacaoTest : public QObject {
    Q_OBJECT

  private slots:
    void windowLooksAsDesigned();
    void tabOrderRunsAsDesigned();
    void boxesFollowTheConfiguration_data();
    void boxesFollowTheConfiguration();
    void keysEmptyPanel2AndEscCloses_data();
    void keysEmptyPanel2AndEscCloses();
    void closeButtonDisconnectsTheLocalSqlAndEmptiesPanel2();
    void runWithNothingWaiting();
    void runWithDataAndAMissingIndexFile();
    void runErrorLeavesCloseAtHand();
    void commandOpensTheDialogAndDisablesImportAndExport();
};

void TfrmImportacaoTest::windowLooksAsDesigned() {
    Program program(groupsIni("CONEXAO1", kAllS));
    auto d = program.open();
    QCOMPARE(d->windowTitle(), QString("Importação (Receber)"));
    QCOMPARE(d->size(), QSize(608, 339));
    // Equal limits are what keep the user from resizing the dialog.
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QVERIFY(!(d->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(d->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(d->keyPreview());
    QCOMPARE(d->grpDados->title(), QString("Dados a serem recebidos:"));
    QCOMPARE(d->grpDados->size(), QSize(508, 172));
    const std::vector<std::pair<QCheckBox*, const char*>> boxes = {
        {d->CheckClientes, "Cadastro de Clientes"},  {d->CheckForneced, "Cadastro de Fornecedores"},
        {d->CheckContabil, "Lançamentos Contábeis"}, {d->CheckPagar, "Contas a Pagar"},
        {d->CheckReceber, "Contas a Receber"},       {d->CheckCobranca, "Cobrança"},
        {d->CheckSaidas, "Notas Fiscais de Saída"},  {d->CheckEntradas, "Notas Fiscais de Entrada"},
        {d->CheckBancos, "Movimentação Banco"}};
    for (const auto& [box, caption] : boxes) QCOMPARE(box->text(), QString::fromUtf8(caption));
    // Three columns of three.
    QCOMPARE(d->CheckClientes->x(), d->CheckContabil->x());
    // Only the first and last box of the left and middle columns are compared; the two lines below
    // put the three columns in order from left to right.
    QCOMPARE(d->CheckPagar->x(), d->CheckCobranca->x());
    QVERIFY(d->CheckClientes->x() < d->CheckPagar->x());
    QVERIFY(d->CheckPagar->x() < d->CheckSaidas->x());
    QCOMPARE(d->lblImportar->text(), QString("Importar dados para:"));
    QCOMPARE(d->radTovali->text(), QString("TOVALI"));
    QCOMPARE(d->radMirute->text(), QString("MIRUTE"));
    // The choice the dialog starts with, before either radio button is touched.
    QCOMPARE(d->RadioImportacaoIndex(), 0);
    QCOMPARE(d->Lab->text(), QString());
    QCOMPARE(d->ProgressBar->width(), 508);
    // isHidden() asks whether the summary itself was hidden, which holds although the dialog is on
    // screen.
    QVERIFY(d->MemoRetorno->isHidden());
    QVERIFY(d->MemoRetorno->isReadOnly());
    QCOMPARE(d->MemoRetorno->font().family(), QString("Courier New"));
    // As wide as the dialog, but only 274 of its 339 pixels high. The 65 that remain are more than
    // the 44 the buttons need.
    QCOMPARE(d->MemoRetorno->size(), QSize(608, 274));
    QCOMPARE(d->btnConfirmar->kindPersonalizado(), TeBitBtn2::eConfirmar);
    QCOMPARE(d->btnFechar->kindPersonalizado(), TeBitBtn2::eFechar);
    QCOMPARE(d->btnConfirmar->size(), QSize(90, 44));
    QCOMPARE(d->btnFechar->size(), QSize(90, 44));
    // Off until a run meets a table without its index files.
    QVERIFY(!d->ProbIndices);
}

void TfrmImportacaoTest::tabOrderRunsAsDesigned() {
    Program program(groupsIni("CONEXAO1", kAllS));
    auto d = program.open();
    const std::vector<QWidget*> order = {
        d->CheckClientes, d->CheckForneced, d->CheckContabil, d->CheckPagar,  d->CheckReceber,
        d->CheckCobranca, d->CheckSaidas,   d->CheckEntradas, d->CheckBancos, d->radTovali};
    // The next widget Tab lands on.
    auto nextTabStop = [](QWidget* w) {
        // Labels and group boxes are in the focus chain as well, so widgets that Tab skips have to
        // be passed over. The chain is a ring; coming back to w means there is no other stop.
        for (QWidget* n = w->nextInFocusChain(); n != w; n = n->nextInFocusChain())
            if (n->focusPolicy() & Qt::TabFocus) return n;
        return w;
    };
    // Ten widgets make nine pairs. What follows radTovali is not checked.
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        QCOMPARE(nextTabStop(order[i]), order[i + 1]);
}

void TfrmImportacaoTest::boxesFollowTheConfiguration_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("connection");
    QTest::addColumn<QString>("states");
    QTest::newRow("connection 1, every group") << groupsIni("CONEXAO1", kAllS) << 1 << "111111111";
    // The lower case s, the word Sim and the N switch off customers, purchases and receivables:
    // digits one, eight and five. The other six boxes stay on, billing through COB2 alone.
    QTest::newRow("connection 2, customers in lower case")
        << groupsIni("CONEXAO2",
                     "CLIENTES=s\r\nFORNECED=S\r\nSIRBMOV=N\r\nSIPGMOV=S\r\nCTLANCAM=S\r\n"
                     "COB2=S\r\nENTRADAS=Sim\r\nSAIDAS=S\r\nBANCOS=S")
        << 2 << "011101101";
    // Everything in the section of connection 1 says S, yet only CTLANCAM from the section of
    // connection 3 has an effect.
    QTest::newRow("connection 3: only the accounting entries")
        << groupsIni("CONEXAO1", kAllS) + groupsIni("CONEXAO3", "CTLANCAM=S") << 3 << "001000000";
    // CLIENTES=S changes nothing here, as connection 3 never offers customers, and without
    // CTLANCAM no box is left.
    QTest::newRow("connection 3 without its key")
        << groupsIni("CONEXAO3", "CLIENTES=S") << 3 << "000000000";
    QTest::newRow("billing by SIBOLETO alone")
        << groupsIni("CONEXAO1", "COB2=N\r\nCOBRANCA=N\r\nSIBOLETO=S") << 1 << "000001000";
    // With no flag set the configuration is not applied: CLIENTES=N leaves the customers box on
    // like the other eight.
    QTest::newRow("no connection: as designed")
        << groupsIni("CONEXAO1", "CLIENTES=N") << 0 << "111111111";
}

void TfrmImportacaoTest::boxesFollowTheConfiguration() {
    QFETCH(QByteArray, ini);
    QFETCH(int, connection);
    QFETCH(QString, states);
    Program program(ini, connection);
    auto d = program.open();
    QCOMPARE(boxStates(*d), states);
}

// Three keys that should all empty panel 2, of which only Esc closes the dialog.
void TfrmImportacaoTest::keysEmptyPanel2AndEscCloses_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << true;
    QTest::newRow("a letter") << int(Qt::Key_A) << false;
    QTest::newRow("F5") << int(Qt::Key_F5) << false;
}

void TfrmImportacaoTest::keysEmptyPanel2AndEscCloses() {
    QFETCH(int, key);
    QFETCH(bool, closes);
    Program program(groupsIni("CONEXAO1", kAllS));
    auto d = program.open();
    // Panel 2 must hold something first, otherwise finding it empty later would prove nothing.
    program.principal->setPanelText(2, QStringLiteral("Dados sincronizados com sucesso!"));
    d->CheckForneced->setFocus();
    // Sent to a box with the focus, as when a user types, so the dialog has to notice keys meant
    // for its children.
    QTest::keyClick(d->CheckForneced, Qt::Key(key));
    QCOMPARE(program.principal->panelText(2), QString());
    QCOMPARE(d->isVisible(), !closes);
}

void TfrmImportacaoTest::closeButtonDisconnectsTheLocalSqlAndEmptiesPanel2() {
    Program program(groupsIni("CONEXAO1", kAllS));
    auto d = program.open();
    program.dm1.AdsConnection1.setConnectPath(program.dir.path().toStdString());
    // Connected beforehand, so that the later check shows the close button did the disconnecting.
    program.dm1.AdsConnection1.connect();
    program.principal->setPanelText(2, kAguarde);
    QTest::mouseClick(d->btnFechar, Qt::LeftButton);
    QVERIFY(!d->isVisible());
    QVERIFY(!program.dm1.AdsConnection1.connected());
    QCOMPARE(program.principal->panelText(2), QString());
}

void TfrmImportacaoTest::runWithNothingWaiting() {
    MessageRecorder recorder;
    // DESTINO1 is appended after the line end and so belongs to CONEXAO1. Its 12 selects the
    // SIS/FIRMA12 folder where createLocal() puts the table.
    Program program(groupsIni("CONEXAO1", "CLIENTES=S\r\nCTLANCAM=N") + "DESTINO1=12\r\n");
    // The server tables exist but hold no rows, so the run goes through the customers and finds
    // none to bring in.
    program.createServer();
    program.createLocal("CLIENTES", kClientesFields);
    auto d = program.open();
    QTest::mouseClick(d->btnConfirmar, Qt::LeftButton);

    QCOMPARE(recorder.texts(), QStringList{QString::fromUtf8(zelvo::sync::kImportNoDataMessage)});
    QVERIFY(!d->btnConfirmar->isEnabled());
    QVERIFY(d->btnFechar->isEnabled());
    // Program had enabled both commands, so it is the run that disabled them.
    QVERIFY(!program.principal->actImportacao()->isEnabled());
    QVERIFY(!program.principal->actExportacao()->isEnabled());
    // Nothing was imported, so the success text does not replace the waiting text, and the dialog
    // stays open below.
    QCOMPARE(program.principal->panelText(2), kAguarde);
    QVERIFY(d->MemoRetorno->isHidden());
    QCOMPARE(d->Lab->text(), QString("Aguarde. Importando Cadastro de Clientes..."));
    QVERIFY(d->isVisible());
}

void TfrmImportacaoTest::runWithDataAndAMissingIndexFile() {
    MessageRecorder recorder;
    Program program(groupsIni("CONEXAO1", "CLIENTES=S\r\nCTLANCAM=S") + "DESTINO1=12\r\n");
    program.createServer();
    program.createLocal("CLIENTES", kClientesFields);
    // The accounting table is there, its index files are not.
    program.createLocal("CTLANCAM", {{"CODIGO_LC", 'C', 6}}, false);
    // One customer with ST_SINC still blank gives the run something to import, which separates
    // this case from the one above.
    zelvo::server::Query::execute(program.dm1.SQLConnection1,
                                  "insert into CLIENTES (CODIGO_CLI, NOME_CLI, ST_SINC) "
                                  "values ('00001', 'Ana', ' ')");
    auto d = program.open();
    QTest::mouseClick(d->btnConfirmar, Qt::LeftButton);

    // The order counts: the request to reindex comes before the success message. A missing index
    // file does not make the run fail.
    QCOMPARE(recorder.texts(),
             (QStringList{QString::fromUtf8(zelvo::sync::kImportReindexMessage),
                          QString::fromUtf8(zelvo::sync::kImportSuccessMessage)}));
    QVERIFY(d->ProbIndices);
    QCOMPARE(program.principal->panelText(2), QString("Dados sincronizados com sucesso!"));
    // The summary holds the heading only, and the dialog closed by itself.
    QVERIFY(!d->MemoRetorno->isHidden());
    QCOMPARE(d->MemoRetorno->toPlainText(),
             QString::fromUtf8(zelvo::sync::kImportSummaryHeading) + "\n ");
    QVERIFY(!d->isVisible());
    // Rejected even after a successful run, so a caller cannot tell from the result whether
    // anything was imported.
    QCOMPARE(d->result(), int(QDialog::Rejected));
}

void TfrmImportacaoTest::runErrorLeavesCloseAtHand() {
    MessageRecorder recorder;
    // No company folder at all.
    Program program(groupsIni("CONEXAO1", "CLIENTES=S") + "DESTINO1=77\r\n");
    program.createServer();
    auto d = program.open();
    QTest::mouseClick(d->btnConfirmar, Qt::LeftButton);

    QCOMPARE(recorder.messages.size(), std::size_t(1));
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Error);
    // The message has to name the folder, so the user can see which company is wrong; on failure
    // the text received is printed.
    QVERIFY2(recorder.messages[0].text.contains("FIRMA77"), qPrintable(recorder.messages[0].text));
    // Confirm stays off (one run per window); Close works and panel 2 says the run stopped.
    QVERIFY(!d->btnConfirmar->isEnabled());
    QVERIFY(d->btnFechar->isEnabled());
    QCOMPARE(program.principal->panelText(2), zelvo::gui::RunDialog::runFailedText());
    // A run that failed leaves the dialog open, unlike the successful one above that closed it, so
    // closing is tried by hand.
    QVERIFY(d->isVisible());
    QTest::mouseClick(d->btnFechar, Qt::LeftButton);
    QVERIFY(!d->isVisible());
}

void TfrmImportacaoTest::commandOpensTheDialogAndDisablesImportAndExport() {
    Program program(groupsIni("CONEXAO1", kAllS));
    // Connects the menu command to the real opening function, which shows the dialog modally,
    // unlike Program::open().
    program.principal->setOpener(TfrmPrincipal::Command::Importacao,
                                 [&] { zelvo::gui::abreImportacao(*program.principal); });
    QString opened;
    // Queued before the command is triggered, because trigger() does not return while the modal
    // dialog is open. The timer fires inside the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        // If the active modal window is not the import dialog, opened stays empty and the title
        // comparison fails.
        if (auto* dialog = qobject_cast<TfrmImportacao*>(QApplication::activeModalWidget())) {
            opened = dialog->windowTitle();
            // Esc ends the modal loop, and only then does trigger() return.
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    });
    program.principal->actImportacao()->trigger();
    QCOMPARE(opened, QString("Importação (Receber)"));
    // Both commands are disabled by opening the dialog alone: Esc closed it and confirm was never
    // pressed.
    QVERIFY(!program.principal->actImportacao()->isEnabled());
    QVERIFY(!program.principal->actExportacao()->isEnabled());
}

// The include of the .moc file has to stay at the end, after the class, since the code generated
// for Q_OBJECT needs its full declaration.
QTEST_MAIN(TfrmImportacaoTest)
#include "frmimportacao_test.moc"
