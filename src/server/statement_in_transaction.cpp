#include "server/statement_in_transaction.h"

#include <string>

#include "common/error.h"
#include "common/translation.h"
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

fb::Statement& StatementInTransaction::prepared(Transaction& transaction) {
    if (!statement_) {
        statement_ = std::make_unique<fb::Statement>(connection_, transaction, sql_, context_);
    }
    return *statement_;
}

std::uint64_t StatementInTransaction::execute(Transaction& transaction,
                                              std::span<const Value> params) {
    return prepared(transaction).execute(transaction, params);
}

void StatementInTransaction::run(Transaction& transaction, std::span<const Value> params) {
    fb::Statement& statement = prepared(transaction);
    std::vector<unsigned char> input(statement.inputLength());
    const auto& fields = statement.inputFields();
    if (params.size() != fields.size()) {
        throw Error(fill(translate("server", "%1: the statement takes %2 values, %3 were given."),
                         {context_, std::to_string(fields.size()), std::to_string(params.size())}));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        fb::writeField(input.data(), fields[i], params[i], context_, i + 1);
    }
    statement.executeRaw(transaction, input.data(), nullptr);
}

bool StatementInTransaction::findsRow(Transaction& transaction, std::span<const Value> params) {
    fb::Cursor cursor = prepared(transaction).open(transaction, params);
    const bool found = cursor.fetch();
    cursor.close();
    return found;
}

}  // namespace zelvo::server
