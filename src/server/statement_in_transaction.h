// One statement run inside a transaction the caller holds, so that its work commits or rolls
// back together with other work of that transaction (a table buffer's apply, for instance).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "server/connection.h"
#include "server/transaction.h"
#include "server/value.h"

namespace zelvo::server {

// Prepares `sql`, binds `params` to its "?" markers and runs it in `transaction`. Returns the
// number of rows it inserted, updated or deleted. `context` starts the message of an error
// ("Could not write the export receipts"). Throws ServerError; the transaction stays active
// (Firebird undoes the failed statement alone).
std::uint64_t executeInTransaction(Connection& connection, Transaction& transaction,
                                   std::string_view sql, std::span<const Value> params,
                                   std::string_view context);

}  // namespace zelvo::server
