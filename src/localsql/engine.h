// Inside of a local SQL connection: the SQLite handle, the tables taken up so far and the
// prepared statements kept for reuse. Shared by the connection, the query and the DBF module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "localsql/table_source.h"
#include "xbase/folder.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zelvo::localsql::detail {

// Upper-case form of a table name, the key of the maps below.
std::string tableKey(std::string_view name);

struct ConnectionState {
    sqlite3* db = nullptr;
    std::filesystem::path path;
    std::shared_ptr<xbase::Folder> folder;

    // Index files named by the caller, by table key.
    std::map<std::string, std::vector<std::string>> indexFiles;

    // Tables taken up on this connection, by table key.
    std::map<std::string, std::shared_ptr<TableSource>> tables;
    // Tables whose file changed its layout since they were taken up; a statement that meets
    // one is prepared again after the table is taken up anew.
    std::set<std::string> staleTables;

    // Lets the connection's own statements (creating and dropping tables) past the
    // read-only guard.
    bool internalStatement = false;

    // Prepared statements by SQLite text, most recently used first.
    std::list<std::pair<std::string, sqlite3_stmt*>> statements;
    std::size_t statementCacheSize = 32;

    // Counts statement runs: every table is brought up to date with its files once per run.
    std::uint64_t run = 0;

    // Records read from table files since the connection was created.
    std::uint64_t recordsRead = 0;

    ~ConnectionState();

    void open();
    void close();

    // A prepared statement for `text`, taken out of the cache or prepared (taking up the
    // tables it names). Throws zelvo::Error with SQLite's message.
    sqlite3_stmt* acquire(const std::string& text);
    // Puts a statement back for reuse (reset and unbound).
    void release(const std::string& text, sqlite3_stmt* statement);
    void clearStatements();

    // Takes up the DBF file of this table name; false when the folder has none.
    bool attachTable(const std::string& name);
    // Adds to staleTables every table whose file now has other fields; true when any has.
    bool markReplacedTables();
    // Forgets the tables of staleTables so that the next statement takes them up again.
    void dropStaleTables();

    void execInternal(const std::string& sql);
};

void registerDbfModule(ConnectionState& state);

}  // namespace zelvo::localsql::detail
