/*
 * Runs SQL on a connection and hands out the rows one at a time. open builds a transaction, a
 * statement and a cursor, in that order, and fetches the first row; next replaces the row held in
 * row_, and close drops the three in reverse. A QueryField refers to its query and an index, so it
 * shows whatever row is current, and null once eof_ is set. execute stands apart from this state
 * and commits a transaction of its own.
 */
#include "server/query.h"

#include <algorithm>
#include <charconv>

#include "common/error.h"
#include "common/text.h"
#include "common/translation.h"
#include "server/statement.h"
#include "server/transaction.h"

namespace zelvo::server {

Query::Query(Connection& connection) : connection_(connection) {
    connection_.addUser(this);
}

Query::~Query() {
    try {
        close();
    } catch (...) {
        // A read-only transaction that cannot end cleanly loses nothing.
    }
    connection_.removeUser(this);
}

// A line break is added only once there is text, so empty lines at the start vanish while later
// ones stay.
std::string Query::sql() const {
    std::string text;
    for (const auto& line : lines_) {
        if (!text.empty()) text += "\r\n";
        text += line;
    }
    return text;
}

bool Query::active() const {
    return static_cast<bool>(cursor_);
}

void Query::open(std::span<const Value> params) {
    close();
    const std::string text = sql();
    // Built in locals and moved into the members only when all three exist: a refused statement
    // leaves the query closed, not half open.
    auto transaction = std::make_unique<Transaction>(connection_, Transaction::Kind::Snapshot);
    auto statement = std::make_unique<fb::Statement>(
        connection_, *transaction, text,
        fill(translate("server", "The server query failed (%1)"), {text}));
    auto cursor = std::make_unique<fb::Cursor>(statement->open(*transaction, params));
    names_.clear();
    for (const auto& f : cursor->fields()) names_.push_back(f.name);
    transaction_ = std::move(transaction);
    statement_ = std::move(statement);
    cursor_ = std::move(cursor);
    fetchRow();
}

void Query::fetchRow() {
    eof_ = !cursor_->fetch();
    row_.clear();
    if (!eof_)
        for (std::size_t i = 0; i < names_.size(); ++i) row_.push_back(cursor_->value(i));
}

void Query::next() {
    if (!cursor_) throw zelvo::Error(translate("server", "The server query is not open."));
    if (!eof_) fetchRow();
}

// The cursor goes before its statement, and both before the commit. names_ is kept, so a field can
// still be looked up after closing, though its value is then null.
void Query::close() {
    row_.clear();
    eof_ = true;
    cursor_.reset();
    statement_.reset();
    if (transaction_ && transaction_->active()) transaction_->commit();
    transaction_.reset();
}

void Query::connectionClosing() {
    try {
        close();
    } catch (...) {
        // When the commit in close() throws, transaction_ is still set; it is dropped here without
        // another commit, and the error goes no further.
        cursor_.reset();
        statement_.reset();
        transaction_.reset();
    }
}

std::optional<QueryField> Query::findField(std::string_view name) const {
    // With duplicate column names the first one is found; the others can be reached by index
    // through field().
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (equalsIgnoringCase(names_[i], name)) return QueryField(*this, i);
    return std::nullopt;
}

QueryField Query::fieldByName(std::string_view name) const {
    if (auto field = findField(name)) return *field;
    throw zelvo::Error(
        fill(translate("server", "The server query has no field %1 (%2)."), {name, sql()}));
}

QueryField Query::field(std::size_t index) const {
    if (index >= names_.size())
        throw zelvo::Error(fill(translate("server", "The server query has no field number %1."),
                                {std::to_string(index + 1)}));
    return QueryField(*this, index);
}

std::uint64_t Query::execute(Connection& connection, std::string_view sql,
                             std::span<const Value> params) {
    Transaction transaction(connection);
    fb::Statement statement(connection, transaction, std::string(sql),
                            fill(translate("server", "The server statement failed (%1)"), {sql}));
    // If this throws, the commit is not reached. Each call has its own transaction, so two calls
    // cannot be undone together.
    const std::uint64_t rows = statement.execute(transaction, params);
    transaction.commit();
    return rows;
}

const std::string& QueryField::name() const {
    return query_->names_[index_];
}

const Value& QueryField::value() const {
    // The function returns a reference, so null needs an object that outlives the call. A
    // reference into row_ is good only until the next fetch or close.
    static const Value kNull;
    if (query_->eof_ || index_ >= query_->row_.size()) return kNull;
    return query_->row_[index_];
}

bool QueryField::isNull() const {
    return server::isNull(value());
}

std::string QueryField::asString() const {
    return toText(value());
}

// Null and blank text both count as 0. Anything but an integer goes through its text, so " 42 "
// gives 42, while text that does not parse throws.
std::int64_t QueryField::asInteger() const {
    const Value& v = value();
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (isNull()) return 0;
    std::string text = toText(v);
    std::string_view trimmed = text;
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    if (trimmed.empty()) return 0;
    if (auto d = parseDecimal(trimmed, kMaxPrecision, 0)) return d->units;
    throw zelvo::Error(fill(translate("server",
                                      "The server field %1 holds \"%2\", which is not a "
                                      "whole number."),
                            {name(), text}));
}

}  // namespace zelvo::server
