// The import run. How it keeps every waiting server row appended exactly once to each of its
// local tables, whatever stops it (an error, a refused mark, the program killed, the machine
// losing power between a local append and the moment its mark reaches the server):
//
//  - A journal in the company folder (journal.h) announces, before a batch of rows is
//    appended, each row's server table and key, its local table, the local record count before
//    the batch and a fingerprint of the record it becomes; the announcement is forced to disk
//    first. The marks are sent before the records are appended, only the rows they took are
//    appended, and the records are forced to disk before the marks are committed; a row's
//    entries are finished only once its mark is committed (importacao.h).
//  - A run begins by settling what an earlier run left in the journal (settlement.h): rows
//    whose records are in their local table are marked on the server without being appended
//    again; the others are downloaded as usual. A mark the server refuses keeps its entry, so
//    the row is never appended again while it waits.
//  - The bank movements go to SIBAN02 without marks, then to SIBAN13 with them; the SIBAN02
//    entry of a row stays until its SIBAN13 pass has marked it, so neither table gets it twice.
//  - Only one import runs on a company folder at a time (the journal is locked).
//  - Failpoints (sync/failpoint.h) stop the process dead at every step boundary for the tests.
#include "sync/import/import_run.h"

#include <memory>

#include "common/cp1252.h"
#include "common/dates.h"
#include "common/error.h"
#include "common/translation.h"
#include "common/sql_quote.h"
#include "data/catalogue.h"
#include "server/query.h"
#include "sync/failpoint.h"
#include "sync/import/bookkeeping.h"
#include "sync/import/field_rules.h"
#include "sync/run_lock.h"
#include "sync/run_log.h"
#include "sync/schema/schema_upgrade.h"
#include "sync/schema/table_layout.h"
#include "xbase/table.h"

namespace zelvo::sync {

namespace {

using config::Group;

const data::ServerTable& serverTable(std::string_view name) {
    const data::ServerTable* table = data::findServerTable(name);
    if (table == nullptr)
        throw Error(fill(translate("sync", "The catalogue has no server table %1."), {name}));
    return *table;
}

std::string localTableName(std::string_view component) {
    const data::LocalTable* table = data::findLocalTable(component);
    if (table == nullptr)
        throw Error(fill(translate("sync", "The catalogue has no local table %1."), {component}));
    return table->tableName;
}

xbase::TableOptions localOptions(std::string_view tableName) {
    xbase::TableOptions options;
    if (const data::LocalTable* local = data::findLocalTable(tableName))
        options.indexFiles = local->indexFiles;
    return options;
}

class Run {
  public:
    Run(const ImportOptions& options, server::Connection& server, localsql::Connection& localSql,
        RunObserver& observer)
        : options_(options), server_(server), localSql_(localSql), observer_(observer) {}

    ImportResult run();
    // The run's record when it stopped on `error`: what it did until then, and the error.
    RunLogRecord failureRecord(const std::string& error) const;

  private:
    void pointLocalEngines();
    void download(std::string_view label, std::string_view serverName, std::string_view local,
                  std::int32_t chave = 0, int controle = 0);
    void downloadWith(server::TableBuffer& cds, std::string_view local, std::int32_t chave,
                      int controle);
    std::int32_t chave(std::string_view sqlReg, std::string_view table);
    void accountingEntries();
    long long pendingEntries();
    void bankMovements();
    void finish();
    RunLogRecord logRecord() const;

