// Prepared server statements and their cursors. Internal to the server layer.
#pragma once

#include <firebird/Interface.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "server/connection.h"
#include "server/firebird.h"
#include "server/message.h"
#include "server/transaction.h"
#include "server/value.h"

namespace zelvo::server::fb {

class Cursor;

class Statement {
  public:
    // Prepares `sql`; `context` says what the statement is for, in error messages
    // ("Could not read table CLIENTES").
    Statement(Connection& connection, Transaction& transaction, std::string sql,
              std::string context);
    ~Statement();
    Statement(Statement&&) noexcept = default;
    Statement& operator=(Statement&&) noexcept = default;

    const std::string& sql() const { return sql_; }
    const std::vector<FieldDesc>& inputFields() const { return inputFields_; }
    const std::vector<FieldDesc>& outputFields() const { return outputFields_; }
    unsigned inputLength() const { return inputLength_; }
    unsigned outputLength() const { return outputLength_; }

    // Runs the statement with `params` described by their own values (see buildInput).
    // Returns the number of rows it inserted, updated or deleted. `outputs`, when given,
    // receives the output values of an EXECUTE BLOCK or procedure.
    std::uint64_t execute(Transaction& transaction, std::span<const Value> params,
                          std::vector<Value>* outputs = nullptr);
    // Runs the statement with a buffer laid out by inputFields(); `output` (outputLength()
    // bytes) receives the outputs when not null. Does not ask for the number of rows changed:
    // over the network that question is a round trip of its own.
    void executeRaw(Transaction& transaction, const unsigned char* input, unsigned char* output);
    // executeRaw for a statement without outputs, returning the number of rows it changed. On
    // the embedded engine asking costs nothing.
    std::uint64_t executeRawCounted(Transaction& transaction, const unsigned char* input);
    Cursor open(Transaction& transaction, std::span<const Value> params);

  private:
    std::uint64_t affected(Status& st);

    std::string sql_;
    std::string context_;
    Ref<Firebird::IStatement> statement_;
    Ref<Firebird::IMessageMetadata> inputMeta_;
    Ref<Firebird::IMessageMetadata> outputMeta_;
    std::vector<FieldDesc> inputFields_;
    std::vector<FieldDesc> outputFields_;
    unsigned inputLength_ = 0;
    unsigned outputLength_ = 0;
};

// Rows of an open query, fetched one at a time (the client library brings them over the
// network in batches).
class Cursor {
  public:
    Cursor(Firebird::IResultSet* resultSet, Firebird::IMessageMetadata* meta,
           std::vector<FieldDesc> fields, unsigned length, std::string context,
           Connection* connection);
    ~Cursor();
    Cursor(Cursor&&) noexcept = default;
    Cursor& operator=(Cursor&&) noexcept = default;

    // Moves to the next row; false at the end.
    bool fetch();
    const std::vector<FieldDesc>& fields() const { return fields_; }
    Value value(std::size_t index) const { return readField(buffer_.data(), fields_[index]); }
    // The same into `into`, reusing the room of a text it already holds.
    void read(std::size_t index, Value& into) const {
        readField(buffer_.data(), fields_[index], into);
    }
    // Closes the cursor before it is dropped (errors surface here, not in the destructor).
    void close();

  private:
    Ref<Firebird::IResultSet> resultSet_;
    Ref<Firebird::IMessageMetadata> meta_;
    std::vector<FieldDesc> fields_;
    std::vector<unsigned char> buffer_;
    std::string context_;
    Connection* connection_;  // for the response limit of its fetches
};

}  // namespace zelvo::server::fb
