#include "stack_overflow.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "thread_identity.hpp"
#include "write_fully.hpp"

namespace mirelo::cli {

namespace {

std::atomic<bool> g_installed{false};
std::atomic<bool> g_handler_active{false};

// The address range whose fault means this thread ran off its stack; empty when unwatched.
thread_local std::uintptr_t t_guard_low = 0;
thread_local std::uintptr_t t_guard_high = 0;

// The kernel keeps this gap below a growing main-thread stack; other threads get glibc's
// guard pages. A fault anywhere in it is an overflow.
constexpr std::uintptr_t k_main_stack_gap = 256 * 4096;

void write_all(const char* text) { write_fully(STDERR_FILENO, std::string_view(text, std::strlen(text))); }

// Decimal text of a thread id, without allocating.
void write_number(long value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    *--p = '\0';
    do {
        *--p = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && p > digits);
    write_all(p);
}

void on_fault(int signal, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (address >= t_guard_low && address < t_guard_high) {
        const char* name = current_thread_name();
        write_all("\nthread '");
        write_all(name != nullptr ? name : "<unnamed>");
        write_all("' (");
        write_number(static_cast<long>(current_thread_id()));
        write_all(") has overflowed its stack\nfatal runtime error: stack overflow, aborting\n");
        std::abort();
    }
    // Not an overflow: let the fault happen again with the default action, so the process
    // dies of the signal it really got.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Sets the guard range of the calling thread from what the thread library reports.
void record_guard_range() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* stack = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    const bool known = pthread_attr_getstack(&attr, &stack, &size) == 0 && pthread_attr_getguardsize(&attr, &guard) == 0;
    pthread_attr_destroy(&attr);
    if (!known) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto low = reinterpret_cast<std::uintptr_t>(stack);
    const bool main_thread = current_thread_id() == getpid();
    const std::uintptr_t below = main_thread ? k_main_stack_gap : std::max<std::uintptr_t>(guard, page);
    t_guard_low = low > below ? low - below : 0;
    t_guard_high = low + page;
}

}  // namespace

void install_stack_overflow_handler() {
    if (g_installed.exchange(true)) return;
    for (int signal : {SIGSEGV, SIGBUS}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) return;
    }
    struct sigaction action {};
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGSEGV, &action, nullptr);
    sigaction(SIGBUS, &action, nullptr);
    g_handler_active.store(true);
}

StackOverflowWatch::StackOverflowWatch() {
    if (!g_handler_active.load()) return;
    const auto page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
    const unsigned long size = std::max<unsigned long>(static_cast<unsigned long>(SIGSTKSZ), 16384UL);
    // One guard page under the signal stack, so that a handler overflowing it faults too.
    void* block = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (block == MAP_FAILED) return;
    mprotect(block, page, PROT_NONE);
    stack_t alt{};
    alt.ss_sp = static_cast<char*>(block) + page;
    alt.ss_size = size;
    if (sigaltstack(&alt, nullptr) != 0) {
        munmap(block, size + page);
        return;
    }
    m_alt_stack = block;
    m_alt_size = size + page;
    record_guard_range();
}

StackOverflowWatch::~StackOverflowWatch() {
    if (m_alt_stack == nullptr) return;
    t_guard_low = 0;
    t_guard_high = 0;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(m_alt_stack, m_alt_size);
}

}  // namespace mirelo::cli
