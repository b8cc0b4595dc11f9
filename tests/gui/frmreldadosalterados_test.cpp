// The changed-records report on the screen and on paper: the command on a company folder, the
// window with its rows, and the printout, read back from the PDF it makes.
#include "gui/frmreldadosalterados.h"

#include <QAction>
#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QtTest>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "../reports/changed_records_fixture.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"
#include "message_recorder.h"
#include "printout/changed_records_printout.h"

using zelvo::gui::MessageIcon;
using zelvo::gui::TDM1;
using zelvo::gui::TfrmPrincipal;
using zelvo::gui::TfrmRelDadosAlterados;
using zelvo::reports::ChangedRecord;
namespace changed = zelvo::testing::changed;

using zelvo::gui::testing::Message;
using zelvo::gui::testing::MessageRecorder;

namespace {

// Prints to the PDF file `path` instead of asking, or gives up when `path` is empty; counts how
// often it was asked.
class PdfChooser {
  public:
    explicit PdfChooser(QString path) : path_(std::move(path)) {
        previous_ = TfrmRelDadosAlterados::setPrinterChooser([this](QPrinter& printer, QWidget*) {
            ++asked;
            paper = printer.pageLayout();
            if (path_.isEmpty()) return false;
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path_);
            return true;
        });
    }
    ~PdfChooser() { TfrmRelDadosAlterados::setPrinterChooser(previous_); }
    int asked = 0;
    QPageLayout paper;

  private:
    QString path_;
    TfrmRelDadosAlterados::PrinterChooser previous_;
};

// Runs a poppler tool and returns what it printed.
QString poppler(const QString& tool, const QStringList& args) {
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        qWarning("%s is missing: install poppler-utils (tools/install-packages)", qPrintable(tool));
        return QString();
    }
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitCode() != 0) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString pdfText(const QString& pdf, int page) {
    return poppler("pdftotext",
                   {"-layout", "-f", QString::number(page), "-l", QString::number(page), pdf, "-"});
}

int pdfPages(const QString& pdf) {
    const QString info = poppler("pdfinfo", {pdf});
    for (const QString& line : info.split('\n')) {
        if (line.startsWith("Pages:")) return line.mid(6).trimmed().toInt();
    }
    return -1;
}

QString pdfPageSize(const QString& pdf) {
    const QString info = poppler("pdfinfo", {pdf});
    for (const QString& line : info.split('\n')) {
        if (line.startsWith("Page size:")) return line.mid(10).simplified();
    }
    return QString();
}

std::vector<ChangedRecord> manyRows(int count) {
    std::vector<ChangedRecord> rows;
    for (int i = 1; i <= count; ++i) {
        rows.push_back(
            {"Clientes", std::to_string(1000 + i), "Cliente n\xFAmero " + std::to_string(i)});
    }
    return rows;
}

// Sets ZELVO_DRIVE_ROOT for one test and puts the old value back.
class DriveRoot {
  public:
    explicit DriveRoot(const QByteArray& root) : old_(qgetenv("ZELVO_DRIVE_ROOT")) {
        hadOld_ = qEnvironmentVariableIsSet("ZELVO_DRIVE_ROOT");
        qputenv("ZELVO_DRIVE_ROOT", root);
    }
    ~DriveRoot() {
        if (hadOld_) {
            qputenv("ZELVO_DRIVE_ROOT", old_);
        } else {
            qunsetenv("ZELVO_DRIVE_ROOT");
        }
    }

  private:
    QByteArray old_;
    bool hadOld_ = false;
};

// A drive with the program folder and the origin company 12 of connection 1.
struct Installation {
    QTemporaryDir drive;
    DriveRoot root{QFile::encodeName(drive.path())};
    QString program = drive.filePath("SIS");
    QString company = drive.filePath("SIS/FIRMA12");
    TDM1 dm1;
    std::unique_ptr<TfrmPrincipal> principal;

