#include "runtime/stack_overflow.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <mirelo/hex.hpp>

#include "io/write_fully.hpp"
#include "runtime/thread_identity.hpp"

namespace mirelo::cli {

namespace {

std::atomic<bool> g_installed{false};
std::atomic<bool> g_handler_active{false};
// Someone else handled the fault signals first. ThreadSanitizer, for one, gives only the main
// thread a signal stack, and its overflow report dies with a thread that has none.
std::atomic<bool> g_other_handler{false};

// An address on the calling thread's stack, 0 when unwatched; the handler finds the stack's
// mapping from it (below).
thread_local std::uintptr_t t_stack = 0;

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
    const int digit = hex_digit_value(c);
    if (digit < 0) return false;
    value = value * 16 + static_cast<std::uintptr_t>(digit);
    return true;
}

// Where a stack lies: the mapping that holds it, and the one right below it.
struct StackMapping {
    std::uintptr_t low = 0;           // 0 when not found
    std::uintptr_t below_start = 0;   // the mapping below, when it ends at `low`
    bool below_inaccessible = false;  // ... and can be neither read, written nor run: a guard
};

// Looks up the mapping that holds `inside` in /proc/self/maps, by system calls and without
// allocating: this runs in the fault handler.
StackMapping find_stack_mapping(std::uintptr_t inside) {
    StackMapping found;
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return found;
    char buffer[1024];
    // The line being read: "start-end perms ...".
    std::uintptr_t bounds[2] = {0, 0};
    int field = 0;  // 0: start, 1: end, 2: perms, 3: the rest of the line
    int perm_index = 0;
    bool inaccessible = true;
    // The line before it.
    std::uintptr_t previous_start = 0;
    std::uintptr_t previous_end = 0;
    bool previous_inaccessible = false;
    while (found.low == 0) {
        const ssize_t length = ::read(fd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR) continue;
        if (length <= 0) break;
        for (ssize_t i = 0; i < length && found.low == 0; ++i) {
            const char c = buffer[i];
            if (c == '\n') {
                if (bounds[0] <= inside && inside < bounds[1]) {
                    found.low = bounds[0];
                    if (previous_end == bounds[0]) {
                        found.below_start = previous_start;
                        found.below_inaccessible = previous_inaccessible;
                    }
                }
                previous_start = bounds[0];
                previous_end = bounds[1];
                previous_inaccessible = inaccessible;
                bounds[0] = bounds[1] = 0;
                field = 0;
                perm_index = 0;
                inaccessible = true;
            } else if (field == 0 && c == '-') {
                field = 1;
            } else if (field < 2) {
                if (!hex_digit(c, bounds[field])) field = 2;
            } else if (field == 2) {
                // "rwxp": the first three say what the mapping allows.
                if (perm_index < 3 && c != '-') inaccessible = false;
                if (++perm_index == 4) field = 3;
            }
        }
    }
    ::close(fd);
    return found;
}

// A fault just below the calling thread's stack, or on its lowest page, is an overflow: in
// the gap the kernel keeps below the main stack, which has grown down to its limit (or to the
// mapping below) by then, or in the guard mapping under a thread's stack.
bool is_overflow(std::uintptr_t address) {
    if (t_stack == 0) return false;
    const StackMapping stack = find_stack_mapping(t_stack);
    if (stack.low == 0 || address >= stack.low + g_page_size) return false;
    std::uintptr_t floor = stack.low > g_page_size ? stack.low - g_page_size : 0;
    // The main thread's stack grows on demand.
    if (current_thread_id() == getpid())
        floor = stack.low > k_main_stack_gap ? stack.low - k_main_stack_gap : 0;
    else if (stack.below_inaccessible)
        floor = stack.below_start;
    return address >= floor;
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

}  // namespace

void install_stack_overflow_handler() {
    if (g_installed.exchange(true)) return;
    g_page_size = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int signal : {SIGSEGV, SIGBUS}) {
        struct sigaction current {};
        if (sigaction(signal, nullptr, &current) != 0) return;
        if (current.sa_handler != SIG_DFL) {
            g_other_handler.store(true);
            return;
        }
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
    if (!g_handler_active.load()) {
        stack_t current{};
        if (!g_other_handler.load() || sigaltstack(nullptr, &current) != 0 ||
            (current.ss_flags & SS_DISABLE) == 0)
            return;
    }
    const std::size_t page = g_page_size;
    const std::size_t size = std::max<std::size_t>(static_cast<std::size_t>(SIGSTKSZ), 16384);
    // One guard page under the signal stack, so that a handler overflowing it faults too.
    void* block =
        mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (block == MAP_FAILED) return;
    // A signal stack without its guard would let an overflowing handler write past it unseen.
    if (mprotect(block, page, PROT_NONE) != 0) {
        munmap(block, size + page);
        return;
    }
    stack_t alt{};
    alt.ss_sp = static_cast<char*>(block) + page;
    alt.ss_size = size;
    if (sigaltstack(&alt, nullptr) != 0) {
        munmap(block, size + page);
        return;
    }
    m_alt_stack = block;
    m_alt_size = size + page;
    // Only where the stack is: its bounds are looked up when a fault comes, so that starting a
    // thread costs no query of the thread library (which allocates, and so makes a thread
    // that would never allocate set up a malloc arena) and, on the main thread, no read of
    // /proc/self/maps.
    t_stack = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

StackOverflowWatch::~StackOverflowWatch() {
    t_stack = 0;
    if (m_alt_stack == nullptr) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
    munmap(m_alt_stack, m_alt_size);
}

}  // namespace mirelo::cli
