// The usage-error messages: their texts, tips and layout.
//
// Styles the table leaves open: the word "tip:" and the names a tip offers as existing
// ('say', '--body', 'say --body') are green, like the other names that are right; the value
// the user typed, quoted again in a tip (and the '--' to remove), is yellow, like every typed
// value in a message; the command line a tip proposes ('mirelo-cli -- sayy', '-- -V') is bold,
// like the literal "--help" of the closing line. In usage lines the name and the option names
// are bold, as in the help screens' entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/colour.hpp"

namespace mirelo::cli {

struct UsageError {
    Styled message;
    std::vector<Styled> tips;
    std::optional<Styled> usage;
};

// "error: ", the message, the tips, the usage and the closing line, ending with one "\n".
Styled error_text(const UsageError& error);

// "unrecognized subcommand '{}'"; with similar names, the tips naming them and the tip to pass
// the word as a value after "--" (`usage_name` is the command line's first words).
UsageError unrecognized_subcommand(std::string_view name, const std::vector<std::string>& similar,
                                   std::string_view usage_name, Styled usage);

// A subcommand's name written after "--".
UsageError subcommand_after_terminator(std::string_view name, Styled usage);

UsageError unexpected_argument(std::string_view argument, std::vector<Styled> tips, Styled usage);

Styled tip_similar_argument(std::string_view option);
Styled tip_subcommand_option(std::string_view subcommand, std::string_view option);
Styled tip_pass_as_value(std::string_view argument);

UsageError used_multiple_times(std::string_view display, Styled usage);
UsageError value_required(std::string_view display);
UsageError unexpected_value(std::string_view value, std::string_view option, Styled usage);
UsageError missing_required(const std::vector<std::string>& displays, Styled usage);
UsageError invalid_utf8(Styled usage);

// A message of fixed text with a usage line.
UsageError plain_usage_error(std::string_view message, Styled usage);

}  // namespace mirelo::cli