    explicit Installation(bool withCompany) {
        QDir().mkpath(program);
        QFile ini(program + "/ZELVOsincronismo.ini");
        if (!ini.open(QIODevice::WriteOnly)) qFatal("cannot write ini");
        ini.write(
            "[CONEXAO1]\r\nORIGEM1=12\r\n[CONEXAO2]\r\nORIGEM2=99\r\n[MODULO]\r\nIMPORTACAO=S\r\n");
        ini.close();
        if (withCompany) {
            QDir().mkpath(company);
            changed::makeCompany(QFile::encodeName(company).toStdString(),
                                 {changed::kCtlancam, changed::kSiban01});
        }
        dm1.flags.Conexao1 = true;
        principal = std::make_unique<TfrmPrincipal>(dm1, program);
        principal->setOpener(TfrmPrincipal::Command::RelDadosAlterados,
                             [this] { zelvo::gui::actRelDadosAlteradosRun(*principal); });
        principal->actRelDadosAlterados()->setEnabled(true);
    }
};

// Records the key events posted to a window.
class KeyRecorder : public QObject {
  public:
    std::vector<int> presses;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress)
            presses.push_back(static_cast<QKeyEvent*>(event)->key());
        return false;
    }
};

}  // namespace

class TfrmRelDadosAlteradosTest : public QObject {
    Q_OBJECT

  private slots:
    void windowListsTheRows();
    void confirmPrintsHeaderAndRows();
    void longReportGoesOnFurtherPages();
    void givingUpPrintsNothing();
    void unwritablePdfIsReportedAndTheWindowStays();
    void escAndCloseButtonClose_data();
    void escAndCloseButtonClose();
    void commandShowsTheOriginCompanysChanges();
    void commandWithNothingChangedSaysSo();
    void commandOnAMissingFolderShowsTheError();
};

void TfrmRelDadosAlteradosTest::windowListsTheRows() {
    const std::vector<ChangedRecord> rows = {{"Clientes", "12", "Cliente Doze"},
                                             {"NF Sa\xED"
                                              "das",
                                              "100", "Jos\xE9"},
                                             {"Boletos ", "B1", "Cliente Doze"}};
    TfrmRelDadosAlterados w(rows, QDate(2013, 4, 2));
    QCOMPARE(w.windowTitle(), QString("Relatório Dados Alterados"));
    QCOMPARE(w.size(), QSize(640, 480));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QCOMPARE(w.btnConfirmar->kindPersonalizado(), zelvo::gui::TeBitBtn2::eConfirmar);
    QCOMPARE(w.btnFechar->kindPersonalizado(), zelvo::gui::TeBitBtn2::eFechar);
    QCOMPARE(w.grdDados->headerItem()->text(0), QString("Tipo"));
    QCOMPARE(w.grdDados->headerItem()->text(1), QString("Código"));
    QCOMPARE(w.grdDados->headerItem()->text(2), QString("Descrição"));
    QCOMPARE(w.grdDados->topLevelItemCount(), 3);
    QCOMPARE(w.grdDados->topLevelItem(1)->text(0), QString("NF Saídas"));
    QCOMPARE(w.grdDados->topLevelItem(1)->text(1), QString("100"));
    QCOMPARE(w.grdDados->topLevelItem(1)->text(2), QString("José"));
    QCOMPARE(w.grdDados->topLevelItem(2)->text(0), QString("Boletos "));
}

