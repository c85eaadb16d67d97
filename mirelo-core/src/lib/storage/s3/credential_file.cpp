#include "storage/s3/credential_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <mirelo/display_text.hpp>

#include "storage/posix_file.hpp"

namespace mirelo::storage::s3 {

Result<std::optional<std::string>> read_credential_file(const std::string& path, std::string_view what) {
    // Opening a FIFO for reading blocks until a writer comes, unless it is opened non-blocking.
    posix::Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (fd.get() < 0) return std::nullopt;
    // Reads wait again: a pipe's writer may not have written yet. Without a writer a read sees the end.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) return std::nullopt;

    std::string text;
    char chunk[16 * 1024];
    while (text.size() <= k_max_credential_file) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) return text;
        text.append(chunk, static_cast<std::size_t>(n));
    }
    return std::unexpected(StorageError(ErrorKind::ConfigInvalid, std::string(what) + " is larger than " +
                                                                      std::to_string(k_max_credential_file) +
                                                                      " bytes: " + display_text(path)));
}

}  // namespace mirelo::storage::s3
