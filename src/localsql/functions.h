// SQL functions that replace SQLite's own where those assume UTF-8: the local tables hold
// Windows-1252 text, one byte per character.
#pragma once

struct sqlite3;

namespace zelvo::localsql {

// Registers on `db`: substr and substring (SQLite's argument rules, counted in bytes),
// length (bytes for text), upper and lower (the letters of Windows-1252, accented ones
// included). Throws zelvo::Error when SQLite refuses a registration.
void registerFunctions(sqlite3* db);

}  // namespace zelvo::localsql
