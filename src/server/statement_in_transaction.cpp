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

StatementInTransaction::StatementInTransaction(Connection& connection, std::string sql,
                                               std::string context)
    : connection_(connection), sql_(std::move(sql)), context_(std::move(context)) {}

StatementInTransaction::~StatementInTransaction() = default;

std::uint64_t StatementInTransaction::execute(Transaction& transaction,
                                              std::span<const Value> params) {
    if (!statement_) {
        statement_ = std::make_unique<fb::Statement>(connection_, transaction, sql_, context_);
    }
    return statement_->execute(transaction, params);
}

}  // namespace zelvo::server
