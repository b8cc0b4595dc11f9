// The export run: what the export dialog's confirm button starts, without any window. The
// dialog, the command line and the tests give it the chosen groups and the period, and watch
// it through a RunObserver.
//
// A run marks every pending local record of the chosen groups "T" (MarcaPendentes), then hands
// each table to the upload (Exportacao), which copies the records into new server rows in
// batches. Which tables go, in which order and how their rows are filled is the list of upload
// plans in the catalogue (data::uploadPlans()). Every pending record reaches the server exactly
// once, whatever stops a run; see the note at the top of exportacao.cpp for how.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/dates.h"
#include "config/groups.h"
#include "data/catalogue.h"
#include "server/connection.h"
#include "sync/export/batch_upload.h"
#include "sync/run_observer.h"
#include "xbase/table.h"

namespace zelvo::sync {

// The origin company suffix of the active connection (0 none, 1..3), read afresh from the
// configuration file: ORIGEMn of CONEXAOn.
std::string LeIni(const std::filesystem::path& configFile, int activeConnection);

// The origin company's data folder: the drive root of the program's folder, "SIS\FIRMA" and
// LeIni's suffix.
std::filesystem::path exportDataFolder(const std::filesystem::path& programFolder,
                                       const std::filesystem::path& configFile,
                                       int activeConnection);

struct ExportRequest {
    std::filesystem::path programFolder;  // its drive root, and DadosExp.txt
    // The configuration file; empty: "ZELVOsincronismo.ini" in the program's folder.
    std::filesystem::path configFile;
    int activeConnection = 0;   // DM1's Conexao1..3 as a number
    config::GroupFlags groups;  // the check boxes that are checked
    Date dataIni;               // edtDataIni
    Date dataFim;               // edtDataFim
    // How long a record lock held by another program is waited for.
    std::chrono::milliseconds lockWait{2000};
    // On the embedded engine, rows applied between two commits; 0: the default.
    std::size_t rowsPerCommit = 0;
};

// A row the server refused (or that could not become a server row); its local record keeps
// its state and goes again with the next run.
struct RefusedRow {
    std::string table;        // local table name (CLIENTES)
    std::uint32_t recno = 0;  // local record number
    std::string key;          // what identifies the row (UTF-8)
    std::string message;      // the server's words (UTF-8)
};

// What one table's upload did.
struct TableUpload {
    std::string table;
    int copied = 0;  // rows the server accepted and whose local record reads "S"
    int refused = 0;
    int changed = 0;  // of the copied: changed since read, marked "A" instead of "S"
    long double valueSum = 0;  // VALOR, VALOR_LC and VALOR_DUP of the copied records
};

class ExportRun {
  public:
    ExportRun(server::Connection& server, RunObserver& observer);
    ~ExportRun();
    ExportRun(const ExportRun&) = delete;
    ExportRun& operator=(const ExportRun&) = delete;

    // One run. Messages, labels, progress and panel texts go to the observer; the summary is
    // left in arquivo. Appends the run's record to DadosExp.txt beside the program, also when
    // an error stops the run; then the error goes on to the caller. A period whose start lies
    // after its end is refused with zelvo::Error before anything is touched.
    void run(const ExportRequest& request);

    // Run state, as the dialog reads it.
    bool HouveExportacao = false;         // a record was copied into a server buffer
    bool PartidaUnica = false;            // single-sided accounting entries were found
    bool ExportacaoInterrompida = false;  // a record lock stopped the marking
    int TotalExportados = 0;              // rows of the latest table the server accepted
    std::vector<std::string> arquivo;     // the summary, line by line (UTF-8)

    // Whether the dialog shows the summary: the accounting box was checked, or there are
    // refused rows or receipt notes to read.
    bool showSummary() const { return showSummary_; }
    const std::vector<RefusedRow>& refused() const { return refused_; }
    const std::vector<TableUpload>& uploads() const { return uploads_; }
    // Records that a stopped run had delivered and that this run marked "S" before starting.
    int recovered() const { return recovered_; }
    // Receipts of a stopped run that no longer matched their local record (UTF-8 lines).
    const std::vector<std::string>& receiptNotes() const { return receiptNotes_; }

    struct Engines;

  private:
    void markingPhase();
    void uploadPhase();
    void MarcaPendentes(const std::string& table);
    void markAccountingEntriesByPeriod();
    // Sets "T" on the records that the scan of `IBD` (open, with its filter) brings and that
    // `wanted` accepts.
    void markScanned(xbase::Table& IBD, const std::string& table,
                     const std::function<bool(const xbase::Record&)>& wanted);
    void accountingUpload(const data::UploadPlan& plan);
    // One table's upload, as its plan says.
    void Exportacao(const data::UploadPlan& plan);
    // How the upload of a table proves, after a stop, which of its records the server holds.
    BatchUpload::Receipting receiptingFor(const data::ServerTable& serverTable,
                                          const xbase::Table& IBD, bool numbering);
    // A note that the server database lacks this version's columns, once per run.
    void noteEarlierSchema(const std::string& table);
    void recoverReceipts();
    // After a stop in the middle of `table`'s upload, whose rows are found by key: every record
    // the upload could have sent whose row the server holds is set to "S".
    void recoverByKey(const std::string& table);
    void finish();
    void appendSummaryNotes();
    void lockMessage(const std::string& table);
    bool hasTable(const std::string& table) const;
    bool checked(config::Group group) const { return request_.groups[group]; }
    void writeRunLog(const std::string& endLine);

    server::Connection& server_;
    RunObserver& observer_;
    ExportRequest request_;
    std::unique_ptr<Engines> engines_;
    std::string startTime_;
    bool showSummary_ = false;
    bool notesAppended_ = false;
    bool earlierSchemaNoted_ = false;
    std::vector<RefusedRow> refused_;
    std::vector<TableUpload> uploads_;
    int recovered_ = 0;
    std::vector<std::string> receiptNotes_;
};

}  // namespace zelvo::sync
