// Failures that end the process: stack overflows and internal-failure reports, each run in a
// fresh child process.
#include <csignal>
#include <cstdlib>

#include <gtest/gtest.h>

#include "runtime/internal_failure.hpp"
#include "runtime/runtime_thread.hpp"
#include "runtime/stack_overflow.hpp"
#include "runtime/thread_identity.hpp"

namespace mirelo::cli {
namespace {

volatile bool g_never = false;

// Deep enough to overflow any stack; the pad keeps each frame large and alive.
int recurse(int depth) {
    volatile char pad[512];
    pad[0] = static_cast<char>(depth);
    if (g_never) return pad[0];
    return recurse(depth + 1) + pad[0];
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer keeps the fault signals and tells overflows itself.
constexpr const char* k_overflow_main = "stack-overflow";
constexpr const char* k_overflow_thread = "stack-overflow";
#else
constexpr const char* k_overflow_main =
    "\nthread 'main' \\([0-9]+\\) has overflowed its stack\nfatal runtime error: stack overflow, aborting\n";
constexpr const char* k_overflow_thread =
    "\nthread 'deep' \\([0-9]+\\) has overflowed its stack\nfatal runtime error: stack overflow, aborting\n";
#endif

class DeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DeathTest, StackOverflowOnTheMainThread) {
    EXPECT_DEATH(
        {
            install_stack_overflow_handler();
            StackOverflowWatch watch;
            set_current_thread_name("main");
            recurse(0);
        },
        k_overflow_main);
}

// On the run time's own smaller stack, started as the run time starts its threads (the workers
// and the pool's threads alike).
TEST_F(DeathTest, StackOverflowOnAThreadOfTheRunTime) {
    EXPECT_DEATH(
        {
            install_stack_overflow_handler();
            RuntimeThread deep("deep", [] { recurse(0); });
            deep.join();
        },
        k_overflow_thread);
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
TEST_F(DeathTest, OtherFaultsKeepTheirSignal) {
    EXPECT_EXIT(
        {
            install_stack_overflow_handler();
            StackOverflowWatch watch;
            *static_cast<volatile int*>(nullptr) = 1;
        },
        ::testing::KilledBySignal(SIGSEGV), "^$");
}
#endif

TEST_F(DeathTest, HintFollowsOnlyTheFirstInternalFailure) {
    EXPECT_EXIT(
        {
            unsetenv("MIRELO_BACKTRACE");
            report_internal_failure("first", std::source_location::current());
            set_current_thread_name("main");
            report_internal_failure("second\ntwo lines", std::source_location::current());
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "^\nthread '<unnamed>' \\([0-9]+\\) failed at [^\n]*death_test.cpp:[0-9]+:[0-9]+:\nfirst\n"
        "note: run with `MIRELO_BACKTRACE=1` environment variable to display a backtrace\n"
        "\nthread 'main' \\([0-9]+\\) failed at [^\n]*death_test.cpp:[0-9]+:[0-9]+:\nsecond\ntwo lines\n$");
}

}  // namespace
}  // namespace mirelo::cli
