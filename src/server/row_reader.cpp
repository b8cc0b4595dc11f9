#include "server/row_reader.h"

#include <utility>

#include "server/statement.h"
#include "server/transaction.h"

namespace zelvo::server {

namespace {
constexpr std::size_t kRowsPerChunk = 256;
constexpr std::size_t kChunksAhead = 8;
}  // namespace

RowReader::RowReader(const ConnectionParams& params, const std::string& sql,
                     std::vector<Value> sqlParams, const std::string& context)
    : connection_(std::make_unique<Connection>(params)), sqlParams_(std::move(sqlParams)) {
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
            chunk.reserve(kRowsPerChunk);
            while (chunk.size() < kRowsPerChunk && (more = cursor.fetch())) {
                std::vector<Value>& row = chunk.emplace_back(columns);
                for (std::size_t i = 0; i < columns; ++i) cursor.read(i, row[i]);
            }
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return stopping_ || ready_.size() < kChunksAhead; });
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

bool RowReader::next(std::vector<Value>& row) {
    if (at_ == taking_.size()) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty() || finished_; });
        if (ready_.empty()) {
            if (error_) std::rethrow_exception(error_);
            return false;
        }
        taking_ = std::move(ready_.front());
        ready_.pop_front();
        at_ = 0;
        lock.unlock();
        changed_.notify_all();
    }
    row = std::move(taking_[at_++]);
    return true;
}

}  // namespace zelvo::server
