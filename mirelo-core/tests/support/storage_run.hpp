// Runs one awaitable to completion on a private io_context, for tests of asynchronous code.
#pragma once

#include <exception>
#include <optional>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

namespace mirelo::testing {

template <class T>
T run(asio::awaitable<T> awaitable) {
    asio::io_context io;
    std::optional<T> result;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(awaitable)); },
        [](std::exception_ptr error) {
            if (error) std::rethrow_exception(error);
        });
    io.run();
    return std::move(*result);
}

}  // namespace mirelo::testing
