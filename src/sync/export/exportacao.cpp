// The export run.
//
// Exactly once. A pending local record must reach the server once, whatever stops a run: an
// error, the program killed, the machine losing power between the server's commit of a batch
// and the local "S" marks. The run keeps receipts on the server (receipts.h) and goes, per
// batch of a table (batch_upload.h; a batch goes on a thread of its own while the next is read):
//   1. one server transaction: the batch's new rows and a receipt (origin folder, table, record
//      number, fingerprint of the record) for each row the server accepted, the batch's
//      receipts kept together in one server row. Refused rows get no receipt and keep their
//      local state.
//   2. after the commit: the accepted records are set to "S" locally.
//   3. after the table's last batch is marked: the table's receipts are deleted.
// Before a run marks anything it reads the receipts its origin left behind: each record that
// is not "S" yet and still has the fingerprint it was sent with is set to "S" (the server holds
// its row); a record that changed or is gone is reported in the summary and the run log, never
// marked blindly; then the receipts are deleted. So after a stop at any point the next run sends
// nothing twice and loses nothing: a receipt is there only when its row is on the server, and a
// row on the server has its receipt there or its local record reads "S".
//
// Failpoints (ZELVO_FAILPOINT) stop the process at every boundary of that sequence:
// export.after-recovery-marks, export.before-mark, export.after-mark-table, export.before-apply,
// export.after-apply, export.after-local-marks, export.after-receipt-delete, export.end-of-table.
#include "sync/export/exportacao.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <unordered_map>

#include "common/cp1252.h"
#include "common/error.h"
#include "common/text.h"
#include "common/translation.h"
#include "config/config_file.h"
#include "data/catalogue.h"
#include "localsql/connection.h"
#include "localsql/query.h"
#include "server/error.h"
#include "server/query.h"
#include "server/table_buffer.h"
#include "sync/batch.h"
#include "sync/data_folder.h"
#include "sync/export/batch_upload.h"
#include "sync/export/edit_hold.h"
#include "sync/export/export_texts.h"
#include "sync/export/field_copies.h"
#include "sync/export/receipts.h"
#include "sync/export/row_copier.h"
#include "sync/export/row_origin.h"
#include "sync/export/sent_marker.h"
#include "sync/export/server_row_finder.h"
#include "sync/failpoint.h"
#include "sync/run_lock.h"
#include "sync/run_log.h"
#include "sync/schema/schema_upgrade.h"
#include "xbase/errors.h"
#include "xbase/index.h"
#include "xbase/table.h"

