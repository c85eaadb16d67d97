// The run time's pool for blocking work: threads started on demand up to a cap, jobs waiting
// first in, first out beyond it. An idle thread spins briefly before it sleeps, since the main
// task hands over one short job after another.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <mirelo/task.hpp>

namespace mirelo::cli {

class ThreadPool final : public BlockingPool {
public:
    static constexpr std::size_t k_default_max_threads = 512;

    explicit ThreadPool(std::size_t max_threads = k_default_max_threads);
    // Shuts down when still running.
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Queues the job and wakes or starts a thread for it. After shutdown the job is dropped at
    // once. When no thread can be started and none is left to take it: internal failure.
    void submit(Job job) override;

    // Drops the jobs still queued (each called with false), waits for the running ones and
    // joins every thread. Later submissions are dropped.
    void shutdown();

    std::size_t thread_count() const;

    // How many jobs have been called so far, run or dropped. A job's result is handed on
    // before the count moves, so a waiter can watch this counter, which costs no lock, and
    // look for the result only once it has moved.
    std::uint64_t finished_jobs() const noexcept { return m_finished.load(std::memory_order_acquire); }

private:
    void work();

    const std::size_t m_max_threads;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    std::vector<std::thread> m_threads;
    // m_queue.size() and m_shutdown, readable by spinning threads without the lock.
    std::atomic<std::size_t> m_queued{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<std::uint64_t> m_finished{0};
    std::size_t m_spinning = 0;  // guarded by m_lock
    std::size_t m_sleeping = 0;  // guarded by m_lock
    bool m_shutdown = false;
};

}  // namespace mirelo::cli
