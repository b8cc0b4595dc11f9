// The SQL texts the table buffer sends, as pure functions of a table's layout: every statement
// can be read and checked without a server. Table and column names always go through
// quoteSqlName, literal texts through quoteSqlString.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/table_layout.h"

namespace zelvo::server::sql {

// Where a statement's parameter takes its value: from a row's values (the column at `index`)
// or from its key values (the key column at `index`); `row` counts from the statement's first.
struct Param {
    std::uint32_t row = 0;
    bool key = false;
    std::uint32_t index = 0;
    friend bool operator==(const Param&, const Param&) = default;
};

// A statement and its parameters, in the order of its markers.
struct Statement {
    std::string text;
    std::vector<Param> params;
};

// A condition of a filter: COLUMN = 'literal' or COLUMN <> 'literal'.
struct Condition {
    std::string column;
    bool equal = true;
    std::string literal;  // the value as text
};

// " WHERE "A" = ? AND "B" <> ?", one marker per condition in order; empty without conditions.
std::string whereMarkers(const std::vector<Condition>& conditions);
// " AND "A" = 'x' AND "B" <> 'y'": the conditions with their literals written in, for the
// updates of rows that must still pass them when the update runs; empty without conditions.
std::string claimCondition(const std::vector<Condition>& conditions);

// Every column of the rows that pass `where` (one of whereMarkers' texts).
std::string selectRows(std::string_view table, const std::vector<TableColumn>& columns,
                       std::string_view where);
std::string countRows(std::string_view table, std::string_view where);
// Reads no row; its output describes the column's type.
std::string probeColumn(std::string_view table, std::string_view column);

// One new row with the columns at the positions `set`; DEFAULT VALUES when none is set.
Statement insertRow(std::string_view table, const std::vector<TableColumn>& columns,
                    const std::vector<std::size_t>& set);
// One changed row, found by its key columns (positions `keys`), the `claim` condition appended.
// REQUIRES: `set` and `keys` are not empty.
Statement updateRow(std::string_view table, const std::vector<TableColumn>& columns,
                    const std::vector<std::size_t>& set, const std::vector<std::size_t>& keys,
                    std::string_view claim);

std::string savepoint(std::string_view name);
std::string rollBackToSavepoint(std::string_view name);
// Forgets the savepoint and keeps its work (and no savepoint set after it is forgotten).
std::string releaseSavepoint(std::string_view name);

// The limits of one statement carrying many rows. Firebird 3 takes far larger texts and
// messages; these keep each statement quick to prepare and a batch of the widest table (20 rows
// of 120 columns) in one statement. Firebird allows a request 256 contexts ("Too many Contexts
// of Relation/Procedure/Views"): an UPDATE of a block takes two (the row as it was and as it
// becomes), a SELECT of a multi-row INSERT one, so a block of 120 rows leaves room.
inline constexpr std::size_t kMaxBlockText = 192 * 1024;
inline constexpr std::size_t kMaxBlockMessage = 256 * 1024;
inline constexpr std::size_t kMaxBlockParams = 2500;
inline constexpr std::size_t kMaxBlockRows = 120;

// The rows one block statement carries.
enum class BlockKind {
    Inserts,     // new rows setting the same columns
    SameUpdate,  // changed rows all given the same values: the values travel once
    Updates,     // changed rows setting the same columns, each to values of its own
};

// One statement carrying several rows of a kind, built a row at a time until the next row
// would pass one of the limits above:
//   Inserts      INSERT INTO T (A, B) SELECT CAST(? AS type), ... FROM RDB$DATABASE UNION ALL ...
//   the updates  EXECUTE BLOCK (P1 type = ?, ...) RETURNS (MISSED INTEGER): an UPDATE by key
//                per row, each counting into MISSED when it did not change exactly one row, so
//                one key matching two rows cannot hide another matching none.
// The columns (positions `set`) and the key (positions `keys`) are the same for every row.
class Block {
  public:
    Block(BlockKind kind, std::string_view table, const std::vector<TableColumn>& columns,
          std::vector<std::size_t> set, std::vector<std::size_t> keys, std::string claim);

    // Takes the next row; false, taking nothing, when it would pass a limit. The first row is
    // always taken, however large.
    bool add();
    std::size_t rows() const { return rows_; }
    // The statement for the rows taken. An update block hands out one row, MISSED.
    Statement statement() const;
    bool countsMissed() const { return kind_ != BlockKind::Inserts; }

  private:
    BlockKind kind_;
    std::string table_;  // quoted
    const std::vector<TableColumn>& columns_;
    std::vector<std::size_t> set_, keys_;
    std::string claim_;

    std::size_t rows_ = 0;
    std::vector<std::string> declarations_;  // the EXECUTE BLOCK's parameter types
    std::vector<Param> params_;
    std::size_t messageBytes_ = 0;
    std::string text_;       // the rows' part of the statement
    std::string sharedSet_;  // SameUpdate: the SET list every row's UPDATE shares
};

}  // namespace zelvo::server::sql
