// The DM1 catalogue: which components reach each server table, which local tables and index
// files go with it, and the local tables that have no server counterpart.
#include "data/catalogue.h"

#include <algorithm>
#include <utility>

#include "common/text.h"
#include "data/server_layouts.h"

namespace zelvo::data {

namespace {

struct Entry {
    const char* name;
    const char* description;
    const char* tableComponent;
    const char* provider;
    const char* clientDataset;
    std::vector<Column> (*layout)();
    const char* exportLocalTable;
    std::vector<std::string> importLocalTables;  // empty: the export's table
    std::vector<std::string> recordKey;          // empty: nothing tells two rows apart
};

std::vector<ServerTable> buildServerTables() {
    using namespace layouts;
    const std::vector<Entry> entries = {
        {"CLIENTES",
         "customers",
         "tblClientes",
         "dspClientes",
         "cdsClientes",
         clientesLayout,
         "IBDClientes",
         {},
         {"CODIGO_CLI"}},
        {"FORNECED",
         "suppliers",
         "tblForneced",
         "dspForneced",
         "cdsForneced",
         fornecedLayout,
         "IBDFornecedor",
         {},
         {"CODIGO_FOR"}},
        {"SIRBMOV",
         "accounts receivable",
         "tblSirbmov",
         "dspSIRBMOV",
         "cdsSIRBMOV",
         sirbmovLayout,
         "IBDSirbmov",
         {},
         {"CODIGO_RB"}},
        {"SIPGMOV",
         "accounts payable",
         "tblSIPGMOV",
         "dspSIPGMOV",
         "cdsSIPGMOV",
         sipgmovLayout,
         "IBDSipgmov",
         {},
         {"CODIGO_PG"}},
        {"CTLANCAM",
         "accounting entries",
         "tblCTLANCAM",
         "dspCTLANCAM",
         "cdsCTLANCAM",
         ctlancamLayout,
         "IBDCTLancam",
         {},
         {"CODIGO_LC"}},
        {"COBRANCA",
         "billing: duplicates",
         "tblCobranca",
         "dspCobranca",
         "cdsCobranca",
         cobrancaLayout,
         "IBDCobranca",
         {},
         {}},
        {"COB2",
         "billing: second duplicates table",
         "tblCob2",
         "dspCOB2",
         "cdsCob2",
         cob2Layout,
         "IBDCob2",
         {},
         {}},
        {"SIBOLETO",
         "billing: bank slips",
         "tblSIBOLETO",
         "dspSIBOLETO",
         "cdsSIBOLETO",
         siboletoLayout,
         "IBDSiBoleto",
         {},
         {"NUM_BOLETO"}},
        {"SIGRUEMP",
         "company groups",
         "tblSIGRUEMP",
         "dspSIGRUEMP",
         "cdsSIGRUEMP",
         sigruempLayout,
         "IBDSIGRUEMP",
         {},
         {}},
        {"SIPRONFS",
         "products of outgoing invoices",
         "tblSIPRONFS",
         "dspSIPRONFS",
         "cdsSIPRONFS",
         sipronfsLayout,
         "IBDSIPRONFS",
         {},
         {"CODIGO_LB", "CODIGO_NF", "CODIGO_NFP"}},
        {"SIPRONFE",
         "products of incoming invoices",
         "tblSIPRONFE",
         "dspSIPRONFE",
         "cdsSIPRONFE",
         sipronfeLayout,
         "IBDSIPRONFE",
         {},
         {"CODIGO_NF", "CODIGO_NFP", "CODIGO_LB"}},
        {"TIPOMOV",
         "movement types",
         "tblTIPOMOV",
         "dspTIPOMOV",
         "cdsTIPOMOV",
         tipomovLayout,
         "IBDTipoMov",
         {},
         {"CODIGO_TM"}},
        {"ITEM",
         "products",
         "tblITEM",
         "dspITEM",
         "cdsITEM",
         itemLayout,
         "IBDItem",
         {},
         {"CODITEM"}},
        {"SIGRUPO",
         "product groups",
         "tblSIGRUPO",
         "dspSIGRUPO",
         "cdsSIGRUPO",
         sigrupoLayout,
         "IBDSIGRUPO",
         {},
         {"CODIGO_GRU"}},
        {"SINF",
         "outgoing invoices",
         "tblSINF",
         "dspSINF",
         "cdsSINF",
         sinfLayout,
         "IBDSINF",
         {},
         {"CODIGO_NF"}},
        {"SINFENT2",
         "incoming invoices",
         "tblSINFENT2",
         "dspSINFENT2",
         "cdsSINFENT2",
         sinfent2Layout,
         "IBDSINFENT2",
         {},
         {"CODIGO_NF"}},
        // Bank movements leave from SIBAN01 but arrive in two other local tables.
        {"SIBAN01",
         "bank movements",
         "tblSIBAN01",
         "dspSIBAN01",
         "cdsSIBAN01",
         siban01Layout,
         "IBDSIBAN01",
         {"IBDSIBAN02", "IBDSIBAN13"},
         {"CODIGO_LB"}},
        {"SINFEREG",
         "electronic-invoice records of outgoing invoices",
         "tblSINFEREG",
         "dspSINFEREG",
         "cdsSINFEREG",
         sinferegLayout,
         "IBDSINFEREG",
         {},
         {"CODIGO_LB", "CODIGO_NF", "SERIE_NF"}},
    };

    std::vector<ServerTable> tables;
    tables.reserve(entries.size());
    for (const Entry& entry : entries) {
        ServerTable table;
        table.name = entry.name;
        table.description = entry.description;
        table.tableComponent = entry.tableComponent;
        table.provider = entry.provider;
        table.clientDataset = entry.clientDataset;
        table.columns = entry.layout();
        table.exportLocalTable = entry.exportLocalTable;
        table.importLocalTables = entry.importLocalTables.empty()
                                      ? std::vector<std::string>{entry.exportLocalTable}
                                      : entry.importLocalTables;
        table.localTables.push_back(table.exportLocalTable);
        for (const std::string& target : table.importLocalTables) {
            if (target != table.exportLocalTable) table.localTables.push_back(target);
        }
        table.identityColumn = kIdentityColumn;
        table.primaryKey = {kIdentityColumn};
        table.originColumn = kOriginColumn;
        table.recordKey = entry.recordKey;
        tables.push_back(std::move(table));
    }
    return tables;
}

LocalTable local(std::string component, std::string tableName,
                 std::vector<std::string> indexFiles) {
    LocalTable table;
    table.component = std::move(component);
    table.tableName = std::move(tableName);
    table.indexFiles = std::move(indexFiles);
    return table;
}

LocalTable localOnly(std::string component, std::string tableName,
                     std::vector<std::string> indexFiles) {
    LocalTable table = local(std::move(component), std::move(tableName), std::move(indexFiles));
    table.localOnly = true;
    return table;
}

std::vector<LocalTable> buildLocalTables() {
    std::vector<LocalTable> tables = {
        local("IBDClientes", "CLIENTES", {"INDCODCL", "INDNOMCL", "INDFATCL", "INDCPFCL"}),
        local("IBDFornecedor", "FORNECED", {"LFCODFOR", "LFNOMFOR", "LFFATFOR", "LFCGCFOR"}),
        local("IBDSirbmov", "SIRBMOV", {"SIRBCOD", "SIRBNUM", "SIRBVENC", "SIRBCLVE", "SIRBEMIS"}),
        local("IBDSipgmov", "SIPGMOV", {"SIPGCOD", "SIPGNUM", "SIPGVENC", "SIPGCLVE", "SIPGEMIS"}),
        local("IBDCTLancam", "CTLANCAM", {"CTDATLC", "CTINTLC", "CTCODLC"}),
        local("IBDCobranca", "COBRANCA", {}),
        local("IBDCob2", "COB2", {}),
        local("IBDSiBoleto", "SIBOLETO", {}),
        local("IBDSIGRUEMP", "SIGRUEMP", {"SICDGEMP"}),
        local("IBDSIPRONFS", "SIPRONFS", {"SICDPNFS"}),
        local("IBDSIPRONFE", "SIPRONFE", {"SICDPNFE"}),
        local("IBDTipoMov", "TIPOMOV", {"CODTPMOV", "SIDESTM"}),
        local("IBDItem", "ITEM", {"SIDESCIT", "CODITEM", "SIORIGIT"}),
        local("IBDSIGRUPO", "SIGRUPO", {}),
        local("IBDSINF", "SINF", {"SICODNF", "SIDATNF", "SICHANF"}),
        local("IBDSINFENT2", "SINFENT2", {"SICDNFE2", "SIDTNFE2", "SINUNFE2"}),
        local("IBDSIBAN01", "SIBAN01", {}),
        local("IBDSINFEREG", "SINFEREG", {"SIREGNFE"}),
        localOnly("IBDCtContas", "CTCONTAS", {"CTCODCT", "CTCODRED", "CTDESCCT"}),
        localOnly("IBDSICHAVES", "SICHAVES", {}),
        localOnly("IBDNUMERONF", "NUMERONF", {}),
        localOnly("IBDSIBAN02", "SIBAN02", {"SIINB02", "SICDB02"}),
        localOnly("IBDSIBAN13", "SIBAN13", {"SICDB13", "SIINB13"}),
    };

    // SIBAN02 is opened in date order and is the one local table with a declared layout.
    LocalTable& siban02 = *std::find_if(
        tables.begin(), tables.end(), [](const LocalTable& t) { return t.tableName == "SIBAN02"; });
    siban02.controllingIndex = "SICDB02";
    siban02.declaredFields = {
        {"DATA", LocalFieldType::Date},           {"HISTORICO", LocalFieldType::Text, 65},
        {"VALOR", LocalFieldType::Float},         {"NATUREZA", LocalFieldType::Text, 1},
        {"SALDO", LocalFieldType::Float},         {"USUARIO", LocalFieldType::Text, 10},
        {"TIPO_REG", LocalFieldType::SmallInt},   {"NO_REG", LocalFieldType::Float},
        {"REG_CONT", LocalFieldType::Float},      {"TP_LC_CT", LocalFieldType::Text, 5},
        {"CD_INTEGRA", LocalFieldType::Text, 10}, {"REF", LocalFieldType::Text, 10},
        {"DATA_REG", LocalFieldType::Date},
    };
    siban02.declaredOrders = {{"SIINB02", "CD_INTEGRA"}, {"SICDB02", "DATA"}};
    return tables;
}

std::vector<UploadPlan> buildUploadPlans() {
    using config::Group;
    const std::vector<Group> invoices = {Group::IncomingInvoices, Group::OutgoingInvoices};
    return {
        {"CLIENTES", UploadKind::Plain, {Group::Customers}, false, ""},
        {"FORNECED", UploadKind::Plain, {Group::Suppliers}, false, ""},
        {"CTLANCAM", UploadKind::Accounting, {Group::AccountingEntries}, true, ""},
        {"SIRBMOV", UploadKind::Plain, {Group::Receivables}, false, ""},
        {"SIPGMOV", UploadKind::Plain, {Group::Payables}, false, ""},
        {"COBRANCA", UploadKind::Plain, {Group::Billing}, false, ""},
        {"COB2", UploadKind::Plain, {Group::Billing}, true, ""},
        {"SIBOLETO", UploadKind::Plain, {Group::Billing}, true, ""},
        {"SINFENT2", UploadKind::Plain, {Group::IncomingInvoices}, false, ""},
        {"SIPRONFE", UploadKind::Plain, {Group::IncomingInvoices}, false, ""},
        {"SINF", UploadKind::Plain, {Group::OutgoingInvoices}, false, ""},
        {"SIPRONFS",
         UploadKind::Numbered,
         {Group::OutgoingInvoices},
         false,
         " selecT max (codigo_lb) codigo from SIPRONFS "},
        {"SINFEREG",
         UploadKind::Numbered,
         {Group::OutgoingInvoices},
         false,
         " selecT max (codigo_nf) codigo from SINFEREG "},
        {"TIPOMOV", UploadKind::Plain, invoices, false, ""},
        {"ITEM", UploadKind::Plain, invoices, false, ""},
        {"SIGRUPO", UploadKind::Plain, invoices, false, ""},
        {"SIGRUEMP", UploadKind::Plain, invoices, false, ""},
        {"SIBAN01",
         UploadKind::Numbered,
         {Group::BankMovements},
         true,
         " selecT max (codigo_lb) codigo from siban01 "},
    };
}

}  // namespace

std::span<const UploadPlan> uploadPlans() {
    static const std::vector<UploadPlan> plans = buildUploadPlans();
    return plans;
}

const Column* ServerTable::findColumn(std::string_view columnName) const {
    for (const Column& column : columns) {
        if (equalsIgnoringCase(column.name, columnName)) return &column;
    }
    return nullptr;
}

std::span<const ServerTable> serverTables() {
    static const std::vector<ServerTable> tables = buildServerTables();
    return tables;
}

std::span<const LocalTable> localTables() {
    static const std::vector<LocalTable> tables = buildLocalTables();
    return tables;
}

const ServerTable* findServerTable(std::string_view name) {
    for (const ServerTable& table : serverTables()) {
        if (equalsIgnoringCase(table.name, name)) return &table;
    }
    return nullptr;
}

const LocalTable* findLocalTable(std::string_view tableNameOrComponent) {
    for (const LocalTable& table : localTables()) {
        if (equalsIgnoringCase(table.tableName, tableNameOrComponent) ||
            equalsIgnoringCase(table.component, tableNameOrComponent)) {
            return &table;
        }
    }
    return nullptr;
}

}  // namespace zelvo::data
