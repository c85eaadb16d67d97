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
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer raises a stack too small for its static thread-local storage, where its
    // large per-thread state lives; the size still stays clear of the default.
    pthread_attr_t defaults;
    ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
    std::size_t default_size = 0;
    ASSERT_EQ(pthread_attr_getstacksize(&defaults, &default_size), 0);
    pthread_attr_destroy(&defaults);
    EXPECT_GE(size, k_thread_stack_size);
    EXPECT_LT(size, default_size);
#else
    EXPECT_EQ(size, k_thread_stack_size);
#endif
}

}  // namespace
}  // namespace mirelo::cli
