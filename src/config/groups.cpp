#include "config/groups.h"

namespace zelvo::config {

namespace {

constexpr std::string_view kCustomers[] = {"CLIENTES"};
constexpr std::string_view kSuppliers[] = {"FORNECED"};
constexpr std::string_view kReceivables[] = {"SIRBMOV"};
constexpr std::string_view kPayables[] = {"SIPGMOV"};
constexpr std::string_view kAccountingEntries[] = {"CTLANCAM"};
constexpr std::string_view kBilling[] = {"COB2", "COBRANCA", "SIBOLETO"};
constexpr std::string_view kIncomingInvoices[] = {"ENTRADAS"};
constexpr std::string_view kOutgoingInvoices[] = {"SAIDAS"};
constexpr std::string_view kBankMovements[] = {"BANCOS"};

}  // namespace

std::span<const std::string_view> groupKeys(Group group) {
    switch (group) {
        case Group::Customers:
            return kCustomers;
        case Group::Suppliers:
            return kSuppliers;
        case Group::Receivables:
            return kReceivables;
        case Group::Payables:
            return kPayables;
        case Group::AccountingEntries:
            return kAccountingEntries;
        case Group::Billing:
            return kBilling;
        case Group::IncomingInvoices:
            return kIncomingInvoices;
        case Group::OutgoingInvoices:
            return kOutgoingInvoices;
        case Group::BankMovements:
            return kBankMovements;
    }
    return {};
}

std::string_view groupCaption(Group group) {
    switch (group) {
        case Group::Customers:
            return "Cadastro de Clientes";
        case Group::Suppliers:
            return "Cadastro de Fornecedores";
        case Group::Receivables:
            return "Contas a Receber";
        case Group::Payables:
            return "Contas a Pagar";
        case Group::AccountingEntries:
            return "Lan\u00e7amentos Cont\u00e1beis";
        case Group::Billing:
            return "Cobran\u00e7a";
        case Group::IncomingInvoices:
            return "Notas Fiscais de Entrada";
        case Group::OutgoingInvoices:
            return "Notas Fiscais de Sa\u00edda";
        case Group::BankMovements:
            return "Movimenta\u00e7\u00e3o Banco";
    }
    return {};
}

}  // namespace zelvo::config
