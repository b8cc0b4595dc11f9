// The rows of one SELECT read ahead: on a connection of their own, in a thread of their own,
// while the thread that takes them does its own work with them (on another processor, when the
// machine has one). A long download then waits for the server's reading only when it is ahead
// of it.
//
// The reading connection is made and opened, and the statement prepared, by the thread that
// makes the reader, so a failure to attach or to prepare throws at once, from the constructor;
// from then on the reading thread owns that connection and lets it go when it ends. Rows reach
// the taker in chunks through a bounded queue: the reader stays at most a few thousand rows
// ahead. The read is read committed, as a download's own read is.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/connection.h"
#include "server/value.h"

namespace zelvo::server {

class Transaction;
namespace fb {
class Statement;
}

class RowReader {
  public:
    // Attaches with `params`, prepares `sql` and starts reading its rows with `sqlParams`.
    // `context` says what is read, in error messages.
    RowReader(const ConnectionParams& params, const std::string& sql,
              std::vector<Value> sqlParams, const std::string& context);
    // Stops the reading, if it still goes on, and waits for its thread.
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // The next row, its values in the statement's column order, into `row`; false after the
    // last. Waits for the reader when it has nothing yet; throws the error that stopped it.
    bool next(std::vector<Value>& row);

  private:
    using Rows = std::vector<std::vector<Value>>;
    void read();

    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Transaction> transaction_;
    std::unique_ptr<fb::Statement> statement_;
    std::vector<Value> sqlParams_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Rows> ready_;       // chunks read and not yet taken
    bool finished_ = false;        // the reader is done: the end, an error, or stopped
    bool stopping_ = false;        // asked to stop
    std::exception_ptr error_;

    Rows taking_;  // the chunk being taken, from its row `at_`
    std::size_t at_ = 0;
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace zelvo::server
