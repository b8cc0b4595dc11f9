// The run-log viewers: their looks, the log file of the program folder in every encoding it
// may come in, the missing and the unreadable file, closing, and where they open.
#include "gui/frmrellog.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTimer>
#include <QtTest>
#include <memory>
#include <vector>

#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"
#include "message_recorder.h"

using zelvo::gui::MessageIcon;
using zelvo::gui::TfrmRelExportacao;
using zelvo::gui::TfrmRelImportacao;
using zelvo::gui::TfrmRelLog;

using zelvo::gui::testing::Message;
using zelvo::gui::testing::MessageRecorder;

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    file.write(bytes);
}

std::unique_ptr<TfrmRelLog> viewer(bool exportacao, const QString& folder) {
    if (exportacao) return std::make_unique<TfrmRelExportacao>(folder);
    return std::make_unique<TfrmRelImportacao>(folder);
}

}  // namespace

class TfrmRelLogTest : public QObject {
    Q_OBJECT

  private slots:
    void viewersLookAsDesigned_data();
    void viewersLookAsDesigned();
    void showsTheLogInItsEncoding_data();
    void showsTheLogInItsEncoding();
    void eachViewerReadsItsOwnFile();
    void unreadableFileShowsTheErrorAndAnEmptyMemo();
    void opensAtTheNewestRun();
    void escAndCloseButtonClose_data();
    void escAndCloseButtonClose();
    void commandsOpenAFreshViewer();
};

void TfrmRelLogTest::viewersLookAsDesigned_data() {
    QTest::addColumn<bool>("exportacao");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QRect>("memo");
    QTest::addColumn<QRect>("button");  // in the window
    QTest::newRow("export") << true << "Relatório Exportação" << QSize(564, 330)
                            << QRect(28, 15, 509, 238) << QRect(239, 260 + 14, 90, 44);
    QTest::newRow("import") << false << "Relatório de Importações" << QSize(574, 344)
                            << QRect(32, 18, 509, 238) << QRect(232, 274 + 17, 90, 44);
}

