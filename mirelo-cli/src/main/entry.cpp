#include "entry.hpp"

#include <cstdio>
#include <exception>

#include "main_task.hpp"
#include "report.hpp"
#include "runtime/internal_failure.hpp"
#include "runtime/startup.hpp"

namespace mirelo::cli {

namespace {

constexpr int k_success = 0;
constexpr int k_failure = 1;
constexpr int k_internal_failure = 101;

// Pushes out what the C library still buffers for standard output, unless another thread
// holds it; the outcome is ignored.
void flush_standard_output() {
    if (ftrylockfile(stdout) != 0) return;
    fflush_unlocked(stdout);
    funlockfile(stdout);
}

}  // namespace

int run_process(int argc, char** argv) {
    start_up();
    install_internal_failure_report();
    int status = k_success;
    try {
        const TaskResult result = main(argc, argv);
        if (!result) {
            write_report(result.error());
            status = k_failure;
        }
    } catch (...) {
        report_escaped_exception(std::current_exception());
        status = k_internal_failure;
    }
    flush_standard_output();
    return status;
}

}  // namespace mirelo::cli