void TfrmRelDadosAlteradosTest::confirmPrintsHeaderAndRows() {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("alterados.pdf");
    PdfChooser chooser(pdf);
    MessageRecorder recorder;
    const std::vector<ChangedRecord> rows = {{"Fornecedor", "F1", "Fornecedor Um"},
                                             {"NF Sa\xED"
                                              "das",
                                              "100", "Cliente Treze"},
                                             {"Lanc. Cont\xE1"
                                              "beis ",
                                              "5001",
                                              "Lan\xE7"
                                              "amento de ajuste"},
                                             {"Banco 01", "DEP 123", "02/04/2013"}};
    TfrmRelDadosAlterados w(rows, QDate(2013, 4, 2));
    w.show();
    QTest::mouseClick(w.btnConfirmar, Qt::LeftButton);

    QCOMPARE(chooser.asked, 1);
    QVERIFY(recorder.messages.empty());
    QVERIFY(w.isVisible());
    // The printer was set to letter paper with 10 mm margins before the user chose.
    QCOMPARE(chooser.paper.pageSize().id(), QPageSize::Letter);
    QCOMPARE(chooser.paper.margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));
    QVERIFY(QFile::exists(pdf));
    QCOMPARE(pdfPages(pdf), 1);
    QCOMPARE(pdfPageSize(pdf), QString("612 x 792 pts (letter)"));

    const QString text = pdfText(pdf, 1);
    for (const char* expected :
         {"ZELVO Sincronismo", "Relatório de Registro Alterados", "Data: 02/04/2013", "Página: 1",
          "Tipo", "Código", "Descrição", "Fornecedor", "F1", "Fornecedor Um", "NF Saídas",
          "Cliente Treze", "Lanc. Contábeis", "Lançamento de ajuste", "Banco 01", "DEP 123"}) {
        QVERIFY2(text.contains(QString::fromUtf8(expected)),
                 qPrintable(QString::fromUtf8(expected) + " not in:\n" + text));
    }
    // One line per row, the three values in their columns, in the order given.
    const QStringList lines = text.split('\n');
    int previous = -1;
    for (const char* row : {"Fornecedor", "NF Saídas", "Lanc. Contábeis", "Banco 01"}) {
        int found = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines[i].trimmed().startsWith(QString::fromUtf8(row))) found = i;
        }
        QVERIFY2(found > previous, row);
        previous = found;
    }
    const QString bankLine = lines[previous];
    QVERIFY(bankLine.indexOf("DEP 123") > bankLine.indexOf("Banco 01"));
    QVERIFY(bankLine.indexOf("02/04/2013") > bankLine.indexOf("DEP 123"));

    // A picture of the page, for a person to look at.
    if (!qEnvironmentVariableIsEmpty("ZELVO_REPORT_PNG")) {
        poppler("pdftoppm", {"-png", "-r", "80", "-f", "1", "-l", "1", pdf,
                             qEnvironmentVariable("ZELVO_REPORT_PNG")});
    }
}

void TfrmRelDadosAlteradosTest::longReportGoesOnFurtherPages() {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("longo.pdf");
    const auto rows = manyRows(120);
    zelvo::printout::salvaDadosAlteradosPdf(pdf, rows, QDate(2024, 12, 31));
    const int pages = pdfPages(pdf);
    QVERIFY2(pages >= 3, qPrintable(QString::number(pages)));
    // Every page carries the header with its own number; every row is printed once.
    int printed = 0;
    for (int page = 1; page <= pages; ++page) {
        const QString text = pdfText(pdf, page);
        QVERIFY(text.contains("ZELVO Sincronismo"));
        QVERIFY(text.contains("Data: 31/12/2024"));
        QVERIFY(text.contains(QStringLiteral("Página: %1").arg(page)));
        QVERIFY(text.contains(QString::fromUtf8("Descrição")));
        printed += static_cast<int>(text.count(QString::fromUtf8("Cliente número ")));
    }
    QCOMPARE(printed, 120);
    QVERIFY(pdfText(pdf, pages).contains(QString::fromUtf8("Cliente número 120")));
}

void TfrmRelDadosAlteradosTest::givingUpPrintsNothing() {
    PdfChooser chooser{QString()};
    MessageRecorder recorder;
    TfrmRelDadosAlterados w(manyRows(2), QDate(2013, 4, 2));
    w.show();
    w.btnConfirmar->click();
    QCOMPARE(chooser.asked, 1);
    QVERIFY(recorder.messages.empty());
    QVERIFY(w.isVisible());
}

void TfrmRelDadosAlteradosTest::unwritablePdfIsReportedAndTheWindowStays() {
    QTemporaryDir dir;
    const QString pdf = dir.filePath("missing-folder/alterados.pdf");
    PdfChooser chooser(pdf);
    MessageRecorder recorder;
    TfrmRelDadosAlterados w(manyRows(2), QDate(2013, 4, 2));
    w.show();
    w.btnConfirmar->click();
    QCOMPARE(recorder.messages.size(), size_t(1));
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Error);
    QVERIFY2(recorder.messages[0].text.contains(pdf), qPrintable(recorder.messages[0].text));
    QVERIFY(w.isVisible());

    QVERIFY_THROWS_EXCEPTION(
        zelvo::Error, zelvo::printout::salvaDadosAlteradosPdf(pdf, manyRows(1), QDate(2013, 4, 2)));
}

