// Waiting on a descriptor that whoever opened it left non-blocking (a parent's pipe, say), so
// that reads and writes of the standard streams go on instead of failing when it is not ready.
#pragma once

namespace mirelo::cli {

// Blocks until `fd` is ready for `events` (POLLIN or POLLOUT), or has an error or a hang-up that
// the next read or write then reports. Returns 0, or the errno of the wait. Async-signal-safe.
int wait_ready(int fd, short events);

}  // namespace mirelo::cli
