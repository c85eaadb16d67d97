// The run time's pool for blocking work: threads started on demand up to a cap, jobs waiting
// first in, first out beyond it. The main task hands over one short job after another, so a
// thread that has finished a job spins briefly on a single-slot mailbox, where the next job
// arrives without a lock, before it sleeps.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include <mirelo/task.hpp>

#include "runtime/runtime_thread.hpp"

namespace mirelo::cli {

class ThreadPool final : public BlockingPool {
public:
    static constexpr std::size_t k_default_max_threads = 512;

    explicit ThreadPool(std::size_t max_threads = k_default_max_threads);
    // Shuts down when still running.
    ~ThreadPool() override;
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Hands the job to an idle thread, or queues it and wakes or starts a thread for it. After
    // shutdown the job is dropped at once. When no thread can be started and none is left to
    // take it: internal failure, with the job not taken.
    void submit(BlockingJob& job) override;

    // Spins as long as a hand-over takes at most.
    bool wait_briefly(const std::move_only_function<bool() const>& finished) override;

    // Drops the jobs still queued, waits for the running ones and joins every thread. Later
    // submissions are dropped.
    void shutdown();

    // Threads started and not yet joined.
    std::size_t thread_count() const;

private:
    void work();
    // The next job from the queue, sleeping until there is one; nullptr at shutdown.
    BlockingJob* next_queued_job();
    // Spins on the slot, which the calling thread has opened; the job handed over there, or
    // nullptr once the slot is closed again.
    BlockingJob* wait_in_slot();
    // Closes the slot; gives the job that arrived in it meanwhile, if one did.
    BlockingJob* close_slot();
    void push(BlockingJob& job);

    const std::size_t m_max_threads;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    // Guarded by m_lock:
    BlockingJob* m_queue_head = nullptr;
    BlockingJob* m_queue_tail = nullptr;
    std::vector<RuntimeThread> m_threads;
    std::size_t m_sleeping = 0;
    std::size_t m_wakeups = 0;  // notified sleepers that have not woken yet
    bool m_shutdown = false;
    // Read without the lock:
    // 0: no thread waits there; 1: a thread spins there; otherwise the job handed over.
    std::atomic<std::uintptr_t> m_slot{0};
    // Threads neither running a job nor asleep: each looks at the queue before it sleeps.
    std::atomic<std::size_t> m_available{0};
    std::atomic<std::size_t> m_queued{0};
    std::atomic<bool> m_stopping{false};
};

}  // namespace mirelo::cli
