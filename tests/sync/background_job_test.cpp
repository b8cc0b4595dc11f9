// The background job: one job at a time on its own thread, its exception handed to wait(),
// jobs run in the order started, and the destructor never leaves a job running.
#include "sync/background_job.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/error.h"

namespace zelvo::sync {
namespace {

using namespace std::chrono_literals;

// A job that stays running until the test lets it go.
struct Gate {
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    std::function<void()> job() {
        auto f = opened;
        return [f] { f.wait(); };
    }
};

TEST(BackgroundJob, WaitRethrowsWhatTheJobThrewAndOnlyOnce) {
    struct Case {
        const char* label;
        std::function<void()> job;
        std::string expected;  // empty: nothing thrown
    };
    const Case cases[] = {
        {"zelvo::Error", [] { throw Error("server disk full"); }, "server disk full"},
        {"standard exception", [] { throw std::runtime_error("connection lost"); },
         "connection lost"},
        {"no exception", [] {}, ""},
    };
    BackgroundJob jobs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        jobs.start(c.job);
        if (c.expected.empty()) {
            EXPECT_NO_THROW(jobs.wait());
        } else {
            try {
                jobs.wait();
                ADD_FAILURE() << "wait() returned normally";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), c.expected);
            }
        }
        EXPECT_FALSE(jobs.running());
        EXPECT_NO_THROW(jobs.wait()) << "the error was handed over already";
    }
}

TEST(BackgroundJob, AnErrorIsTypedAsThrown) {
    BackgroundJob jobs;
    jobs.start([] { throw Error("typed"); });
    EXPECT_THROW(jobs.wait(), Error);
    jobs.start([] { throw 42; });
    EXPECT_THROW(jobs.wait(), int);
}

TEST(BackgroundJob, WaitWithoutAJobReturnsAtOnce) {
    BackgroundJob jobs;
    EXPECT_FALSE(jobs.running());
    EXPECT_NO_THROW(jobs.wait());
    EXPECT_NO_THROW(jobs.wait());
}

TEST(BackgroundJob, JobsRunOneAfterAnotherInOrderOffTheCallersThread) {
    BackgroundJob jobs;
    std::vector<int> order;  // touched only by the jobs, one at a time
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 20; ++i) {
        jobs.start([&order, &threads, i] {
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        });
        jobs.wait();
    }
    ASSERT_EQ(order.size(), 20u);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(order[std::size_t(i)], i);
    for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(BackgroundJob, TheCallerGoesOnWhileTheJobRuns) {
    BackgroundJob jobs;
    Gate gate;
    jobs.start(gate.job());
    EXPECT_TRUE(jobs.running()) << "start() returned before the job could end";
    gate.open.set_value();
    jobs.wait();
    EXPECT_FALSE(jobs.running());
}

TEST(BackgroundJob, StartingBeforeThePreviousJobWasWaitedForThrows) {
    BackgroundJob jobs;
    Gate gate;
    std::atomic<int> ran{0};
    jobs.start([&, f = gate.opened] {
        f.wait();
        ++ran;
    });
    EXPECT_THROW(jobs.start([&] { ran += 10; }), Error) << "while it runs";
    gate.open.set_value();
    // Ended but not waited for: still refused, so its outcome cannot be lost.
    while (jobs.running()) std::this_thread::sleep_for(1ms);
    EXPECT_THROW(jobs.start([&] { ran += 10; }), Error) << "ended, not waited for";
    jobs.wait();
    EXPECT_EQ(ran.load(), 1) << "a refused job ran";
    jobs.start([&] { ran += 100; });
    jobs.wait();
    EXPECT_EQ(ran.load(), 101);
}

TEST(BackgroundJob, TheDestructorWaitsForARunningJob) {
    struct Case {
        const char* label;
        bool throws;
    };
    for (const Case& c : {Case{"ends normally", false}, Case{"throws", true}}) {
        SCOPED_TRACE(c.label);
        std::atomic<bool> finished{false};
        {
            BackgroundJob jobs;
            jobs.start([&finished, throws = c.throws] {
                std::this_thread::sleep_for(50ms);
                finished = true;
                if (throws) throw Error("nobody hears this");
            });
        }
        EXPECT_TRUE(finished.load());
    }
}

// A job started just before the destructor, which the thread may not have picked up yet, still
// runs: repeated, since the thread's timing differs from one round to the next.
TEST(BackgroundJob, AJobStartedJustBeforeTheDestructorStillRuns) {
    int ran = 0;
    for (int round = 0; round < 200; ++round) {
        std::atomic<bool> finished{false};
        {
            BackgroundJob jobs;
            jobs.start([&finished] { finished = true; });
        }
        if (finished.load()) ++ran;
    }
    EXPECT_EQ(ran, 200);
}

}  // namespace
}  // namespace zelvo::sync
