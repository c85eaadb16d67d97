/*
 * Runs the chosen subcommand's driver as the main coroutine, inside a runtime built before it and
 * released after it.
 */
#include "main_task.hpp"

#include <variant>

#include "drivers.hpp"
#include "runtime/runtime.hpp"

namespace mirelo::cli {

asio::awaitable<TaskResult> main_task(int argc, char** argv) {
    const Cli cli = Cli::parse(argc, argv);
    if (const auto* say_args = std::get_if<SayArgs>(&cli.command)) co_return co_await run_say(*say_args);
    // Any command that is not say is taken to be hear; std::get would throw otherwise.
    co_return co_await run_hear(std::get<HearArgs>(cli.command));
}

TaskResult main(int argc, char** argv) {
    Runtime runtime;
    TaskResult result = runtime.block_on(main_task(argc, argv));
    runtime.release();
    return result;
}

}  // namespace mirelo::cli
