#include "io/input.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include <mirelo/panic.hpp>
#include <mirelo/task.hpp>
#include <mirelo/utf8.hpp>

#include "io/stream_pieces.hpp"
#include "io/wait_ready.hpp"

namespace mirelo::cli {

namespace {

constexpr std::size_t k_first_read = 8 * 1024;
// Spare capacity a file's text may keep: a read sized for the file leaves one byte, and a
// command line can name the same small file tens of thousands of times.
constexpr std::size_t k_kept_spare = 64;

// One byte past the bound is read to tell that the input goes on, so the bound leaves room
// for it; the bound on what may be held, that byte included.
std::size_t read_bound(std::size_t max_size) {
    if (max_size == std::numeric_limits<std::size_t>::max())
        panic("an input bounded at the largest size leaves no room for the byte that finds it too large");
    return max_size + 1;
}

// Room for `limit` more bytes, never past `bound` (where data.size() + limit stays): the string
// left to itself at least doubles, and the one byte read past a full 64 MiB body would then
// take 128 MiB. Below the bound it doubles too, so a long input is copied a few times only.
void reserve_for_read(std::string& data, std::size_t limit, std::size_t bound) {
    const std::size_t wanted = data.size() + limit;
    if (wanted <= data.capacity()) return;
    // Reserved in a new string: asked of `data`, reserve would round the size up to double its
    // capacity again, while an empty string takes what it is asked for.
    std::string larger;
    larger.reserve(std::max(wanted, std::min(2 * data.capacity(), bound)));
    larger.append(data);
    data.swap(larger);
}

// One read() of at most `limit` bytes appended to `data`, whose buffer grows no further than
// `bound`, waiting first for input on a non-blocking descriptor that has none yet: the count
// read (0 at end of input), or the errno.
std::expected<std::size_t, int> append_read(int fd, std::string& data, std::size_t limit, std::size_t bound) {
    reserve_for_read(data, limit, bound);
    const std::size_t old_size = data.size();
    int error = 0;
    std::size_t got = 0;
    data.resize_and_overwrite(old_size + limit, [&](char* p, std::size_t) {
        ssize_t n = 0;
        while ((n = ::read(fd, p + old_size, limit)) < 0) {
            if (errno == EINTR) continue;
            error = errno == EAGAIN ? wait_ready(fd, POLLIN) : errno;
            if (error != 0) return old_size;
        }
        got = static_cast<std::size_t>(n);
        return old_size + got;
    });
    if (error != 0) return std::unexpected(error);
    return got;
}

std::expected<std::string, IoError> checked_text(std::string bytes) {
    if (!is_valid_utf8(bytes)) return std::unexpected(IoError::invalid_utf8());
    return bytes;
}

// At most `bound` bytes are read: reaching it tells that the file goes past its limit.
std::expected<std::string, IoError> read_file_text_blocking(const std::string& path, std::size_t bound) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(IoError::from_errno(errno));
    struct stat info {};
    // The size is a hint only: the file may change while it is read.
    const std::size_t hint =
        ::fstat(fd, &info) == 0 && info.st_size > 0 ? static_cast<std::size_t>(info.st_size) : 0;
    std::string data;
    while (true) {
        // The whole file and the read that sees its end fit the first buffer: a later read
        // fills what is left of it before the buffer grows.
        const std::size_t spare = data.capacity() - data.size();
        const std::size_t wanted = data.empty() ? std::max(hint + 1, k_first_read)
                                   : spare > 0  ? spare
                                                : std::max(data.size(), k_first_read);
        const auto got = append_read(fd, data, std::min(wanted, bound - data.size()), bound);
        if (!got || data.size() == bound) {
            ::close(fd);
            return std::unexpected(got ? IoError::body_too_large() : IoError::from_errno(got.error()));
        }
        if (*got == 0) break;
    }
    ::close(fd);
    if (data.capacity() - data.size() > k_kept_spare) data.shrink_to_fit();
    return checked_text(std::move(data));
}

}  // namespace

asio::awaitable<std::expected<std::string, IoError>> read_file_text(std::string path, std::size_t max_size) {
    // A named job: g++ 12 mishandles lambda temporaries owning captures in awaited expressions.
    auto job = [path = std::move(path), bound = read_bound(max_size)] {
        return read_file_text_blocking(path, bound);
    };
    auto result = co_await spawn_blocking(std::move(job));
    if (!result) co_return std::unexpected(IoError::background_task_failed());
    co_return std::move(*result);
}

asio::awaitable<std::expected<std::string, IoError>> read_stdin_text(std::size_t max_size) {
    const std::size_t bound = read_bound(max_size);
    std::string data;
    while (true) {
        // Pieces grow with the input, so a short input costs one small buffer; the last one
        // reaches one byte past the bound, which tells that the input goes on.
        const std::size_t limit =
            std::min(std::clamp(data.size(), k_first_read, k_stream_piece), bound - data.size());
        // The job reads into `data`, which this frame keeps alive and untouched while it runs.
        auto got = co_await spawn_blocking(
            [&data, limit, bound] { return append_read(STDIN_FILENO, data, limit, bound); });
        if (!got) co_return std::unexpected(stream_join_error(got.error()));
        if (!*got) co_return std::unexpected(IoError::from_errno(got->error()));
        if (data.size() > max_size) co_return std::unexpected(IoError::body_too_large());
        if (**got == 0) break;
    }
    co_return checked_text(std::move(data));
}

}  // namespace mirelo::cli
