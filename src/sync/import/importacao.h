// The per-table download of the import: `Importacao` appends every waiting row of one server
// table to a local table and marks it received on the server; `ultimoRegistro` finds the
// highest code of a local table so that renumbered rows get fresh codes above it.
//
// Exactly once. Rows are taken from the server in batches of d (the apply points of the
// original program: the rows counted and the progress move there), and whole batches make a
// group of at least rowsForNextGroup rows (the last group ends with the rows). What makes rows
// durable costs a forced write or a commit whatever their number, so it is paid once a group:
//   1. the group's rows are read and, unless SemMarcar, marked "S" in the buffer (nothing is
//      sent yet);
//   2. the journal records, for each row, the server table, its key, the local table, the local
//      record count before the group and a fingerprint of the record the row becomes, and is
//      forced to disk;
//   3. the marks are sent in one server transaction, each taking its row only while the row
//      still waits and no other transaction is changing it;
//   4. inside that transaction, the rows whose marks took are appended to the local table
//      batch by batch, and the table is forced to disk;
//   5. the transaction commits, and the group's entries are finished.
// Another workstation's import from the same server therefore never appends a row this run has
// taken (its mark is refused at once, without waiting) and vice versa; a row refused so is
// left to the run that has it and reported.
// A row whose journal entry another run left confirmed (its record is already in this local
// table) is not appended again, only marked. The bank movements go to two local tables: their
// first pass (SemMarcar) appends and keeps its entries, and the second pass finishes both
// entries of a row when its mark is committed, so a run stopped between or inside the passes
// appends no row twice to either table. See import_run.h for the check of leftover entries at
// the start of a run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "localsql/query.h"
#include "server/table_buffer.h"
#include "sync/batch.h"
#include "sync/import/journal.h"
#include "sync/run_observer.h"
#include "xbase/table.h"

namespace zelvo::sync {

// What one table's download did, for the run log.
struct TableImport {
    std::string serverTable;
    std::string localTable;
    std::size_t waiting = 0;       // rows waiting when the download began
    std::size_t appended = 0;      // records appended to the local table
    std::size_t alreadyLocal = 0;  // rows an earlier, interrupted run had already appended
    std::size_t marked = 0;        // marks the server accepted
    std::size_t unwritable = 0;    // rows the local table cannot hold, left waiting
};

// A waiting server row that cannot become a record of its local table (a renumbered code that
// no longer fits, a text longer than the local field): left waiting on the server, and tried
// again by the next run.
struct UnwritableRow {
    std::string serverTable;
    std::string localTable;
    std::string key;     // the server row's key ("ID_SINC=12")
    std::string code;    // the row's own code (its first field), as the server holds it
    std::string reason;  // why the local table cannot hold it
};

// The state the run and its downloads share (module-level in the original program), and the
// pieces every download uses.
struct ImportSession {
    ImportSession(RunObserver& observer, ImportJournal& journal, Date today)
        : observer(observer), journal(journal), today(today) {}

    RunObserver& observer;
    ImportJournal& journal;
    Date today;  // for USUARIO

    // At least one table had rows to download during this run.
    bool DadosEncontrados = false;
    // Rows are copied but not marked (the first pass over the bank movements).
    bool SemMarcar = false;
    // Rows copied and marked by the latest Importacao call.
    std::int32_t TotalImportados = 0;
    // Rows a group of batches gathers before its forced writes and its commit; 0: groups that
    // grow with the table (rowsForNextGroup).
    std::size_t rowsPerCommit = 0;
    // From this many waiting rows on, a table's rows are read ahead on a second connection
    // while the run journals, marks and appends them (0: never).
    std::size_t readAheadFrom = 2000;

    std::vector<server::Refusal> refused;  // marks the server refused, every table
    std::vector<UnwritableRow> unwritable;  // rows left waiting, every table
    std::vector<TableImport> tables;       // every download of the run, in order
};

// Appends every waiting row (ST_SINC a single blank) of `cds`'s table to `IBD` and, unless
// SemMarcar, marks it "S" on the server, in batches (5 rows for the accounting entries, else by
// the number of waiting rows). `chave` is the highest code already in IBD (renumbered tables);
// `controle` 3 selects the accounting entries' handling. Opens IBD when closed; leaves both
// open. Marks the server refuses are added to session.refused; every other failure throws, and
// closes cds first (a reading ahead stops with it).
void Importacao(ImportSession& session, server::TableBuffer& cds, xbase::Table& IBD,
                std::int32_t chave, int controle);

// Runs `sqlReg` (a local SQL text yielding a column "codigo") on `ibqPrincipal` and returns
// "codigo" of the first row as a number: 0 when empty. A value that is not a whole number (or
// does not fit) throws zelvo::Error naming `table` and the value. The query is left open.
std::int32_t ultimoRegistro(localsql::Query& ibqPrincipal, std::string_view sqlReg,
                            std::string_view table);

// A code of a local table read as a number, as ultimoRegistro reads it: blanks around it
// allowed, empty gives 0; anything else throws zelvo::Error naming `table` and the text.
std::int32_t codeNumber(std::string_view text, std::string_view table);

}  // namespace zelvo::sync