namespace zelvo::sync {

using config::Group;

std::string LeIni(const std::filesystem::path& configFile, int activeConnection) {
    return config::ConfigFile(configFile).originCompany(activeConnection);
}

std::filesystem::path exportDataFolder(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& configFile,
                                       int activeConnection) {
    return companyFolder(programFolder, Product::Tovali, LeIni(configFile, activeConnection));
}

struct ExportRun::Engines {
    std::filesystem::path dataFolder;
    std::unique_ptr<RunLock> runLock;  // first in, last out: held while anything else is
    localsql::Connection AdsConnection1;
    std::unique_ptr<localsql::Query> ibqPrincipal;
    std::unique_ptr<localsql::Query> ibqAuxiliar;
    std::unique_ptr<Receipts> receipts;
};

namespace {

// "1234,50": the value sums of the run log, with the decimal comma the users read.
std::string moneyText(long double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2Lf", value);
    std::string result = text;
    std::replace(result.begin(), result.end(), '.', ',');
    return result;
}

// The table's index files that the folder holds; every one of them is kept current.
xbase::TableOptions tableOptions(const std::filesystem::path& folder, const std::string& table,
                                 std::chrono::milliseconds lockWait) {
    xbase::TableOptions options;
    options.lockWait = lockWait;
    if (const data::LocalTable* local = data::findLocalTable(table)) {
        for (const std::string& index : local->indexFiles) {
            if (hasFile(folder, index + ".cdx")) options.indexFiles.push_back(index);
        }
    }
    return options;
}

}  // namespace

ExportRun::ExportRun(server::Connection& server, RunObserver& observer)
    : server_(server), observer_(observer) {}

ExportRun::~ExportRun() = default;

bool ExportRun::hasTable(const std::string& table) const {
    return hasFile(engines_->dataFolder, table + ".dbf");
}

void ExportRun::lockMessage(const std::string& table) {
    observer_.showMessage(kFileInUseMessage + table);
    ExportacaoInterrompida = true;
}

void ExportRun::run(const ExportRequest& request) {
    request_ = request;
    arquivo = {exportSummaryHeading(), " "};
    refused_.clear();
    uploads_.clear();
    notesAppended_ = false;
    receiptNotes_.clear();
    earlierSchemaNoted_ = false;
    recovered_ = 0;
    showSummary_ = false;
    if (request.dataFim < request.dataIni) {
        throw Error("O período para exportação é inválido: a data inicial (" +
                    formatDate(request.dataIni) + ") é posterior à data final (" +
                    formatDate(request.dataFim) + "). Corrija o período e confirme novamente.");
    }
    if (!server_.isOpen()) {
        throw Error(translate("sync", "There is no server connection: connect to the server "
                                      "and export again."));
    }

    observer_.setStatusPanel(kWaitingPanel);
    ExportacaoInterrompida = false;
    PartidaUnica = false;
    startTime_ = nowText();

    try {
        engines_ = std::make_unique<Engines>();
        const std::filesystem::path configFile = request.configFile.empty()
                                                     ? request.programFolder / config::kFileName
                                                     : request.configFile;
        engines_->dataFolder =
            exportDataFolder(request.programFolder, configFile, request.activeConnection);
        std::error_code ec;
        if (!std::filesystem::is_directory(engines_->dataFolder, ec)) {
            throw Error(fill(translate("sync", "The origin company's data folder %1 does not "
                                               "exist: check the origin company of the "
                                               "connection in the settings."),
                             {engines_->dataFolder.string()}));
        }
        // Before anything is read or written: another run of this company may be at work.
        engines_->runLock = std::make_unique<RunLock>(engines_->dataFolder);
        localsql::Connection& ads = engines_->AdsConnection1;
        ads.disconnect();
        ads.setConnectPath(engines_->dataFolder);
        for (const data::LocalTable& table : data::localTables()) {
            ads.setIndexFiles(table.tableName, table.indexFiles);
        }
        ads.connect();
        engines_->ibqPrincipal = std::make_unique<localsql::Query>(ads);
        engines_->ibqAuxiliar = std::make_unique<localsql::Query>(ads);

        engines_->receipts = std::make_unique<Receipts>(
            server_, receiptOrigin(std::filesystem::absolute(engines_->dataFolder).string()));
        engines_->receipts->ensureTable();
        recoverReceipts();

        failpoint("export.before-mark");
        markingPhase();
        if (!ExportacaoInterrompida) uploadPhase();
        finish();
    } catch (const std::exception& error) {
        appendSummaryNotes();
        showSummary_ = !refused_.empty() || !receiptNotes_.empty() || recovered_ > 0;
        // A server gone silent shows as a lost connection; say what happened instead.
        const bool silent = server_.cutForSilence();
        const std::string why =
            silent ? server::silentServerMessage(server_.responseSeconds()) : error.what();
        try {
            writeRunLog("Exportação interrompida por erro: " + why);
        } catch (const std::exception&) {
            // The run's own error is what the user must see; the log's failure adds nothing.
        }
        engines_.reset();
        if (silent) server_.throwIfCutForSilence();
        throw;
    }
    engines_.reset();
    std::string endLine;
    if (!refused_.empty()) {
        endLine = kExportRefusedMessage;
    } else if (HouveExportacao) {
        endLine = "Exportação concluída com sucesso!";
    } else if (ExportacaoInterrompida) {
        endLine = "Exportação não realizada: arquivo em uso por outro usuário.";
    } else if (!PartidaUnica) {
        endLine = "Não há dados para serem exportados!";
    } else {
        endLine = "Lançamentos com partida única: nada exportado.";
    }
    writeRunLog(endLine);
}

// ---------------------------------------------------------------------------------------------
// Receipts of a stopped run

namespace {

std::string changedSinceSentNote(const std::string& table, std::uint32_t recno) {
    return "Registro alterado depois de enviado: " + table + " registro " + std::to_string(recno) +
           " chegou ao servidor com o conteúdo anterior e foi marcado \"A\" (alterado); ele "
           "aparece no relatório de dados alterados.";
}

}  // namespace

void ExportRun::recoverReceipts() {
    Receipts& receipts = *engines_->receipts;
    const Receipts::Leftovers leftovers = receipts.leftovers();
    if (leftovers.receipts.empty() && leftovers.keyMarked.empty() && leftovers.runMarked.empty())
        return;

    // The name comes from the server: only a table the export uploads names a file here.
    auto uploadedHere = [&](const std::string& table) {
        const data::LocalTable* local = data::findLocalTable(table);
        return local != nullptr && !local->localOnly && local->tableName == table &&
               data::findServerTable(table) != nullptr && hasTable(table);
    };

    std::map<std::string, std::vector<const Receipt*>> byTable;
    for (const Receipt& receipt : leftovers.receipts) byTable[receipt.table].push_back(&receipt);
    // The rows of a stopped upload that carry their origin are receipts of their own.
    std::vector<Receipt> fromRows;
    for (const Receipts::RunMark& mark : leftovers.runMarked) {
        if (!uploadedHere(mark.table)) {
            receiptNotes_.push_back("Recibo de envio sem arquivo local: " +
                                    cp1252ToUtf8(mark.table) + ".");
            continue;
        }
        std::vector<Receipt> found =
            rowsOfRun(server_, *data::findServerTable(mark.table), mark.table, mark.token);
        fromRows.insert(fromRows.end(), found.begin(), found.end());
    }
    for (const Receipt& receipt : fromRows) byTable[receipt.table].push_back(&receipt);

    for (const auto& [table, list] : byTable) {
        if (!uploadedHere(table)) {
            for (const Receipt* receipt : list) {
                receiptNotes_.push_back(
                    "Recibo de envio sem arquivo local: " + cp1252ToUtf8(table) + " registro " +
                    std::to_string(receipt->recno) + ".");
            }
            continue;
        }
        SentMarker marker(engines_->dataFolder, table,
                          tableOptions(engines_->dataFolder, table, request_.lockWait));
        for (const Receipt* receipt : list) {
            switch (marker.mark(receipt->recno, receipt->fingerprint)) {
                case SentMarker::Outcome::Marked:
                    ++recovered_;
                    break;
                case SentMarker::Outcome::AlreadySent:
                    break;
                case SentMarker::Outcome::Missing:
                    receiptNotes_.push_back("Recibo de envio sem registro local: " + table +
                                            " registro " + std::to_string(receipt->recno) +
                                            " não existe mais; nada foi marcado.");
                    break;
                case SentMarker::Outcome::Changed:
                    receiptNotes_.push_back(changedSinceSentNote(table, receipt->recno));
                    break;
            }
        }
        marker.close();
    }
    for (const std::string& table : leftovers.keyMarked) {
        if (uploadedHere(table)) {
            recoverByKey(table);
        } else {
            receiptNotes_.push_back("Recibo de envio sem arquivo local: " + cp1252ToUtf8(table) +
                                    ".");
        }
    }
    failpoint("export.after-recovery-marks");
    receipts.removeAll();
}

void ExportRun::recoverByKey(const std::string& table) {
    const xbase::TableOptions options =
        tableOptions(engines_->dataFolder, table, request_.lockWait);
    xbase::Table IBD(engines_->dataFolder, table, options);
    // Whichever filter the stopped run used, its records pass this one.
    IBD.setFiltered(false);
    IBD.setFilter(uploadFilter(false));
    IBD.setFiltered(true);
    IBD.open();
    ServerRowFinder finder(server_, *data::findServerTable(table), IBD);
    SentMarker marker(engines_->dataFolder, table, options);
    for (; !IBD.eof(); IBD.next()) {
        const xbase::Record& record = IBD.current();
        if (!finder.holds(record)) continue;
        const std::uint32_t recno = IBD.recordNumber();
        switch (marker.mark(recno, recordFingerprint(record))) {
            case SentMarker::Outcome::Marked:
                ++recovered_;
                break;
            case SentMarker::Outcome::AlreadySent:
            case SentMarker::Outcome::Missing:
                break;
            case SentMarker::Outcome::Changed:
                // Changed since it was read here: its row has the content read.
                receiptNotes_.push_back(changedSinceSentNote(table, recno));
                break;
        }
    }
    marker.close();
    IBD.close();
}

// ---------------------------------------------------------------------------------------------
// Marking phase

void ExportRun::MarcaPendentes(const std::string& table) {
    xbase::Table IBD(engines_->dataFolder, table,
                     tableOptions(engines_->dataFolder, table, request_.lockWait));
    IBD.setFiltered(false);
    IBD.setFilter(kPendingFilter);
    IBD.setFiltered(true);
    IBD.open();
    markScanned(IBD, table, [](const xbase::Record&) { return true; });
    IBD.close();
    failpoint("export.after-mark-table");
}

void ExportRun::markAccountingEntriesByPeriod() {
    const std::string table = "CTLANCAM";
    xbase::Table IBD(engines_->dataFolder, table,
                     tableOptions(engines_->dataFolder, table, request_.lockWait));
    IBD.close();
    IBD.setFiltered(false);
    IBD.setFilter(kPendingFilter);
    IBD.setFiltered(true);
    IBD.open();
    const int dateField = IBD.layout().fieldIndex("DATA_LC");
    if (dateField < 0) throw Error("Table CTLANCAM has no field DATA_LC.");
    markScanned(IBD, table, [&](const xbase::Record& record) {
        // A blank date lies in no period: the entry waits for the accounting program to date it.
        const std::optional<Date> data = record.date(dateField);
        return data && request_.dataIni <= *data && *data <= request_.dataFim;
    });
    IBD.close();
    failpoint("export.after-mark-table");
}

void ExportRun::markScanned(xbase::Table& IBD, const std::string& table,
                            const std::function<bool(const xbase::Record&)>& wanted) {
    EditHold hold(IBD);
    const int state = IBD.layout().fieldIndex("ST_SINC");
    const bool runs = state >= 0 && IBD.flagRunsAllowed(state);
    // One record: locked (waiting for another program as long as the lock wait allows), read
    // afresh, set to "T" when it is still pending and wanted. A lock kept longer stops the
    // marking of every table.
    auto markOne = [&] {
        try {
            hold.beforeEdit();
            IBD.edit();
            // Read again under the lock: another program may have marked or re-dated it since.
            if (!IBD.passes(IBD.current()) || !wanted(IBD.current())) {
                IBD.cancel();
                return;
            }
            IBD.fieldByName("ST_SINC").setText("T");
            IBD.post();
            hold.afterPost();
        } catch (const xbase::LockConflictError&) {
            if (IBD.state() != xbase::Table::State::Browse) IBD.cancel();
            lockMessage(table);
        } catch (const xbase::IndexLockError&) {
            if (IBD.state() != xbase::Table::State::Browse) IBD.cancel();
            lockMessage(table);
        }
    };
    while (!IBD.eof() && !ExportacaoInterrompida) {
        if (runs && hold.beforeRun()) {
            // The scan's next records go in runs under the hold; a record another program
            // holds is marked on its own afterwards, in its turn.
            std::vector<std::uint32_t> chosen;
            while (!IBD.eof() && chosen.size() < EditHold::kEditsPerHold) {
                if (wanted(IBD.current())) chosen.push_back(IBD.recordNumber());
                IBD.next();
            }
            const xbase::Table::FlagRuns done = IBD.setFlagInRuns(
                chosen, state, 'T',
                [&](const xbase::Record& record) { return IBD.passes(record) && wanted(record); });
            hold.release();
            if (done.busy.empty()) continue;
            const std::uint32_t resume = IBD.eof() ? 0 : IBD.recordNumber();
            for (std::uint32_t recno : done.busy) {
                if (ExportacaoInterrompida) break;
                if (!IBD.goTo(recno)) continue;
                if (IBD.passes(IBD.current()) && wanted(IBD.current())) markOne();
            }
            // Back to where the scan was: the records between are marked or not wanted.
            if (resume != 0) {
                IBD.goTo(resume);
            } else if (IBD.goTo(done.busy.back())) {
                IBD.next();
            }
            continue;
        }
        if (wanted(IBD.current())) markOne();
        IBD.next();
    }
    hold.release();
}

void ExportRun::markingPhase() {
    localsql::Query& ibqPrincipal = *engines_->ibqPrincipal;
    if (checked(Group::Customers) && !ExportacaoInterrompida) MarcaPendentes("CLIENTES");
    if (checked(Group::Suppliers) && !ExportacaoInterrompida) MarcaPendentes("FORNECED");
    if (checked(Group::Receivables) && !ExportacaoInterrompida) MarcaPendentes("SIRBMOV");
    if (checked(Group::Payables) && !ExportacaoInterrompida) MarcaPendentes("SIPGMOV");
    if (checked(Group::AccountingEntries) && !ExportacaoInterrompida && hasTable("CTLANCAM")) {
        ibqPrincipal.close();
        ibqPrincipal.clearSql();
        ibqPrincipal.addSql(firstSingleSideCheck(request_.dataIni, request_.dataFim));
        ibqPrincipal.open();
        const bool singleSided = ibqPrincipal.recordCount() > 0;
        ibqPrincipal.close();
        if (!singleSided) markAccountingEntriesByPeriod();
    }
    if (checked(Group::Billing) && !ExportacaoInterrompida) {
        MarcaPendentes("COBRANCA");
        if (hasTable("SIBOLETO")) MarcaPendentes("SIBOLETO");
        if (hasTable("COB2")) MarcaPendentes("COB2");
    }
    // From here on a lock met earlier leaves the tables unmarked (MarcaPendentes tests the flag).
    if (checked(Group::IncomingInvoices)) {
        MarcaPendentes("SINFENT2");
        MarcaPendentes("SIPRONFE");
    }
    if (checked(Group::OutgoingInvoices)) {
        MarcaPendentes("SINFEREG");
        MarcaPendentes("SIPRONFS");
        MarcaPendentes("SINF");
    }
    // The upload skips a folder without SIBAN01.dbf; marking does the same rather than stop
    // the whole run on a table that is not there.
    if (checked(Group::BankMovements) && hasTable("SIBAN01")) MarcaPendentes("SIBAN01");
    if (checked(Group::OutgoingInvoices) || checked(Group::IncomingInvoices)) {
        MarcaPendentes("ITEM");
        MarcaPendentes("TIPOMOV");
        MarcaPendentes("SIGRUEMP");
        MarcaPendentes("SIGRUPO");
    }
}

// ---------------------------------------------------------------------------------------------
// Upload phase

void ExportRun::accountingUpload(const data::UploadPlan& plan) {
    localsql::Query& ibqPrincipal = *engines_->ibqPrincipal;
    ibqPrincipal.close();
    ibqPrincipal.clearSql();
    ibqPrincipal.addSql(secondSingleSideCheck(request_.dataIni, request_.dataFim));
    ibqPrincipal.open();
    if (ibqPrincipal.recordCount() > 0) {
        PartidaUnica = true;
        arquivo.push_back(kSingleSidedEntriesLine);
        arquivo.push_back("");
        for (; !ibqPrincipal.eof(); ibqPrincipal.next()) {
            arquivo.push_back(kEntryLine +
                              cp1252ToUtf8(ibqPrincipal.fieldByName("codigo_lc").asText()));
        }
        ibqPrincipal.close();
        return;
    }
    observer_.setLabel(uploadLabel("CTLANCAM"));

    ibqPrincipal.close();
    ibqPrincipal.clearSql();
    ibqPrincipal.addSql(countPickedEntriesText());
    ibqPrincipal.open();
    const std::int64_t toExport = ibqPrincipal.fieldByName("total").asInteger();
    arquivo.push_back("");
    arquivo.push_back(kToExportTotal + std::to_string(toExport));

    Exportacao(plan);
    arquivo.push_back(" ");
    arquivo.push_back(kExportedTotal + std::to_string(TotalExportados));

    ibqPrincipal.close();
    ibqPrincipal.clearSql();
    ibqPrincipal.addSql(countStillBlankEntriesText(request_.dataIni, request_.dataFim));
    ibqPrincipal.open();
    const std::int64_t notExported = ibqPrincipal.fieldByName("total").asInteger();
    ibqPrincipal.close();
    arquivo.push_back("");
    arquivo.push_back(kNotExportedTotal + std::to_string(notExported));
}

// The tables go as their plans say, in the plans' order (data::uploadPlans()).
void ExportRun::uploadPhase() {
    for (const data::UploadPlan& plan : data::uploadPlans()) {
        if (!std::ranges::any_of(plan.groups, [&](Group group) { return checked(group); }))
            continue;
        if (plan.whenPresent && !hasTable(plan.table)) continue;
        if (plan.kind == data::UploadKind::Accounting) {
            accountingUpload(plan);
        } else {
            observer_.setLabel(uploadLabel(plan.table));
            Exportacao(plan);
        }
    }
}

BatchUpload::Receipting ExportRun::receiptingFor(const data::ServerTable& serverTable,
                                                 const xbase::Table& IBD, bool numbering) {
    // Rows that name their run and record need no receipts per batch, nor do rows the server
    // tells apart by the local record's key (a database of an earlier version).
    if (keepsRowOrigins(server_, serverTable)) return BatchUpload::Receipting::RunMark;
    noteEarlierSchema(serverTable.name);
    if (!numbering && ServerRowFinder(server_, serverTable, IBD).keyedByRecord())
        return BatchUpload::Receipting::KeyMark;
    return BatchUpload::Receipting::PerBatch;
}

void ExportRun::noteEarlierSchema(const std::string& table) {
    if (earlierSchemaNoted_) return;
    earlierSchemaNoted_ = true;
    receiptNotes_.push_back(upgradeAdvice({table}));
}

void ExportRun::Exportacao(const data::UploadPlan& plan) {
    Engines& engines = *engines_;
    const std::string& table = plan.table;
    TotalExportados = 0;
    TableUpload result;
    result.table = table;

    const bool numbering = plan.kind == data::UploadKind::Numbered;
    const std::int64_t counterStart = numbering ? numberingStart(server_, plan) : 0;

    // The count query gives only the progress maximum and the batch size: its rows are counted,
    // not kept.
    localsql::Query& IBQ = *engines.ibqPrincipal;
    IBQ.close();
    IBQ.clearSql();
    IBQ.addSql(countQueryText(table, request_.dataIni, request_.dataFim));
    const int n = IBQ.countRows();

    const xbase::TableOptions options = tableOptions(engines.dataFolder, table, request_.lockWait);
    xbase::Table IBD(engines.dataFolder, table, options);
    IBD.close();
    IBD.setFiltered(false);
    IBD.setFilter(uploadFilter(checked(Group::AccountingEntries)));
    IBD.setFiltered(true);
    IBD.open();

    if (IBD.recordCount() == 0) {
        IBD.close();
        uploads_.push_back(result);
        failpoint("export.end-of-table");
        return;
    }

    const data::ServerTable* serverTable = data::findServerTable(table);
    if (serverTable == nullptr)
        throw Error(fill(translate("sync", "No server table receives local table %1."), {table}));
    SentMarker marker(engines.dataFolder, table, options);
    BatchUpload batches(server_, *serverTable, table, *engines.receipts, marker,
                        receiptingFor(*serverTable, IBD, numbering), request_.rowsPerCommit);
    batches.onSent = [&](const PendingRow& done) {
        ++TotalExportados;
        ++result.copied;
        result.valueSum += done.value;
    };
    batches.onChanged = [&](std::uint32_t recno) {
        receiptNotes_.push_back(changedSinceSentNote(table, recno));
        ++result.changed;
    };
    batches.onRefused = [&](const PendingRow& row, const std::string& key,
                            const std::string& message) {
        refused_.push_back({table, row.recno, cp1252ToUtf8(key), cp1252ToUtf8(message)});
        ++result.refused;
    };
    observer_.setProgressMaximum(n);
    const int batch = batchSize(n);
    observer_.setProgressPosition(0);
    int posted = 0;

    RowCopier copier(plan, IBD, batches.buffer(), *engines.ibqAuxiliar, counterStart, n);
    std::vector<int> valueFields;
    for (const char* name : {"VALOR", "VALOR_LC", "VALOR_DUP"}) {
        const int index = IBD.layout().fieldIndex(name);
        if (index >= 0) valueFields.push_back(index);
    }

    while (!IBD.eof()) {
        HouveExportacao = true;
        const xbase::Record& record = IBD.current();
        const std::uint32_t recno = IBD.recordNumber();

        copier.prepare();

        // A value the server row cannot hold (too long, not a number, a required column left
        // empty) keeps this record pending and is reported; the others go on.
        std::optional<std::string> problem;
        server::TableBuffer& cds = batches.buffer();
        const std::string fingerprint = recordFingerprint(record);
        try {
            cds.insert();
            batches.stampOrigin(recno, fingerprint);
            copier.fill(cds, record);
            cds.post();
        } catch (const server::ServerError&) {
            throw;
        } catch (const Error& error) {
            cds.cancel();
            problem = error.what();
        }

        if (problem) {
            refused_.push_back({table, recno, "", cp1252ToUtf8(*problem)});
            ++result.refused;
        } else {
            long double value = 0;
            for (int index : valueFields) {
                const std::string text = record.text(index);
                if (!text.empty()) value += std::strtold(text.c_str(), nullptr);
            }
            batches.add({recno, fingerprint, value});
        }

        ++posted;
        if (posted == batch) {
            batches.send();
            observer_.setProgressPosition(observer_.progressPosition() + batch);
            observer_.processEvents();
            posted = 0;
        }
        observer_.processEvents();
        IBD.next();
    }
    batches.send();
    observer_.setProgressPosition(observer_.progressPosition() + batch);
    batches.finish();

    marker.close();
    IBD.close();
    uploads_.push_back(result);
    failpoint("export.end-of-table");
}

// ---------------------------------------------------------------------------------------------
// End of a run

void ExportRun::appendSummaryNotes() {
    if (notesAppended_) return;
    notesAppended_ = true;
    if (!refused_.empty()) {
        arquivo.push_back("");
        arquivo.push_back("Registros recusados pelo servidor (continuam pendentes):");
        for (const RefusedRow& row : refused_) {
            std::string line = row.table + " registro " + std::to_string(row.recno);
            if (!row.key.empty()) line += " (" + row.key + ")";
            arquivo.push_back(line + ": " + row.message);
        }
    }
    if (recovered_ > 0) {
        arquivo.push_back("");
        arquivo.push_back("Registros já recebidos pelo servidor e agora marcados como enviados: " +
                          std::to_string(recovered_));
    }
    if (!receiptNotes_.empty()) {
        arquivo.push_back("");
        for (const std::string& note : receiptNotes_) arquivo.push_back(note);
    }
}

void ExportRun::finish() {
    appendSummaryNotes();
    if (!refused_.empty()) {
        observer_.setStatusPanel(kSyncedWithRefusalsPanel);
        observer_.showMessage(kExportRefusedMessage);
    } else if (HouveExportacao) {
        observer_.setStatusPanel(kSyncedPanel);
        observer_.showMessage(kExportSuccessMessage);
    } else if (!PartidaUnica) {
        observer_.showMessage(kExportNoDataMessage);
    }
    showSummary_ = checked(Group::AccountingEntries) || !refused_.empty() ||
                   !receiptNotes_.empty() || recovered_ > 0;
}

void ExportRun::writeRunLog(const std::string& endLine) {
    RunLogRecord record;
    record.heading = "Exportação iniciada em " + startTime_;
    record.addFact(translate("sync", "Connection"), std::to_string(request_.activeConnection));
    record.addFact(translate("sync", "Server database"), server_.params().value("Database"));
    std::string originFolder;
    try {
        originFolder = exportDataFolder(request_.programFolder,
                                        request_.configFile.empty()
                                            ? request_.programFolder / config::kFileName
                                            : request_.configFile,
                                        request_.activeConnection)
                           .string();
    } catch (const std::exception& error) {
        originFolder = error.what();  // the reason the run could not find it either
    }
    record.addFact(translate("sync", "Origin company's folder"), originFolder);
    record.addFact(translate("sync", "Accounting period"),
                   formatDate(request_.dataIni) + " - " + formatDate(request_.dataFim));
    for (const TableUpload& upload : uploads_) {
        record.lines.push_back(upload.table + " - registros copiados: " +
                               std::to_string(upload.copied) +
                               ", recusados: " + std::to_string(upload.refused) +
                               ", alterados durante o envio: " + std::to_string(upload.changed) +
                               ", soma dos valores: " + moneyText(upload.valueSum));
    }
    for (const std::string& line : arquivo) record.lines.push_back(line);
    record.endMessage = endLine;
    appendRunRecord(request_.programFolder / kExportLogName, record);
}

}  // namespace zelvo::sync
