#include "gui/frmconfiguracoes.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <string>

#include "common/atomic_file.h"
#include "common/build_settings.h"
#include "common/cp1252.h"
#include "common/error.h"
#include "common/translation.h"
#include "config/config_file.h"
#include "gui/abre_formulario.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"

namespace zelvo::gui {

namespace {

using config::Group;

constexpr int kClientWidth = 623;
constexpr int kClientHeight = 463;

const QString kSucesso = QStringLiteral("         Configurações realizada com sucesso!          ");
const QString kDataBaseInicial = QStringLiteral("/firebird/rarerezirided.eve");
const QString kDataBaseSemArquivo = QStringLiteral("/firebird/");

// The group boxes in tab order, with the name stem of each box and its place in the three
// columns.
struct CheckPlace {
    Group group;
    const char* name;
    int column;
    int row;
};

constexpr std::array<CheckPlace, config::kGroupCount> kChecks = {{
    {Group::Customers, "CheckClientes", 0, 0},
    {Group::Suppliers, "CheckForneced", 0, 1},
    {Group::AccountingEntries, "CheckContabil", 0, 2},
    {Group::Billing, "CheckCobranca", 1, 0},
    {Group::Payables, "CheckPagar", 1, 1},
    {Group::Receivables, "CheckReceber", 1, 2},
    {Group::OutgoingInvoices, "CheckSaidas", 2, 0},
    {Group::IncomingInvoices, "CheckEntradas", 2, 1},
    {Group::BankMovements, "CheckBancos", 2, 2},
}};

QString fromAnsi(const std::string& text) {
    return QString::fromStdString(cp1252ToUtf8(text));
}

// The configuration file keeps Windows-1252: a character outside it cannot be saved.
std::string toAnsi(const QString& text, const QString& field, const QString& page) {
    if (std::optional<std::string> ansi = tryUtf8ToCp1252(text.toStdString())) return *ansi;
    std::string where = "\"" + field.toStdString() + "\"";
    if (!page.isEmpty()) {
        where = fill(translate("gui", "%1 of \"%2\""), {where, page.toStdString()});
    }
    throw Error(fill(translate("gui", "The field %1 holds a character that the configuration file "
                                      "cannot store (it keeps Windows-1252 text). Remove that "
                                      "character and confirm again."),
                     {where}));
}

QLineEdit* newEdit(QWidget* parent, const QString& name, const QString& text = QString()) {
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    return edit;
}

}  // namespace

TfrmConfiguracoes::TfrmConfiguracoes(TfrmPrincipal& frmPrincipal, QWidget* parent)
    : Form(parent), frmPrincipal_(frmPrincipal) {
    setObjectName(QStringLiteral("frmConfiguracoes"));
    setWindowTitle(QStringLiteral("Configurações"));
    // Fixed single border with only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setFixedSize(kClientWidth, kClientHeight);
    setKeyPreview(true);

    auto* column = new QVBoxLayout(this);

    // Upper area: server name, the two module switches, the three pages.
    auto* upper = new QHBoxLayout;
    auto* serverLabel = new QLabel(QStringLiteral("Server Name:"), this);
    edtServerName = newEdit(this, QStringLiteral("edtServerName"),
                            QString::fromUtf8(zelvo::build::kDefaultHost));
    serverLabel->setBuddy(edtServerName);
    CheckExp = new QCheckBox(QStringLiteral("Exportação"), this);
    CheckExp->setObjectName(QStringLiteral("CheckExp"));
    CheckImp = new QCheckBox(QStringLiteral("Importação"), this);
    CheckImp->setObjectName(QStringLiteral("CheckImp"));
    upper->addWidget(serverLabel);
    upper->addWidget(edtServerName, 1);
    upper->addSpacing(16);
    upper->addWidget(CheckExp);
    upper->addWidget(CheckImp);
    column->addLayout(upper);

    pgcConexoes = new QTabWidget(this);
    pgcConexoes->setObjectName(QStringLiteral("pgcConexoes"));
    column->addWidget(pgcConexoes, 1);
    for (int n = 1; n <= 3; ++n) buildPage(n);
    pgcConexoes->setCurrentIndex(0);

    // Lower area: the two command buttons.
    column->addLayout(confirmCloseRow(this, btnConfirmar, btnFechar));
    connect(btnConfirmar, &QPushButton::clicked, this, &TfrmConfiguracoes::btnConfirmarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TfrmConfiguracoes::btnFecharClick);

    // Tab order: upper area, the pages (each page's fields, then its boxes), the buttons.
    QWidget* previous = edtServerName;
    auto chain = [&previous](QWidget* next) {
        QWidget::setTabOrder(previous, next);
        previous = next;
    };
    chain(CheckExp);
    chain(CheckImp);
    chain(pgcConexoes);
    for (const Pagina& pagina : paginas) {
        for (QLineEdit* edit : {pagina.edtDataBase, pagina.edtUserName, pagina.edtSenha,
                                pagina.edtOrigem, pagina.edtDestino}) {
            chain(edit);
        }
        for (const CheckPlace& place : kChecks) chain(pagina.check(place.group));
    }
    chain(btnConfirmar);
    chain(btnFechar);
    edtServerName->setFocus();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }

