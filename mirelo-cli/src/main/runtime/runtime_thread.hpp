// Starting a thread of the run time: named, and watched for stack overflow.
#pragma once

#include <functional>
#include <thread>

namespace mirelo::cli {

// Starts a thread that runs `body` under `name` (a literal) with its stack watched. Throws
// std::system_error when the system cannot start a thread.
std::thread start_runtime_thread(const char* name, std::move_only_function<void()> body);

}  // namespace mirelo::cli
