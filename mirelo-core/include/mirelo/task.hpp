// Blocking work from asynchronous code: a job runs on the run time's pool for blocking work
// while the awaiting task's thread stays free. Without an installed pool (unit tests, tools)
// the job runs inline on the caller's thread.
#pragma once

#include <exception>
#include <expected>
#include <functional>
#include <type_traits>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <mirelo/panic.hpp>

namespace mirelo {

// Why a blocking job produced no result.
enum class JoinError {
    Cancelled,  // dropped before it ran (the pool shut down)
    Panicked,   // ended in an internal failure, already reported by the panic hook
};

// The pool for blocking work. The run time owns it and installs it for the process.
class BlockingPool {
public:
    // A job is called exactly once: with true to run it, or with false when it is dropped.
    using Job = std::move_only_function<void(bool run)>;
    virtual ~BlockingPool() = default;
    virtual void submit(Job job) = 0;

protected:
    BlockingPool() = default;
    BlockingPool(const BlockingPool&) = default;
    BlockingPool& operator=(const BlockingPool&) = default;
};

// Installs (or, with nullptr, removes) the process's pool. The run time does this once.
void set_blocking_pool(BlockingPool* pool);
BlockingPool* blocking_pool();

namespace detail {
// Runs f, turning an escaping exception into an internal failure.
template <class R, class F>
std::expected<R, JoinError> run_guarded(F& f) {
    try {
        if constexpr (std::is_void_v<R>) {
            f();
            return {};
        } else {
            return f();
        }
    } catch (const Panic&) {
        return std::unexpected(JoinError::Panicked);
    } catch (const std::exception& e) {
        try {
            panic(e.what());
        } catch (const Panic&) {
        }
        return std::unexpected(JoinError::Panicked);
    } catch (...) {
        try {
            panic("unknown exception in a blocking job");
        } catch (const Panic&) {
        }
        return std::unexpected(JoinError::Panicked);
    }
}
}  // namespace detail

// Runs f() on the pool for blocking work and resumes the caller on its own executor with
// f's result, or with JoinError when the job never ran or failed internally.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<std::expected<R, JoinError>> spawn_blocking(F f) {
    using Result = std::expected<R, JoinError>;
    BlockingPool* pool = blocking_pool();
    if (pool == nullptr) {
        co_return detail::run_guarded<R>(f);
    }
    // Named rather than built inside the awaited expression: g++ 12 copies such a lambda
    // temporary bitwise and destroys both, freeing what f owns twice.
    auto initiation = [pool, f = std::move(f)](auto handler) mutable {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        pool->submit(
            [f = std::move(f), handler = std::move(handler), work = std::move(work)](bool run) mutable {
                Result r = run ? detail::run_guarded<R>(f) : Result(std::unexpected(JoinError::Cancelled));
                auto ex = work.get_executor();
                asio::post(ex, [handler = std::move(handler), r = std::move(r)]() mutable {
                    std::move(handler)(std::move(r));
                });
                work.reset();
            });
    };
    co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(Result)>(
        std::move(initiation), asio::use_awaitable);
}

}  // namespace mirelo
