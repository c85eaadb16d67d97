/*
 * Polls one descriptor with no timeout, restarting the wait after signal interruptions.
 */
#include "io/wait_ready.hpp"

#include <poll.h>

#include <cerrno>

namespace mirelo::cli {

int wait_ready(int fd, short events) {
    pollfd ready{.fd = fd, .events = events, .revents = 0};
    // A timeout of -1 waits with no limit.
    while (::poll(&ready, 1, -1) < 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
}

}  // namespace mirelo::cli
