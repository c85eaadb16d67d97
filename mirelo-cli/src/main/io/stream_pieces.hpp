// The standard streams move through the pool for blocking work in pieces, one job each: the
// most bytes a piece holds, and the error a piece's job gives when it produced no result.
#pragma once

#include <cstddef>

#include <mirelo/io_error.hpp>
#include <mirelo/task.hpp>

namespace mirelo::cli {

// The most bytes one job moves from standard input or to standard output.
inline constexpr std::size_t k_stream_piece = 2 * 1024 * 1024;

// The error a stream job gives when it produced no result: "task was cancelled" when it was
// dropped, the internal-failure text when it failed.
IoError stream_join_error(JoinError error);

}  // namespace mirelo::cli
