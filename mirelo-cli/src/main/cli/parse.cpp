#include "cli/parse.hpp"

#include <cstdio>
#include <cstdlib>
#include <expected>
#include <vector>

#include "cli/tree.hpp"
#include "io/write_fully.hpp"

namespace mirelo::cli {

namespace {

std::expected<std::string, std::string> required(const Matches& matches, std::string_view id) {
    if (auto value = matches.value(id, ValueKind::Text)) return std::move(*value);
    return std::unexpected("the following required argument was not provided: " + std::string(id));
}

// What both subcommands take: the room and the speaker.
struct RoomAndSpeaker {
    std::string room_path;
    std::string speaker;
};

std::expected<RoomAndSpeaker, std::string> room_and_speaker(const Matches& matches) {
    auto room = required(matches, "room_path");
    if (!room) return std::unexpected(room.error());
    auto speaker = required(matches, "speaker");
    if (!speaker) return std::unexpected(speaker.error());
    return RoomAndSpeaker{std::move(*room), std::move(*speaker)};
}

// The engine has refused every line without a subcommand or a required argument; the texts
// below only stand guard should the tree and this filling ever drift apart.
std::expected<Cli, std::string> fill(const Matches& matches) {
    if (matches.subcommand.empty()) {
        return std::unexpected("a subcommand is required but one was not provided");
    }
    if (matches.subcommand != "say" && matches.subcommand != "hear") {
        return std::unexpected("the subcommand '" + matches.subcommand + "' wasn't recognized");
    }
    auto common = room_and_speaker(matches);
    if (!common) return std::unexpected(common.error());
    if (matches.subcommand == "say") {
        return Cli{SayArgs{
            .room_path = std::move(common->room_path),
            .speaker = std::move(common->speaker),
            .body = matches.values("body", ValueKind::Text),
            .file = matches.values("file", ValueKind::Path),
            .stdin = matches.flag("stdin"),
            .message = matches.values("message", ValueKind::Text),
        }};
    }
    return Cli{HearArgs{
        .room_path = std::move(common->room_path),
        .speaker = std::move(common->speaker),
        .after = matches.value("after", ValueKind::Text),
    }};
}

}  // namespace

std::variant<Cli, Exit> read_command_line(std::span<const std::string> argv, const Terminal& terminal) {
    const CommandSpec tree = command_tree();
    Outcome outcome = parse_arguments(tree, argv, terminal);
    if (auto* exit = std::get_if<Exit>(&outcome)) return std::move(*exit);
    auto cli = fill(std::get<Matches>(outcome));
    if (!cli) return refuse_command_line(tree, cli.error(), terminal);
    return std::move(*cli);
}

Cli Cli::parse(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
    auto result = read_command_line(arguments, Terminal::from_process());
    if (auto* cli = std::get_if<Cli>(&result)) return std::move(*cli);

    const Exit& exit = std::get<Exit>(result);
    // The process ends with the outcome's status whether or not the text got out: start-up has
    // set the broken-pipe signal aside, so a reader that went away fails the write instead.
    write_fully(static_cast<int>(exit.stream), exit.text);
    std::fflush(stdout);
    // The run time's threads are alive: end at once, without static destructors or exit hooks.
    std::_Exit(exit.status);
}

}  // namespace mirelo::cli
