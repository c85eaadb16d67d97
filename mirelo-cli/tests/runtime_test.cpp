#include <dirent.h>
#include <pthread.h>
#include <sched.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <mirelo/panic.hpp>
#include <mirelo/task.hpp>

#include "run_binary.hpp"
#include "runtime/blocking_pool.hpp"
#include "runtime/runtime.hpp"
#include "runtime/runtime_thread.hpp"
#include "runtime/stack_overflow.hpp"
#include "runtime/thread_stacks.hpp"

namespace mirelo::cli {
namespace {

// Counts internal failures instead of printing them.
std::atomic<int> g_failures{0};
std::mutex g_texts_lock;
std::vector<std::string> g_texts;

void counting_hook(const std::string& text, const std::source_location&) {
    ++g_failures;
    std::lock_guard lock(g_texts_lock);
    g_texts.push_back(text);
}

class RuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_failures = 0;
        g_texts.clear();
        set_panic_hook(&counting_hook);
    }
    void TearDown() override {
        set_panic_hook(nullptr);
        set_blocking_pool(nullptr);
    }
};

// Threads of this process whose system name is `name`, once that count has settled on
// `expected` (threads name themselves when they start) or after a few seconds.
int threads_named(const std::string& name, int expected) {
    int count = 0;
    for (int attempt = 0; attempt < 500; ++attempt) {
        count = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string comm = testing::read_file(task.path() / "comm");
            if (!comm.empty() && comm.back() == '\n') comm.pop_back();
            if (comm == name) ++count;
        }
        if (count == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return count;
}

TEST_F(RuntimeTest, BuildsTheWorkersAndJoinsThemOnRelease) {
    Runtime runtime(4);
    EXPECT_EQ(runtime.worker_count(), 4U);
    EXPECT_EQ(threads_named("mirelo-worker", 4), 4);
    runtime.release();
    EXPECT_EQ(threads_named("mirelo-worker", 0), 0);
}

// How many processors the thread may run on.
int allowed_processors(pid_t thread) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(thread, sizeof set, &set) != 0) return -1;
    return CPU_COUNT(&set);
}

// The workers, which only wait, share one processor; the thread that built the run time and the
// pool's threads, which do the work, may run on any the process may.
TEST_F(RuntimeTest, WorkersShareOneProcessorAndThePoolMayUseAll) {
    const int everywhere = allowed_processors(0);
    Runtime runtime(3);
    EXPECT_EQ(allowed_processors(0), everywhere);
    ASSERT_EQ(threads_named("mirelo-worker", 3), 3);
    std::set<std::string> worker_processors;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (testing::read_file(task.path() / "comm") != "mirelo-worker\n") continue;
        EXPECT_EQ(allowed_processors(std::stoi(task.path().filename())), 1);
        const std::string status = testing::read_file(task.path() / "status");
        const std::size_t at = status.find("Cpus_allowed_list:");
        worker_processors.insert(status.substr(at, status.find('\n', at) - at));
    }
    EXPECT_EQ(worker_processors.size(), 1U);
    auto task = []() -> asio::awaitable<int> {
        co_return (co_await spawn_blocking([] { return allowed_processors(0); })).value();
    };
    EXPECT_EQ(runtime.block_on(task()), everywhere);
}

TEST_F(RuntimeTest, TaskRunsOnTheCallingThreadAndBlockingJobsOnThePool) {
    Runtime runtime(2);
    const auto caller = std::this_thread::get_id();
    auto task = [&]() -> asio::awaitable<int> {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        auto job = [caller] { return std::this_thread::get_id() != caller ? 1 : 0; };
        auto on_pool = co_await spawn_blocking(std::move(job));
        EXPECT_EQ(std::this_thread::get_id(), caller);
        co_return on_pool.value() + 41;
    };
    EXPECT_EQ(runtime.block_on(task()), 42);
    EXPECT_EQ(threads_named("mirelo-blocking", 1), 1);
}

// Results of jobs and handlers from elsewhere (a timer) all reach the main task,
// whether they come back while the main thread spins or after it went to sleep.
TEST_F(RuntimeTest, MainTaskGetsEveryResultInTurn) {
    Runtime runtime(1);
    auto task = []() -> asio::awaitable<long> {
        long sum = 0;
        for (long i = 1; i <= 2000; ++i) {
            auto got = co_await spawn_blocking([i] { return i; });
            sum += got.value();
            if (i % 500 == 0) {
                asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
                co_await timer.async_wait(asio::use_awaitable);
            }
        }
        auto slow = co_await spawn_blocking([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return 1L;
        });
        co_return sum + slow.value();
    };
    EXPECT_EQ(runtime.block_on(task()), 2000L * 2001L / 2 + 1);
}

