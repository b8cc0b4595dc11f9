// The export window: its looks, the group boxes as the configuration allows them, the period,
// a run's messages, panel texts, buttons and summary, errors caught at the window, and closing.
#include "gui/frmexportacao.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QtTest>
#include <memory>
#include <vector>

#include "../sync/export/export_support.h"
#include "gui/message_box.h"
#include "gui/run_dialog.h"
#include "gui/tebitbtn2.h"
#include "message_recorder.h"
#include "sync/export/export_texts.h"

using zelvo::gui::MessageIcon;
using zelvo::gui::TDM1;
using zelvo::gui::TeBitBtn2;
using zelvo::gui::TfrmExportacao;
namespace testing = zelvo::sync::testing;

using zelvo::gui::testing::Message;
using zelvo::gui::testing::MessageRecorder;

namespace {

// Every window a Scene opens gets this date as its clock, so the dates it starts with do not
// depend on the day the tests run. A window that starts on the day before shows 15/03/2013.
const QDate kToday(2013, 3, 16);

// The next widget Tab moves to: labels and group boxes take no focus, and a date field's own
// text box is the date field.
QWidget* nextTabStop(QWidget* widget) {
    auto isStop = [](QWidget* w) {
        const bool inner = qobject_cast<QAbstractSpinBox*>(w->parentWidget()) != nullptr;
        return (w->focusPolicy() & Qt::TabFocus) && !inner;
    };
    // Qt's focus chain is a ring, so the search ends at the latest back at the starting widget,
    // which is then returned itself.
    QWidget* next = widget->nextInFocusChain();
    while (next != widget && !isStop(next)) next = next->nextInFocusChain();
    return next;
}

// A world with a program folder, a data folder, a server database and DM1 connected to it.
struct Scene {
    // Declared first, so it is destroyed last, after the window and the connection that use its
    // database.
    testing::ExportWorld world;
    TDM1 dm1;
    // A text the window would not write by itself, so a test can tell a panel that was never
    // touched from one that was emptied.
    QString panel = QStringLiteral("(untouched)");
    // Empty until open(), which lets a test write its configuration or its tables before the
    // window exists.
    std::unique_ptr<TfrmExportacao> form;

    // Any number other than 1, 2 or 3 sets no flag and leaves dm1 as it was built.
    explicit Scene(int connection = 1) {
        dm1.SQLConnection1.params() = testing::embeddedParams(world.database());
        dm1.SQLConnection1.open();
        if (connection == 1) dm1.flags.Conexao1 = true;
        if (connection == 2) dm1.flags.Conexao2 = true;
        if (connection == 3) dm1.flags.Conexao3 = true;
    }
    // The window goes first because it was given dm1 and a callback into this Scene; closing the
    // connection under a living window would leave it with a closed database.
    ~Scene() {
        form.reset();
        dm1.SQLConnection1.close();
    }
    // Call this before open(): the boxes are compared with the configuration as soon as the window
    // is built, without showing it or running anything.
    void writeConfig(const std::string& text) {
        testing::writeText(world.program() / "ZELVOsincronismo.ini", text);
    }
    // The Scene keeps ownership and hands out a reference. A second call would replace the window
    // and leave the first reference dangling.
    TfrmExportacao& open() {
        // The panel callback holds the Scene's address. That address stays valid because a Scene
        // can be neither copied nor moved: it has its own destructor and a unique_ptr member. Only
        // the last text sent to the panel is kept.
        form = std::make_unique<TfrmExportacao>(
            dm1, QString::fromStdString(world.program().string()),
            [this](const QString& text) { panel = text; }, [] { return kToday; });
        return *form;
    }
};

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls a slot with the suffix
// _data first to supply the rows for its namesake. Each test builds its own Scene, so none relies
// on what another left behind.
class TfrmExportacaoTest : public QObject {
    Q_OBJECT

