// The main task and `main`: the asynchronous body of the run, and the run time around it.
#pragma once

#include <asio/awaitable.hpp>

#include "task_result.hpp"

namespace mirelo::cli {

// Parses the command line (help, version and usage errors end the process there) and runs
// the chosen subcommand's driver.
asio::awaitable<TaskResult> main_task(int argc, char** argv);

// Builds the run time, blocks on the main task, releases the run time and returns the task's
// result. An internal failure leaves as mirelo::Panic, after the release.
TaskResult main(int argc, char** argv);

}  // namespace mirelo::cli
