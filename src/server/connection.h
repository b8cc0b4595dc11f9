// The server connection: a parameter list, open and close. One attachment to a Firebird
// database, character set WIN1252, SQL dialect 3.
//
// Threads: a connection belongs to one thread at a time, its owner: the thread that made it,
// until it hands the connection over. Only the owner opens, creates, drops or closes it, takes
// its attachment (every transaction, statement and query does) and adds or removes its users:
// the list of users and the resources they hold are not guarded against two threads at once. A
// thread takes a connection over with adoptByCurrentThread(), or for a stretch of work with a
// ConnectionLoan, which gives it back at its end (a background job applying a batch holds one
// while the thread that started it reads the next); the giver leaves the connection alone until
// it has it back. Debug builds check every one of those uses and stop at the first from a thread
// that does not own the connection; release builds check nothing. The response limit's calls
// (responseSeconds, cutForSilence, throwIfCutForSilence, ServerCall) may come from any thread.
#pragma once

#include <firebird/Interface.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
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

    // Makes the calling thread the connection's owner (see the thread rule above).
    void adoptByCurrentThread();
    // Whether the calling thread owns the connection: what the debug builds' check asks.
    bool ownedByCurrentThread() const;

  private:
    friend class ConnectionLoan;
    void attach(bool create);
    // Debug builds: stops the program when the calling thread does not own the connection.
    void checkThread() const;

    friend class ServerCall;
    std::atomic<std::thread::id> owner_{std::this_thread::get_id()};
    ConnectionParams params_;
    fb::Ref<Firebird::IAttachment> attachment_;
    std::unique_ptr<ResponseWatch> watch_;  // over a network only
    std::vector<ConnectionUser*> users_;
};

// The connection lent to the thread that makes the loan, for the loan's life: made first thing in
// a job that works on a connection another thread owns, it makes the job's thread the owner and
// gives the connection back to the lender when it ends, before whoever waits for the job goes on.
class ConnectionLoan {
  public:
    explicit ConnectionLoan(Connection& connection);
    ~ConnectionLoan();
    ConnectionLoan(const ConnectionLoan&) = delete;
    ConnectionLoan& operator=(const ConnectionLoan&) = delete;

  private:
    Connection& connection_;
    std::thread::id lender_;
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
