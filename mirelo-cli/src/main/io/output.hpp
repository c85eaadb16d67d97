// Standard output as the drivers write it: whole byte ranges through the pool for blocking
// work, each awaited before the next.
#pragma once

#include <expected>
#include <string_view>

#include <asio/awaitable.hpp>

#include <mirelo/io_error.hpp>

namespace mirelo::cli {

// All of `bytes`, in jobs of at most k_stream_piece bytes; the caller keeps `bytes` alive
// until this completes. Fails with the system's error (bytes before it stay written) or the
// stream job errors.
asio::awaitable<std::expected<void, IoError>> write_stdout(std::string_view bytes);

// Completes once everything written is with the system. Writes go to the descriptor itself,
// with no buffer in between, so there is nothing left to push and this cannot fail.
asio::awaitable<std::expected<void, IoError>> flush_stdout();

}  // namespace mirelo::cli
