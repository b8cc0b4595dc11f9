// The changed-records report: the origin company's local records that were changed locally and
// still wait to be sent (ST_SINC "A"), listed as kind, code and description.
//
// One union query for the local SQL engine: seven branches over the main tables, always, and
// one more for each optional table whose file is in the data folder (COB2, SIBOLETO, CTLANCAM,
// SIBAN01). Union keeps identical rows once; a joined branch keeps only rows whose partner
// record exists.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zelvo::localsql {
class Connection;
class Query;
}  // namespace zelvo::localsql

namespace zelvo::reports {

// The message of an empty result, blanks included (15 before and 15 after), in UTF-8.
inline constexpr char kNenhumRegistro[] =
    "               Nenhum registro encontrado!               ";

// One row of the result. Windows-1252 text, as the local tables hold it.
struct ChangedRecord {
    std::string Tabela;     // the kind of record, the branch's label ("Clientes", "Boletos ")
    std::string Codigo;     // the record's code
    std::string Descricao;  // a describing text

    friend bool operator==(const ChangedRecord&, const ChangedRecord&) = default;
};

// Which of the optional tables are in the folder.
struct OptionalTables {
    bool Cob2 = false;      // COB2.dbf: branch 'Cobrança 2'
    bool Siboleto = false;  // SIBOLETO.dbf: branch 'Boletos '
    bool Ctlancam = false;  // CTLANCAM.dbf: branch 'Lanc. Contábeis '
    bool Siban01 = false;   // SIBAN01.dbf: branch 'Banco 01'
};

// Looks for the four files in `folder`, names matched without regard to case.
OptionalTables optionalTablesIn(const std::filesystem::path& folder);

// The query's SQL lines (Windows-1252): the first holds branches 1 to 7 joined by union, then
// one line starting with union for each optional table present, in the order COB2, SIBOLETO,
// CTLANCAM, SIBAN01.
std::vector<std::string> changedRecordsSql(const OptionalTables& present);

// Runs the report. When the connection has no folder yet it is pointed at `originFolder`; it
// is connected when it is not. The optional branches follow the files of the folder the query
// reads. The query is closed, given the SQL lines, opened, and stays open on the result; the
// rows are returned in the query's order. Throws zelvo::Error with the local SQL engine's
// words when a table is missing or lacks a column the query names.
std::vector<ChangedRecord> runChangedRecords(localsql::Connection& connection,
                                             localsql::Query& ibqPrincipal,
                                             const std::filesystem::path& originFolder);

}  // namespace zelvo::reports
