#include "server/connection.h"

#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "common/error.h"
#include "common/translation.h"
#include "server/error.h"

namespace zelvo::server {

std::string silentServerMessage(int seconds) {
    return fill(translate("server",
                          "The server did not answer for %1 seconds and the connection was "
                          "closed (the network may have stopped). Nothing is lost: check the "
                          "network and run again; the next run carries on from where this one "
                          "stopped. On a slow link, give the connection a longer wait "
                          "(TEMPOLIMITE in the settings file)."),
                std::initializer_list<std::string_view>{std::to_string(seconds)});
}

// A thread that watches the calls in progress on one attachment across a network: when the
// oldest has waited longer than the limit, it cuts the attachment's network link (Firebird's
// abort of the operation closes the socket), so the blocked call returns with an error.
class ResponseWatch {
  public:
    ResponseWatch(Firebird::IAttachment* attachment, std::chrono::seconds limit)
        : attachment_(attachment), limit_(limit), thread_([this] { watch(); }) {}
    ~ResponseWatch() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    void begin() {
        std::lock_guard lock(mutex_);
        if (busy_++ == 0) since_ = Clock::now();
        wake_.notify_all();
    }
    void end() {
        std::lock_guard lock(mutex_);
        --busy_;
        since_ = Clock::now();  // an answer came: the wait starts again for the others
    }
    bool cut() const { return cut_.load(); }
    int seconds() const { return static_cast<int>(limit_.count()); }

  private:
    using Clock = std::chrono::steady_clock;

    void watch() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            if (busy_ > 0 && !cut_ && Clock::now() - since_ >= limit_) {
                cut_ = true;
                lock.unlock();
                Firebird::CheckStatusWrapper st(fb::master()->getStatus());
                attachment_->cancelOperation(&st, fb_cancel_abort);
                st.dispose();
                lock.lock();
                continue;
            }
            const auto wait = busy_ > 0 ? std::min<Clock::duration>(limit_ - (Clock::now() - since_),
                                                                    std::chrono::seconds(1))
                                        : Clock::duration(std::chrono::seconds(1));
            wake_.wait_for(lock, std::max<Clock::duration>(wait, std::chrono::milliseconds(10)));
        }
    }

    Firebird::IAttachment* attachment_;
    std::chrono::seconds limit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    int busy_ = 0;
    Clock::time_point since_;
    bool stop_ = false;
    std::atomic<bool> cut_{false};
    std::thread thread_;  // last: starts once everything above is ready
};

ServerCall::ServerCall(Connection& connection) : watch_(connection.watch_.get()) {
    if (watch_) watch_->begin();
}

ServerCall::~ServerCall() {
    if (watch_) watch_->end();
}

int Connection::responseSeconds() const {
    const std::string text = params_.value("Response_Timeout");
    if (text.empty()) return kDefaultResponseSeconds;
    try {
        return std::max(0, std::stoi(text));
    } catch (const std::exception&) {
        return kDefaultResponseSeconds;
    }
}

bool Connection::cutForSilence() const {
    return watch_ && watch_->cut();
}

void Connection::throwIfCutForSilence() const {
    if (!cutForSilence()) return;
    // The second text stands for the server's own words, which a silent server has none of.
    throw ServerError(silentServerMessage(watch_->seconds()), "network silent", 0, 0, "08006");
}

Connection::Connection() : params_(ConnectionParams::defaults()) {}

Connection::Connection(ConnectionParams params) : params_(std::move(params)) {}

Connection::~Connection() {
    try {
        close();
    } catch (...) {
        // A failed detach at the end of the program leaves nothing to save.
    }
}

void Connection::adoptByCurrentThread() {
    owner_.store(std::this_thread::get_id());
}

bool Connection::ownedByCurrentThread() const {
    return owner_.load() == std::this_thread::get_id();
}

void Connection::checkThread() const {
    assert(ownedByCurrentThread() &&
           "a server connection used by a thread that does not own it: hand it over first");
}

ConnectionLoan::ConnectionLoan(Connection& connection)
    : connection_(connection), lender_(connection.owner_.exchange(std::this_thread::get_id())) {}

ConnectionLoan::~ConnectionLoan() {
    connection_.owner_.store(lender_);
}

void Connection::open() {
    checkThread();
    attach(false);
}

void Connection::create() {
    checkThread();
    if (isOpen()) {
        throw zelvo::Error(
            translate("server", "Close the server connection before creating a database."));
    }
    attach(true);
}

void Connection::drop() {
    checkThread();
    if (!isOpen()) return;
    for (ConnectionUser* user : std::vector<ConnectionUser*>(users_)) user->connectionClosing();
    watch_.reset();
    fb::Status st;
    st.in(ZELVO_TRANSLATE_NOOP("server", "Could not delete the server database"));
    attachment_->dropDatabase(&st);
    attachment_.forget();  // dropDatabase released it
}

void Connection::attach(bool create) {
    if (isOpen()) return;
    const std::string database = params_.value("Database");
    const std::string user = params_.value("User_Name");
    if (database.empty())
        throw zelvo::Error(translate("server", "No server database is set for the connection: "
                                               "choose a connection whose database path is filled "
                                               "in."));

    fb::Status st;
    const std::string context =
        user.empty()
            ? fill(create ? translate("server", "Could not create the server database \"%1\"")
                          : translate("server", "Could not connect to the server database \"%1\""),
                   {database})
            : fill(create ? translate("server", "Could not create the server database \"%1\" as "
                                                "user \"%2\"")
                          : translate("server", "Could not connect to the server database \"%1\" "
                                                "as user \"%2\""),
                   {database, user});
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
    const int limit = responseSeconds();
    if (isRemote() && limit > 0) dpb->insertInt(&st, isc_dpb_connect_timeout, limit);
    Firebird::IProvider* provider = fb::master()->getDispatcher();
    try {
        if (create)
            attachment_.reset(provider->createDatabase(
                &st, database.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
        else
            attachment_.reset(provider->attachDatabase(
                &st, database.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st)));
    } catch (const ServerError& error) {
        provider->release();
        // The embedded engine of another process holds the file: its own words name no cause a
        // user would know.
        if (error.serverMessage().find("already opened with engine instance") != std::string::npos)
            throw ServerError(
                fill(translate("server",
                               "The database %1 is open in another program on this computer (an "
                               "export or import running now, or a Firebird server using the "
                               "file). Wait for it to end and try again; several workstations "
                               "share a database through the Firebird server, not the file."),
                     {database}),
                error.serverMessage(), error.gdsCode(), error.sqlCode(), error.sqlState());
        throw;
    } catch (...) {
        provider->release();
        throw;
    }
    provider->release();
    if (isRemote() && limit > 0)
        watch_ = std::make_unique<ResponseWatch>(attachment_.get(), std::chrono::seconds(limit));
}

void Connection::close() {
    checkThread();
    if (!isOpen()) return;
    // Users first: an attachment with a transaction still running refuses to detach.
    for (ConnectionUser* user : std::vector<ConnectionUser*>(users_)) user->connectionClosing();
    watch_.reset();
    fb::Status st;
    st.in(ZELVO_TRANSLATE_NOOP("server", "Could not close the server connection"));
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
    checkThread();
    if (!attachment_) {
        throw zelvo::Error(translate("server", "The server connection is not open: connect first."));
    }
    return attachment_.get();
}

void Connection::addUser(ConnectionUser* user) {
    checkThread();
    users_.push_back(user);
}

void Connection::removeUser(ConnectionUser* user) {
    checkThread();
    std::erase(users_, user);
}

}  // namespace zelvo::server
