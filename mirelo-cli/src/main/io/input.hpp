// Reading the text of body sources: a whole file, or standard input to its end. Reads run as
// jobs on the pool for blocking work; the text is checked as UTF-8 and kept byte for byte. Both
// hold at most `max_size` + 1 bytes, the one past the bound telling that the input goes on, so
// `max_size` must be below the largest size: an internal failure (mirelo::Panic) otherwise.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include <mirelo/io_error.hpp>

namespace mirelo::cli {

// The whole file at `path`, read by one job; a leading byte-order mark is kept. Fails with the
// system's error, "stream did not contain valid UTF-8", "background task failed" when the job
// produced no result, or IoError::body_too_large() as soon as more than `max_size` bytes came.
asio::awaitable<std::expected<std::string, IoError>> read_file_text(std::string path, std::size_t max_size);

// Standard input up to its end, one read of at most k_stream_piece bytes per job; the empty
// text when it ends at once. Fails with the system's error, "stream did not contain valid
// UTF-8", the stream job errors, or IoError::body_too_large() as soon as more than `max_size`
// bytes came.
asio::awaitable<std::expected<std::string, IoError>> read_stdin_text(std::size_t max_size);

}  // namespace mirelo::cli
