// SQL over the DBF files of one data folder.
//
// A Connection points at a folder; every DBF file in it is a table of the same name (matched
// without regard to case: clientes, CLIENTES and Clientes all name CLIENTES.DBF). A table is
// taken up the first time a statement names it. Its columns are the file's fields; records
// marked deleted are not seen. Values reach SQL as:
//   character, memo   text without its trailing blanks (a blank field is '')
//   numeric, float    an integer when the field has no decimals, else a real; blank is NULL
//   integer           an integer
//   currency, double  a real
//   date              ISO text 'yyyy-mm-dd' (so text order is date order); blank is NULL
//   date-time         ISO text 'yyyy-mm-dd hh:mm:ss'; blank is NULL
//   logical           'T' or 'F'; blank is NULL
// Date literals in the SQL are written day/month/year (see dialect.h).
//
// Every statement reads the files as they are when it runs: records another program (or this
// one, through the table engine) appended or changed a moment earlier are seen.
//
// Equality on a column that a tag of one of the table's index files keys on (the tag's key
// depends on that one column, has no FOR condition and is not UNIQUE) is answered through the
// tag, whose entries are kept in memory while the index file is unchanged (same file, size,
// time and change counter). A tag that does not hold one entry per record (a program appended
// without keeping it) or cannot be read is not used, and neither is a tag for a comparison
// under a collation other than BINARY. Other equality look-ups of a join build a hash of the
// column once per statement run. The structural index file (same name as the table, .cdx) is
// used when the table's header says it has one; other index files are named with
// setIndexFiles().
//
// The connection is read-only: statements other than SELECT are refused.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace zelvo::localsql {

namespace detail {
struct ConnectionState;
}

class Query;

class Connection {
  public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Closes the SQL engine; a second call does nothing. Queries keep the rows they read.
    void disconnect();

    // The data folder for the next connect(). May be set only while disconnected.
    void setConnectPath(const std::filesystem::path& folder);
    const std::filesystem::path& connectPath() const;

    // Opens the SQL engine on the folder. Throws zelvo::Error when no folder is set or it is
    // not a readable folder. Connecting while connected does nothing.
    void connect();
    bool connected() const;

    // Names the index files of a table (file names without the folder, with or without .cdx,
    // any case), in addition to its structural one. Takes effect for statements prepared from
    // now on; may be called before or after connect(). Files that are missing when a statement
    // runs are skipped (look-ups then build a hash instead).
    void setIndexFiles(std::string_view table, std::vector<std::string> indexFiles);

    // Records read from the folder's table files by this connection's statements so far: a
    // look-up through a tag reads the records it finds, a scan every record.
    std::uint64_t recordsRead() const;

  private:
    friend class Query;
    std::unique_ptr<detail::ConnectionState> state_;
};

}  // namespace zelvo::localsql
