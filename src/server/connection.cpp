#include "server/connection.h"

#include <ibase.h>

#include <algorithm>
#include <string>

#include "common/error.h"
#include "server/error.h"

namespace zelvo::server {

Connection::Connection() : params_(ConnectionParams::defaults()) {}

Connection::Connection(ConnectionParams params) : params_(std::move(params)) {}

Connection::~Connection() {
    try {
        close();
    } catch (...) {
        // A failed detach at the end of the program leaves nothing to save.
    }
}

void Connection::open() {
    attach(false);
}

void Connection::create() {
    if (isOpen()) throw zelvo::Error("Close the server connection before creating a database.");
    attach(true);
}

void Connection::drop() {
    if (!isOpen()) return;
    for (ConnectionUser* user : std::vector<ConnectionUser*>(users_)) user->connectionClosing();
    fb::Status st;
    st.in("Could not delete the server database");
    attachment_->dropDatabase(&st);
    attachment_.forget();  // dropDatabase released it
}

void Connection::attach(bool create) {
    if (isOpen()) return;
    const std::string database = params_.value("Database");
    const std::string user = params_.value("User_Name");
    if (database.empty())
        throw zelvo::Error(
            "No server database is set for the connection: choose a connection whose "
            "database path is filled in.");

    fb::Status st;
    const std::string context =
        std::string(create ? "Could not create the server database \""
                           : "Could not connect to the server database \"") +
        database + "\"" + (user.empty() ? "" : " as user \"" + user + "\"");
    st.in(context);
    fb::Ref<Firebird::IXpbBuilder> dpb(
        fb::util()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0));
    dpb->insertInt(&st, isc_dpb_sql_dialect, SQL_DIALECT_V6);
    dpb->insertString(&st, isc_dpb_lc_ctype, "WIN1252");
    if (create) dpb->insertString(&st, isc_dpb_set_db_charset, "WIN1252");
    if (!user.empty()) dpb->insertString(&st, isc_dpb_user_name, user.c_str());
    {
        const std::string password = params_.value("Password");
        if (!password.empty()) dpb->insertString(&st, isc_dpb_password, password.c_str());
    }
    Firebird::IProvider* provider = fb::master()->getDispatcher();
    try {
        if (create)
            attachment_.reset(provider->createDatabase(
                &st, database.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
        else
            attachment_.reset(provider->attachDatabase(
                &st, database.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
    } catch (...) {
        provider->release();
        throw;
    }
    provider->release();
}

void Connection::close() {
    if (!isOpen()) return;
    // Users first: an attachment with a transaction still running refuses to detach.
    for (ConnectionUser* user : std::vector<ConnectionUser*>(users_)) user->connectionClosing();
    fb::Status st;
    st.in("Could not close the server connection");
    Firebird::IAttachment* attachment = attachment_.get();
    try {
        attachment->detach(&st);
        attachment_.forget();  // detach released it
    } catch (...) {
        attachment_.reset();  // drop our reference; the engine cleans up the rest
        throw;
    }
}

bool Connection::isRemote() const {
    return !splitDatabaseString(params_.value("Database")).host.empty();
}

Firebird::IAttachment* Connection::attachment() const {
    if (!attachment_) throw zelvo::Error("The server connection is not open: connect first.");
    return attachment_.get();
}

void Connection::addUser(ConnectionUser* user) {
    users_.push_back(user);
}

void Connection::removeUser(ConnectionUser* user) {
    std::erase(users_, user);
}

}  // namespace zelvo::server
