// The asynchronous run time of the process: worker threads driving I/O and timers, a pool for
// blocking work, and the main task run on the main thread until it completes.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "runtime/blocking_pool.hpp"
#include "runtime/runtime_thread.hpp"

namespace mirelo::cli {

class Runtime {
public:
    // Reads the worker-count setting and builds. Internal failure when the setting is not
    // valid or the system refuses what the run time needs.
    Runtime();
    // Builds with exactly `workers` worker threads (at least one) and installs the pool.
    explicit Runtime(std::size_t workers);
    // Releases, when release() has not run yet.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Runs `task` on the calling thread until it completes and gives its result. An exception
    // that leaves the task is reported as an internal failure (unless it is one already) and
    // leaves here as mirelo::Panic.
    template <class T>
    T block_on(asio::awaitable<T> task);

    // Stops the workers and drops what they still hold, drops queued blocking jobs, waits for
    // the running ones, and joins every thread of the run time. Idempotent.
    void release();

    std::size_t worker_count() const { return m_workers.size(); }

private:
    using WorkGuard = asio::executor_work_guard<asio::io_context::executor_type>;

    void build(std::size_t workers);
    // Runs the main context until the task's completion stops it; turns a failure into Panic.
    void run_main_context(std::exception_ptr& failure, const bool& completed);

    std::optional<asio::io_context> m_worker_context;
    std::optional<WorkGuard> m_worker_guard;
    std::vector<RuntimeThread> m_workers;
    ThreadPool m_pool;
    std::optional<asio::io_context> m_main_context;
    std::optional<WorkGuard> m_main_guard;
    bool m_released = false;
};

template <class T>
T Runtime::block_on(asio::awaitable<T> task) {
    std::optional<T> result;
    std::exception_ptr failure;
    bool completed = false;
    asio::co_spawn(*m_main_context, std::move(task), [&](std::exception_ptr error, T value) {
        completed = true;
        if (error) {
            failure = error;
        } else {
            result.emplace(std::move(value));
        }
        m_main_guard.reset();
        m_main_context->stop();
    });
    run_main_context(failure, completed);
    return std::move(*result);
}

}  // namespace mirelo::cli