    FormCreate();
}

void TfrmConfiguracoes::buildPage(int number) {
    Pagina& pagina = paginas[static_cast<std::size_t>(number - 1)];
    const QString digit = QString::number(number);
    auto* page = new QWidget(pgcConexoes);
    page->setObjectName(QStringLiteral("tabConexao") + digit);
    auto* rows = new QVBoxLayout(page);

    auto* conexao = new QGroupBox(QStringLiteral("Configuração Conexão ") + digit, page);
    auto* form = new QFormLayout(conexao);
    pagina.edtDataBase = newEdit(conexao, QStringLiteral("edtDataBase") + digit, kDataBaseInicial);
    pagina.edtUserName = newEdit(conexao, QStringLiteral("edtUserName") + digit);
    pagina.edtSenha = newEdit(conexao, QStringLiteral("edtSenha") + digit);
    pagina.edtSenha->setEchoMode(QLineEdit::Password);
    // Each character shown as an asterisk, whatever the style's own mask character.
    pagina.edtSenha->setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
    // Page 3 names its company fields without "Emp".
    const QString stem = number == 3 ? QString() : QStringLiteral("Emp");
    pagina.edtOrigem =
        newEdit(conexao, QStringLiteral("edt") + stem + QStringLiteral("Origem") + digit);
    pagina.edtDestino =
        newEdit(conexao, QStringLiteral("edt") + stem + QStringLiteral("Destino") + digit);
    form->addRow(QStringLiteral("DataBase File:"), pagina.edtDataBase);
    form->addRow(QStringLiteral("User Name:"), pagina.edtUserName);
    form->addRow(QStringLiteral("Senha:"), pagina.edtSenha);
    form->addRow(QStringLiteral("Origem:"), pagina.edtOrigem);
    form->addRow(QStringLiteral("Destino:"), pagina.edtDestino);
    rows->addWidget(conexao);

    auto* tabelas = new QGroupBox(QStringLiteral("Configurações Tabelas"), page);
    auto* grid = new QGridLayout(tabelas);
    for (const CheckPlace& place : kChecks) {
        auto* box = new QCheckBox(
            QString::fromUtf8(config::groupCaption(place.group).data(),
                              static_cast<qsizetype>(config::groupCaption(place.group).size())),
            tabelas);
        box->setObjectName(QString::fromLatin1(place.name) + digit);
        pagina.checks[static_cast<std::size_t>(place.group)] = box;
        if (number == 3) {
            // Connection 3 only ever moves accounting entries.
            if (place.group == Group::AccountingEntries) {
                box->setObjectName(QStringLiteral("checkLancContabil3"));
                grid->addWidget(box, 0, 0);
            } else {
                box->hide();
            }
        } else {
            grid->addWidget(box, place.row, place.column);
        }
    }
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    grid->setRowStretch(3, 1);
    rows->addWidget(tabelas, 1);

    pgcConexoes->addTab(page, QStringLiteral("Conexão ") + digit);
}

