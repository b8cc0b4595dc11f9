#include "gui/frmimportacao.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTextDocument>
#include <algorithm>
#include <exception>

#include "common/cp1252.h"
#include "config/config_file.h"
#include "gui/abre_formulario.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"
#include "sync/import/import_run.h"

namespace zelvo::gui {

namespace {

using config::Group;

constexpr int kClientWidth = 608;
constexpr int kClientHeight = 339;
constexpr int kUpperHeight = 274;

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

}  // namespace

TfrmImportacao::TfrmImportacao(TfrmPrincipal& frmPrincipal, server::Connection& SQLConnection1,
                               localsql::Connection& AdsConnection1, QWidget* parent)
    : RunDialog(parent),
      frmPrincipal_(frmPrincipal),
      SQLConnection1_(SQLConnection1),
      AdsConnection1_(AdsConnection1) {
    setObjectName(QStringLiteral("frmImportacao"));
    setWindowTitle(QStringLiteral("Importação (Receber)"));
    // Fixed single border with only the system menu's close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setKeyPreview(true);

    // Upper area: the group box with the boxes and the product, the status text and the
    // progress bar; the memo covers all of it when shown.
    auto* upper = new QWidget(this);
    upper->setObjectName(QStringLiteral("pnlSuperior"));
    upper->setGeometry(0, 0, kClientWidth, kUpperHeight);

    grpDados = new QGroupBox(QStringLiteral("Dados a serem recebidos:"), upper);
    grpDados->setObjectName(QStringLiteral("grpDados"));
    grpDados->setGeometry(50, 12, 508, 172);
    QWidget* previous = createGroupChecks({14, 24, 166, 30, 160, 22});

    lblImportar = new QLabel(QStringLiteral("Importar dados para:"), grpDados);
    lblImportar->setObjectName(QStringLiteral("lblImportar"));
    lblImportar->setGeometry(14, 128, 120, 22);
    RadioImportacao = new QGroupBox(grpDados);
    RadioImportacao->setObjectName(QStringLiteral("RadioImportacao"));
    RadioImportacao->setGeometry(140, 118, 220, 40);
    auto* radios = new QHBoxLayout(RadioImportacao);
    radTovali = new QRadioButton(QStringLiteral("TOVALI"), RadioImportacao);
    radTovali->setObjectName(QStringLiteral("radTovali"));
    radMirute = new QRadioButton(QStringLiteral("MIRUTE"), RadioImportacao);
    radMirute->setObjectName(QStringLiteral("radMirute"));
    radios->addWidget(radTovali);
    radios->addWidget(radMirute);
    radioGroup_ = new QButtonGroup(this);
    radioGroup_->addButton(radTovali, 0);
    radioGroup_->addButton(radMirute, 1);
    radTovali->setChecked(true);
    setTabOrder(previous, radTovali);
    setTabOrder(radTovali, radMirute);
    lblImportar->setBuddy(radTovali);

    createProgress(upper, QRect(50, 194, 508, 20), QRect(50, 220, 508, 20));

    MemoRetorno = new QPlainTextEdit(upper);
    MemoRetorno->setObjectName(QStringLiteral("MemoRetorno"));
    MemoRetorno->setGeometry(0, 0, kClientWidth, kUpperHeight);
    MemoRetorno->setReadOnly(true);
    QFont courier(QStringLiteral("Courier New"));
    courier.setPointSize(8);
    courier.setStyleHint(QFont::Monospace);
    MemoRetorno->setFont(courier);
    MemoRetorno->document()->setDocumentMargin(10);

    // Lower strip: the two command buttons.
    auto* lower = new QWidget(this);
    lower->setObjectName(QStringLiteral("pnlInferior"));
    lower->setGeometry(0, kUpperHeight, kClientWidth, kClientHeight - kUpperHeight);
    createButtons(lower, QPoint(kClientWidth / 2 - 90 - 12, 10), QPoint(kClientWidth / 2 + 12, 10),
                  44, radMirute);

    FormCreate();
}

void TfrmImportacao::FormCreate() {
    ProbIndices = false;
    MemoRetorno->hide();
    // The groups of the active connection; with none active the boxes keep their design state.
    const config::ConfigFile configuration =
        config::ConfigFile::inFolder(frmPrincipal_.programFolder().toStdString());
    const auto groups = configuration.importGroups(frmPrincipal_.dm1().flags.active());
    if (groups) setGroupChecks(*groups);
}

std::string TfrmImportacao::LeIni() const {
    return config::ConfigFile::inFolder(frmPrincipal_.programFolder().toStdString())
        .destinationCompany(frmPrincipal_.dm1().flags.active());
}

int TfrmImportacao::RadioImportacaoIndex() const {
    return radMirute->isChecked() ? 1 : 0;
}

void TfrmImportacao::setRadioImportacaoIndex(int index) {
    (index == 1 ? radMirute : radTovali)->setChecked(true);
}

void TfrmImportacao::btnConfirmarClick() {
    arquivo.clear();
    btnConfirmar->setEnabled(false);
    btnFechar->setEnabled(false);

    sync::ImportOptions options;
    options.programFolder = frmPrincipal_.programFolder().toStdString();
    options.companySuffix = LeIni();
    options.connection = frmPrincipal_.dm1().flags.active();
    options.product = RadioImportacaoIndex() == 1 ? sync::Product::Mirute : sync::Product::Tovali;
    options.groups = checkedGroups();

    sync::ImportResult result;
    running_ = true;
    try {
        result = sync::runImport(options, SQLConnection1_, AdsConnection1_, *this);
    } catch (const std::exception& error) {
        // The run ends where it failed; Close works again and panel 2 no longer says the run
        // is going on.
        running_ = false;
        btnFechar->setEnabled(true);
        frmPrincipal_.setPanelText(2, runFailedText());
        gui::showMessage(this, MessageIcon::Error, fromUtf8(sync::displayText(error.what())));
        if (closeAsked_) QDialog::reject();
        return;
    }
    running_ = false;

    for (const std::string& line : result.arquivo) arquivo << fromUtf8(line);
    ProbIndices = result.ProbIndices;
    btnFechar->setEnabled(true);  // Confirm stays off: a dialog runs at most once
    frmPrincipal_.actImportacao()->setEnabled(false);
    frmPrincipal_.actExportacao()->setEnabled(false);
    // The summary: always for the accounting group, and whenever the server refused marks.
    if (CheckContabil->isChecked() || !result.refused.empty()) {
        showSummary(arquivo);
    }
    if (result.closeRequested || closeAsked_) QDialog::reject();
}

void TfrmImportacao::btnFecharClick() {
    QDialog::reject();
    AdsConnection1_.disconnect();
    frmPrincipal_.setPanelText(2, QString());
}

void TfrmImportacao::FormKeyDown(QKeyEvent* key) {
    frmPrincipal_.setPanelText(2, QString());
    if (key->key() == Qt::Key_Escape) {
        key->accept();
        reject();
    }
}

void TfrmImportacao::reject() {
    // A modal dialog asked to close during its run closes when the run has ended.
    if (running_) {
        closeAsked_ = true;
        return;
    }
    QDialog::reject();
}

void TfrmImportacao::setStatusPanel(const std::string& text) {
    frmPrincipal_.setPanelText(2, fromUtf8(text));
}

void abreImportacao(TfrmPrincipal& frmPrincipal) {
    QPointer<TfrmImportacao> frmImportacao;
    TDM1& DM1 = frmPrincipal.dm1();
    AbreFormulario(frmImportacao, &frmPrincipal, nullptr, false, true, frmPrincipal,
                   DM1.SQLConnection1, DM1.AdsConnection1);
}

}  // namespace zelvo::gui
