// A server transaction that rolls back when dropped unless it was committed, so an exception
// between start and commit never leaves work half done on the server.
#pragma once

#include <firebird/Interface.h>

#include "server/connection.h"
#include "server/firebird.h"

namespace zelvo::server {

class Transaction {
  public:
    enum class Kind {
        // Read committed, waits up to 30 s for a row another user is changing.
        Write,
        // Read committed; a change to a row another transaction is changing fails at once.
        WriteNoWait,
        // A stable read-only view of the database as it was at the start.
        Snapshot,
        // Read-only, each read seeing what is committed at that moment. Holds back no garbage
        // collection however long it stays open, so it suits long downloads.
        ReadCommitted,
    };

    Transaction(Connection& connection, Kind kind = Kind::Write);
    ~Transaction();  // rolls back when still active
    Transaction(Transaction&& other) noexcept = default;
    Transaction& operator=(Transaction&& other) noexcept;
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();
    // Commits the work done so far and keeps the transaction open for more, which saves the
    // round trip of starting a new one.
    void commitRetaining();
    void rollback();
    bool active() const { return static_cast<bool>(handle_); }
    Kind kind() const { return kind_; }

    // REQUIRES: active.
    Firebird::ITransaction* handle() const;
    Connection& connection() const { return *connection_; }

  private:
    void rollbackQuietly() noexcept;

    Connection* connection_;
    Kind kind_;
    fb::Ref<Firebird::ITransaction> handle_;
};

}  // namespace zelvo::server
