#include <sched.h>

#include <atomic>
#include <chrono>
#include <filesystem>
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
#include "runtime/runtime.hpp"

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

}  // namespace
}  // namespace mirelo::cli
