// A small command-line engine driven by a command-tree table: it reads the arguments of a
// process against the tree and yields either the matched values or the text to show and the
// exit status (help, version, usage errors). It never writes and never ends the process.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/colour.hpp"

namespace mirelo::cli {

enum class ValueKind {
    Text,  // valid UTF-8, possibly empty
    Path,  // any bytes, never empty
    Flag,  // no value
};

enum class Action {
    Store,    // keep the value (or the flag's presence) in the matches
    Help,     // show the help screen of the command being read
    Version,  // show the version line
};

// One argument of a command. An argument with neither a long nor a short name is positional.
struct ArgSpec {
    std::string id{};
    char short_name = '\0';
    std::string long_name{};
    std::string value_name{};
    ValueKind kind = ValueKind::Text;
    bool repeated = false;  // any number of occurrences; a repeated positional takes all the rest
    bool required = false;
    std::string help{};
    Action action = Action::Store;

    bool positional() const { return long_name.empty() && short_name == '\0'; }
};

// One command of the tree. A command with subcommands takes its first positional value as the
// subcommand's name and keeps only its automatic flags; the chosen subcommand reads the rest.
struct CommandSpec {
    std::string name{};
    std::string about{};
    std::optional<std::string> version{};  // adds -V/--version
    bool help_flag = true;                 // adds -h/--help
    bool help_subcommand = false;          // adds the `help` subcommand
    bool subcommand_required = false;
    std::vector<ArgSpec> args{};
    std::vector<CommandSpec> subcommands{};
    bool shows_help = false;  // set on the automatic `help` subcommand
};

// The values read for one argument of the chosen command.
struct MatchedArg {
    std::string id{};
    ValueKind kind;
    bool present = false;
    std::vector<std::string> values{};  // in command-line order; none for a flag
};

// A parsed request: the chosen subcommand and the arguments of that subcommand.
struct Matches {
    std::string subcommand;  // empty when the top command chose none
    std::vector<MatchedArg> args;

    // Accessors for the definition's ids. Asking for an id the command does not define, or with
    // another kind than defined, is a programming error and an internal failure (mirelo::panic).
    std::optional<std::string> value(std::string_view id, ValueKind kind) const;
    std::vector<std::string> values(std::string_view id, ValueKind kind) const;
    bool flag(std::string_view id) const;

private:
    const MatchedArg& find(std::string_view id, ValueKind kind) const;
};

// A text to write before the process ends, with its stream and exit status.
struct Exit {
    std::string text;
    Stream stream;
    int status;
};

using Outcome = std::variant<Matches, Exit>;

// Reads `argv` (the first element is the path the program was started by) against the tree.
// Returns the matches of a parsed request; or, for help and version, the text on standard
// output with status 0; for a command line without arguments, the top help on standard error
// with status 2; for a refused command line, the error message on standard error with status 2.
// Colours follow `terminal` for the stream the text goes to.
Outcome parse_arguments(const CommandSpec& tree, std::span<const std::string> argv, const Terminal& terminal);

// A usage error with `message` as its text and the full usage of the top command under its own
// name, on standard error with status 2: for refusals found after the engine accepted the line.
Exit refuse_command_line(const CommandSpec& tree, std::string_view message, const Terminal& terminal);

// The name usage lines begin with: the last component of the first process argument, in display
// form (mirelo/display_text.hpp), when it has one and it is valid UTF-8, else `fallback`.
std::string invoked_name(std::span<const std::string> argv, std::string_view fallback);

// The tree with its automatic flags and `help` subcommands added, as the parse and the help
// screens see it.
CommandSpec with_automatic_arguments(CommandSpec command);

}  // namespace mirelo::cli
