/*
 * Builds the command specification the parsing engine reads: a root program carrying name, about
 * text and version, with a help subcommand and a required choice between the two subcommands, say
 * and hear. Both subcommands take their shared arguments from the room_path and speaker helpers,
 * so those arguments are declared the same way in each, and only the speaker help text differs.
 */
#include "cli/tree.hpp"

#include "version.hpp"

namespace mirelo::cli {

namespace {

// Positional ROOM_PATH, marked required; a fresh ArgSpec is returned for each subcommand that
// lists it.
ArgSpec room_path() {
    return ArgSpec{.id = "room_path",
                   .value_name = "ROOM_PATH",
                   .required = true,
                   .help = "Room path used as the conversation log directory"};
}

// The required --as option naming the speaker; the caller passes the help text, which is the only
// part that changes between say and hear.
ArgSpec speaker(const char* help) {
    return ArgSpec{
        .id = "speaker", .long_name = "as", .value_name = "SPEAKER", .required = true, .help = help};
}

// say's body can come from repeated -b/--body texts, repeated -f/--file paths, the --stdin flag
// and repeated positional MESSAGE words; only ROOM_PATH and --as are marked required here, so
// turning these into body inputs is left to parse_message_body_inputs in the driver.
CommandSpec say() {
    return CommandSpec{
        .name = "say",
        .about = "Append a message to a room",
        .args =
            {
                room_path(),
                speaker("Speaker name within this room"),
                ArgSpec{.id = "body",
                        .short_name = 'b',
                        .long_name = "body",
                        .value_name = "BODY",
                        .repeated = true,
                        .help = "Body text, @path, @-, or - for stdin. Can be repeated"},
                ArgSpec{.id = "file",
                        .short_name = 'f',
                        .long_name = "file",
                        .value_name = "FILE",
                        .kind = ValueKind::Path,
                        .repeated = true,
                        .help = "Read a body chunk from a file. Can be repeated"},
                ArgSpec{.id = "stdin",
                        .long_name = "stdin",
                        .kind = ValueKind::Flag,
                        .help = "Read a body chunk from stdin"},
                ArgSpec{.id = "message",
                        .value_name = "MESSAGE",
                        .repeated = true,
                        .help = "Positional body text"},
            },
    };
}

// --after is taken as plain text; run_hear parses it as a message id only when it was given.
CommandSpec hear() {
    return CommandSpec{
        .name = "hear",
        .about = "Read messages from other speakers",
        .args =
            {
                room_path(),
                speaker("Listener speaker name within this room"),
                ArgSpec{.id = "after",
                        .long_name = "after",
                        .value_name = "AFTER",
                        .help = "Return only messages with id greater than this UUIDv7"},
            },
    };
}

}  // namespace

// The root needs a subcommand, so running the program with no subcommand cannot reach either
// driver.
CommandSpec command_tree() {
    return CommandSpec{
        .name = k_program_name,
        .about = k_about,
        .version = k_version,
        .help_subcommand = true,
        .subcommand_required = true,
        .subcommands = {say(), hear()},
    };
}

}  // namespace mirelo::cli
