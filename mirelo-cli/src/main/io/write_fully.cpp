#include "io/write_fully.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "io/wait_ready.hpp"

namespace mirelo::cli {

int write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN) return errno;
            if (const int failed = wait_ready(fd, POLLOUT); failed != 0) return failed;
            continue;
        }
        // A zero-byte write of a non-empty range: nothing more will ever go.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace mirelo::cli
