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

// Runs f (returning a Result) as a blocking job and hands back its Result.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<R> run_blocking(F f) {
    std::expected<R, JoinError> joined = co_await spawn_blocking(std::move(f));
    if (!joined) co_return std::unexpected(background_task_failed());
    co_return std::move(*joined);
}

}  // namespace mirelo::storage
