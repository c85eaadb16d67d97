#include "runtime/runtime_thread.hpp"

#include <pthread.h>

#include <cstddef>

#include <gtest/gtest.h>

namespace mirelo::cli {
namespace {

// The run time's threads get the stack size it chose, not the C library's default.
TEST(RuntimeThreadTest, HasTheRunTimesStackSize) {
    std::size_t size = 0;
    RuntimeThread probe("probe", [&size] {
        pthread_attr_t attr;
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
        ASSERT_EQ(pthread_attr_getstacksize(&attr, &size), 0);
        pthread_attr_destroy(&attr);
    });
    probe.join();
    EXPECT_EQ(size, k_thread_stack_size);
}

}  // namespace
}  // namespace mirelo::cli
