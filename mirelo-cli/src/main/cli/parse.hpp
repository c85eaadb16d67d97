// Reading the process arguments into a `Cli`, without ending the process: the part of
// `Cli::parse` that tests and the fuzzer drive.
#pragma once

#include <span>
#include <string>
#include <variant>

#include "cli/cli.hpp"
#include "cli/colour.hpp"
#include "cli/engine.hpp"

namespace mirelo::cli {

// The parsed command line, or the text, stream and status the process ends with.
std::variant<Cli, Exit> read_command_line(std::span<const std::string> argv, const Terminal& terminal);

}  // namespace mirelo::cli
