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
#include <functional>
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

// What a RowPreparer makes of a row; the taker knows its own kind.
class PreparedRow {
  public:
    virtual ~PreparedRow() = default;
};

// Makes a row, its values in the statement's column order, into what its taker keeps; null
// when there is nothing to keep. It may run in another thread than the one that set it, so it
// must use nothing that thread changes meanwhile. What it throws stops the reading and is
// thrown again at the taker's next row.
using RowPreparer = std::function<std::unique_ptr<PreparedRow>(const std::vector<Value>& row)>;

class RowReader {
  public:
    static constexpr std::size_t kDefaultRowsAhead = 2048;

    // Attaches with `params`, prepares `sql` and starts reading its rows with `sqlParams`, at
    // most about `rowsAhead` rows before the taker, `prepare` (when set) making each into its
    // PreparedRow. `context` says what is read, in error messages.
    RowReader(const ConnectionParams& params, const std::string& sql,
              std::vector<Value> sqlParams, const std::string& context,
              std::size_t rowsAhead = kDefaultRowsAhead, RowPreparer prepare = {});
    // Stops the reading, if it still goes on, and waits for its thread.
    ~RowReader();
    RowReader(const RowReader&) = delete;
    RowReader& operator=(const RowReader&) = delete;

    // The next row, its values in the statement's column order, into `row`, and what the
    // preparer made of it into `prepared` (null without one); false after the last. What `row`
    // held goes back to the reader, to be filled again. Waits for the reader when it has nothing
    // yet; throws the error that stopped it.
    bool next(std::vector<Value>& row, std::unique_ptr<PreparedRow>& prepared);

  private:
    struct ReadRow {
        std::vector<Value> values;
        std::unique_ptr<PreparedRow> prepared;
    };
    using Rows = std::vector<ReadRow>;
    void read();

    std::unique_ptr<Connection> connection_;
    std::unique_ptr<Transaction> transaction_;
    std::unique_ptr<fb::Statement> statement_;
    std::vector<Value> sqlParams_;
    std::size_t chunksAhead_;
    RowPreparer prepare_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Rows> ready_;       // chunks read and not yet taken
    // Chunks taken, handed back to be filled again: their rows and texts keep their memory, so
    // the reader seldom allocates, and never frees what the taker's thread allocated meanwhile.
    std::vector<Rows> spent_;
    bool finished_ = false;        // the reader is done: the end, an error, or stopped
    bool stopping_ = false;        // asked to stop
    std::exception_ptr error_;

    Rows taking_;  // the chunk being taken, from its row `at_`
    std::size_t at_ = 0;
    std::thread thread_;  // last: started once everything above exists
};

}  // namespace zelvo::server
