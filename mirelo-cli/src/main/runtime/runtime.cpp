#include "runtime/runtime.hpp"

#include <sched.h>

#include <climits>
#include <cstddef>
#include <system_error>

#include <asio/steady_timer.hpp>

#include <mirelo/io_error.hpp>
#include <mirelo/panic.hpp>
#include <mirelo/task.hpp>

#include "runtime/internal_failure.hpp"
#include "runtime/runtime_thread.hpp"
#include "runtime/settings.hpp"

namespace mirelo::cli {

namespace {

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

// Keeps the calling thread on the processor it runs on for as long as the object lives, then
// gives it back the processors it had. Threads it starts meanwhile inherit the one processor.
class KeptOnThisProcessor {
public:
    KeptOnThisProcessor() {
        const int processor = sched_getcpu();
        if (processor < 0 || processor >= CPU_SETSIZE ||
            sched_getaffinity(0, sizeof m_before, &m_before) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(static_cast<std::size_t>(processor), &one);
        m_kept = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~KeptOnThisProcessor() {
        if (m_kept) sched_setaffinity(0, sizeof m_before, &m_before);
    }
    KeptOnThisProcessor(const KeptOnThisProcessor&) = delete;
    KeptOnThisProcessor& operator=(const KeptOnThisProcessor&) = delete;

private:
    cpu_set_t m_before;
    bool m_kept = false;
};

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
    // The workers wait on a reactor to which the program hands nothing of its own (the main task
    // runs here, blocking work on the pool), so they stay on the processor that starts them:
    // spread out, each wakes an idle processor to start and again to end, and those wake-ups
    // take longer than the rest of a short run. They take that processor from this thread as
    // they start; the pool's threads, started later and doing the work, go anywhere.
    const KeptOnThisProcessor kept;
    for (std::size_t i = 0; i < workers; ++i) {
        try {
            m_workers.emplace_back("mirelo-worker", [this] { serve(*m_worker_context); });
        } catch (const std::system_error& e) {
            panic("OS can't spawn worker thread: " + os_error_debug(e.code().value()));
        }
    }
    set_blocking_pool(&m_pool);
}

void Runtime::run_main_context(std::exception_ptr& failure, const bool& completed) {
    asio::io_context& context = *m_main_context;
    try {
        // Results of blocking jobs mostly arrive while the task waits for them itself
        // (spawn_blocking); what comes here are longer jobs' results and handlers from elsewhere.
        while (!completed && !context.stopped()) context.run_one();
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
    for (RuntimeThread& worker : m_workers) worker.join();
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
