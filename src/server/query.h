// An ad-hoc server query: SQL text added line by line, opened, read row by row, fields found by
// name. Each open reads through a transaction of its own, ended when the query closes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/connection.h"
#include "server/value.h"

namespace zelvo::server {

namespace fb {
class Cursor;
class Statement;
}  // namespace fb
class Transaction;

class Query;

// A field of the current row of a query.
class QueryField {
  public:
    const std::string& name() const;
    const Value& value() const;
    bool isNull() const;
    // The value as text (see value.h: exact decimals, dates dd/MM/yyyy, NULL as "").
    std::string asString() const;
    // The value as a whole number: NULL and empty text give 0; a text or decimal that is not a
    // whole number raises an error naming the field.
    std::int64_t asInteger() const;

  private:
    friend class Query;
    QueryField(const Query& query, std::size_t index) : query_(&query), index_(index) {}
    const Query* query_;
    std::size_t index_;
};

class Query : private ConnectionUser {
  public:
    explicit Query(Connection& connection);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // The SQL text, kept as lines.
    void clearSql() { lines_.clear(); }
    void addSql(std::string_view line) { lines_.emplace_back(line); }
    std::string sql() const;

    // Runs the SQL text and stands on the first row. `params` are bound to the text's "?"
    // markers: values from outside go here, never into the text.
    void open(std::span<const Value> params = {});
    void close();
    bool active() const;
    bool eof() const { return eof_; }
    void next();

    std::size_t fieldCount() const { return names_.size(); }
    // Finds a field of the result by name, without regard to case; nullopt when absent.
    std::optional<QueryField> findField(std::string_view name) const;
    // As findField, but an absent name raises an error naming it.
    QueryField fieldByName(std::string_view name) const;
    QueryField field(std::size_t index) const;

    // Runs one statement that returns no rows in a transaction of its own and commits it.
    // Returns the number of rows changed.
    static std::uint64_t execute(Connection& connection, std::string_view sql,
                                 std::span<const Value> params = {});

  private:
    friend class QueryField;
    void connectionClosing() override;
    void fetchRow();

    Connection& connection_;
    std::vector<std::string> lines_;
    std::unique_ptr<Transaction> transaction_;
    std::unique_ptr<fb::Statement> statement_;
    std::unique_ptr<fb::Cursor> cursor_;
    std::vector<std::string> names_;
    std::vector<Value> row_;
    bool eof_ = true;
};

}  // namespace zelvo::server
