#include "gui/frmrellog.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "gui/abre_formulario.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"
#include "gui/window_frame.h"
#include "reports/run_log.h"
#include "sync/run_log.h"

namespace zelvo::gui {

namespace {

constexpr int kLowerStripHeight = 70;

const LogViewerLayout kExportacao = {
    "frmRelExportacao",      QStringLiteral("Relatório Exportação"),
    QSize(564, 330),         sync::kExportLogName,
    QRect(28, 15, 509, 238), 260,
    QPoint(239, 14)};

const LogViewerLayout kImportacao = {
    "frmRelImportacao",      QStringLiteral("Relatório de Importações"),
    QSize(574, 344),         sync::kImportLogName,
    QRect(32, 18, 509, 238), 274,
    QPoint(232, 17)};

}  // namespace

TfrmRelLog::TfrmRelLog(const LogViewerLayout& layout, const QString& programFolder, QWidget* parent)
    : Form(parent), programFolder_(programFolder), logFile_(QString::fromLatin1(layout.logFile)) {
    setObjectName(QString::fromLatin1(layout.objectName));
    setWindowTitle(layout.caption);
    setFixedFrame(this, Qt::Dialog, layout.client);
    setKeyPreview(true);

    auto* upper = new QWidget(this);
    upper->setObjectName(QStringLiteral("pnlSuperior"));
    upper->setGeometry(0, 0, layout.client.width(), layout.upperHeight);
    cxMemo1 = new QPlainTextEdit(upper);
    cxMemo1->setObjectName(QStringLiteral("cxMemo1"));
    cxMemo1->setGeometry(layout.memo);
    cxMemo1->setReadOnly(true);
    cxMemo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    cxMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    cxMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Read-only, but the user may still put the cursor in it to select and copy.
    cxMemo1->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);

    auto* lower = new QWidget(this);
    lower->setObjectName(QStringLiteral("pnlInferior"));
    lower->setGeometry(0, layout.upperHeight, layout.client.width(), kLowerStripHeight);
    btnFechar = new TeBitBtn2(lower);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setKindPersonalizado(TeBitBtn2::eFechar);
    btnFechar->setGeometry(QRect(layout.closeButton, QSize(90, 44)));
    connect(btnFechar, &QPushButton::clicked, this, &TfrmRelLog::btnFecharClick);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }

    FormCreate();
}

QString TfrmRelLog::logPath() const {
    return QDir(programFolder_).filePath(logFile_);
}

void TfrmRelLog::FormCreate() {
    cxMemo1->clear();
    std::optional<std::vector<std::string>> lines;
    try {
        lines = reports::readRunLog(QFile::encodeName(programFolder_).toStdString(),
                                    logFile_.toStdString());
    } catch (const std::exception& error) {
        showMessage(this, MessageIcon::Error, QString::fromStdString(error.what()));
        return;
    }
    if (!lines) return;
    QStringList text;
    text.reserve(static_cast<qsizetype>(lines->size()));
    for (const std::string& line : *lines) text << QString::fromStdString(line);
    cxMemo1->setPlainText(text.join(QLatin1Char('\n')));
    // The newest run is at the end of the log.
    cxMemo1->moveCursor(QTextCursor::End);
    cxMemo1->moveCursor(QTextCursor::StartOfLine);
    cxMemo1->ensureCursorVisible();
}

void TfrmRelLog::btnFecharClick() {
    close();
}

void TfrmRelLog::FormKeyDown(QKeyEvent* key) {
    if (key->key() == Qt::Key_Escape) {
        key->accept();
        close();
    }
}

TfrmRelExportacao::TfrmRelExportacao(const QString& programFolder, QWidget* parent)
    : TfrmRelLog(kExportacao, programFolder, parent) {}

TfrmRelImportacao::TfrmRelImportacao(const QString& programFolder, QWidget* parent)
    : TfrmRelLog(kImportacao, programFolder, parent) {}

void abreRelExportacao(TfrmPrincipal& frmPrincipal) {
    QPointer<TfrmRelExportacao> frmRelExportacao;
    AbreFormulario(frmRelExportacao, &frmPrincipal, nullptr, false, true,
                   frmPrincipal.programFolder());
}

void abreRelImportacao(TfrmPrincipal& frmPrincipal) {
    QPointer<TfrmRelImportacao> frmRelImportacao;
    AbreFormulario(frmRelImportacao, &frmPrincipal, nullptr, false, true,
                   frmPrincipal.programFolder());
}

}  // namespace zelvo::gui