  private slots:
    void looksAsDesigned();
    void boxesFollowTheConfiguration_data();
    void boxesFollowTheConfiguration();
    void aRunExportsAndReportsIt_data();
    void aRunExportsAndReportsIt();
    void aPeriodUpsideDownIsRefusedAndTheWindowStaysUsable();
    void anErrorIsShownAndNeverEscapesTheWindow();
    void keysAndTheCloseButton_data();
    void keysAndTheCloseButton();
};

void TfrmExportacaoTest::looksAsDesigned() {
    Scene s;
    TfrmExportacao& f = s.open();
    QCOMPARE(f.windowTitle(), QStringLiteral("Exportação (Enviar)"));
    QCOMPARE(f.size(), QSize(602, 334));
    QVERIFY(f.keyPreview());
    // isHidden() rather than isVisible(): the window is never shown here, so isVisible() would be
    // false for every child, whether it was hidden on purpose or not.
    QVERIFY(f.MemoRetorno->isHidden());
    QCOMPARE(f.MemoRetorno->font().family(), QStringLiteral("Courier New"));
    QCOMPARE(f.grpDados->title(), QStringLiteral("Dados a serem enviados:"));
    QCOMPARE(f.lblPeriodo->text(), QStringLiteral("Período p/Exportação (Lan. Contábeis):"));
    QCOMPARE(f.Lab->text(), QString());
    // The boxes by column, in tab order, then the two dates.
    const QList<QCheckBox*> inTabOrder = {f.CheckClientes, f.CheckForneced, f.CheckContabil,
                                          f.CheckPagar,    f.CheckReceber,  f.CheckCobranca,
                                          f.CheckSaidas,   f.CheckEntradas, f.CheckBancos};
    const QStringList captions = {
        QStringLiteral("Cadastro de Clientes"),   QStringLiteral("Cadastro de Fornecedores"),
        QStringLiteral("Lançamentos Contábeis"),  QStringLiteral("Contas a Pagar"),
        QStringLiteral("Contas a Receber"),       QStringLiteral("Cobrança"),
        QStringLiteral("Notas Fiscais de Saída"), QStringLiteral("Notas Fiscais de Entrada"),
        QStringLiteral("Movimentação Banco")};
    for (int i = 0; i < inTabOrder.size(); ++i) {
        QCOMPARE(inTabOrder[i]->text(), captions[i]);
        // The ninth box, i = 8, has no successor in the list and must hand Tab on to the start
        // date. The casts give both branches one type, as QCheckBox* and QDateEdit* do not convert
        // to each other.
        QWidget* next = i + 1 < inTabOrder.size() ? static_cast<QWidget*>(inTabOrder[i + 1])
                                                  : static_cast<QWidget*>(f.edtDataIni);
        QCOMPARE(nextTabStop(inTabOrder[i]), next);
        // Three columns of three: same column keeps x, a new column moves right.
        if (i % 3 != 0) QCOMPARE(inTabOrder[i]->x(), inTabOrder[i - 1]->x());
        // i = 3 and i = 6 open the second and third column; i = 0 has no box before it to be
        // compared with.
        if (i % 3 == 0 && i > 0) QVERIFY(inTabOrder[i]->x() > inTabOrder[i - 1]->x());
    }
    QCOMPARE(nextTabStop(f.edtDataIni), static_cast<QWidget*>(f.edtDataFim));
    QCOMPARE(f.edtDataIni->displayFormat(), QStringLiteral("dd/MM/yyyy"));
    // The period starts out as one single day, yesterday: 15/03/2013 for a clock at 16/03/2013.
    QCOMPARE(f.edtDataIni->date(), kToday.addDays(-1));
    QCOMPARE(f.edtDataFim->date(), kToday.addDays(-1));
    QCOMPARE(f.btnConfirmar->kindPersonalizado(), TeBitBtn2::eConfirmar);
    QCOMPARE(f.btnFechar->kindPersonalizado(), TeBitBtn2::eFechar);
    QVERIFY(f.btnConfirmar->isEnabled());
    QVERIFY(f.btnFechar->isEnabled());
}

void TfrmExportacaoTest::boxesFollowTheConfiguration_data() {
    QTest::addColumn<int>("connection");
    QTest::addColumn<QString>("config");
    QTest::addColumn<QString>("on");  // the boxes checked and enabled, by tab position

    // CLIENTES=S and SIPGMOV=S give the first and fourth digit. The lower case s, the word Sim,
    // the N and the keys that are absent all count as off.
    QTest::newRow("only an exact S counts")
        << 1
        << "[CONEXAO1]\r\nORIGEM1=01\r\nCLIENTES=S\r\nFORNECED=s\r\nCTLANCAM=Sim\r\n"
           "SIPGMOV=S\r\nSAIDAS=N\r\n"
        << "100100000";
    // COB2 and COBRANCA say N, yet SIBOLETO=S alone sets the sixth digit; BANCOS=S sets the ninth.
    QTest::newRow("billing on through any one of its keys")
        << 1 << "[CONEXAO1]\r\nCOB2=N\r\nCOBRANCA=N\r\nSIBOLETO=S\r\nBANCOS=S\r\n"
        << "000001001";
    // CLIENTES=S stands in the section of connection 1 and must not leak in, so the first digit
    // stays 0 while FORNECED and ENTRADAS set the second and the eighth.
    QTest::newRow("connection 2 reads its own section")
        << 2 << "[CONEXAO1]\r\nCLIENTES=S\r\n[CONEXAO2]\r\nFORNECED=S\r\nENTRADAS=S\r\n"
        << "010000010";
    QTest::newRow("connection 3 offers its accounting entries only")
        << 3 << "[CONEXAO2]\r\nCLIENTES=S\r\n[CONEXAO3]\r\nCTLANCAM=S\r\n"
        << "001000000";
    // The section for connection 1 is absent altogether, which has to read like a section with
    // every key off.
    QTest::newRow("no group at all") << 1 << "[MODULO]\r\nEXPORTACAO=S\r\n"
                                     << "000000000";
}

void TfrmExportacaoTest::boxesFollowTheConfiguration() {
    QFETCH(int, connection);
    QFETCH(QString, config);
    QFETCH(QString, on);
    Scene s(connection);
    s.writeConfig(config.toStdString());
    TfrmExportacao& f = s.open();
    // The order must match the digits of the expected strings, first box to first digit.
    const QList<QCheckBox*> boxes = {f.CheckClientes, f.CheckForneced, f.CheckContabil,
                                     f.CheckPagar,    f.CheckReceber,  f.CheckCobranca,
                                     f.CheckSaidas,   f.CheckEntradas, f.CheckBancos};
    // Two strings instead of one, so that a box that is ticked but greyed out, or the reverse,
    // fails, and its position shows in the output.
    QString checked, enabled;
    for (QCheckBox* box : boxes) {
        checked += box->isChecked() ? '1' : '0';
        enabled += box->isEnabled() ? '1' : '0';
    }
    QCOMPARE(checked, on);
    QCOMPARE(enabled, on);
}

void TfrmExportacaoTest::aRunExportsAndReportsIt_data() {
    QTest::addColumn<bool>("contabil");
    QTest::addColumn<bool>("memoShown");
    QTest::newRow("accounting box unchecked: no summary") << false << false;
    QTest::newRow("accounting box checked: the summary covers the upper area") << true << true;
}

void TfrmExportacaoTest::aRunExportsAndReportsIt() {
    QFETCH(bool, contabil);
    QFETCH(bool, memoShown);
    Scene s;
    // Customers and accounting entries; the folder has no CTLANCAM.dbf, which skips them.
    s.writeConfig("[CONEXAO1]\r\nORIGEM1=01\r\nCLIENTES=S\r\nCTLANCAM=S\r\n");
    testing::createTable(s.world.data(), "CLIENTES",
                         {{{"CODIGO_CLI", "00001"}}, {{"CODIGO_CLI", "00002"}}});
    // It has to exist before the click, since the run's messages are read back from it afterwards.
    MessageRecorder recorder;
    TfrmExportacao& f = s.open();
    // The configuration allows both groups; this line alone decides whether accounting entries are
    // part of the run.
    f.CheckContabil->setChecked(contabil);
    // The run takes place inside the click, so the results can be checked right after it without
    // waiting.
    QTest::mouseClick(f.btnConfirmar, Qt::LeftButton);

    QCOMPARE(recorder.texts(), QStringList{QString::fromUtf8(zelvo::sync::kExportSuccessMessage)});
    QCOMPARE(recorder.messages.front().icon, MessageIcon::Information);
    QCOMPARE(s.panel, QStringLiteral("Dados sincronizados com sucesso!"));
    // The label still names the customers at the end, also when the accounting box was checked,
    // because that group is skipped.
    QCOMPARE(f.Lab->text(), QStringLiteral("Aguarde. Exportando Cadastro de Clientes..."));
    QCOMPARE(f.ProgressBar->maximum(), 2);
    // Read through progressPosition() because QProgressBar does not take a value above its
    // maximum, here 3 against 2.
    QCOMPARE(f.progressPosition(), 3);  // one apply, a batch of 3 past the maximum
    QVERIFY(f.HouveExportacao);
    // One run per window: confirm stays disabled, close comes back.
    QVERIFY(!f.btnConfirmar->isEnabled());
    QVERIFY(f.btnFechar->isEnabled());
    QCOMPARE(!f.MemoRetorno->isHidden(), memoShown);
    // The summary depends on the accounting box, not on the customers sent: two were exported, yet
    // only the heading and a line with one blank appear.
    if (memoShown) {
        QCOMPARE(f.MemoRetorno->toPlainText(),
                 QString::fromUtf8(zelvo::sync::exportSummaryHeading()) + QStringLiteral("\n "));
    }
    QCOMPARE(QString::fromStdString(
                 testing::rows(s.dm1.SQLConnection1, "select CODIGO_CLI from CLIENTES order by 1")),
             QStringLiteral("00001\n00002\n"));
    // Each local row that was sent is marked S, so two customers give two marks.
    QCOMPARE(QString::fromStdString(
                 testing::joined(testing::column(s.world.data(), "CLIENTES", "ST_SINC"))),
             QStringLiteral("S,S"));
}

void TfrmExportacaoTest::aPeriodUpsideDownIsRefusedAndTheWindowStaysUsable() {
    Scene s;
    // One customer ready to go, so a run that started in spite of the dates would leave a mark in
    // ST_SINC.
    testing::createTable(s.world.data(), "CLIENTES", {{{"CODIGO_CLI", "00001"}}});
    MessageRecorder recorder;
    TfrmExportacao& f = s.open();
    // The start lies one day after the end, the smallest period that is upside down.
    f.edtDataIni->setDate(QDate(2013, 3, 2));
    f.edtDataFim->setDate(QDate(2013, 3, 1));
    QTest::mouseClick(f.btnConfirmar, Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), std::size_t{1});
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Warning);
    QVERIFY(recorder.messages[0].text.contains(QStringLiteral("02/03/2013")));
    // Unlike after a run, confirm stays enabled, so the user can correct the dates and try again.
    QVERIFY(f.btnConfirmar->isEnabled());
    QVERIFY(f.btnFechar->isEnabled());
    QCOMPARE(s.panel, QStringLiteral("(untouched)"));
    QCOMPARE(QString::fromStdString(
                 testing::joined(testing::column(s.world.data(), "CLIENTES", "ST_SINC"))),
             QString());
}

