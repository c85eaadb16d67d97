// The signal stack a watch gives its thread, checked in a child so that the test's own process
// keeps its signal settings and system calls.
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "runtime/stack_overflow.hpp"
#include "support/storage_fork.hpp"

namespace mirelo::cli {
namespace {

// From here on the calling process's mprotect(..., PROT_NONE) fails with ENOMEM, as when the
// kernel has no room left to split the mapping. The third argument is read by its low 32 bits
// (little-endian).
bool refuse_guard_pages() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mprotect, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PROT_NONE, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOMEM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program, 0, 0) == 0;
}

// Whether a watch made in a child, on a thread with no signal stack yet, gives it one.
std::string watch_in_child(bool guard_refused) {
    return testing::in_child([guard_refused]() -> std::string {
        install_stack_overflow_handler();
        // A sanitizer may have given the thread a stack of its own already.
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        if (::sigaltstack(&off, nullptr) != 0) return "no signal stack to turn off";
        if (guard_refused && !refuse_guard_pages()) return "no system-call filter";
        StackOverflowWatch watch;
        stack_t current{};
        if (::sigaltstack(nullptr, &current) != 0) return "no signal stack to read";
        return (current.ss_flags & SS_DISABLE) != 0 ? "without a signal stack" : "with a signal stack";
    });
}

TEST(StackOverflowTest, ASignalStackWhoseGuardCannotBeSetIsNotUsed) {
    struct Case {
        std::string name;
        bool guard_refused;
        std::string expected;
    };
    const Case cases[] = {
        {"guard set", false, "with a signal stack"},
        {"guard refused", true, "without a signal stack"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(watch_in_child(c.guard_refused), c.expected);
    }
}

}  // namespace
}  // namespace mirelo::cli
