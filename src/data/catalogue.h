// The catalogue of the data module DM1: every server table with its component names and
// column layout, the local tables and their index files. Pure data: the engines and the
// sync runs look tables up here instead of spelling names and layouts out again.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/groups.h"

namespace zelvo::data {

enum class ColumnType { Char, Decimal, Date };

// The synchroniser's own columns of every server table.
inline constexpr char kIdentityColumn[] = "ID_SINC";
inline constexpr char kOriginColumn[] = "ORIGEM_SINC";
// Width of ORIGEM_SINC: a run token, a record number and a fingerprint (row_origin.h).
inline constexpr int kOriginColumnWidth = 48;

struct Column {
    std::string name;  // upper case, as on the server and in the DBF files
    ColumnType type;
    int size = 0;              // CHAR width, or DECIMAL precision as declared (5, 10 or 19)
    int scale = 0;             // DECIMAL digits after the point
    bool required = false;     // NOT NULL
    bool key = false;          // flagged as key on the table component
    bool keyOnBuffer = false;  // flagged as key on the client dataset too (differs for SINFENT2)
};

struct ServerTable {
    std::string name;                      // CLIENTES
    std::string tableComponent;            // tblClientes
    std::string provider;                  // dspClientes
    std::string clientDataset;             // cdsClientes
    std::vector<Column> columns;           // in declared order
    std::vector<std::string> localTables;  // IBD names of the local tables it feeds/reads
    // The synchroniser's own key of every server row: the schema adds this identity column as
    // primary key; it is not one of the table's declared fields. The records' own codes are not
    // unique on the server, where several companies, numbering alike, send their rows.
    std::optional<std::string> identityColumn;
    // The synchroniser's own column naming the export run and the local record a row came from
    // (see sync/export/row_origin.h); not a declared field either.
    std::optional<std::string> originColumn;

    const Column* findColumn(std::string_view columnName) const;  // case-insensitive

    // What the rows hold, in English ("customers").
    std::string description;
    // The local table an export reads (IBDClientes) and the ones an import appends to, in the
    // order the import fills them (SIBAN01 goes to IBDSIBAN02, then IBDSIBAN13).
    std::string exportLocalTable;
    std::vector<std::string> importLocalTables;
    // Primary key of the server table in a new installation: the identity column.
    std::vector<std::string> primaryKey;
    // The columns that tell one company's records apart (CODIGO_CLI); the earlier schema keyed
    // the server table by them. Empty for the tables whose records nothing tells apart.
    std::vector<std::string> recordKey;
};

// A field of the one local table whose layout the program declares (SIBAN02).
enum class LocalFieldType { Text, Date, Float, SmallInt };

struct LocalField {
    std::string name;
    LocalFieldType type;
    int size = 0;  // characters, for Text only
};

// The field an index file of a declared layout orders by.
struct IndexOrder {
    std::string indexFile;  // SICDB02
    std::string keyField;   // DATA
};

struct LocalTable {
    std::string component;                        // IBDClientes
    std::string tableName;                        // CLIENTES (file CLIENTES.dbf, any case)
    std::vector<std::string> indexFiles;          // INDCODCL, ... (files INDCODCL.cdx, any case)
    std::optional<std::string> controllingIndex;  // SIBAN02: SICDB02

    // True for the five tables with no server table of their own (CTCONTAS, SICHAVES,
    // NUMERONF, SIBAN02, SIBAN13).
    bool localOnly = false;
    // Only SIBAN02 declares its layout; every other local table takes its fields from its file.
    std::vector<LocalField> declaredFields;
    std::vector<IndexOrder> declaredOrders;
};

// The 18 server tables in catalogue order.
std::span<const ServerTable> serverTables();
// The 23 local tables.
std::span<const LocalTable> localTables();

// Look-ups by name, case-insensitive; nullptr when absent.
const ServerTable* findServerTable(std::string_view name);
const LocalTable* findLocalTable(std::string_view tableNameOrComponent);

// How the export uploads a local table: what each new server row holds besides the record's
// own fields (sync/export/row_copier.h fills it).
enum class UploadKind {
    Plain,       // nothing more
    Accounting,  // the entry's debit and credit account descriptions, DESC_DEB and DESC_CRED;
                 // the entries of the period are first checked for single-sided ones
    Numbered,    // CODIGO_LB, counting on from the highest code the numbering query finds
};

// One table's upload in an export run.
struct UploadPlan {
    std::string table;  // local table name (CLIENTES), as the server table is named
    UploadKind kind = UploadKind::Plain;
    std::vector<config::Group> groups;  // uploaded when any of these is chosen
    bool whenPresent = false;           // skipped, not an error, when the file is missing
    std::string numberingQuery;         // Numbered: server query giving the highest code as CODIGO
};

// Every upload an export run can make, in the order it makes them. This list alone decides
// which tables go, in which order, and which are numbered or carry account descriptions.
std::span<const UploadPlan> uploadPlans();

// The data module's connection flags; at most one is true. Only the connection dialog
// writes them.
struct ConnectionFlags {
    bool Conexao1 = false;
    bool Conexao2 = false;
    bool Conexao3 = false;

    int active() const { return Conexao1 ? 1 : Conexao2 ? 2 : Conexao3 ? 3 : 0; }
    void clear() { Conexao1 = Conexao2 = Conexao3 = false; }
};

}  // namespace zelvo::data
