/*
 * Compares the whole help and version texts that read_command_line returns as an Exit, along with
 * the stream and status. The literal screens are the expected plain output. The coloured test
 * rebuilds the same layout with the SGR helpers, so a change to a screen means editing both. Help
 * requests end with status 0 on standard output, while an empty command line shows the top screen
 * on standard error with status 2. Usage lines use the name derived from the first argument, but
 * the version line never does.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli_test_support.hpp"

namespace mirelo::cli {
namespace {

using namespace testing;

// Raw strings keep the exact column alignment, and each screen ends with a newline after its last
// line.
const std::string k_top_help = R"(A local temporary agent room conversation log

Usage: mirelo-cli <COMMAND>

Commands:
  say   Append a message to a room
  hear  Read messages from other speakers
  help  Print this message or the help of the given subcommand(s)

Options:
  -h, --help     Print help
  -V, --version  Print version
)";

const std::string k_say_help = R"(Append a message to a room

Usage: mirelo-cli say [OPTIONS] --as <SPEAKER> <ROOM_PATH> [MESSAGE]...

Arguments:
  <ROOM_PATH>   Room path used as the conversation log directory
  [MESSAGE]...  Positional body text

Options:
      --as <SPEAKER>  Speaker name within this room
  -b, --body <BODY>   Body text, @path, @-, or - for stdin. Can be repeated
  -f, --file <FILE>   Read a body chunk from a file. Can be repeated
      --stdin         Read a body chunk from stdin
  -h, --help          Print help
)";

const std::string k_hear_help = R"(Read messages from other speakers

Usage: mirelo-cli hear [OPTIONS] --as <SPEAKER> <ROOM_PATH>

Arguments:
  <ROOM_PATH>  Room path used as the conversation log directory

Options:
      --as <SPEAKER>   Listener speaker name within this room
      --after <AFTER>  Return only messages with id greater than this UUIDv7
  -h, --help           Print help
)";

const std::string k_help_help = R"(Print this message or the help of the given subcommand(s)

Usage: mirelo-cli help [COMMAND]...

Arguments:
  [COMMAND]...  Print help for the subcommand(s)
)";

struct ScreenCase {
    const char* name;
    std::vector<std::string> argv;
    std::string expected;
};

// Help wins as soon as it is read, so words and unknown options after -h are never looked at. A
// subcommand's -h is accepted even when that subcommand's required arguments are absent.
TEST(HelpScreensTest, EveryWayOfAskingPrintsTheScreenOnStandardOutput) {
    const ScreenCase cases[] = {
        {"--help", command_line({"--help"}), k_top_help},
        {"-h", command_line({"-h"}), k_top_help},
        {"help", command_line({"help"}), k_top_help},
        {"-h ends the reading at once", command_line({"-h", "bogus", "--bogus"}), k_top_help},
        {"say --help", command_line({"say", "--help"}), k_say_help},
        {"say -h without required arguments", command_line({"say", "-h"}), k_say_help},
        {"say ROOM -h after values", command_line({"say", "ROOM", "-b", "x", "-h", "--bogus"}), k_say_help},
        {"help say", command_line({"help", "say"}), k_say_help},
        {"hear --help", command_line({"hear", "--help"}), k_hear_help},
        {"hear -h", command_line({"hear", "-h"}), k_hear_help},
        {"help hear", command_line({"help", "hear"}), k_hear_help},
        {"help help", command_line({"help", "help"}), k_help_help},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Exit exit = exit_of(c.argv);
        EXPECT_EQ(exit.text, c.expected);
        EXPECT_EQ(exit.stream, Stream::Out);
        EXPECT_EQ(exit.status, 0);
    }
}

TEST(HelpScreensTest, NoArgumentShowsTheTopScreenOnStandardErrorWithStatus2) {
    // A lone terminator leaves no argument either, so it is treated as an empty command line.
    for (const auto& argv : {command_line({}), command_line({"--"})}) {
        SCOPED_TRACE(argv.size());
        const Exit exit = exit_of(argv);
        EXPECT_EQ(exit.text, k_top_help);
        EXPECT_EQ(exit.stream, Stream::Err);
        EXPECT_EQ(exit.status, 2);
    }
}

// -V is honoured only on the top command and only before a subcommand. In -Vh the version flag
// comes first in the group and decides.
TEST(HelpScreensTest, VersionLineOnTheTopCommandOnly) {
    for (const auto& argv : {command_line({"-V"}), command_line({"--version"}), command_line({"-V", "say"}),
                             command_line({"-Vh"})}) {
        SCOPED_TRACE(argv.back());
        const Exit exit = exit_of(argv);
        EXPECT_EQ(exit.text, "mirelo-cli 0.2.0\n");
        EXPECT_EQ(exit.stream, Stream::Out);
        EXPECT_EQ(exit.status, 0);
    }
}

TEST(HelpScreensTest, UsageLinesBeginWithTheInvokedNameButTheVersionKeepsTheProgramName) {
    const std::vector<std::string> top{"/opt/tools/mc", "--help"};
    // Usage lines show only the last path component of the first argument, so /opt/tools/mc gives
    // mc.
    EXPECT_NE(exit_of(top).text.find("\nUsage: mc <COMMAND>\n"), std::string::npos);
    const std::vector<std::string> say{"/opt/tools/mc", "say", "-h"};
    EXPECT_NE(exit_of(say).text.find("\nUsage: mc say [OPTIONS] --as <SPEAKER> <ROOM_PATH> [MESSAGE]...\n"),
              std::string::npos);
    const std::vector<std::string> version{"/opt/tools/mc", "-V"};
    EXPECT_EQ(exit_of(version).text, "mirelo-cli 0.2.0\n");
}

TEST(HelpScreensTest, InvokedNameFallsBackToTheProgramName) {
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        std::string expected;
    };
    // A trailing slash or a final dot component is dropped before the last component is taken. A
    // path of / or .. leaves no usable name and falls back to the program name, and so does a name
    // that is not UTF-8. Control characters, including the two-byte C1 one, are written as
    // backslash-x codes of their code points so the name stays on one line.
    const Case cases[] = {
        {"no first argument", {}, "mirelo-cli"},
        {"empty first argument", {""}, "mirelo-cli"},
        {"plain name", {"mc"}, "mc"},
        {"trailing slash", {"/opt/mc/"}, "mc"},
        {"trailing dot", {"/opt/mc/."}, "mc"},
        {"root", {"/"}, "mirelo-cli"},
        {"parent", {"/opt/.."}, "mirelo-cli"},
        {"invalid UTF-8", {"/opt/m\xff"}, "mirelo-cli"},
        {"UTF-8 name", {"./m\xc3\xa9"}, "m\xc3\xa9"},
        {"controls as codes", {"/opt/\x1b]0;t\x07m\tc\xc2\x9b"}, "\\x1b]0;t\\x07m\\x09c\\x9b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(invoked_name(c.argv, "mirelo-cli"), c.expected);
    }
    // Without any process argument the parse still works and shows the top help.
    const Exit exit = exit_of({});
    EXPECT_EQ(exit.text, k_top_help);
    EXPECT_EQ(exit.status, 2);
}

TEST(HelpScreensTest, ColouredScreensStyleHeadingsAndNamesOnly) {
    // Expected coloured screen: headings are bold and underlined, command and option names are
    // bold, and placeholders and descriptions stay plain.
    const std::string top =
        "A local temporary agent room conversation log\n\n" + header("Usage:") + " " + bold("mirelo-cli") +
        " <COMMAND>\n\n" + header("Commands:") + "\n  " + bold("say") + "   Append a message to a room\n  " +
        bold("hear") + "  Read messages from other speakers\n  " + bold("help") +
        "  Print this message or the help of the given subcommand(s)\n\n" + header("Options:") + "\n  " +
        bold("-h") + ", " + bold("--help") + "     Print help\n  " + bold("-V") + ", " + bold("--version") +
        "  Print version\n";
    EXPECT_EQ(exit_of(command_line({"--help"}), forced_colour()).text, top);

    const std::string say =
        "Append a message to a room\n\n" + header("Usage:") + " " + bold("mirelo-cli say") + " [OPTIONS] " +
        bold("--as") + " <SPEAKER> <ROOM_PATH> [MESSAGE]...\n\n" + header("Arguments:") +
        "\n  <ROOM_PATH>   Room path used as the conversation log directory\n"
        "  [MESSAGE]...  Positional body text\n\n" +
        header("Options:") + "\n      " + bold("--as") + " <SPEAKER>  Speaker name within this room\n  " +
        bold("-b") + ", " + bold("--body") +
        " <BODY>   Body text, @path, @-, or - for stdin. Can be repeated\n  " + bold("-f") + ", " +
        bold("--file") + " <FILE>   Read a body chunk from a file. Can be repeated\n      " +
        bold("--stdin") + "         Read a body chunk from stdin\n  " + bold("-h") + ", " + bold("--help") +
        "          Print help\n";
    EXPECT_EQ(exit_of(command_line({"help", "say"}), forced_colour()).text, say);

    // NO_COLOR in suppressed_colour beats CLICOLOR_FORCE, so the plain screen comes back.
    EXPECT_EQ(exit_of(command_line({"--help"}), suppressed_colour()).text, k_top_help);
    // The no-argument screen follows standard error's decision.
    Terminal only_stderr{.term = "xterm", .stderr_is_tty = true};
    EXPECT_EQ(exit_of(command_line({}), only_stderr).text, top);
    // --help writes to standard output, which is not a terminal here, so it stays plain while the
    // bare screen on standard error is coloured.
    EXPECT_EQ(exit_of(command_line({"--help"}), only_stderr).text, k_top_help);
}

}  // namespace
}  // namespace mirelo::cli
