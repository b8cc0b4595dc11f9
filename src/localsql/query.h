// A local SQL statement and its result, read row by row.
//
// open() runs the statement to its end and keeps every row, so the result is the folder as it
// was at that moment and recordCount() is exact. Reading follows the data-access habits of the
// program: a field of an empty result reads as empty; next() past the last row sets eof() and
// leaves the last row current.
//
// Text forms (asText):
//   NULL (a blank number or date, max over no rows)  empty text
//   integer                                          decimal digits, '-' when negative
//   real                                             '.' as decimal point, up to 15 significant
//                                                    digits, no ".0" on whole values (12.5, 100)
//   date column, or ISO date from an expression      dd/MM/yyyy
//   text                                             as stored, Windows-1252 bytes
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/dates.h"
#include "localsql/connection.h"

namespace zelvo::localsql {

namespace detail {
class ResultSet;
}

class Query;

// A column of a query's result, read on the query's current row.
class Field {
  public:
    const std::string& name() const;

    bool isNull() const;

    std::string asText() const;

    // NULL and empty text read 0. Text is read as a whole number (blanks around allowed,
    // "000042" is 42). Throws zelvo::Error naming the column when the value is not a whole
    // number.
    std::int64_t asInteger() const;

    // NULL and empty text read none. Reads ISO dates and dd/MM/yyyy texts. Throws zelvo::Error
    // naming the column for anything else.
    std::optional<Date> asDate() const;

  private:
    friend class Query;
    Field(const Query* query, int column) : query_(query), column_(column) {}
    const Query* query_;
    int column_;
};

class Query {
  public:
    // REQUIRES: `connection` outlives the query.
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Drops the result. The SQL text stays.
    void close();

    // Empties the SQL text.
    void clearSql();
    // Adds a line to the SQL text.
    void addSql(std::string_view text);
    const std::string& sql() const { return sql_; }

    // Runs the SQL text (closing a previous result first). Throws zelvo::Error with SQLite's
    // message and the text when the statement is refused or a table cannot be read.
    void open();
    // How many rows open() would give, found without keeping them (much cheaper for a long
    // result). The text must be a SELECT. Leaves the query closed; throws as open() does.
    int countRows();
    bool active() const;

    // Rows of the result; 0 when closed.
    int recordCount() const;
    // True when the result has no rows or next() went past the last one; true when closed.
    bool eof() const;
    void next();

    int fieldCount() const;
    const std::string& fieldName(int index) const;

    // The column of this name, matched without regard to case (the first one when several
    // share it). Throws zelvo::Error naming the column and the query when absent or closed.
    Field fieldByName(std::string_view name) const;
    // The column at this position (0-based). Throws zelvo::Error when there is none.
    Field field(int index) const;
    std::optional<Field> findField(std::string_view name) const;

  private:
    friend class Field;
    // Runs the text, or (counting) a count of its rows, keeping the result.
    void run(bool counting);

    Connection* connection_;
    std::string sql_;
    std::unique_ptr<detail::ResultSet> result_;
    std::size_t row_ = 0;
    bool eof_ = true;
};

}  // namespace zelvo::localsql
