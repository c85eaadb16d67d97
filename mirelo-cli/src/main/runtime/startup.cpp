#include "runtime/startup.hpp"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "runtime/stack_overflow.hpp"
#include "runtime/thread_identity.hpp"

namespace mirelo::cli {

namespace {

int open_dev_null() {
    const int fd = ::open("/dev/null", O_RDWR);
    if (fd < 0) std::abort();
    return fd;
}

// Aborts with `line` when the signal cannot be set aside.
template <std::size_t N>
void ignore_signal(int signal, const char (&line)[N]) {
    if (::signal(signal, SIG_IGN) != SIG_ERR) return;
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, line, N - 1);
    std::abort();
}

// A write to a pipe with no reader, or past the file-size limit (ulimit -f), then fails with
// EPIPE or EFBIG and is reported as any failed write, instead of killing the process silently.
void ignore_write_signals() {
    ignore_signal(SIGPIPE, "fatal runtime error: failed to ignore the broken-pipe signal, aborting\n");
    ignore_signal(SIGXFSZ, "fatal runtime error: failed to ignore the file-size-limit signal, aborting\n");
}

// The main thread's watch lives as long as the process.
void watch_main_thread_stack() {
    install_stack_overflow_handler();
    static StackOverflowWatch watch;
}

}  // namespace

void reopen_closed_standard_descriptors() {
    int last_null = -1;
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // The lower descriptors are open by now, so the new one takes the closed number.
        int reopened = -1;
        if (fd != 0 && last_null >= 0) reopened = ::dup(last_null);
        if (reopened < 0) reopened = open_dev_null();
        last_null = reopened;
    }
}

void start_up() {
    // One malloc arena for the process. glibc gives each thread that first touches the heap an
    // arena of its own, mapped and set up there and then; a worker does so only to free its
    // start-up state as it exits, so every run paid for one arena per worker at its end. The
    // run time's threads take turns rather than allocate side by side, so sharing costs nothing.
    mallopt(M_ARENA_MAX, 1);
    reopen_closed_standard_descriptors();
    ignore_write_signals();
    watch_main_thread_stack();
    set_current_thread_name("main");
}

}  // namespace mirelo::cli
