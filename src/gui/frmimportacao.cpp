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

// The boxes: group, name, caption, column and row inside the group box. Listed in tab order.
struct CheckPlace {
    Group group;
    const char* name;
    const char* caption;
    int column;
    int row;
};

constexpr std::array<CheckPlace, config::kGroupCount> kChecks = {{
    {Group::Customers, "CheckClientes", "Cadastro de Clientes", 0, 0},
    {Group::Suppliers, "CheckForneced", "Cadastro de Fornecedores", 0, 1},
    {Group::AccountingEntries, "CheckContabil", "Lançamentos Contábeis", 0, 2},
    {Group::Payables, "CheckPagar", "Contas a Pagar", 1, 0},
    {Group::Receivables, "CheckReceber", "Contas a Receber", 1, 1},
    {Group::Billing, "CheckCobranca", "Cobrança", 1, 2},
    {Group::OutgoingInvoices, "CheckSaidas", "Notas Fiscais de Saída", 2, 0},
    {Group::IncomingInvoices, "CheckEntradas", "Notas Fiscais de Entrada", 2, 1},
    {Group::BankMovements, "CheckBancos", "Movimentação Banco", 2, 2},
}};

QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), int(text.size()));
}

}  // namespace

TfrmImportacao::TfrmImportacao(TfrmPrincipal& frmPrincipal, server::Connection& SQLConnection1,
                               localsql::Connection& AdsConnection1, QWidget* parent)
    : Form(parent),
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
    QWidget* previous = nullptr;
    for (const CheckPlace& place : kChecks) {
        auto* box = new QCheckBox(QString::fromUtf8(place.caption), grpDados);
        box->setObjectName(QString::fromLatin1(place.name));
        box->setGeometry(14 + place.column * 166, 24 + place.row * 30, 160, 22);
        box->setChecked(true);
        checks_[static_cast<std::size_t>(place.group)] = box;
        if (previous != nullptr) setTabOrder(previous, box);
        previous = box;
    }
    CheckClientes = check(Group::Customers);
    CheckForneced = check(Group::Suppliers);
    CheckContabil = check(Group::AccountingEntries);
    CheckPagar = check(Group::Payables);
    CheckReceber = check(Group::Receivables);
    CheckCobranca = check(Group::Billing);
    CheckSaidas = check(Group::OutgoingInvoices);
    CheckEntradas = check(Group::IncomingInvoices);
    CheckBancos = check(Group::BankMovements);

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

    Lab = new QLabel(upper);
    Lab->setObjectName(QStringLiteral("Lab"));
    Lab->setGeometry(50, 194, 508, 20);
    ProgressBar = new QProgressBar(upper);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(50, 220, 508, 20);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);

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
    btnConfirmar = new TeBitBtn2(lower);
    btnConfirmar->setObjectName(QStringLiteral("btnConfirmar"));
    btnConfirmar->setKindPersonalizado(TeBitBtn2::eConfirmar);
    btnConfirmar->setFixedSize(90, 44);
    btnConfirmar->move(kClientWidth / 2 - 90 - 12, 10);
    btnFechar = new TeBitBtn2(lower);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setKindPersonalizado(TeBitBtn2::eFechar);
    btnFechar->setFixedSize(90, 44);
    btnFechar->move(kClientWidth / 2 + 12, 10);
    setTabOrder(radMirute, btnConfirmar);
    setTabOrder(btnConfirmar, btnFechar);
    connect(btnConfirmar, &QPushButton::clicked, this, &TfrmImportacao::btnConfirmarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TfrmImportacao::btnFecharClick);

    FormCreate();
}

void TfrmImportacao::FormCreate() {
    ProbIndices = false;
    MemoRetorno->hide();
    // The groups of the active connection; with none active the boxes keep their design state.
    const config::ConfigFile configuration =
        config::ConfigFile::inFolder(frmPrincipal_.programFolder().toStdString());
    const auto groups = configuration.importGroups(frmPrincipal_.dm1().flags.active());
    if (!groups) return;
    for (const CheckPlace& place : kChecks) {
        QCheckBox* box = check(place.group);
        const bool on = (*groups)[place.group];
        box->setChecked(on);
        box->setEnabled(on);
    }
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
    options.product = RadioImportacaoIndex() == 1 ? sync::Product::Mirute : sync::Product::Tovali;
    for (const CheckPlace& place : kChecks)
        options.groups[place.group] = check(place.group)->isChecked();

    sync::ImportResult result;
    running_ = true;
    try {
        result = sync::runImport(options, SQLConnection1_, AdsConnection1_, *this);
    } catch (const std::exception& error) {
        // The run ends where it failed; the dialog stays as it is, Esc or the close box closes
        // it.
        running_ = false;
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
        MemoRetorno->setPlainText(arquivo.join(QLatin1Char('\n')));
        MemoRetorno->show();
        MemoRetorno->raise();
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

void TfrmImportacao::closeEvent(QCloseEvent* event) {
    if (running_) {
        closeAsked_ = true;
        event->ignore();
        return;
    }
    Form::closeEvent(event);
}

void TfrmImportacao::setLabel(const std::string& text) {
    Lab->setText(fromUtf8(text));
}

void TfrmImportacao::setProgressMaximum(int maximum) {
    maximum_ = std::max(maximum, 0);
    ProgressBar->setRange(0, std::max(maximum_, 1));
}

void TfrmImportacao::setProgressPosition(int position) {
    // The run may move past the maximum; the bar shows it full.
    position_ = position;
    ProgressBar->setValue(std::clamp(position, 0, ProgressBar->maximum()));
}

void TfrmImportacao::setStatusPanel(const std::string& text) {
    frmPrincipal_.setPanelText(2, fromUtf8(text));
}

void TfrmImportacao::showMessage(const std::string& text) {
    gui::showMessage(this, MessageIcon::Information, fromUtf8(text));
}

void TfrmImportacao::processEvents() {
    QCoreApplication::processEvents();
}

void abreImportacao(TfrmPrincipal& frmPrincipal) {
    QPointer<TfrmImportacao> frmImportacao;
    TDM1& DM1 = frmPrincipal.dm1();
    AbreFormulario(frmImportacao, &frmPrincipal, nullptr, false, true, frmPrincipal,
                   DM1.SQLConnection1, DM1.AdsConnection1);
}

}  // namespace zelvo::gui
