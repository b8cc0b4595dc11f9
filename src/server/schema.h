// A new installation's server database: created empty, then filled by a script of SQL
// statements (the server schema), each ending with ";".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "server/connection.h"
#include "server/transaction.h"

namespace zelvo::server {

// The statements of a script, in order, without their ";". Comments (-- and /* */) are kept
// inside statements but a piece holding only comments and blanks is no statement; ";" inside
// quotes or comments does not end a statement.
std::vector<std::string> splitSqlScript(std::string_view script);

// Runs each statement of `script` on the open connection, committing after each, so that a
// table created by one is there for the next. "COMMIT" commits; the isql settings SET NAMES,
// SET SQL DIALECT and SET AUTODDL are skipped (the connection already works in WIN1252 and
// dialect 3); SET TERM, CREATE DATABASE and CONNECT are refused. A failing statement raises an
// error naming its number and first line.
void runScript(Connection& connection, std::string_view script);

// Creates the database the connection's parameters name and runs `schema` in it. On failure
// the half-made database is deleted, so that the command can simply be run again. Leaves the
// connection open on the new database.
void createDatabase(Connection& connection, std::string_view schema);

// The columns of `table`'s primary key in this database, in key order (upper case, as the
// server keeps unquoted names); empty when the table has none.
std::vector<std::string> primaryKeyColumns(Connection& connection, Transaction& transaction,
                                           std::string_view table);

// Whether `table` has the column `column` in this database (names as the server keeps them).
bool hasColumn(Connection& connection, Transaction& transaction, std::string_view table,
               std::string_view column);

}  // namespace zelvo::server