void TfrmRelLogTest::viewersLookAsDesigned() {
    QFETCH(bool, exportacao);
    QFETCH(QString, caption);
    QFETCH(QSize, client);
    QFETCH(QRect, memo);
    QFETCH(QRect, button);
    QTemporaryDir dir;
    auto w = viewer(exportacao, dir.path());
    w->show();
    QCOMPARE(w->windowTitle(), caption);
    QCOMPARE(w->size(), client);
    QCOMPARE(w->minimumSize(), w->maximumSize());
    QVERIFY(!(w->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(w->keyPreview());
    QCOMPARE(w->font().family(), QString("Tahoma"));
    QCOMPARE(w->cxMemo1->geometry(), memo);
    QVERIFY(w->cxMemo1->isReadOnly());
    QCOMPARE(w->cxMemo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(w->cxMemo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(QRect(w->btnFechar->mapTo(w.get(), QPoint(0, 0)), w->btnFechar->size()), button);
    QCOMPARE(w->btnFechar->kindPersonalizado(), zelvo::gui::TeBitBtn2::eFechar);
}

void TfrmRelLogTest::showsTheLogInItsEncoding_data() {
    QTest::addColumn<bool>("present");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("missing file") << false << QByteArray() << "";
    QTest::newRow("empty file") << true << QByteArray("") << "";
    QTest::newRow("Windows-1252") << true
                                  << QByteArray("Exporta\xE7\xE3o 02/04/2013\r\nValor: \x80 10\r\n")
                                  << "Exportação 02/04/2013\nValor: € 10";
    QTest::newRow("UTF-8 with mark")
        << true << QByteArray("\xEF\xBB\xBFImporta\xC3\xA7\xC3\xA3o\nok\n") << "Importação\nok";
    QTest::newRow("UTF-16 little-endian") << true
                                          << QByteArray(
                                                 "\xFF\xFE"
                                                 "A\0\xE7\0\r\0\n\0\xAC\x20",
                                                 12)
                                          << "Aç\n€";
    QTest::newRow("UTF-16 big-endian")
        << true << QByteArray("\xFE\xFF\0A\0\xE7\0\n\x20\xAC", 10) << "Aç\n€";
    QTest::newRow("blank lines kept") << true << QByteArray("a\r\n\r\nb") << "a\n\nb";
}

void TfrmRelLogTest::showsTheLogInItsEncoding() {
    QFETCH(bool, present);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    for (const bool exportacao : {true, false}) {
        MessageRecorder recorder;
        QTemporaryDir dir;
        const QString file = exportacao ? "DadosExp.txt" : "DadosImp.txt";
        if (present) writeFile(dir.filePath(file), bytes);
        auto w = viewer(exportacao, dir.path());
        QCOMPARE(w->cxMemo1->toPlainText(), shown);
        QVERIFY(recorder.messages.empty());
        QCOMPARE(w->logPath(), dir.filePath(file));
    }
}

void TfrmRelLogTest::eachViewerReadsItsOwnFile() {
    QTemporaryDir dir;
    writeFile(dir.filePath("DadosExp.txt"), "exportado");
    writeFile(dir.filePath("DadosImp.txt"), "importado");
    QCOMPARE(TfrmRelExportacao(dir.path()).cxMemo1->toPlainText(), QString("exportado"));
    QCOMPARE(TfrmRelImportacao(dir.path()).cxMemo1->toPlainText(), QString("importado"));
}

void TfrmRelLogTest::unreadableFileShowsTheErrorAndAnEmptyMemo() {
    MessageRecorder recorder;
    QTemporaryDir dir;
    // A link to itself exists but cannot be read, whoever runs the test.
    QVERIFY(QFile::link("DadosImp.txt", dir.filePath("DadosImp.txt")));
    TfrmRelImportacao w(dir.path());
    QVERIFY(w.cxMemo1->toPlainText().isEmpty());
    QCOMPARE(recorder.messages.size(), size_t(1));
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Error);
    QVERIFY2(recorder.messages[0].text.contains(dir.filePath("DadosImp.txt")),
             qPrintable(recorder.messages[0].text));
}

void TfrmRelLogTest::opensAtTheNewestRun() {
    QTemporaryDir dir;
    QByteArray log;
    for (int run = 1; run <= 200; ++run) {
        log += "Exporta\xE7\xE3o " + QByteArray::number(run) + "\r\n";
    }
    writeFile(dir.filePath("DadosExp.txt"), log);
    TfrmRelExportacao w(dir.path());
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QScrollBar* bar = w.cxMemo1->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    QCOMPARE(w.cxMemo1->horizontalScrollBar()->value(), 0);
    QCOMPARE(w.cxMemo1->textCursor().block().text(), QString("Exportação 200"));
}

void TfrmRelLogTest::escAndCloseButtonClose_data() {
    QTest::addColumn<bool>("exportacao");
    QTest::addColumn<bool>("esc");
    QTest::newRow("export, Esc") << true << true;
    QTest::newRow("export, close button") << true << false;
    QTest::newRow("import, Esc") << false << true;
    QTest::newRow("import, close button") << false << false;
}

void TfrmRelLogTest::escAndCloseButtonClose() {
    QFETCH(bool, exportacao);
    QFETCH(bool, esc);
    QTemporaryDir dir;
    writeFile(dir.filePath(exportacao ? "DadosExp.txt" : "DadosImp.txt"), "linha");
    auto w = viewer(exportacao, dir.path());
    w->show();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->cxMemo1->setFocus();
    if (esc) {
        QTest::keyClick(w->cxMemo1, Qt::Key_Escape);
    } else {
        QTest::mouseClick(w->btnFechar, Qt::LeftButton);
    }
    QVERIFY(!w->isVisible());
}

void TfrmRelLogTest::commandsOpenAFreshViewer() {
    QTemporaryDir dir;
    writeFile(dir.filePath("ZELVOsincronismo.ini"), "[MODULO]\r\nEXPORTACAO=S\r\n");
    writeFile(dir.filePath("DadosExp.txt"), "exp");
    writeFile(dir.filePath("DadosImp.txt"), "imp");
    zelvo::gui::TDM1 dm1;
    zelvo::gui::TfrmPrincipal principal(dm1, dir.path());
    using Command = zelvo::gui::TfrmPrincipal::Command;
    principal.setOpener(Command::LogExportacao, [&] { zelvo::gui::abreRelExportacao(principal); });
    principal.setOpener(Command::RelImportacao, [&] { zelvo::gui::abreRelImportacao(principal); });

    QStringList seen;
    auto closeNextViewer = [&] {
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TfrmRelLog*>(QApplication::activeModalWidget());
            QVERIFY(w);
            seen << w->windowTitle() + ": " + w->cxMemo1->toPlainText();
            w->btnFechar->click();
        });
    };
    principal.actLogExportacao()->setEnabled(true);
    principal.actRelImportacao()->setEnabled(true);
    closeNextViewer();
    principal.actLogExportacao()->trigger();
    closeNextViewer();
    principal.actRelImportacao()->trigger();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(seen, QStringList({"Relatório Exportação: exp", "Relatório de Importações: imp"}));
    QVERIFY(principal.findChildren<TfrmRelLog*>().isEmpty());  // released
}

QTEST_MAIN(TfrmRelLogTest)
#include "frmrellog_test.moc"
