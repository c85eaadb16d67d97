// The two command drivers: the order of the core's calls for `say` and `hear`, and printing
// their results. Every failure is passed on unchanged as the generic error value.
#pragma once

#include <asio/awaitable.hpp>

#include "cli/cli.hpp"
#include "task_result.hpp"

namespace mirelo::cli {

// Checks and reads the body, opens the room, says, and prints the record as one JSON line.
asio::awaitable<TaskResult> run_say(const SayArgs& args);

// Checks --after, opens the room, hears, and prints the records as JSON lines (nothing when
// there is none).
asio::awaitable<TaskResult> run_hear(const HearArgs& args);

}  // namespace mirelo::cli
