// Blocking work from asynchronous code: a job runs on the run time's pool for blocking work
// while the awaiting task's thread stays free. Without an installed pool (unit tests, tools)
// the job runs inline on the caller's thread.
#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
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

// One job handed to the pool for blocking work. The waiter owns it and keeps it alive until
// complete() has been called: the pool stores no copy and allocates nothing per job.
class BlockingJob {
public:
    // Does the work, on a pool thread.
    virtual void run() noexcept = 0;
    // Tells the waiter that the job is over: after run(), or alone (ran false) when the job is
    // dropped. The pool's last touch of the job: the waiter may free it from then on.
    virtual void complete(bool ran) noexcept = 0;

    // The pool's link while the job waits in its queue.
    BlockingJob* next_queued = nullptr;

protected:
    BlockingJob() = default;
    ~BlockingJob() = default;
    BlockingJob(const BlockingJob&) = delete;
    BlockingJob& operator=(const BlockingJob&) = delete;
};

// The pool for blocking work. The run time owns it and installs it for the process.
class BlockingPool {
public:
    virtual ~BlockingPool() = default;
    // Takes the job: it will be completed exactly once, run or dropped. Throws (an internal
    // failure) without having taken it when no thread can run it.
    virtual void submit(BlockingJob& job) = 0;
    // Waits a little for `finished` to give true, as the pool's hand-over time suggests; gives
    // its last answer. The default does not wait.
    virtual bool wait_briefly(const std::move_only_function<bool() const>& finished) { return finished(); }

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

// f run as a blocking job, with its result kept here for the waiter. The common case takes no
// suspension: the job is short, and its waiter sees it finish while it waits briefly. Only a
// longer job suspends the waiter, which the pool thread then resumes through its executor.
template <class F, class R>
class BlockingCall final : public BlockingJob {
public:
    using Result = std::expected<R, JoinError>;

    explicit BlockingCall(F f) : m_f(std::move(f)) {}

    // Hands the job over (or runs it here without a pool) and waits briefly; true when the
    // result is in. Lets an internal failure of the hand-over through, with nothing pending.
    bool start() {
        BlockingPool* pool = blocking_pool();
        if (pool == nullptr) {
            run();
            return true;
        }
        pool->submit(*this);
        return pool->wait_briefly([this] { return finished(); });
    }

    // Suspends the caller until the job is over.
    asio::awaitable<void> finish() {
        // Named rather than built inside the awaited expression: g++ 12 copies such a lambda
        // temporary bitwise and destroys both.
        auto initiation = [this](auto handler) { this->suspend(std::move(handler)); };
        co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(initiation, asio::use_awaitable);
    }

    Result take() { return std::move(*m_result); }

    void run() noexcept override { m_result.emplace(run_guarded<R>(m_f)); }

    void complete(bool ran) noexcept override {
        if (!ran) m_result.emplace(std::unexpected(JoinError::Cancelled));
        if (m_state.exchange(State::Finished, std::memory_order_acq_rel) == State::Suspended) {
            // The waiter is suspended, so the job stays alive until this resumes it.
            std::move_only_function<void()> resume = std::move(m_resume);
            resume();
        }
    }

private:
    enum class State { Started, Suspended, Finished };

    bool finished() const { return m_state.load(std::memory_order_acquire) == State::Finished; }

    template <class Handler>
    void suspend(Handler handler) {
        auto work = asio::make_work_guard(asio::get_associated_executor(handler));
        m_resume = [handler = std::move(handler), work = std::move(work)]() mutable {
            asio::post(work.get_executor(), std::move(handler));
        };
        // The job may have finished since the brief wait: then nobody else resumes the waiter.
        if (m_state.exchange(State::Suspended, std::memory_order_acq_rel) == State::Finished) {
            std::move_only_function<void()> resume = std::move(m_resume);
            resume();
        }
    }

    F m_f;
    std::optional<Result> m_result;
    std::atomic<State> m_state{State::Started};
    std::move_only_function<void()> m_resume;
};

}  // namespace detail

// Runs f() on the pool for blocking work and gives its result on the caller's thread, or
// JoinError when the job never ran or failed internally. An internal failure of the hand-over
// itself (no thread can be started) leaves as mirelo::Panic.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<std::expected<R, JoinError>> spawn_blocking(F f) {
    detail::BlockingCall<F, R> call(std::move(f));
    if (!call.start()) co_await call.finish();
    co_return call.take();
}

}  // namespace mirelo
