#include "runtime/runtime.hpp"

#include <malloc.h>

#include <climits>
#include <cstdint>
#include <system_error>

#include <asio/steady_timer.hpp>

#include <mirelo/io_error.hpp>
#include <mirelo/panic.hpp>
#include <mirelo/task.hpp>

#include "runtime/internal_failure.hpp"
#include "runtime/runtime_thread.hpp"
#include "runtime/settings.hpp"
#include "runtime/spin.hpp"

namespace mirelo::cli {

namespace {

// How many cheap checks of the pool's counter the main thread makes, while spinning, between
// two polls of its context: a poll every few microseconds.
constexpr unsigned k_checks_per_poll = 16;

int concurrency_hint(std::size_t threads) { return threads > INT_MAX ? INT_MAX : static_cast<int>(threads); }

// A worker keeps serving after a task's failure: the failure ends that task only.
void serve(asio::io_context& context) {
    while (true) {
        try {
            context.run();
            return;
        } catch (...) {
            report_escaped_exception(std::current_exception());
        }
    }
}

}  // namespace

Runtime::Runtime() : Runtime(worker_count_setting()) {}

Runtime::Runtime(std::size_t workers) {
    try {
        build(workers == 0 ? 1 : workers);
    } catch (...) {
        release();
        throw;
    }
}

Runtime::~Runtime() { release(); }

void Runtime::build(std::size_t workers) {
    // One malloc arena for the process. glibc gives each thread that first touches the heap an
    // arena of its own, mapped and set up there and then; a worker does so only to free its
    // start-up state as it exits, so every run paid for one arena per worker at its end. The
    // run time's threads take turns rather than allocate side by side, so sharing costs nothing.
    mallopt(M_ARENA_MAX, 1);
    try {
        m_worker_context.emplace(concurrency_hint(workers));
        // A timer makes Asio set up its reactor and timer descriptor now rather than on first
        // use, so that a system refusing them fails the build.
        asio::steady_timer drivers(*m_worker_context);
        m_main_context.emplace(1);
    } catch (const std::system_error& e) {
        panic("Failed building the Runtime: " + os_error_debug(e.code().value()));
    }
    m_worker_guard.emplace(m_worker_context->get_executor());
    m_main_guard.emplace(m_main_context->get_executor());
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            m_workers.push_back(start_runtime_thread("mirelo-worker", [this] { serve(*m_worker_context); }));
        } catch (const std::system_error& e) {
            panic("OS can't spawn worker thread: " + os_error_debug(e.code().value()));
        }
    }
    set_blocking_pool(&m_pool);
}

void Runtime::run_main_context(std::exception_ptr& failure, const bool& completed) {
    asio::io_context& context = *m_main_context;
    try {
        // Like run(), but spinning a little before each sleep: results of blocking jobs come
        // back microseconds after the task handed them over. The spin watches the pool's count
        // of finished jobs, which takes no lock, rather than polling the context each time:
        // polling takes the context's mutex, and a pool thread posting a result while the main
        // thread holds it sleeps in the kernel, a hand-over that collides then paying for two
        // context switches (a 10,000-message hear saw about two thousand of them).
        // Handlers from elsewhere (workers, timers) are still picked up by an occasional poll
        // during the spin, and by run_one() once it ends.
        while (!completed && !context.stopped()) {
            // Read before polling: a job that finishes after this poll then shows as a change.
            const std::uint64_t finished = m_pool.finished_jobs();
            if (context.poll() > 0) continue;
            unsigned checks = 0;
            const bool woke = spin_until([&] {
                return m_pool.finished_jobs() != finished ||
                       (++checks % k_checks_per_poll == 0 && context.poll() > 0);
            });
            // Also after a poll inside the spin ran handlers: they may have handed over the
            // next job, whose result the spin must wait for rather than run_one().
            if (woke) continue;
            context.run_one();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && !completed) {
        failure = std::make_exception_ptr(std::runtime_error("the main task stopped before it completed"));
    }
    if (failure) {
        report_escaped_exception(failure);
        throw Panic("the main task ended in an internal failure");
    }
}

void Runtime::release() {
    if (m_released) return;
    m_released = true;
    m_worker_guard.reset();
    if (m_worker_context) m_worker_context->stop();
    for (std::thread& worker : m_workers) worker.join();
    m_workers.clear();
    // Handlers the workers never ran are destroyed with their context.
    m_worker_context.reset();
    m_pool.shutdown();
    if (blocking_pool() == &m_pool) set_blocking_pool(nullptr);
    // Dropped jobs post their results here; nobody waits for them any more.
    m_main_guard.reset();
    m_main_context.reset();
}

}  // namespace mirelo::cli
