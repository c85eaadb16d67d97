#include "runtime/blocking_pool.hpp"

#include <system_error>

#include <mirelo/io_error.hpp>
#include <mirelo/panic.hpp>

#include "runtime/runtime_thread.hpp"
#include "runtime/spin.hpp"

namespace mirelo::cli {

namespace {

constexpr std::uintptr_t k_slot_closed = 0;
constexpr std::uintptr_t k_slot_open = 1;

BlockingJob* job_in(std::uintptr_t slot) {
    return slot > k_slot_open ? reinterpret_cast<BlockingJob*>(slot) : nullptr;
}

}  // namespace

ThreadPool::ThreadPool(std::size_t max_threads) : m_max_threads(max_threads == 0 ? 1 : max_threads) {}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::submit(BlockingJob& job) {
    // A thread spinning on the slot takes the job, unless older jobs wait in the queue.
    if (m_queued.load(std::memory_order_acquire) == 0) {
        std::uintptr_t open = k_slot_open;
        if (m_slot.compare_exchange_strong(open, reinterpret_cast<std::uintptr_t>(&job),
                                           std::memory_order_acq_rel))
            return;
    }
    std::unique_lock lock(m_lock, std::defer_lock);
    lock_briefly_held(lock);
    if (m_shutdown) {
        lock.unlock();
        job.complete(false);
        return;
    }
    push(job);
    // Each available thread takes one queued job before it sleeps.
    if (m_available.load(std::memory_order_acquire) >= m_queued.load(std::memory_order_acquire)) return;
    if (m_sleeping > 0) {
        --m_sleeping;
        ++m_wakeups;
        m_available.fetch_add(1, std::memory_order_release);
        m_wake.notify_one();
        return;
    }
    if (m_threads.size() >= m_max_threads) return;
    // Available from now: it takes the first queued job that no other thread takes.
    m_available.fetch_add(1, std::memory_order_release);
    try {
        m_threads.push_back(RuntimeThread("mirelo-blocking", [this] { work(); }));
    } catch (const std::system_error& e) {
        m_available.fetch_sub(1, std::memory_order_release);
        if (!m_threads.empty()) return;  // a running thread takes the job when it is done
        // Nobody will: the job leaves the queue (the last one in), and the failure leaves
        // through the caller, which still owns the job.
        BlockingJob* before = nullptr;
        for (BlockingJob* j = m_queue_head; j != &job; j = j->next_queued) before = j;
        (before == nullptr ? m_queue_head : before->next_queued) = nullptr;
        m_queue_tail = before;
        m_queued.fetch_sub(1, std::memory_order_release);
        lock.unlock();
        panic("OS can't spawn a thread for blocking work: " + os_error_debug(e.code().value()));
    }
}

void ThreadPool::push(BlockingJob& job) {
    job.next_queued = nullptr;
    (m_queue_tail == nullptr ? m_queue_head : m_queue_tail->next_queued) = &job;
    m_queue_tail = &job;
    m_queued.fetch_add(1, std::memory_order_release);
}

bool ThreadPool::wait_briefly(const std::move_only_function<bool() const>& finished) {
    return spin_until([&] { return finished(); });
}

void ThreadPool::work() {
    BlockingJob* job = nullptr;
    while (true) {
        if (job == nullptr) job = next_queued_job();
        if (job == nullptr) return;
        job->run();
        // Idle again, and the slot opened, before the waiter learns that the job is over: its
        // next job, handed over at once, then finds this thread rather than starting another.
        m_available.fetch_add(1, std::memory_order_release);
        std::uintptr_t closed = k_slot_closed;
        const bool owns_slot = m_slot.compare_exchange_strong(closed, k_slot_open, std::memory_order_acq_rel);
        job->complete(true);
        job = owns_slot ? wait_in_slot() : nullptr;
    }
}

BlockingJob* ThreadPool::wait_in_slot() {
    spin_until([this] {
        return m_slot.load(std::memory_order_acquire) != k_slot_open ||
               m_queued.load(std::memory_order_acquire) > 0 || m_stopping.load(std::memory_order_relaxed);
    });
    BlockingJob* job = close_slot();
    if (job != nullptr && m_stopping.load(std::memory_order_acquire)) {
        // Handed over as the pool shut down: dropped like the queued ones.
        m_available.fetch_add(1, std::memory_order_release);
        job->complete(false);
        return nullptr;
    }
    return job;
}

BlockingJob* ThreadPool::close_slot() {
    const std::uintptr_t slot = m_slot.exchange(k_slot_closed, std::memory_order_acq_rel);
    BlockingJob* job = job_in(slot);
    if (job != nullptr) m_available.fetch_sub(1, std::memory_order_acq_rel);
    return job;
}

BlockingJob* ThreadPool::next_queued_job() {
    std::unique_lock lock(m_lock, std::defer_lock);
    lock_briefly_held(lock);
    while (true) {
        if (m_queue_head != nullptr) {
            BlockingJob* job = m_queue_head;
            m_queue_head = job->next_queued;
            if (m_queue_head == nullptr) m_queue_tail = nullptr;
            m_queued.fetch_sub(1, std::memory_order_release);
            m_available.fetch_sub(1, std::memory_order_acq_rel);
            return job;
        }
        if (m_shutdown) return nullptr;
        m_available.fetch_sub(1, std::memory_order_acq_rel);
        ++m_sleeping;
        // Whoever wakes this thread counts it as available again.
        m_wake.wait(lock, [this] { return m_wakeups > 0 || m_shutdown; });
        if (m_wakeups > 0) {
            --m_wakeups;
        } else {
            --m_sleeping;
            m_available.fetch_add(1, std::memory_order_release);
        }
    }
}

void ThreadPool::shutdown() {
    BlockingJob* dropped = nullptr;
    std::vector<RuntimeThread> threads;
    {
        std::lock_guard lock(m_lock);
        m_shutdown = true;
        m_stopping.store(true, std::memory_order_release);
        dropped = m_queue_head;
        m_queue_head = m_queue_tail = nullptr;
        m_queued.store(0, std::memory_order_release);
        threads.swap(m_threads);
        m_wake.notify_all();
    }
    while (dropped != nullptr) {
        BlockingJob* job = dropped;
        dropped = job->next_queued;
        job->complete(false);
    }
    for (RuntimeThread& t : threads) t.join();
}

std::size_t ThreadPool::thread_count() const {
    std::lock_guard lock(m_lock);
    return m_threads.size();
}

}  // namespace mirelo::cli