    const ImportOptions& options_;
    server::Connection& server_;
    localsql::Connection& localSql_;
    RunObserver& observer_;
    ImportResult result_;
    std::filesystem::path tovaliFolder_;
    std::unique_ptr<RunLock> runLock_;
    std::unique_ptr<localsql::Query> ibqPrincipal_;
    std::unique_ptr<ImportJournal> journal_;
    std::unique_ptr<ImportSession> session_;
    std::string started_;
};

void Run::pointLocalEngines() {
    localSql_.disconnect();
    localSql_.setConnectPath(result_.folder);
    for (const data::LocalTable& table : data::localTables()) {
        if (!table.indexFiles.empty()) localSql_.setIndexFiles(table.tableName, table.indexFiles);
    }
    localSql_.connect();
}

std::int32_t Run::chave(std::string_view sqlReg, std::string_view table) {
    return ultimoRegistro(*ibqPrincipal_, sqlReg, table);
}

void Run::download(std::string_view label, std::string_view serverName, std::string_view local,
                   std::int32_t chave, int controle) {
    observer_.setLabel(std::string(label));
    server::TableBuffer cds(server_, tableLayout(serverTable(serverName)));
    downloadWith(cds, local, chave, controle);
}

void Run::downloadWith(server::TableBuffer& cds, std::string_view local, std::int32_t chave,
                       int controle) {
    const std::string name = localTableName(local);
    xbase::Table IBD(result_.folder, name, localOptions(name));
    Importacao(*session_, cds, IBD, chave, controle);
    IBD.close();
    failpoint("import.table-done");
}

long long Run::pendingEntries() {
    server::Query sqlQuery(server_);
    sqlQuery.addSql(" select count(codigo_lc) total from ctlancam where st_sinc <> " +
                    quoteSqlString("S"));
    sqlQuery.open();
    const long long total = sqlQuery.fieldByName("total").asInteger();
    sqlQuery.close();
    return total;
}

void Run::accountingEntries() {
    const std::filesystem::path miruteFolder =
        companyFolder(options_.programFolder, Product::Mirute, options_.companySuffix);
    if (!hasFile(tovaliFolder_, "CTLANCAM.dbf") && !hasFile(miruteFolder, "CTLANCAM.dbf")) return;

    for (const char* index : {"CTCODLC.cdx", "CTDATLC.cdx", "CTINTLC.cdx", "CTCODCT.cdx",
                              "CTCODRED.cdx", "CTDESCCT.cdx"}) {
        if (!hasFile(localSql_.connectPath(), index)) {
            observer_.showMessage(kImportReindexMessage);
            result_.ProbIndices = true;
            result_.closeRequested = true;
            return;
        }
    }

    auto& arquivo = result_.arquivo;
    arquivo.push_back("LANÇAMENTOS CONTÁBEIS: ");
    const long long waiting = pendingEntries();
    if (waiting > 0) {
        arquivo.push_back("");
        arquivo.push_back("Total de Registros a serem importados: " + std::to_string(waiting));
    }
    observer_.setLabel("Aguarde. Importando Lançamentos Contábeis...");
    result_.accountsAdded +=
        completeChartOfAccounts(server_, localSql_, result_.folder, session_->today);

    server::TableBuffer cds(server_, tableLayout(serverTable("CTLANCAM")));
    downloadWith(cds, "IBDCTLancam",
                 chave(" select max(codigo_lc) codigo from ctlancam ", "CTLANCAM"),
                 kControleLancamentos);
    arquivo.push_back("");
    arquivo.push_back("Total de Registros importados: " +
                      std::to_string(session_->TotalImportados));
    arquivo.push_back("");
    arquivo.push_back("Total de Registros NÃO importados: " + std::to_string(pendingEntries()));
}

void Run::bankMovements() {
    observer_.setLabel("Aguarde. Importando Lançamentos Bancários ...");
    // The same rows twice: first into SIBAN02 without marking them, then into SIBAN13, which
    // marks them received.
    server::TableBuffer cds(server_, tableLayout(serverTable("SIBAN01")));
    session_->SemMarcar = true;
    downloadWith(cds, "IBDSIBAN02", 0, 0);
    failpoint("import.between-bank-passes");
    session_->SemMarcar = false;
    downloadWith(cds, "IBDSIBAN13", 0, 0);
}

ImportResult Run::run() {
    started_ = nowText();
    result_.arquivo = {kImportSummaryHeading, " "};
    result_.folder =
        companyFolder(options_.programFolder, options_.product, options_.companySuffix);
    tovaliFolder_ = companyFolder(options_.programFolder, Product::Tovali, options_.companySuffix);

    observer_.setStatusPanel(kWaitingPanel);
    // Before anything is read or written: another run of this company may be at work.
    runLock_ = std::make_unique<RunLock>(result_.folder);
    pointLocalEngines();
    ibqPrincipal_ = std::make_unique<localsql::Query>(localSql_);
    journal_ = std::make_unique<ImportJournal>(result_.folder);
    session_ = std::make_unique<ImportSession>(observer_, *journal_,
                                               options_.today.value_or(zelvo::today()));
    session_->SemMarcar = false;
    if (options_.rowsPerCommit > 0) session_->rowsPerCommit = options_.rowsPerCommit;
    if (options_.readAheadFrom) session_->readAheadFrom = *options_.readAheadFrom;
    result_.settlement = settleJournal(*journal_, server_, result_.folder, session_->refused);
    if (const std::vector<std::string> old = tablesNeedingUpgrade(server_); !old.empty()) {
        result_.arquivo.push_back(upgradeAdvice(old));
        result_.arquivo.push_back("");
    }

    const config::GroupFlags& g = options_.groups;
    if (g[Group::Customers])
        download("Aguarde. Importando Cadastro de Clientes...", "CLIENTES", "IBDClientes");
    if (g[Group::Suppliers])
        download("Aguarde. Importando Cadastro de Fornecedores...", "FORNECED", "IBDFornecedor");
    if (g[Group::AccountingEntries]) accountingEntries();
    if (g[Group::Receivables])
        download("Aguarde. Importando Contas a Receber...", "SIRBMOV", "IBDSirbmov",
                 chave(" select max(codigo_rb) codigo from sirbmov ", "SIRBMOV"));
    if (g[Group::Payables])
        download("Aguarde. Importando Contas a Pagar...", "SIPGMOV", "IBDSipgmov",
                 chave(" select max(codigo_pg) codigo from sipgmov ", "SIPGMOV"));
    if (g[Group::Billing]) {
        download("Aguarde. Importando Cobranças (COBRANÇA)...", "COBRANCA", "IBDCobranca");
        // Both are tested in the TOVALI folder, whichever product receives them.
        if (hasFile(tovaliFolder_, "COB2.dbf"))
            download("Aguarde. Importando Cobranças (COB2)...", "COB2", "IBDCob2");
        if (hasFile(tovaliFolder_, "SIBOLETO.dbf"))
            download("Aguarde. Importando Cobranças (SIBOLETO)...", "SIBOLETO", "IBDSiBoleto");
    }
    if (g[Group::IncomingInvoices]) {
        download("Aguarde. Importando Notas Fiscais de Entrada...", "SINFENT2", "IBDSINFENT2");
        updateEntryInvoiceKey(*ibqPrincipal_, result_.folder);
        download("Aguarde. Importando Produtos das Notas Fiscais de Entrada...", "SIPRONFE",
                 "IBDSIPRONFE");
    }
    if (g[Group::OutgoingInvoices]) {
        download("Aguarde. Importando Notas Fiscais de Saida...", "SINF", "IBDSINF");
        updateLastExitInvoice(localSql_, result_.folder);
        download("Aguarde. Importando Produtos das Notas Fiscais de Saída...", "SIPRONFS",
                 "IBDSIPRONFS");
        download("Aguarde. Importando Informações das Notas Fiscais Eletrônica...", "SINFEREG",
                 "IBDSINFEREG");
    }
    if (g[Group::OutgoingInvoices] || g[Group::IncomingInvoices]) {
        download("Aguarde. Importando Cadastro de Produtos...", "ITEM", "IBDItem");
        download("Aguarde. Importando Cadastro Grupo de Produtos...", "SIGRUPO", "IBDSIGRUPO");
        download("Aguarde. Importando Grupo de Empresas...", "SIGRUEMP", "IBDSIGRUEMP");
        download("Aguarde. Importando Cadastro Tipo Movimento...", "TIPOMOV", "IBDTipoMov");
    }
    if (g[Group::BankMovements]) bankMovements();

    finish();
    return std::move(result_);
}

void Run::finish() {
    result_.DadosEncontrados = session_->DadosEncontrados;
    result_.refused = session_->refused;
    result_.unwritable = session_->unwritable;
    result_.tables = session_->tables;
    if (!result_.unwritable.empty()) {
        result_.arquivo.push_back("");
        result_.arquivo.push_back(
            "Registros que as tabelas locais não comportam (continuam aguardando no servidor):");
        for (const UnwritableRow& u : result_.unwritable) {
            result_.arquivo.push_back("  " + u.serverTable + " -> " + u.localTable + " " +
                                      displayText(u.key) + " (código " + displayText(u.code) +
                                      "): " + displayText(u.reason));
        }
    }
    if (!result_.refused.empty()) {
        result_.arquivo.push_back("");
        result_.arquivo.push_back("Marcas recusadas pelo servidor (registros já copiados):");
        for (const server::Refusal& r : result_.refused) {
            result_.arquivo.push_back("  " + r.table + " " + displayText(r.key) + ": " +
                                      displayText(r.message));
        }
        result_.endMessage = kImportRefusedMessage;
    } else if (!result_.unwritable.empty()) {
        result_.endMessage = kImportUnwritableMessage;
    } else if (result_.DadosEncontrados) {
        observer_.setStatusPanel(kSyncedPanel);
        result_.endMessage = kImportSuccessMessage;
    } else if (!result_.ProbIndices) {
        result_.endMessage = kImportNoDataMessage;
    }
    journal_->compact();

    std::string logError;
    try {
        RunLogRecord record = logRecord();
        record.endMessage = result_.endMessage;
        appendRunRecord(options_.programFolder / kImportLogName, record);
    } catch (const std::exception& e) {
        logError = displayText(e.what());
    }
    if (!result_.endMessage.empty()) observer_.showMessage(result_.endMessage);
    if (!logError.empty()) observer_.showMessage(logError);
}

RunLogRecord Run::failureRecord(const std::string& error) const {
    RunLogRecord record = logRecord();
    record.endMessage = "Importação interrompida: " + error;
    return record;
}

RunLogRecord Run::logRecord() const {
    RunLogRecord record;
    record.heading = "Importação de " + (started_.empty() ? nowText() : started_) + " para " +
                     displayText(result_.folder.string());
    record.addFact(translate("sync", "Connection"), std::to_string(options_.connection));
    record.addFact(translate("sync", "Server database"), server_.params().value("Database"));
    record.addFact(translate("sync", "Destination company's folder"),
                   displayText(result_.folder.string()));
    std::vector<std::string>& lines = record.lines;
    const Settlement& s = result_.settlement;
    if (s.marked + s.kept + s.absent > 0) {
        lines.push_back("  Importação anterior interrompida: " + std::to_string(s.marked) +
                        " registro(s) já copiado(s) marcado(s) no servidor, " +
                        std::to_string(s.absent) + " a copiar de novo, " + std::to_string(s.kept) +
                        " pendente(s)");
    }
    const std::vector<TableImport>& tables = session_ ? session_->tables : result_.tables;
    for (const TableImport& t : tables) {
        std::string line = "  " + t.serverTable + " -> " + t.localTable + ": " +
                           std::to_string(t.waiting) + " aguardando, " +
                           std::to_string(t.appended) + " copiado(s), " + std::to_string(t.marked) +
                           " marcado(s) como recebido(s)";
        if (t.alreadyLocal > 0)
            line += ", " + std::to_string(t.alreadyLocal) + " já estava(m) na tabela local";
        if (t.unwritable > 0)
            line += ", " + std::to_string(t.unwritable) + " não cabe(m) na tabela local";
        lines.push_back(line);
    }
    if (result_.accountsAdded > 0)
        lines.push_back("  CTCONTAS: " + std::to_string(result_.accountsAdded) +
                        " conta(s) incluída(s)");
    for (const std::string& line : result_.arquivo) lines.push_back(line);
    return record;
}

}  // namespace

std::string displayText(std::string_view text) {
    if (tryUtf8ToCp1252(text)) return std::string(text);
    return cp1252ToUtf8(text);
}

ImportResult runImport(const ImportOptions& options, server::Connection& SQLConnection1,
                       localsql::Connection& AdsConnection1, RunObserver& observer) {
    Run run(options, SQLConnection1, AdsConnection1, observer);
    try {
        return run.run();
    } catch (const std::exception& error) {
        // A server gone silent shows as a lost connection; say what happened instead.
        const bool silent = SQLConnection1.cutForSilence();
        const std::string why = silent
                                    ? server::silentServerMessage(SQLConnection1.responseSeconds())
                                    : displayText(error.what());
        // The run's record goes to the log with what stopped it; the error itself goes on.
        try {
            appendRunRecord(options.programFolder / kImportLogName, run.failureRecord(why));
        } catch (const std::exception&) {
            // The error the user sees matters more than the log.
        }
        if (silent) SQLConnection1.throwIfCutForSilence();
        throw;
    }
}

}  // namespace zelvo::sync
