// One job at a time on a thread of its own, for work that waits (on a server's disk, say) while
// the caller goes on with its own.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace zelvo::sync {

class BackgroundJob {
  public:
    BackgroundJob();
    // Waits for a job still running; what it throws then is dropped, since nobody is left to
    // hear it.
    ~BackgroundJob();
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Starts `job`. REQUIRES: the previous job was waited for.
    void start(std::function<void()> job);
    // Waits for the job started last; rethrows what it threw. Returns at once when none runs.
    void wait();
    bool running() const;

  private:
    void loop();

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool busy_ = false;  // a job was started and not waited for
    bool done_ = false;  // the job started last has ended
    bool stopping_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace zelvo::sync
