// The run time's pool for blocking work: threads started on demand up to a cap, jobs waiting
// first in, first out beyond it.
#pragma once

#include <condition_variable>
#include <cstddef>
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

private:
    void work();

    const std::size_t m_max_threads;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_shutdown = false;
};

}  // namespace mirelo::cli