TEST_F(RuntimeTest, FailingPoolJobIsReportedAndTheTaskGoesOn) {
    Runtime runtime(1);
    auto task = []() -> asio::awaitable<int> {
        auto panicked = co_await spawn_blocking([]() -> int { panic("job failed"); });
        auto thrown = co_await spawn_blocking([]() -> int { throw std::runtime_error("job threw"); });
        auto fine = co_await spawn_blocking([] { return 7; });
        EXPECT_EQ(panicked.error(), JoinError::Panicked);
        EXPECT_EQ(thrown.error(), JoinError::Panicked);
        co_return fine.value();
    };
    EXPECT_EQ(runtime.block_on(task()), 7);
    EXPECT_EQ(g_failures, 2);
    EXPECT_EQ(g_texts, (std::vector<std::string>{"job failed", "job threw"}));
}

TEST_F(RuntimeTest, FailureInsideTheTaskLeavesAsPanicAfterOneReport) {
    struct Case {
        std::string name;
        bool through_panic;
    };
    for (const Case& c : {Case{"mirelo::panic", true}, Case{"other exception", false}}) {
        SCOPED_TRACE(c.name);
        g_failures = 0;
        g_texts.clear();
        Runtime runtime(1);
        auto task = [](bool through_panic) -> asio::awaitable<int> {
            if (through_panic) panic("main failed");
            throw std::logic_error("main failed");
            co_return 0;
        };
        EXPECT_THROW(runtime.block_on(task(c.through_panic)), Panic);
        EXPECT_EQ(g_failures, 1);
        EXPECT_EQ(g_texts, std::vector<std::string>{"main failed"});
    }
}

// The main task hands over one job after another, short ones and some longer than the
// hand-over's spin; one pool thread serves them all: the next job always finds the thread that
// finished the last one, even when it is handed over the moment the result is in.
TEST_F(RuntimeTest, OnePoolThreadServesJobsHandedOverOneAfterAnother) {
    Runtime runtime(2);
    auto task = []() -> asio::awaitable<long> {
        long sum = 0;
        for (long i = 1; i <= 20000; ++i) {
            auto got = co_await spawn_blocking([i] {
                if (i % 2000 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                return i;
            });
            sum += got.value();
        }
        co_return sum;
    };
    EXPECT_EQ(runtime.block_on(task()), 20000L * 20001L / 2);
    EXPECT_EQ(threads_named("mirelo-blocking", 1), 1);
}

// The run time's threads get the stack size it chose, not the C library's default.
TEST(RuntimeThreadTest, HasTheRunTimesStackSize) {
    std::size_t size = 0;
    RuntimeThread probe("probe", [&size] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        ASSERT_EQ(pthread_attr_getstacksize(&attr, &size), 0);
        pthread_attr_destroy(&attr);
    });
    probe.join();
    EXPECT_EQ(size, k_thread_stack_size);
}

// The permissions of the mapping holding `address`, as /proc/self/maps gives them ("rw-p").
std::string permissions_at(const void* address) {
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) == 3 &&
            start <= target && target < end)
            return perms;
    }
    return "unmapped";
}

// Each thread on a premapped stack runs on exactly that stack, and an inaccessible page lies
// under it and under its signal stack, so that an overflow of either faults.
TEST(RuntimeThreadTest, RunsOnItsPremappedStackWithGuardsBelow) {
    const ThreadStacks stacks(3);
    EXPECT_EQ(stacks.get(3).base, nullptr);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ThreadStack stack = stacks.get(i);
        ASSERT_NE(stack.base, nullptr);
        void* base = nullptr;
        std::size_t size = 0;
        RuntimeThread probe(
            "probe",
            [&] {
                pthread_attr_t attr;
                ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
                ASSERT_EQ(pthread_attr_getstack(&attr, &base, &size), 0);
                pthread_attr_destroy(&attr);
            },
            stack);
        probe.join();
        EXPECT_EQ(base, stack.base);
        EXPECT_EQ(size, k_thread_stack_size);
        const auto* low = static_cast<const char*>(stack.base);
        const auto* signal_low = static_cast<const char*>(stack.signal_stack);
        EXPECT_EQ(permissions_at(low), "rw-p");
        EXPECT_EQ(permissions_at(low - 1), "---p");
        EXPECT_EQ(permissions_at(signal_low), "rw-p");
        EXPECT_EQ(permissions_at(signal_low - 1), "---p");
        EXPECT_EQ(stack.signal_stack_size, signal_stack_size());
    }
}

// A job for the pool alone: runs `work` and records how it was completed.
class TestJob final : public BlockingJob {
public:
    void run() noexcept override {
        if (work) work();
    }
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
    pool.submit(late);
    EXPECT_EQ(late.completions, 1);
    EXPECT_FALSE(late.ran_when_completed);
}

}  // namespace
}  // namespace mirelo::cli
