// One statement run inside a transaction the caller holds, so that its work commits or rolls
// back together with other work of that transaction (a table buffer's apply, for instance).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "server/connection.h"
#include "server/transaction.h"
#include "server/value.h"

namespace zelvo::server {

namespace fb {
class Statement;
}

// Prepares `sql`, binds `params` to its "?" markers and runs it in `transaction`. Returns the
// number of rows it inserted, updated or deleted. `context` starts the message of an error
// ("Could not write the export receipts"). Throws ServerError; the transaction stays active
// (Firebird undoes the failed statement alone).
std::uint64_t executeInTransaction(Connection& connection, Transaction& transaction,
                                   std::string_view sql, std::span<const Value> params,
                                   std::string_view context);

// The same, prepared once (at its first run) and run again in later transactions: for a
// statement that goes with every batch. REQUIRES: dropped before the connection closes.
class StatementInTransaction {
  public:
    StatementInTransaction(Connection& connection, std::string sql, std::string context);
    ~StatementInTransaction();
    StatementInTransaction(const StatementInTransaction&) = delete;
    StatementInTransaction& operator=(const StatementInTransaction&) = delete;

    std::uint64_t execute(Transaction& transaction, std::span<const Value> params);
    // The same without the count of rows changed: over a network asking for it is a round trip
    // of its own, which a statement that goes with every batch should not pay.
    void run(Transaction& transaction, std::span<const Value> params);
    // For a SELECT: whether it gives a row.
    bool findsRow(Transaction& transaction, std::span<const Value> params);

  private:
    fb::Statement& prepared(Transaction& transaction);

    Connection& connection_;
    std::string sql_;
    std::string context_;
    std::unique_ptr<fb::Statement> statement_;
};

}  // namespace zelvo::server
