#include "server/statement.h"

#include <ibase.h>

#include <utility>

namespace zelvo::server::fb {

Statement::Statement(Connection& connection, Transaction& transaction, std::string sql,
                     std::string context)
    : sql_(std::move(sql)), context_(std::move(context)) {
    ServerCall call(connection);
    Status st;
    st.in(context_);
    statement_.reset(connection.attachment()->prepare(
        &st, transaction.handle(), static_cast<unsigned>(sql_.size()), sql_.c_str(), SQL_DIALECT_V6,
        Firebird::IStatement::PREPARE_PREFETCH_METADATA));
    inputMeta_.reset(statement_->getInputMetadata(&st));
    outputMeta_.reset(statement_->getOutputMetadata(&st));
    inputFields_ = describe(inputMeta_.get());
    outputFields_ = describe(outputMeta_.get());
    inputLength_ = inputMeta_->getMessageLength(&st);
    outputLength_ = outputMeta_->getMessageLength(&st);
}

Statement::~Statement() {
    if (!statement_) return;
    Firebird::CheckStatusWrapper st(master()->getStatus());
    statement_->free(&st);
    if (st.getState() & Firebird::IStatus::STATE_ERRORS)
        statement_.reset();
    else
        statement_.forget();
    st.dispose();
}

std::uint64_t Statement::affected(Status& st) {
    return statement_->getAffectedRecords(&st);
}

std::uint64_t Statement::execute(Transaction& transaction, std::span<const Value> params,
                                 std::vector<Value>* outputs) {
    ServerCall call(transaction.connection());
    Status st;
    st.in(context_);
    InputMessage input = buildInput(params);
    std::vector<unsigned char> output(outputLength_);
    statement_->execute(&st, transaction.handle(), input.meta.get(), input.buffer.data(),
                        outputMeta_.get(), output.data());
    if (outputs) {
        outputs->clear();
        for (const FieldDesc& f : outputFields_) outputs->push_back(readField(output.data(), f));
    }
    return affected(st);
}

void Statement::executeRaw(Transaction& transaction, const unsigned char* input,
                           unsigned char* output) {
    ServerCall call(transaction.connection());
    Status st;
    st.in(context_);
    statement_->execute(&st, transaction.handle(), inputMeta_.get(),
                        const_cast<unsigned char*>(input), output ? outputMeta_.get() : nullptr,
                        output);
}

std::uint64_t Statement::executeRawCounted(Transaction& transaction, const unsigned char* input) {
    ServerCall call(transaction.connection());
    Status st;
    st.in(context_);
    statement_->execute(&st, transaction.handle(), inputMeta_.get(),
                        const_cast<unsigned char*>(input), nullptr, nullptr);
    return affected(st);
}

Cursor Statement::open(Transaction& transaction, std::span<const Value> params) {
    ServerCall call(transaction.connection());
    Status st;
    st.in(context_);
    InputMessage input = buildInput(params);
    Firebird::IResultSet* rs = statement_->openCursor(&st, transaction.handle(), input.meta.get(),
                                                      input.buffer.data(), outputMeta_.get(), 0);
    outputMeta_->addRef();
    return Cursor(rs, outputMeta_.get(), outputFields_, outputLength_, context_,
                  &transaction.connection());
}

Cursor::Cursor(Firebird::IResultSet* resultSet, Firebird::IMessageMetadata* meta,
               std::vector<FieldDesc> fields, unsigned length, std::string context,
               Connection* connection)
    : resultSet_(resultSet),
      meta_(meta),
      fields_(std::move(fields)),
      buffer_(length),
      context_(std::move(context)),
      connection_(connection) {}

Cursor::~Cursor() {
    if (!resultSet_) return;
    ServerCall call(*connection_);
    Firebird::CheckStatusWrapper st(master()->getStatus());
    resultSet_->close(&st);
    if (st.getState() & Firebird::IStatus::STATE_ERRORS)
        resultSet_.reset();
    else
        resultSet_.forget();
    st.dispose();
}

bool Cursor::fetch() {
    ServerCall call(*connection_);
    Status st;
    st.in(context_);
    return resultSet_->fetchNext(&st, buffer_.data()) == Firebird::IStatus::RESULT_OK;
}

void Cursor::close() {
    if (!resultSet_) return;
    ServerCall call(*connection_);
    Status st;
    resultSet_->close(st.in(context_));
    resultSet_.forget();
}

}  // namespace zelvo::server::fb
