// The command tree of mirelo-cli: its commands, arguments, value names and help texts.
#pragma once

#include "cli/engine.hpp"

namespace mirelo::cli {

CommandSpec command_tree();

}  // namespace mirelo::cli
