/*
 * Starts a server transaction from one of four parameter blocks and ends it by commit or rollback.
 * handle_ doubles as the state: it is set while the transaction is active and empty once it has
 * ended. handle() throws on an empty one, so a second commit or rollback stops there. The
 * destructor and move assignment share rollbackQuietly(), which reports no error.
 */
#include "server/transaction.h"

#include <ibase.h>

#include "common/error.h"
#include "common/translation.h"

namespace zelvo::server {

Transaction::Transaction(Connection& connection, Kind kind)
    : connection_(&connection), kind_(kind) {
    // The lock timeout is followed by the length of its value, 1 byte, and then the value, 30
    // seconds.
    static const unsigned char kWrite[] = {isc_tpb_version3,
                                           isc_tpb_write,
                                           isc_tpb_read_committed,
                                           isc_tpb_rec_version,
                                           isc_tpb_wait,
                                           isc_tpb_lock_timeout,
                                           1,
                                           30};
    static const unsigned char kWriteNoWait[] = {isc_tpb_version3, isc_tpb_write,
                                                 isc_tpb_read_committed, isc_tpb_rec_version,
                                                 isc_tpb_nowait};
    static const unsigned char kSnapshot[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency,
                                              isc_tpb_nowait};
    static const unsigned char kReadCommitted[] = {isc_tpb_version3, isc_tpb_read,
                                                   isc_tpb_read_committed, isc_tpb_rec_version,
                                                   isc_tpb_nowait};
    const unsigned char* tpb = kWrite;
    // The block has no terminator, so pointer and length must be switched together to the same
    // array.
    unsigned length = sizeof kWrite;
    if (kind == Kind::WriteNoWait) {
        tpb = kWriteNoWait;
        length = sizeof kWriteNoWait;
    } else if (kind == Kind::Snapshot) {
        tpb = kSnapshot;
        length = sizeof kSnapshot;
    } else if (kind == Kind::ReadCommitted) {
        tpb = kReadCommitted;
        length = sizeof kReadCommitted;
    }
    ServerCall call(connection);
    fb::Status st;
    st.in(ZELVO_TRANSLATE_NOOP("server", "Could not start a server transaction"));
    handle_.reset(connection.attachment()->startTransaction(&st, length, tpb));
}

Transaction::~Transaction() {
    rollbackQuietly();
}

Transaction& Transaction::operator=(Transaction&& other) noexcept {
    if (this != &other) {
        // Must run before the members change: it ends the transaction held so far, through the
        // connection that transaction belongs to.
        rollbackQuietly();
        connection_ = other.connection_;
        kind_ = other.kind_;
        handle_ = std::move(other.handle_);
    }
    return *this;
}

void Transaction::commit() {
    ServerCall call(*connection_);
    fb::Status st;
    handle()->commit(
        st.in(ZELVO_TRANSLATE_NOOP("server", "Could not commit the changes on the server")));
    // A successful commit has already released the interface, so the reference is dropped without
    // a release. If commit() throws, handle_ stays set and the destructor still tries a rollback.
    handle_.forget();
}

// Unlike commit(), leaves handle_ set, since the same handle carries the further work.
void Transaction::commitRetaining() {
    ServerCall call(*connection_);
    fb::Status st;
    handle()->commitRetaining(
        st.in(ZELVO_TRANSLATE_NOOP("server", "Could not commit the changes on the server")));
}

void Transaction::rollback() {
    ServerCall call(*connection_);
    fb::Status st;
    handle()->rollback(
        st.in(ZELVO_TRANSLATE_NOOP("server", "Could not roll back the changes on the server")));
    handle_.forget();
}

Firebird::ITransaction* Transaction::handle() const {
    if (!handle_) {
        throw zelvo::Error(translate("server", "The server transaction has already ended."));
    }
    return handle_.get();
}

void Transaction::rollbackQuietly() noexcept {
    if (!handle_) return;
    ServerCall call(*connection_);
    // This wrapper records an error instead of throwing it, as a noexcept function needs.
    Firebird::CheckStatusWrapper st(fb::master()->getStatus());
    handle_->rollback(&st);
    if (st.getState() & Firebird::IStatus::STATE_ERRORS)
        handle_.reset();  // connection gone: just drop our reference
    else
        handle_.forget();
    st.dispose();
}

}  // namespace zelvo::server
