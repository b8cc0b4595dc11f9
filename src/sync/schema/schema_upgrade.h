// Bringing a server database made by an earlier version to this version's schema.
//
// The earlier schema keyed each server table by its records' own codes (CODIGO_CLI, ...), so
// that a second company, numbering its records alike, could not send its rows. This version
// keys every table by the synchroniser's identity column ID_SINC and names each row's export
// run and record in ORIGEM_SINC. The upgrade adds both columns, numbers the rows already there,
// replaces the primary keys and widens SIRBMOV.FILIAL; no row is lost or changed otherwise.
//
// Firebird applies a change of a table's layout only when its transaction commits, and a new
// column cannot be filled in the transaction that adds it. So the upgrade goes in three
// transactions: the new columns; their values; the keys. Each step looks at what is there
// first, so an upgrade stopped between two steps is completed by running it again.
#pragma once

#include <string>
#include <vector>

#include "server/connection.h"

namespace zelvo::sync {

// The catalogue tables of the database that lack the identity or the origin column, by name
// (one query). Empty when the database has this version's columns; tables missing from the
// database altogether are not listed.
std::vector<std::string> tablesNeedingUpgrade(server::Connection& connection);

// The sentence that tells a user of such a database what to run (Portuguese).
std::string upgradeAdvice(const std::vector<std::string>& tables);

// Upgrades the open connection's database. Returns what it changed, one line per change
// (Portuguese); empty when there was nothing to do. Throws zelvo::Error saying what to do when
// a step fails; what the steps before it committed stays, and running it again goes on.
std::vector<std::string> upgradeServerSchema(server::Connection& connection);

}  // namespace zelvo::sync
