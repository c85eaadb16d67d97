// Helpers for the command-line tests: argument vectors, terminals and SGR pieces.
#pragma once

#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "cli/colour.hpp"
#include "cli/parse.hpp"

namespace mirelo::testing {

// The arguments after the program's path, started as "mirelo-cli".
inline std::vector<std::string> command_line(std::initializer_list<std::string> args) {
    std::vector<std::string> argv{"mirelo-cli"};
    argv.insert(argv.end(), args);
    return argv;
}

inline cli::Terminal plain_terminal() { return cli::Terminal{}; }
inline cli::Terminal forced_colour() { return cli::Terminal{.clicolor_force = "1"}; }
// NO_COLOR wins over CLICOLOR_FORCE and over terminals.
inline cli::Terminal suppressed_colour() {
    return cli::Terminal{.no_color = "1",
                         .clicolor_force = "1",
                         .term = "xterm",
                         .stdout_is_tty = true,
                         .stderr_is_tty = true};
}

// The exit a command line ends with; a parsed request yields an Exit with status -1.
inline cli::Exit exit_of(const std::vector<std::string>& argv, const cli::Terminal& terminal = {}) {
    auto result = cli::read_command_line(argv, terminal);
    if (auto* exit = std::get_if<cli::Exit>(&result)) return *exit;
    return cli::Exit{"(parsed)", cli::Stream::Out, -1};
}

// SGR pieces as the texts use them.
inline const std::string k_bold = "\x1b[1m";
inline const std::string k_header = "\x1b[1m\x1b[4m";
inline const std::string k_error = "\x1b[1m\x1b[31m";
inline const std::string k_yellow = "\x1b[33m";
inline const std::string k_green = "\x1b[32m";
inline const std::string k_reset = "\x1b[0m";

inline std::string bold(const std::string& s) { return k_bold + s + k_reset; }
inline std::string header(const std::string& s) { return k_header + s + k_reset; }
inline std::string yellow(const std::string& s) { return k_yellow + s + k_reset; }
inline std::string green(const std::string& s) { return k_green + s + k_reset; }

}  // namespace mirelo::testing
