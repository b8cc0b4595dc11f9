#include "server/statement_in_transaction.h"

#include <string>

#include "server/statement.h"

namespace zelvo::server {

std::uint64_t executeInTransaction(Connection& connection, Transaction& transaction,
                                   std::string_view sql, std::span<const Value> params,
                                   std::string_view context) {
    fb::Statement statement(connection, transaction, std::string(sql), std::string(context));
    return statement.execute(transaction, params);
}

}  // namespace zelvo::server
