/*
 * Writes standard output in pieces, each one a blocking job; flushing has nothing to push.
 */
#include "io/output.hpp"

#include <unistd.h>

#include <algorithm>

#include <mirelo/task.hpp>

#include "io/stream_pieces.hpp"
#include "io/write_fully.hpp"

namespace mirelo::cli {

asio::awaitable<std::expected<void, IoError>> write_stdout(std::string_view bytes) {
    while (!bytes.empty()) {
        // Each piece views the caller's bytes without copying; 5 MiB goes as jobs of 2, 2 and 1
        // MiB.
        const std::string_view piece = bytes.substr(0, std::min(bytes.size(), k_stream_piece));
        auto written = co_await spawn_blocking([piece] { return write_fully(STDOUT_FILENO, piece); });
        if (!written) co_return std::unexpected(stream_join_error(written.error()));
        // write_fully returns an errno, with 0 meaning every byte of the piece went out.
        if (*written != 0) co_return std::unexpected(IoError::from_errno(*written));
        bytes.remove_prefix(piece.size());
    }
    co_return std::expected<void, IoError>{};
}

asio::awaitable<std::expected<void, IoError>> flush_stdout() { co_return std::expected<void, IoError>{}; }

}  // namespace mirelo::cli
