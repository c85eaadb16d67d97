// Help screens, usage lines and display forms of arguments, built from a command of the tree
// (with its automatic arguments already added).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/colour.hpp"
#include "cli/engine.hpp"

namespace mirelo::cli {

// How an argument is named in usage lines and messages: "--as <SPEAKER>", "--stdin",
// "<ROOM_PATH>", "[MESSAGE]...".
std::string display_form(const ArgSpec& arg);

// `usage_name` is the invoked name, followed for a subcommand by a blank and its name.
Styled full_usage(const CommandSpec& command, std::string_view usage_name);

// The usage naming the required options and the arguments recognised so far (ids in the order
// first met); the full usage when nothing was recognised.
Styled given_usage(const CommandSpec& command, std::string_view usage_name,
                   std::span<const std::string> recognised);

Styled help_screen(const CommandSpec& command, std::string_view usage_name);

}  // namespace mirelo::cli