void TfrmExportacaoTest::anErrorIsShownAndNeverEscapesTheWindow() {
    Scene s;
    // CLIENTES is checked but its table is missing from the data folder.
    MessageRecorder recorder;
    TfrmExportacao& f = s.open();
    // The error has to be caught within the click: Qt does not support exceptions that pass
    // through its event delivery.
    QTest::mouseClick(f.btnConfirmar, Qt::LeftButton);
    QCOMPARE(recorder.messages.size(), std::size_t{1});
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Error);
    QVERIFY2(recorder.messages[0].text.contains(QStringLiteral("CLIENTES"), Qt::CaseInsensitive),
             qPrintable(recorder.messages[0].text));
    // Confirm stays off (one run per window); Close works and panel 2 says the run stopped.
    QVERIFY(!f.btnConfirmar->isEnabled());
    QVERIFY(f.btnFechar->isEnabled());
    QCOMPARE(s.panel, zelvo::gui::RunDialog::runFailedText());
}

void TfrmExportacaoTest::keysAndTheCloseButton_data() {
    QTest::addColumn<int>("key");  // 0: the close button
    QTest::addColumn<bool>("closes");
    QTest::newRow("Esc") << int(Qt::Key_Escape) << true;
    QTest::newRow("any other key") << int(Qt::Key_A) << false;
    QTest::newRow("close button") << 0 << true;
}

void TfrmExportacaoTest::keysAndTheCloseButton() {
    QFETCH(int, key);
    QFETCH(bool, closes);
    Scene s;
    TfrmExportacao& f = s.open();
    // Without show() the window would be invisible from the start, and the rows that expect it to
    // close would pass without proving anything.
    f.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f));
    // Stands for the text of an earlier run, so that an empty panel afterwards proves the window
    // cleared it.
    s.panel = QStringLiteral("Dados sincronizados com sucesso!");
    if (key == 0) {
        QTest::mouseClick(f.btnFechar, Qt::LeftButton);
    } else {
        // The key goes to a box inside the window, not to the window itself, which must react to
        // it all the same.
        QTest::keyClick(f.CheckClientes, Qt::Key(key));
    }
    // Holds for every row: the letter A empties the panel too, although the window stays open.
    QCOMPARE(s.panel, QString());
    QCOMPARE(f.isVisible(), !closes);
}

// Supplies the application object that widgets need and runs the slots. The .moc include after it
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TfrmExportacaoTest)
#include "frmexportacao_test.moc"
