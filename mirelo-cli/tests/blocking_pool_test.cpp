/*
 * Exercises ThreadPool through a job type that records how the pool finished it. Each test holds
 * its jobs on a promise or shared future so that queueing, thread start-up and shutdown happen in
 * a known order. It then waits on a latch that complete() counts down. The tests check
 * first-in-first-out order on one thread, that threads start as jobs need them but never past the
 * cap, and that shutdown waits for the running job while completing queued and late jobs without
 * running them.
 */
#include "runtime/blocking_pool.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <mirelo/task.hpp>

namespace mirelo::cli {
namespace {

// A job for the pool alone: runs `work` and records how it was completed.
class TestJob final : public BlockingJob {
public:
    void run() noexcept override {
        if (work) work();
    }
    // The pool's verdict lands here, with ran false for a job dropped without running. The latch
    // is optional because the jobs in the shutdown test carry none.
    void complete(bool ran) noexcept override {
        ran_when_completed = ran;
        ++completions;
        if (over != nullptr) over->count_down();
    }

    std::function<void()> work;
    std::latch* over = nullptr;
    std::atomic<bool> ran_when_completed{false};
    std::atomic<int> completions{0};
};

TEST(ThreadPoolTest, QueuedJobsRunFirstInFirstOut) {
    ThreadPool pool(1);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::mutex lock;
    std::vector<int> order;
    std::latch done(3);
    std::array<TestJob, 3> jobs;
    for (int i = 0; i < 3; ++i) {
        // i is captured by value so each job records its own index. Job 0 holds the only thread
        // until release, so jobs 1 and 2 must wait in the queue.
        jobs[static_cast<std::size_t>(i)].work = [&, i] {
            if (i == 0) released.wait();  // the others queue up meanwhile
            std::lock_guard guard(lock);
            order.push_back(i);
        };
        jobs[static_cast<std::size_t>(i)].over = &done;
        pool.submit(jobs[static_cast<std::size_t>(i)]);
    }
    release.set_value();
    done.wait();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    for (const TestJob& job : jobs) {
        EXPECT_TRUE(job.ran_when_completed);
        EXPECT_EQ(job.completions, 1);
    }
    EXPECT_EQ(pool.thread_count(), 1U);
}

TEST(ThreadPoolTest, ThreadsStartOnDemandUpToTheCap) {
    ThreadPool pool(2);
    std::latch started(2);
    std::latch finished(3);
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> ran{0};
    std::array<TestJob, 3> jobs;
    for (TestJob& job : jobs) {
        job.work = [&, released] {
            // Only the first two jobs count down, because a latch of 2 must not be counted below
            // zero. The third job starts only after release frees a thread.
            if (++ran <= 2) started.count_down();
            released.wait();
        };
        job.over = &finished;
        pool.submit(job);
    }
    // Two jobs hold both threads; the third waits in the queue for one of them.
    started.wait();
    EXPECT_EQ(pool.thread_count(), 2U);
    EXPECT_EQ(ran, 2);
    release.set_value();
    finished.wait();
    EXPECT_EQ(ran, 3);
    EXPECT_EQ(pool.thread_count(), 2U);
}

TEST(ThreadPoolTest, ShutdownDropsQueuedJobsAndWaitsForRunningOnes) {
    ThreadPool pool(1);
    std::promise<void> entered;
    std::promise<void> release;
    TestJob running;
    running.work = [&] {
        entered.set_value();
        release.get_future().wait();
    };
    pool.submit(running);
    entered.get_future().wait();
    std::array<TestJob, 2> queued;
    for (TestJob& job : queued) pool.submit(job);
    auto shutting_down = std::async(std::launch::async, [&] { pool.shutdown(); });
    // Shutdown must wait for the running job.
    EXPECT_EQ(shutting_down.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    EXPECT_EQ(running.completions, 0);
    release.set_value();
    shutting_down.get();
    EXPECT_TRUE(running.ran_when_completed);
    EXPECT_EQ(running.completions, 1);
    for (const TestJob& job : queued) {
        EXPECT_FALSE(job.ran_when_completed);
        EXPECT_EQ(job.completions, 1);
    }
    EXPECT_EQ(pool.thread_count(), 0U);

    TestJob late;
    late.work = [] { ADD_FAILURE() << "ran after shutdown"; };
    // After shutdown, submit completes the job before returning, with ran false. That is why
    // completions is already 1 on the next line.
    pool.submit(late);
    EXPECT_EQ(late.completions, 1);
    EXPECT_FALSE(late.ran_when_completed);
}

}  // namespace
}  // namespace mirelo::cli
