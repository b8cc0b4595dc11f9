#include "data/schema.h"

#include <algorithm>
#include <sstream>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo::data {

namespace {

bool inPrimaryKey(const ServerTable& table, const std::string& column) {
    return std::find(table.primaryKey.begin(), table.primaryKey.end(), column) !=
           table.primaryKey.end();
}

// No line of the header may end in ";": a reader that splits the file into statements at
// line ends with ";" must see only the statements.
constexpr const char* kHeader =
    "-- ZELVO Sincronismo: the server tables of a new installation.\n"
    "--\n"
    "-- Create the database with the default character set WIN1252 (the tables inherit it),\n"
    "-- then run this file. In isql-fb, for example, end each of these two with a semicolon:\n"
    "--   CREATE DATABASE '/path/zelvo.fdb' DEFAULT CHARACTER SET WIN1252\n"
    "--   INPUT 'sql/server-schema.sql'\n"
    "-- Each statement below ends with a semicolon at the end of its last line, and no other\n"
    "-- line does, so the statements can also be run one at a time.\n"
    "--\n"
    "-- Columns the program declares as DECIMAL(19,s) are created as DECIMAL(18,s): Firebird 3\n"
    "-- refuses a precision above 18.\n"
    "-- Every table is keyed by ID_SINC, an identity column of the synchroniser's own: the\n"
    "-- records' codes are not unique here, since several companies, each numbering its records\n"
    "-- from 1, send their rows to one database, and a company that received rows sends them on.\n"
    "-- ORIGEM_SINC, also the synchroniser's own, names the export run and the local record a row\n"
    "-- came from, so that a stopped export knows which of its records arrived. Neither column is\n"
    "-- one of the fields the program declares. SIRBMOV.FILIAL, declared CHAR(1), is CHAR(3):\n"
    "-- the import writes \"001\" into it, and a company that received rows sends them on.\n"
    "-- ZELVO_RECEIPT is the synchroniser's own: what an export under way has delivered. One row\n"
    "-- per table under way names its run; a database whose tables lack ORIGEM_SINC keeps a row\n"
    "-- per batch with the batch's record numbers and fingerprints instead. A table's rows are\n"
    "-- deleted at the end of its upload. It has no key: an index would cost page writes at\n"
    "-- every commit of the export.\n"
    "-- A database made by an earlier version is brought to this schema, without losing a row, by\n"
    "--   zelvo-sync schema --upgrade --database <database>\n"
    "--\n"
    "-- Generated from the table catalogue in src/data (serverSchemaSql). Do not edit by hand:\n"
    "-- after changing the catalogue, rebuild and run\n"
    "--   <build>/tests/data/write_server_schema > sql/server-schema.sql\n"
    "-- The data_schema_test program fails while this file and the catalogue disagree.\n";

}  // namespace

std::string serverColumnType(const Column& column) {
    switch (column.type) {
        case ColumnType::Char:
            return "CHAR(" + std::to_string(column.size) + ")";
        case ColumnType::Decimal:
            return "DECIMAL(" + std::to_string(std::min(column.size, kServerMaxDecimalPrecision)) +
                   "," + std::to_string(column.scale) + ")";
        case ColumnType::Date:
            return "DATE";
    }
    throw Error(fill(translate("data", "Column %1 has a type the server schema does not know."),
                     {column.name}));
}

std::string originColumnType() {
    return "VARCHAR(" + std::to_string(kOriginColumnWidth) + ")";
}

std::string createTableStatement(const ServerTable& table) {
    if (table.primaryKey.empty()) {
        throw Error(fill(translate("data", "Server table %1 has no primary key: give it a natural "
                                           "key or an identity column."),
                         {table.name}));
    }
    std::ostringstream sql;
    sql << "CREATE TABLE " << table.name << " (\n";
    for (const Column& column : table.columns) {
        sql << "    " << column.name << ' ' << serverColumnType(column);
        if (column.required || inPrimaryKey(table, column.name)) sql << " NOT NULL";
        sql << ",\n";
    }
    if (table.identityColumn) {
        sql << "    " << *table.identityColumn << ' ' << kIdentityColumnType << " NOT NULL,\n";
    }
    if (table.originColumn) sql << "    " << *table.originColumn << ' ' << originColumnType() << ",\n";
    sql << "    CONSTRAINT PK_" << table.name << " PRIMARY KEY (";
    for (std::size_t i = 0; i < table.primaryKey.size(); ++i) {
        if (i > 0) sql << ", ";
        sql << table.primaryKey[i];
    }
    sql << ")\n);";
    return sql.str();
}

std::string receiptTableStatement() {
    return "CREATE TABLE ZELVO_RECEIPT (\n"
           "    ORIGIN VARCHAR(250) NOT NULL,\n"
           "    TABLE_NAME VARCHAR(31) NOT NULL,\n"
           "    FIRST_RECNO INTEGER NOT NULL,\n"
           "    LAST_RECNO INTEGER NOT NULL,\n"
           "    RECEIPTS VARCHAR(8000) NOT NULL\n"
           ");";
}

std::vector<std::string> serverSchemaStatements() {
    std::vector<std::string> statements;
    for (const ServerTable& table : serverTables()) {
        statements.push_back(createTableStatement(table));
    }
    statements.push_back(receiptTableStatement());
    return statements;
}

std::string serverSchemaSql() {
    std::string text = kHeader;
    for (const std::string& statement : serverSchemaStatements()) {
        text += '\n';
        text += statement;
        text += '\n';
    }
    return text;
}

}  // namespace zelvo::data
