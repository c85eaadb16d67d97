#include "io/write_fully.hpp"

#include <unistd.h>

#include <cerrno>

namespace mirelo::cli {

int write_fully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // A zero-byte write of a non-empty range: nothing more will ever go.
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace mirelo::cli
