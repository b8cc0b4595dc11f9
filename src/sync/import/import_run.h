// The import run: what the import dialog's Confirm does, free of any window so that the dialog,
// the command line and the tests run the same code.
//
// In order: the summary's heading; panel 2 "Aguarde ..."; the local SQL connection pointed at
// the company folder (drive root, "SIS/FIRMA" or "MIRU/FIRMA", the destination company);
// the import journal of that folder opened and its leftovers settled (settlement.h); then the
// eighteen downloads of the chosen groups in their fixed order, with the chart of accounts
// completed before the accounting entries and the invoice counters (SICHAVES, NUMERONF) set
// after the invoices; then the closing message and the run's record in DadosImp.txt beside the
// program.
//
// Exactly once: see importacao.h (per batch) and settlement.h (at the start). Failpoints, for
// tests that stop the run anywhere: import.settle-marked, import.settled, import.batch-start,
// import.journal-flushed, import.after-append, import.local-flushed, import.before-apply,
// import.after-apply, import.journal-cleared, import.table-done, import.between-bank-passes,
// import.before-ctcontas, import.after-ctcontas-append, import.after-ctcontas,
// import.before-sichaves, import.after-sichaves, import.before-numeronf, import.after-numeronf.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/dates.h"
#include "config/groups.h"
#include "localsql/connection.h"
#include "server/connection.h"
#include "server/table_buffer.h"
#include "sync/data_folder.h"
#include "sync/import/importacao.h"
#include "sync/import/settlement.h"
#include "sync/run_observer.h"

namespace zelvo::sync {

// Texts of the run, UTF-8, blanks included.
inline constexpr char kImportSummaryHeading[] =
    " ************************** RESUMO IMPORTAÇÃO ***************************";
inline constexpr char kImportSuccessMessage[] =
    "                   Importação concluída com sucesso!                ";
inline constexpr char kImportNoDataMessage[] =
    "                   Não há dados para serem importados!               ";
inline constexpr char kImportReindexMessage[] =
    "Importação NÃO realizada, Favor reindexar o TOVALI7/MIRUTE7.";
inline constexpr char kImportUnwritableMessage[] =
    "Importação concluída, mas alguns registros do servidor não cabem nas tabelas locais e "
    "continuam aguardando no servidor. Veja no resumo quais são e por quê; corrija-os e importe "
    "de novo.";
inline constexpr char kImportRefusedMessage[] =
    "Importação concluída, mas o servidor recusou marcar registros como recebidos. Esses "
    "registros já estão nas tabelas locais e não serão copiados de novo. Veja o resumo.";

struct ImportOptions {
    std::filesystem::path programFolder;  // the executable's folder: drive root, DadosImp.txt
    std::string companySuffix;            // destination company (LeIni), Windows-1252
    Product product = Product::Tovali;    // RadioImportacao
    config::GroupFlags groups;            // the check boxes checked when Confirm is pressed
    std::optional<Date> today;            // the day USUARIO is stamped with; today when empty
    int connection = 0;                   // the active connection (1..3), for the run log
    std::size_t rowsPerCommit = 0;        // rows between forced writes and commits; 0: default
    // From this many waiting rows a table is read ahead on a second connection (0: never);
    // empty: the session's default.
    std::optional<std::size_t> readAheadFrom;
};

struct ImportResult {
    std::filesystem::path folder;      // the company folder imported into
    std::vector<std::string> arquivo;  // the summary lines (UTF-8)
    bool DadosEncontrados = false;
    bool ProbIndices = false;              // the accounting group met missing index files
    bool closeRequested = false;           // the dialog closes once the run has ended
    std::vector<server::Refusal> refused;  // marks the server refused
    std::vector<UnwritableRow> unwritable;  // rows the local tables cannot hold, left waiting
    std::vector<TableImport> tables;       // each download, in order
    Settlement settlement;                 // what the previous run's leftovers came to
    int accountsAdded = 0;                 // accounts added to CTCONTAS
    std::string endMessage;                // the closing message shown; empty when none
};

// Runs the import. Talks to the user only through `observer`. Any failure ends the run where
// it happened and is thrown (zelvo::Error with a message naming what failed), after the run's
// record, with the error, was added to DadosImp.txt; what was done stays done and the journal
// lets the next run carry on without copying a row twice.
ImportResult runImport(const ImportOptions& options, server::Connection& SQLConnection1,
                       localsql::Connection& AdsConnection1, RunObserver& observer);

// A text that may hold Windows-1252 bytes (data values inside an error message) made UTF-8.
std::string displayText(std::string_view text);

}  // namespace zelvo::sync
