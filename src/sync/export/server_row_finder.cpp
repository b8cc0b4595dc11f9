#include "sync/export/server_row_finder.h"

#include <algorithm>
#include <cctype>

#include "common/error.h"
#include "common/text.h"
#include "server/error.h"
#include "server/schema.h"
#include "server/value.h"
#include "sync/schema/table_layout.h"

namespace zelvo::sync {

ServerRowFinder::ServerRowFinder(server::Connection& connection,
                                 const data::ServerTable& serverTable, const xbase::Table& local)
    : connection_(connection), converter_(connection, tableLayout(serverTable)) {
    converter_.createDataSet();
    std::vector<std::string> key;
    {
        server::Transaction transaction(connection, server::Transaction::Kind::Snapshot);
        key = server::primaryKeyColumns(connection, transaction, serverTable.name);
        transaction.commit();
    }
    std::vector<FieldCopy> others;
    std::size_t keyFound = 0;
    for (const FieldCopy& copy : fieldCopies(local, converter_)) {
        if (copy.empty) continue;
        const std::string& column = converter_.field(copy.column).name();
        const bool inKey = std::ranges::any_of(
            key, [&](const std::string& name) { return equalsIgnoringCase(name, column); });
        if (inKey) {
            compared_.push_back(copy);
            ++keyFound;
        } else {
            others.push_back(copy);
        }
    }
    keyedByRecord_ = !key.empty() && keyFound == key.size();
    std::string where;
    for (std::size_t i = 0; i < compared_.size(); ++i) {
        where +=
            (where.empty() ? "" : " AND ") + converter_.field(compared_[i].column).name() + " = ?";
    }
    for (const FieldCopy& copy : others) {
        where += (where.empty() ? "" : " AND ") + converter_.field(copy.column).name() +
                 " IS NOT DISTINCT FROM ?";
        compared_.push_back(copy);
    }
    if (where.empty()) where = "1 = 0";  // nothing of the record reaches the row
    lookupSql_ = "SELECT 1 FROM " + serverTable.name + " WHERE " + where;
}

ServerRowFinder::~ServerRowFinder() = default;

bool ServerRowFinder::holds(const xbase::Record& record) {
    std::vector<server::Value> values;
    values.reserve(compared_.size());
    try {
        converter_.insert();
        for (const FieldCopy& copy : compared_) {
            server::BufferField field = converter_.field(copy.column);
            field.setAsString(record.text(copy.local));
            values.push_back(field.value());
        }
        converter_.cancel();
    } catch (const server::ServerError&) {
        throw;
    } catch (const Error&) {
        converter_.cancel();
        return false;  // the upload could not have sent it either
    }
    if (!read_) {
        read_ = std::make_unique<server::Transaction>(connection_,
                                                      server::Transaction::Kind::ReadCommitted);
        lookup_ = std::make_unique<server::StatementInTransaction>(
            connection_, lookupSql_, "Could not look up a sent row on the server");
    }
    return lookup_->findsRow(*read_, values);
}

}  // namespace zelvo::sync
