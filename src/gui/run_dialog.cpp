#include "gui/run_dialog.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <algorithm>

#include "gui/message_box.h"
#include "gui/tebitbtn2.h"

namespace zelvo::gui {

namespace {

using config::Group;

struct CheckPlace {
    Group group;
    QCheckBox* RunDialog::*member;
    const char* name;
    const char* caption;
    int column;
    int row;
};

// In tab order.
const CheckPlace kChecks[] = {
    {Group::Customers, &RunDialog::CheckClientes, "CheckClientes", "Cadastro de Clientes", 0, 0},
    {Group::Suppliers, &RunDialog::CheckForneced, "CheckForneced", "Cadastro de Fornecedores", 0,
     1},
    {Group::AccountingEntries, &RunDialog::CheckContabil, "CheckContabil", "Lançamentos Contábeis",
     0, 2},
    {Group::Payables, &RunDialog::CheckPagar, "CheckPagar", "Contas a Pagar", 1, 0},
    {Group::Receivables, &RunDialog::CheckReceber, "CheckReceber", "Contas a Receber", 1, 1},
    {Group::Billing, &RunDialog::CheckCobranca, "CheckCobranca", "Cobrança", 1, 2},
    {Group::OutgoingInvoices, &RunDialog::CheckSaidas, "CheckSaidas", "Notas Fiscais de Saída", 2,
     0},
    {Group::IncomingInvoices, &RunDialog::CheckEntradas, "CheckEntradas",
     "Notas Fiscais de Entrada", 2, 1},
    {Group::BankMovements, &RunDialog::CheckBancos, "CheckBancos", "Movimentação Banco", 2, 2},
};

}  // namespace

RunDialog::RunDialog(QWidget* parent) : Form(parent) {}

QWidget* RunDialog::createGroupChecks(const CheckGrid& grid) {
    QWidget* previous = nullptr;
    for (const CheckPlace& place : kChecks) {
        auto* box = new QCheckBox(QString::fromUtf8(place.caption), grpDados);
        box->setObjectName(QString::fromLatin1(place.name));
        box->setGeometry(grid.left + place.column * grid.columnStep,
                         grid.top + place.row * grid.rowStep, grid.width, grid.height);
        box->setChecked(true);
        checks_[static_cast<std::size_t>(place.group)] = box;
        this->*place.member = box;
        if (previous != nullptr) setTabOrder(previous, box);
        previous = box;
    }
    return previous;
}

void RunDialog::setGroupChecks(const config::GroupFlags& groups) {
    for (Group group : config::kAllGroups) {
        check(group)->setChecked(groups[group]);
        check(group)->setEnabled(groups[group]);
    }
}

config::GroupFlags RunDialog::checkedGroups() const {
    config::GroupFlags groups;
    for (Group group : config::kAllGroups) groups[group] = check(group)->isChecked();
    return groups;
}

void RunDialog::createProgress(QWidget* parent, const QRect& label, const QRect& bar) {
    Lab = new QLabel(parent);
    Lab->setObjectName(QStringLiteral("Lab"));
    Lab->setGeometry(label);
    ProgressBar = new QProgressBar(parent);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setGeometry(bar);
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
}

void RunDialog::createButtons(QWidget* parent, QPoint confirm, QPoint close, int height,
                              QWidget* before) {
    btnConfirmar = new TeBitBtn2(parent);
    btnConfirmar->setObjectName(QStringLiteral("btnConfirmar"));
    btnConfirmar->setKindPersonalizado(TeBitBtn2::eConfirmar);
    btnConfirmar->setGeometry(QRect(confirm, QSize(90, height)));
    btnFechar = new TeBitBtn2(parent);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setKindPersonalizado(TeBitBtn2::eFechar);
    btnFechar->setGeometry(QRect(close, QSize(90, height)));
    setTabOrder(before, btnConfirmar);
    setTabOrder(btnConfirmar, btnFechar);
    connect(btnConfirmar, &QPushButton::clicked, this, [this] { btnConfirmarClick(); });
    connect(btnFechar, &QPushButton::clicked, this, [this] { btnFecharClick(); });
}

QString RunDialog::runFailedText() {
    return tr("Synchronisation stopped by an error: see the message, correct its cause and run "
              "again.");
}

void RunDialog::showSummary(const QStringList& lines) {
    MemoRetorno->setPlainText(lines.join(QLatin1Char('\n')));
    MemoRetorno->show();
    MemoRetorno->raise();
}

void RunDialog::closeEvent(QCloseEvent* event) {
    if (running_) {
        closeAsked_ = true;
        event->ignore();
        return;
    }
    Form::closeEvent(event);
}

void RunDialog::setLabel(const std::string& text) {
    Lab->setText(QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void RunDialog::setProgressMaximum(int maximum) {
    // A bar whose maximum is 0 would turn into a busy indicator: it stays a bar, full at once.
    ProgressBar->setRange(0, std::max(maximum, 1));
}

void RunDialog::setProgressPosition(int position) {
    // The run may move past the maximum; the bar shows it full.
    position_ = position;
    ProgressBar->setValue(std::clamp(position, 0, ProgressBar->maximum()));
}

void RunDialog::showMessage(const std::string& text) {
    gui::showMessage(this, MessageIcon::Information,
                     QString::fromUtf8(text.data(), qsizetype(text.size())));
}

void RunDialog::processEvents() {
    QCoreApplication::processEvents();
}

}  // namespace zelvo::gui
