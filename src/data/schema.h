// The server schema of a new installation, written out from the catalogue so that the tables
// created on the server and the layouts the program declares cannot drift apart.
#pragma once

#include <string>
#include <vector>

#include "data/catalogue.h"

namespace zelvo::data {

// Firebird 3 keeps at most 18 digits in an exact number; declared precisions above it
// (DECIMAL(19,s)) are created with this precision.
inline constexpr int kServerMaxDecimalPrecision = 18;

// The SQL type a column is created with: "CHAR(5)", "DECIMAL(18,2)", "DATE".
std::string serverColumnType(const Column& column);

// One CREATE TABLE statement, ending in ";" on its last line: the declared columns in order,
// then the identity column if the table has one, then the primary key constraint. Columns of
// the primary key are NOT NULL whether or not the layout marks them required.
std::string createTableStatement(const ServerTable& table);

// The synchroniser's own table of export receipts, ZELVO_RECEIPT: which pending local records
// a stopped export had already delivered. Not a catalogue table; ends in ";" like the others.
std::string receiptTableStatement();

// Every statement of a new installation's schema, in order, each runnable on its own: the
// catalogue's tables, then the receipts table.
std::vector<std::string> serverSchemaStatements();

// The text of sql/server-schema.sql: an explanatory header, then the statements separated by
// blank lines. Every statement ends with ";" at the end of a line and no other line does.
std::string serverSchemaSql();

}  // namespace zelvo::data
