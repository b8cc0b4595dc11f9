// The server connection: a parameter list, open and close. One attachment to a Firebird
// database, character set WIN1252, SQL dialect 3.
#pragma once

#include <firebird/Interface.h>

#include <string>
#include <vector>

#include "server/firebird.h"
#include "server/params.h"

namespace zelvo::server {

class Connection;

// Something that holds server resources of a connection (cursors, transactions, prepared
// statements) and lets them go when the connection closes.
class ConnectionUser {
  public:
    virtual void connectionClosing() = 0;

  protected:
    ~ConnectionUser() = default;
};

class Connection {
  public:
    Connection();  // parameters from ConnectionParams::defaults()
    explicit Connection(ConnectionParams params);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    ConnectionParams& params() { return params_; }
    const ConnectionParams& params() const { return params_; }

    // Attaches to the database the "Database" parameter names, as "User_Name" with
    // "Password". Throws LoginError when the server refuses the user or password, ServerError
    // for every other failure (no server, no database file, ...). The message names the
    // database and the user, never the password. Opening an open connection does nothing.
    void open();
    // Creates the database the "Database" parameter names (default character set WIN1252,
    // SQL dialect 3) and leaves the connection open on it. Fails when the file exists.
    void create();
    // Deletes the database of the open connection and closes the connection.
    void drop();
    // Lets every user of the connection drop its resources, then detaches. Closing a closed
    // connection does nothing.
    void close();
    bool isOpen() const { return static_cast<bool>(attachment_); }
    // Whether the "Database" parameter names a server host (every call a network round trip)
    // rather than a file for the embedded engine.
    bool isRemote() const;

    // The attachment; REQUIRES: open.
    Firebird::IAttachment* attachment() const;

    // Server resources of these users are dropped when the connection closes.
    void addUser(ConnectionUser* user);
    void removeUser(ConnectionUser* user);

  private:
    void attach(bool create);

    ConnectionParams params_;
    fb::Ref<Firebird::IAttachment> attachment_;
    std::vector<ConnectionUser*> users_;
};

}  // namespace zelvo::server
