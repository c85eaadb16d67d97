// The parsed command line of mirelo-cli.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace mirelo::cli {

struct SayArgs {
    std::string room_path;
    std::string speaker;
    std::vector<std::string> body;
    std::vector<std::string> file;  // bytes as the operating system gave them, never empty
    bool stdin = false;
    std::vector<std::string> message;

    friend bool operator==(const SayArgs&, const SayArgs&) = default;
};

struct HearArgs {
    std::string room_path;
    std::string speaker;
    std::optional<std::string> after;

    friend bool operator==(const HearArgs&, const HearArgs&) = default;
};

using Commands = std::variant<SayArgs, HearArgs>;

struct Cli {
    Commands command;

    friend bool operator==(const Cli&, const Cli&) = default;

    // Reads the process arguments. Help, version and usage errors write their text, flush
    // standard output and end the process (status 0 or 2) without returning. Runs after the
    // process's start-up, which keeps a reader that went away from ending it by signal.
    static Cli parse(int argc, char** argv);
};

}  // namespace mirelo::cli
