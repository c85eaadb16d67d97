#include "runtime/blocking_pool.hpp"

#include <system_error>

#include <mirelo/io_error.hpp>
#include <mirelo/panic.hpp>

#include "runtime/runtime_thread.hpp"
#include "runtime/spin.hpp"

namespace mirelo::cli {

ThreadPool::ThreadPool(std::size_t max_threads) : m_max_threads(max_threads == 0 ? 1 : max_threads) {}

ThreadPool::~ThreadPool() { shutdown(); }

void ThreadPool::submit(Job job) {
    std::unique_lock lock(m_lock, std::defer_lock);
    lock_briefly_held(lock);
    if (m_shutdown) {
        lock.unlock();
        job(false);
        m_finished.fetch_add(1, std::memory_order_release);
        return;
    }
    m_queue.push_back(std::move(job));
    m_queued.store(m_queue.size(), std::memory_order_release);
    // A spinning thread sees the job by itself; a sleeping one needs waking.
    if (m_spinning > 0) return;
    if (m_sleeping > 0) {
        m_wake.notify_one();
        return;
    }
    if (m_threads.size() >= m_max_threads) return;
    try {
        m_threads.push_back(start_runtime_thread("mirelo-blocking", [this] { work(); }));
    } catch (const std::system_error& e) {
        if (!m_threads.empty()) return;  // a running thread takes the job when it is done
        Job orphan = std::move(m_queue.back());
        m_queue.pop_back();
        m_queued.store(m_queue.size(), std::memory_order_release);
        lock.unlock();
        // Its waiter gets a result; the failure itself leaves through the caller.
        orphan(false);
        m_finished.fetch_add(1, std::memory_order_release);
        panic("OS can't spawn a thread for blocking work: " + os_error_debug(e.code().value()));
    }
}

void ThreadPool::work() {
    std::unique_lock lock(m_lock, std::defer_lock);
    lock_briefly_held(lock);
    while (true) {
        if (!m_queue.empty()) {
            Job job = std::move(m_queue.front());
            m_queue.pop_front();
            m_queued.store(m_queue.size(), std::memory_order_release);
            lock.unlock();
            job(true);
            m_finished.fetch_add(1, std::memory_order_release);
            lock_briefly_held(lock);
            continue;
        }
        if (m_shutdown) return;
        ++m_spinning;
        lock.unlock();
        const bool seen = spin_until([this] {
            return m_queued.load(std::memory_order_acquire) > 0 || m_stopping.load(std::memory_order_relaxed);
        });
        lock_briefly_held(lock);
        --m_spinning;
        if (seen || !m_queue.empty() || m_shutdown) continue;
        ++m_sleeping;
        m_wake.wait(lock, [this] { return !m_queue.empty() || m_shutdown; });
        --m_sleeping;
    }
}

void ThreadPool::shutdown() {
    std::deque<Job> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_lock);
        m_shutdown = true;
        m_stopping = true;
        dropped.swap(m_queue);
        threads.swap(m_threads);
        m_wake.notify_all();
    }
    for (Job& job : dropped) {
        job(false);
        m_finished.fetch_add(1, std::memory_order_release);
    }
    for (std::thread& t : threads) t.join();
}

std::size_t ThreadPool::thread_count() const {
    std::lock_guard lock(m_lock);
    return m_threads.size();
}

}  // namespace mirelo::cli
