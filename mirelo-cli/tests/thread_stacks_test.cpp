#include "runtime/thread_stacks.hpp"

#include <pthread.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "runtime/runtime_thread.hpp"
#include "runtime/stack_overflow.hpp"

namespace mirelo::cli {
namespace {

// The permissions of the mapping holding `address`, as /proc/self/maps gives them ("rw-p").
std::string permissions_at(const void* address) {
    const auto target = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &start, &end, perms) == 3 &&
            start <= target && target < end)
            return perms;
    }
    return "unmapped";
}

// Each thread on a premapped stack runs on exactly that stack, and an inaccessible page lies
// under it and under its signal stack, so that an overflow of either faults.
TEST(RuntimeThreadTest, RunsOnItsPremappedStackWithGuardsBelow) {
    const ThreadStacks stacks(3);
    EXPECT_EQ(stacks.get(3).base, nullptr);
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const ThreadStack stack = stacks.get(i);
        ASSERT_NE(stack.base, nullptr);
        void* base = nullptr;
        std::size_t size = 0;
        RuntimeThread probe(
            "probe",
            [&] {
                pthread_attr_t attr;
                ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
                ASSERT_EQ(pthread_attr_getstack(&attr, &base, &size), 0);
                pthread_attr_destroy(&attr);
            },
            stack);
        probe.join();
        EXPECT_EQ(base, stack.base);
        EXPECT_EQ(size, k_thread_stack_size);
        const auto* low = static_cast<const char*>(stack.base);
        const auto* signal_low = static_cast<const char*>(stack.signal_stack);
        EXPECT_EQ(permissions_at(low), "rw-p");
        EXPECT_EQ(permissions_at(low - 1), "---p");
        EXPECT_EQ(permissions_at(signal_low), "rw-p");
        EXPECT_EQ(permissions_at(signal_low - 1), "---p");
        EXPECT_EQ(stack.signal_stack_size, signal_stack_size());
    }
}

}  // namespace
}  // namespace mirelo::cli
