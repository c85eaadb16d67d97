#include "stack_overflow.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
// On the main thread: an address on its stack, whose mapping the handler looks up (below).
thread_local std::uintptr_t t_main_stack = 0;

std::uintptr_t g_page_size = 4096;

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

bool hex_digit(char c, std::uintptr_t& value) {
    if (c >= '0' && c <= '9') value = value * 16 + static_cast<std::uintptr_t>(c - '0');
    else if (c >= 'a' && c <= 'f') value = value * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
    else return false;
    return true;
}

// The start of the mapping that holds `inside`, from /proc/self/maps, by system calls and no
// allocation (this runs in the fault handler); 0 when it cannot be told.
std::uintptr_t mapping_start(std::uintptr_t inside) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char buffer[1024];
    std::uintptr_t bounds[2] = {0, 0};
    int field = 0;  // 0: start, 1: end, 2: the rest of the line
    std::uintptr_t found = 0;
    while (found == 0) {
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;
        for (ssize_t i = 0; i < length && found == 0; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (bounds[0] <= inside && inside < bounds[1]) found = bounds[0];
                bounds[0] = bounds[1] = 0;
                field = 0;
            } else if (field == 0 && c == '-') {
                field = 1;
            } else if (field < 2 && !hex_digit(c, bounds[field])) {
                field = 2;
            }
        }
    }
    ::close(fd);
    return found;
}

bool is_overflow(std::uintptr_t address) {
    if (address >= t_guard_low && address < t_guard_high) return true;
    if (t_main_stack == 0) return false;
    // The main stack's lowest page is where its mapping starts now: the kernel grew it down to
    // the limit (or to the mapping below) before the fault.
    const std::uintptr_t low = mapping_start(t_main_stack);
    if (low == 0) return false;
    return address < low + g_page_size && address >= (low > k_main_stack_gap ? low - k_main_stack_gap : 0);
}

void on_fault(int signal, siginfo_t* info, void*) {
    const auto address = reinterpret_cast<std::uintptr_t>(info->si_addr);
    if (is_overflow(address)) {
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

// Sets the guard range of the calling thread from what the thread library reports. The main
// thread only notes where its stack is: the library would read and parse /proc/self/maps at
// every start for it, while the handler can do that once, when a fault comes.
void record_guard_range() {
    if (current_thread_id() == getpid()) {
        t_main_stack = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
        return;
    }
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* stack = nullptr;
    std::size_t size = 0;
    std::size_t guard = 0;
    const bool known = pthread_attr_getstack(&attr, &stack, &size) == 0 && pthread_attr_getguardsize(&attr, &guard) == 0;
    pthread_attr_destroy(&attr);
    if (!known) return;
    const auto low = reinterpret_cast<std::uintptr_t>(stack);
    const std::uintptr_t below = std::max<std::uintptr_t>(guard, g_page_size);
    t_guard_low = low > below ? low - below : 0;
    t_guard_high = low + g_page_size;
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
    g_page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    g_handler_active.store(true);
}

StackOverflowWatch::StackOverflowWatch() {
    if (!g_handler_active.load()) return;
    const auto page = static_cast<unsigned long>(g_page_size);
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
    t_main_stack = 0;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(m_alt_stack, m_alt_size);
}

}  // namespace mirelo::cli
