#include "server/row_reader.h"

#include <algorithm>
#include <utility>

#include "server/statement.h"
#include "server/transaction.h"

namespace zelvo::server {

namespace {
constexpr std::size_t kRowsPerChunk = 256;
}  // namespace

RowReader::RowReader(const ConnectionParams& params, const std::string& sql,
                     std::vector<Value> sqlParams, const std::string& context,
                     std::size_t rowsAhead, RowPreparer prepare)
    : connection_(std::make_unique<Connection>(params)),
      sqlParams_(std::move(sqlParams)),
      chunksAhead_(std::max<std::size_t>(1, (rowsAhead + kRowsPerChunk - 1) / kRowsPerChunk)),
      prepare_(std::move(prepare)) {
    connection_->open();
    transaction_ = std::make_unique<Transaction>(*connection_, Transaction::Kind::ReadCommitted);
    statement_ = std::make_unique<fb::Statement>(*connection_, *transaction_, sql, context);
    thread_ = std::thread([this] { read(); });
}

RowReader::~RowReader() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void RowReader::read() {
    connection_->adoptByCurrentThread();
    try {
        fb::Cursor cursor = statement_->open(*transaction_, sqlParams_);
        const std::size_t columns = cursor.fields().size();
        bool more = true;
        while (more) {
            Rows chunk;
            {
                std::lock_guard lock(mutex_);
                if (!spent_.empty()) {
                    chunk = std::move(spent_.back());
                    spent_.pop_back();
                }
            }
            std::size_t filled = 0;
            while (filled < kRowsPerChunk && (more = cursor.fetch())) {
                if (filled == chunk.size()) chunk.emplace_back();
                ReadRow& row = chunk[filled++];
                row.values.resize(columns);
                for (std::size_t i = 0; i < columns; ++i) cursor.read(i, row.values[i]);
                row.prepared = prepare_ ? prepare_(row.values) : nullptr;
            }
            chunk.resize(filled);
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || ready_.size() < chunksAhead_; });
            if (stopping_) break;
            if (!chunk.empty()) ready_.push_back(std::move(chunk));
            lock.unlock();
            changed_.notify_all();
        }
        cursor.close();
        transaction_->commit();
    } catch (...) {
        std::lock_guard lock(mutex_);
        error_ = std::current_exception();
    }
    // Everything of the reading connection goes in the thread that owns it.
    try {
        statement_.reset();
        transaction_.reset();
        connection_.reset();
    } catch (...) {
    }
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    changed_.notify_all();
}

bool RowReader::next(std::vector<Value>& row, std::unique_ptr<PreparedRow>& prepared) {
    if (at_ == taking_.size()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
        if (ready_.empty()) {
            if (error_) std::rethrow_exception(error_);
            return false;
        }
        if (!taking_.empty()) spent_.push_back(std::move(taking_));
        taking_ = std::move(ready_.front());
        ready_.pop_front();
        at_ = 0;
        lock.unlock();
        changed_.notify_all();
    }
    ReadRow& taken = taking_[at_++];
    row.swap(taken.values);
    prepared = std::move(taken.prepared);
    return true;
}

}  // namespace zelvo::server