void TfrmConfiguracoes::FormCreate() {
    const auto file =
        config::ConfigFile(QFile::encodeName(frmPrincipal_.configFilePath()).toStdString());
    const std::optional<config::Settings> settings = file.loadSettings();
    if (!settings) {
        // A first run: point the first two connections at the server's database folder.
        paginas[0].edtDataBase->setText(kDataBaseSemArquivo);
        paginas[1].edtDataBase->setText(kDataBaseSemArquivo);
        return;
    }
    for (std::size_t i = 0; i < paginas.size(); ++i) {
        const config::ConnectionSettings& c = settings->connections[i];
        paginas[i].edtOrigem->setText(fromAnsi(c.origin));
        paginas[i].edtDestino->setText(fromAnsi(c.destination));
        paginas[i].edtDataBase->setText(fromAnsi(c.database));
        paginas[i].edtUserName->setText(fromAnsi(c.user));
        // The stored scrambled text, shown masked; it is not unscrambled here.
        paginas[i].edtSenha->setText(fromAnsi(c.password));
    }
    CheckImp->setChecked(settings->importModule);
    CheckExp->setChecked(settings->exportModule);
    for (std::size_t i = 0; i < 2; ++i) {
        for (const Group group : config::kAllGroups) {
            paginas[i].check(group)->setChecked(settings->groups[i][group]);
        }
    }
    paginas[2].check(Group::AccountingEntries)->setChecked(settings->connection3AccountingEntries);
}

void TfrmConfiguracoes::btnConfirmarClick() {
    try {
        config::Settings settings;
        settings.serverName = toAnsi(edtServerName->text(), QStringLiteral("Server Name:"), {});
        for (std::size_t i = 0; i < paginas.size(); ++i) {
            const Pagina& pagina = paginas[i];
            const QString page = pgcConexoes->tabText(static_cast<int>(i));
            config::ConnectionSettings& c = settings.connections[i];
            c.database = toAnsi(pagina.edtDataBase->text(), QStringLiteral("DataBase File:"), page);
            c.user = toAnsi(pagina.edtUserName->text(), QStringLiteral("User Name:"), page);
            c.password = toAnsi(pagina.edtSenha->text(), QStringLiteral("Senha:"), page);
            c.origin = toAnsi(pagina.edtOrigem->text(), QStringLiteral("Origem:"), page);
            c.destination = toAnsi(pagina.edtDestino->text(), QStringLiteral("Destino:"), page);
        }
        settings.importModule = CheckImp->isChecked();
        settings.exportModule = CheckExp->isChecked();
        for (std::size_t i = 0; i < 2; ++i) {
            for (const Group group : config::kAllGroups) {
                settings.groups[i][group] = paginas[i].check(group)->isChecked();
            }
        }
        settings.connection3AccountingEntries =
            paginas[2].check(Group::AccountingEntries)->isChecked();

        config::ConfigFile(QFile::encodeName(frmPrincipal_.configFilePath()).toStdString())
            .saveSettings(settings);
    } catch (const WriteError& error) {
        // The old file is still whole; the dialog stays open so nothing typed is lost.
        showMessage(this, MessageIcon::Error,
                    QString::fromStdString(error.what()) + QLatin1Char('\n') +
                        QString::fromStdString(error.reason()));
        return;
    } catch (const std::exception& error) {
        showMessage(this, MessageIcon::Error, QString::fromStdString(error.what()));
        return;
    }
    showMessage(this, MessageIcon::Information, kSucesso);
    frmPrincipal_.actConfiguracoes()->setEnabled(false);
    // A first run started without the file, so Conectar was off; the file exists now, and a
    // restart should not be needed to use it.
    frmPrincipal_.actConexao()->setEnabled(true);
    accept();
}

void TfrmConfiguracoes::btnFecharClick() {
    reject();
    frmPrincipal_.actConfiguracoes()->setEnabled(false);
}

void TfrmConfiguracoes::FormKeyDown(QKeyEvent* key) {
    if (key->key() == Qt::Key_Escape) {
        key->accept();
        btnFecharClick();
    }
}

void abreConfiguracoes(TfrmPrincipal& frmPrincipal) {
    QPointer<TfrmConfiguracoes> frmConfiguracoes;
    AbreFormulario(frmConfiguracoes, &frmPrincipal, nullptr, false, true, frmPrincipal);
}

}  // namespace zelvo::gui
