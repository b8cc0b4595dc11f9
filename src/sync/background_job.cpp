/*
 * Runs jobs one after another on a single long-lived thread. start() stores the job under mutex_
 * and wakes loop(), which runs it with the mutex released, then records its end and any exception.
 * wait() hands that exception to the caller and clears busy_, which start() requires.
 */
#include "sync/background_job.h"

#include <utility>

#include "common/error.h"

namespace zelvo::sync {

// thread_ is declared last, so the mutex and flags exist before loop() uses them.
BackgroundJob::BackgroundJob() : thread_([this] { loop(); }) {}

BackgroundJob::~BackgroundJob() {
    {
        std::unique_lock lock(mutex_);
        // Setting stopping_ earlier could make loop() return without running a job already
        // started.
        changed_.wait(lock, [this] { return !busy_ || done_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void BackgroundJob::start(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        if (busy_) throw Error("A background job was started before the previous one ended.");
        job_ = std::move(job);
        busy_ = true;
        done_ = false;
        error_ = nullptr;
    }
    changed_.notify_all();
}

void BackgroundJob::wait() {
    std::exception_ptr error;
    {
        std::unique_lock lock(mutex_);
        if (!busy_) return;
        changed_.wait(lock, [this] { return done_; });
        // Cleared before the rethrow, so a failed job does not block the next start().
        busy_ = false;
        error = std::exchange(error_, nullptr);
    }
    if (error) std::rethrow_exception(error);
}

bool BackgroundJob::running() const {
    std::lock_guard lock(mutex_);
    return busy_ && !done_;
}

void BackgroundJob::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || (busy_ && !done_ && job_); });
            if (stopping_) return;
            job = std::exchange(job_, nullptr);
        }
        std::exception_ptr error;
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            error_ = error;
            done_ = true;
        }
        changed_.notify_all();
    }
}

}  // namespace zelvo::sync
