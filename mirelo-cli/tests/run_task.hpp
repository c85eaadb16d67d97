// Runs one asynchronous task to completion on a private context, for tests of code that
// awaits blocking jobs.
#pragma once

#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace mirelo::test {

template <class T>
T run_task(asio::awaitable<T> task) {
    asio::io_context context;
    std::optional<T> result;
    asio::co_spawn(context, std::move(task), [&](std::exception_ptr error, T value) {
        if (error) std::rethrow_exception(error);
        result.emplace(std::move(value));
    });
    context.run();
    return std::move(*result);
}

}  // namespace mirelo::test
