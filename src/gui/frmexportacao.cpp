#include "gui/frmexportacao.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>

#include "common/dates.h"
#include "config/config_file.h"
#include "gui/abre_formulario.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"
#include "sync/export/exportacao.h"

namespace zelvo::gui {

namespace {

constexpr int kClientWidth = 602;
constexpr int kClientHeight = 334;
constexpr int kUpperHeight = 264;

Date toDate(const QDate& date) {
    return Date{date.year(), date.month(), date.day()};
}

}  // namespace

TfrmExportacao::TfrmExportacao(TDM1& dm1, const QString& programFolder, StatusPanel statusPanel,
                               Clock today, QWidget* parent)
    : Form(parent),
      dm1_(dm1),
      programFolder_(programFolder),
      statusPanel_(std::move(statusPanel)),
      today_(today ? std::move(today) : Clock([] { return QDate::currentDate(); })) {
    setObjectName(QStringLiteral("frmExportacao"));
    setWindowTitle(QStringLiteral("Exportação (Enviar)"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    setFont(tahoma);
    setKeyPreview(true);

    auto* upper = new QWidget(this);
    upper->setObjectName(QStringLiteral("pnlSuperior"));
    upper->setGeometry(0, 0, kClientWidth, kUpperHeight);

    grpDados = new QGroupBox(QStringLiteral("Dados a serem enviados:"), upper);
    grpDados->setObjectName(QStringLiteral("grpDados"));
    grpDados->setGeometry(16, 8, 570, 168);

    struct Box {
        QCheckBox** box;
        const char* name;
        const char* caption;
        int column;
        int row;
    };
    // In tab order: the first column, then the second, then the third.
    const Box boxes[] = {
        {&CheckClientes, "CheckClientes", "Cadastro de Clientes", 1, 1},
        {&CheckForneced, "CheckForneced", "Cadastro de Fornecedores", 1, 2},
        {&CheckContabil, "CheckContabil", "Lançamentos Contábeis", 1, 3},
        {&CheckPagar, "CheckPagar", "Contas a Pagar", 2, 1},
        {&CheckReceber, "CheckReceber", "Contas a Receber", 2, 2},
        {&CheckCobranca, "CheckCobranca", "Cobrança", 2, 3},
        {&CheckSaidas, "CheckSaidas", "Notas Fiscais de Saída", 3, 1},
        {&CheckEntradas, "CheckEntradas", "Notas Fiscais de Entrada", 3, 2},
        {&CheckBancos, "CheckBancos", "Movimentação Banco", 3, 3},
    };
    QWidget* previous = nullptr;
    for (const Box& b : boxes) {
        auto* box = new QCheckBox(QString::fromUtf8(b.caption), grpDados);
        box->setObjectName(QString::fromLatin1(b.name));
        box->setGeometry(16 + (b.column - 1) * 186, 24 + (b.row - 1) * 26, 176, 20);
        box->setChecked(true);
        *b.box = box;
        if (previous) setTabOrder(previous, box);
        previous = box;
    }

    lblPeriodo = new QLabel(QStringLiteral("Período p/Exportação (Lan. Contábeis):"), grpDados);
    lblPeriodo->setObjectName(QStringLiteral("lblPeriodo"));
    lblPeriodo->setGeometry(16, 112, 220, 20);
    auto makeDate = [&](const char* name, int x) {
        auto* edit = new QDateEdit(grpDados);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        edit->setCalendarPopup(true);
        edit->setGeometry(x, 134, 110, 22);
        return edit;
    };
    edtDataIni = makeDate("edtDataIni", 16);
    edtDataFim = makeDate("edtDataFim", 136);
    setTabOrder(previous, edtDataIni);
    setTabOrder(edtDataIni, edtDataFim);

    Lab = new QLabel(upper);
    Lab->setObjectName(QStringLiteral("Lab"));
    Lab->setGeometry(16, 186, 570, 20);
    ProgressBar = new QProgressBar(upper);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(16, 210, 570, 22);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setTextVisible(false);

    MemoRetorno = new QPlainTextEdit(upper);
    MemoRetorno->setObjectName(QStringLiteral("MemoRetorno"));
    MemoRetorno->setGeometry(8, 8, kClientWidth - 16, kUpperHeight - 16);
    MemoRetorno->setReadOnly(true);
    MemoRetorno->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(12);
    MemoRetorno->setFont(courier);

    auto* lower = new QWidget(this);
    lower->setObjectName(QStringLiteral("pnlInferior"));
    lower->setGeometry(0, kUpperHeight, kClientWidth, kClientHeight - kUpperHeight);
    btnConfirmar = new TeBitBtn2(lower);
    btnConfirmar->setObjectName(QStringLiteral("btnConfirmar"));
    btnConfirmar->setKindPersonalizado(TeBitBtn2::eConfirmar);
    btnConfirmar->setGeometry(200, 12, 90, 46);
    btnFechar = new TeBitBtn2(lower);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setKindPersonalizado(TeBitBtn2::eFechar);
    btnFechar->setGeometry(312, 12, 90, 46);
    setTabOrder(edtDataFim, btnConfirmar);
    setTabOrder(btnConfirmar, btnFechar);
    connect(btnConfirmar, &QPushButton::clicked, this, &TfrmExportacao::btnConfirmarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TfrmExportacao::btnFecharClick);

    if (parent) {
        const QRect owner = parent->window()->geometry();
        move(owner.center() - QPoint(width() / 2, height() / 2));
    }

    FormCreate();
}

TfrmExportacao::~TfrmExportacao() = default;

void TfrmExportacao::FormCreate() {
    MemoRetorno->hide();
    const config::ConfigFile configuration(
        std::filesystem::path(QFile::encodeName(programFolder_).toStdString()) / config::kFileName);
    std::optional<config::GroupFlags> groups;
    try {
        groups = configuration.exportGroups(dm1_.flags.active());
    } catch (const std::exception& error) {
        gui::showMessage(this, MessageIcon::Error, QString::fromUtf8(error.what()));
    }
    if (groups) {
        const std::pair<QCheckBox*, config::Group> boxes[] = {
            {CheckClientes, config::Group::Customers},
            {CheckForneced, config::Group::Suppliers},
            {CheckReceber, config::Group::Receivables},
            {CheckPagar, config::Group::Payables},
            {CheckContabil, config::Group::AccountingEntries},
            {CheckEntradas, config::Group::IncomingInvoices},
            {CheckSaidas, config::Group::OutgoingInvoices},
            {CheckCobranca, config::Group::Billing},
            {CheckBancos, config::Group::BankMovements},
        };
        for (const auto& [box, group] : boxes) {
            box->setChecked((*groups)[group]);
            box->setEnabled((*groups)[group]);
        }
    }
    HouveExportacao = false;
    const QDate yesterday = today_().addDays(-1);
    edtDataIni->setDate(yesterday);
    edtDataFim->setDate(yesterday);
}

void TfrmExportacao::btnConfirmarClick() {
    if (running_ || !btnConfirmar->isEnabled()) return;
    const Date dataIni = toDate(edtDataIni->date());
    const Date dataFim = toDate(edtDataFim->date());
    // Refused before anything is marked; the user corrects the period and confirms again.
    if (dataFim < dataIni) {
        gui::showMessage(this, MessageIcon::Warning,
                         QStringLiteral("O período para exportação é inválido: a data inicial "
                                        "(%1) é posterior à data final (%2). Corrija o período "
                                        "e confirme novamente.")
                             .arg(edtDataIni->date().toString(QStringLiteral("dd/MM/yyyy")),
                                  edtDataFim->date().toString(QStringLiteral("dd/MM/yyyy"))));
        return;
    }

    sync::ExportRequest request;
    request.programFolder = QFile::encodeName(programFolder_).toStdString();
    request.activeConnection = dm1_.flags.active();
    request.dataIni = dataIni;
    request.dataFim = dataFim;
    const std::pair<QCheckBox*, config::Group> boxes[] = {
        {CheckClientes, config::Group::Customers},
        {CheckForneced, config::Group::Suppliers},
        {CheckReceber, config::Group::Receivables},
        {CheckPagar, config::Group::Payables},
        {CheckContabil, config::Group::AccountingEntries},
        {CheckEntradas, config::Group::IncomingInvoices},
        {CheckSaidas, config::Group::OutgoingInvoices},
        {CheckCobranca, config::Group::Billing},
        {CheckBancos, config::Group::BankMovements},
    };
    for (const auto& [box, group] : boxes) request.groups[group] = box->isChecked();

    btnConfirmar->setEnabled(false);
    btnFechar->setEnabled(false);
    running_ = true;
    sync::ExportRun run(dm1_.SQLConnection1, *this);
    bool failed = false;
    try {
        run.run(request);
    } catch (const std::exception& error) {
        failed = true;
        gui::showMessage(this, MessageIcon::Error, QString::fromUtf8(error.what()));
    } catch (...) {
        failed = true;
        gui::showMessage(this, MessageIcon::Error,
                         QStringLiteral("A exportação foi interrompida por um erro desconhecido."));
    }
    running_ = false;
    HouveExportacao = HouveExportacao || run.HouveExportacao;
    // After an error both buttons stay disabled: the window still closes with Esc or its
    // close box, and the next run needs a fresh connection anyway.
    if (!failed) btnFechar->setEnabled(true);
    if (run.showSummary() && !run.arquivo.empty()) {
        QStringList lines;
        for (const std::string& line : run.arquivo) lines << QString::fromUtf8(line);
        MemoRetorno->setPlainText(lines.join(QLatin1Char('\n')));
        MemoRetorno->show();
        MemoRetorno->raise();
    }
    if (closeAsked_) close();
}

void TfrmExportacao::btnFecharClick() {
    close();
    dm1_.AdsConnection1.disconnect();
    if (statusPanel_) statusPanel_(QString());
}

void TfrmExportacao::FormKeyDown(QKeyEvent* key) {
    if (statusPanel_) statusPanel_(QString());
    if (key->key() == Qt::Key_Escape) {
        key->accept();
        close();
    }
}

void TfrmExportacao::closeEvent(QCloseEvent* event) {
    // A run in progress ends first; the window closes when it has returned.
    if (running_) {
        closeAsked_ = true;
        event->ignore();
        return;
    }
    Form::closeEvent(event);
}

void TfrmExportacao::setLabel(const std::string& text) {
    Lab->setText(QString::fromUtf8(text));
}

void TfrmExportacao::setProgressMaximum(int maximum) {
    ProgressBar->setMaximum(maximum);
}

void TfrmExportacao::setProgressPosition(int position) {
    position_ = position;
    ProgressBar->setValue(std::min(position, ProgressBar->maximum()));
}

void TfrmExportacao::setStatusPanel(const std::string& text) {
    if (statusPanel_) statusPanel_(QString::fromUtf8(text));
}

void TfrmExportacao::showMessage(const std::string& text) {
    gui::showMessage(this, MessageIcon::Information, QString::fromUtf8(text));
}

void TfrmExportacao::processEvents() {
    QCoreApplication::processEvents();
}

void abreExportacao(TfrmPrincipal& frmPrincipal) {
    QPointer<TfrmExportacao> frmExportacao;
    AbreFormulario(frmExportacao, &frmPrincipal, nullptr, false, true, frmPrincipal.dm1(),
                   frmPrincipal.programFolder(),
                   TfrmExportacao::StatusPanel([&frmPrincipal](const QString& text) {
                       frmPrincipal.setPanelText(2, text);
                   }),
                   TfrmExportacao::Clock());
}

}  // namespace zelvo::gui