void TfrmRelDadosAlteradosTest::escAndCloseButtonClose_data() {
    QTest::addColumn<bool>("esc");
    QTest::newRow("Esc") << true;
    QTest::newRow("close button") << false;
}

void TfrmRelDadosAlteradosTest::escAndCloseButtonClose() {
    QFETCH(bool, esc);
    TfrmRelDadosAlterados w(manyRows(3), QDate(2013, 4, 2));
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    w.grdDados->setFocus();
    if (esc) {
        QTest::keyClick(w.grdDados, Qt::Key_Escape);
    } else {
        QTest::mouseClick(w.btnFechar, Qt::LeftButton);
    }
    QVERIFY(!w.isVisible());
}

void TfrmRelDadosAlteradosTest::commandShowsTheOriginCompanysChanges() {
    MessageRecorder recorder;
    Installation installation(true);
    KeyRecorder keys;
    installation.principal->installEventFilter(&keys);

    std::vector<ChangedRecord> shown;
    QPointer<TfrmRelDadosAlterados> window;
    QTimer::singleShot(0, [&] {
        window = qobject_cast<TfrmRelDadosAlterados*>(QApplication::activeModalWidget());
        QVERIFY(window);
        shown = window->rows();
        QCOMPARE(window->grdDados->topLevelItemCount(), static_cast<int>(shown.size()));
        QVERIFY(keys.presses.empty());  // the main window is brought forward only at the end
        window->btnFechar->click();
    });
    installation.principal->actRelDadosAlterados()->trigger();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    std::vector<ChangedRecord> expected = changed::kMainRows;
    expected.push_back(changed::kCtlancamRow);
    expected.push_back(changed::kSiban01Row);
    auto order = [](const ChangedRecord& a, const ChangedRecord& b) {
        return std::tie(a.Tabela, a.Codigo, a.Descricao) <
               std::tie(b.Tabela, b.Codigo, b.Descricao);
    };
    std::sort(shown.begin(), shown.end(), order);
    std::sort(expected.begin(), expected.end(), order);
    QVERIFY(shown == expected);
    QVERIFY(recorder.messages.empty());
    QVERIFY(window.isNull());  // released when closed
    // AtivaAlt: Alt pressed, Down pressed, posted to the program's own window.
    QCOMPARE(keys.presses, std::vector<int>({Qt::Key_Alt, Qt::Key_Down}));
}

void TfrmRelDadosAlteradosTest::commandWithNothingChangedSaysSo() {
    MessageRecorder recorder;
    Installation installation(false);
    QDir().mkpath(installation.company);
    for (changed::TableData table : changed::kMainTables) {
        for (auto& row : table.rows) row.back() = "S";
        changed::makeTable(QFile::encodeName(installation.company).toStdString(), table);
    }
    KeyRecorder keys;
    installation.principal->installEventFilter(&keys);
    installation.principal->actRelDadosAlterados()->trigger();
    QCoreApplication::sendPostedEvents();

    QCOMPARE(recorder.messages.size(), size_t(1));
    QCOMPARE(recorder.messages[0].text,
             QString("               Nenhum registro encontrado!               "));
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Information);
    QVERIFY(installation.principal->findChildren<TfrmRelDadosAlterados*>().isEmpty());
    QCOMPARE(keys.presses, std::vector<int>({Qt::Key_Alt, Qt::Key_Down}));
}

void TfrmRelDadosAlteradosTest::commandOnAMissingFolderShowsTheError() {
    MessageRecorder recorder;
    Installation installation(false);  // no FIRMA12 folder
    KeyRecorder keys;
    installation.principal->installEventFilter(&keys);
    installation.principal->actRelDadosAlterados()->trigger();
    QCoreApplication::sendPostedEvents();

    QCOMPARE(recorder.messages.size(), size_t(1));
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Error);
    QVERIFY2(recorder.messages[0].text.contains("FIRMA12"), qPrintable(recorder.messages[0].text));
    QVERIFY(keys.presses.empty());  // no AtivaAlt after an error
}

QTEST_MAIN(TfrmRelDadosAlteradosTest)
#include "frmreldadosalterados_test.moc"
