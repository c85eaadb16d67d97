// Storage work on the pool for blocking work: a job that never completes becomes a storage
// error whose source says "background task failed".
#pragma once

#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include <mirelo/storage/operator.hpp>
#include <mirelo/task.hpp>

namespace mirelo::storage {

// Unexpected, temporary: the job was dropped or ended in an internal failure.
StorageError background_task_failed();

// A job's Result, or the background failure when it produced none.
template <class R>
R job_result(std::expected<R, JoinError> joined) {
    if (!joined) return std::unexpected(background_task_failed());
    return std::move(*joined);
}

// Runs f (returning a Result) as a blocking job and hands back its Result. spawn_blocking
// without its coroutine frame: a room's reads are a job each.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> run_blocking(F f) {
    detail::BlockingCall<F, R> call(std::move(f));
    if (!call.start()) co_await call.finish();
    co_return job_result(call.take());
}

}  // namespace mirelo::storage
