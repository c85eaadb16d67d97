// A thread of the run time: named, watched for stack overflow, and on a stack smaller than the
// C library's default.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <functional>

namespace mirelo::cli {

// The stack of every thread the run time starts. Their work is shallow (the I/O reactor,
// system calls, a network request with its name lookup and TLS), far from needing the 8 MiB
// default, whose mapping each thread start and exit pays for; kept clear of the 2 MiB at which
// the kernel may back a stack with a huge page.
inline constexpr std::size_t k_thread_stack_size = 512 * 1024;

class RuntimeThread {
public:
    // Starts `body` under `name` (a literal) with its stack watched. Throws std::system_error
    // when the system cannot start a thread.
    RuntimeThread(const char* name, std::move_only_function<void()> body);
    // Joins when still joinable.
    ~RuntimeThread();
    RuntimeThread(RuntimeThread&& other) noexcept;
    RuntimeThread& operator=(RuntimeThread&& other) noexcept;
    RuntimeThread(const RuntimeThread&) = delete;
    RuntimeThread& operator=(const RuntimeThread&) = delete;

    void join();

private:
    pthread_t m_handle{};
    bool m_joinable = false;
};

}  // namespace mirelo::cli
