// The server connection: a parameter list, open and close. One attachment to a Firebird
// database, character set WIN1252, SQL dialect 3.
#pragma once

#include <firebird/Interface.h>

#include <memory>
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

class ResponseWatch;

// How long a call may wait for a server across a network, by default, before the connection is
// cut: the "Response_Timeout" parameter (seconds; 0 never) sets another.
inline constexpr int kDefaultResponseSeconds = 60;

// The text of a call cut for the server's silence (Portuguese, for the user).
std::string silentServerMessage(int seconds);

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

    // The response limit. A server across a network that leaves a call unanswered for longer
    // (a network gone silent: no reply and no error) has the connection cut, so the call fails
    // as a lost connection instead of waiting for ever; cutForSilence() then says so. Calls
    // may come from any thread; ServerCall brackets each one.
    int responseSeconds() const;
    bool cutForSilence() const;
    // Throws the error that tells the user the server went silent, when it did; else nothing.
    void throwIfCutForSilence() const;

    // Server resources of these users are dropped when the connection closes.
    void addUser(ConnectionUser* user);
    void removeUser(ConnectionUser* user);

  private:
    void attach(bool create);

    friend class ServerCall;
    ConnectionParams params_;
    fb::Ref<Firebird::IAttachment> attachment_;
    std::unique_ptr<ResponseWatch> watch_;  // over a network only
    std::vector<ConnectionUser*> users_;
};

// A call to the server through a connection, for its response limit: made just before the
// call and dropped just after it. Nothing for an embedded database.
class ServerCall {
  public:
    explicit ServerCall(Connection& connection);
    ~ServerCall();
    ServerCall(const ServerCall&) = delete;
    ServerCall& operator=(const ServerCall&) = delete;

  private:
    ResponseWatch* watch_;
};

}  // namespace zelvo::server
