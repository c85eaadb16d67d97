/*
 * Checks read_command_line and parse_arguments against the say and hear command lines. An accepted
 * line must produce the exact Cli value. A refused line must produce an Exit whose stream, status
 * and first line show which rule fired first. The outcome table fixes the precedence between
 * version, help, pending values, unknown options, repetition, UTF-8 and missing arguments, so
 * reordering checks in the parser shows up here. Matches must throw mirelo::Panic when asked for
 * something outside its definition.
 */
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include <mirelo/panic.hpp>

#include "cli/engine.hpp"
#include "cli/tree.hpp"
#include "cli_test_support.hpp"

namespace mirelo::cli {
namespace {

using namespace testing;

// One accepted command line and the Cli it must produce, compared with == as a whole.
struct Case {
    const char* name;
    std::vector<std::string> argv;
    Cli expected;
};

// Arguments follow the field order of SayArgs: room, speaker, body, file, stdin flag, then the
// message words.
SayArgs say_args(std::string room, std::string speaker, std::vector<std::string> body = {},
                 std::vector<std::string> file = {}, bool stdin = false,
                 std::vector<std::string> message = {}) {
    return SayArgs{std::move(room), std::move(speaker), std::move(body), std::move(file),
                   stdin,           std::move(message)};
}

// Turns a result into failure text, so a refused line prints its status and full message next to
// the failed assertion.
std::string describe(const std::variant<Cli, Exit>& result) {
    if (const auto* exit = std::get_if<Exit>(&result)) {
        return "exit " + std::to_string(exit->status) + ":\n" + exit->text;
    }
    return "parsed";
}

TEST(ParseTest, AcceptedCommandLinesFillTheCli) {
    // After -b, the rest of the argument is the value with one leading = dropped, so -b-x, -b=x,
    // -bx and -b==x give -x, x, x and =x. The first free word is the room and later ones are
    // message words. After --, everything is a word, options included. A lone - is taken as a
    // value or a word, never as an option. Empty values are kept as given.
    const Case cases[] = {
        {"options anywhere around the words",
         command_line({"say", "ROOM", "--as", "bob", "hello", "-b", "x", "world"}),
         Cli{say_args("ROOM", "bob", {"x"}, {}, false, {"hello", "world"})}},
        {"terminator then words", command_line({"say", "ROOM", "--as", "bob", "--", "-b", "x"}),
         Cli{say_args("ROOM", "bob", {}, {}, false, {"-b", "x"})}},
        {"room path after an option", command_line({"say", "--as", "bob", "ROOM"}),
         Cli{say_args("ROOM", "bob")}},
        {"single hyphen as a word", command_line({"say", "ROOM", "--as", "bob", "-"}),
         Cli{say_args("ROOM", "bob", {}, {}, false, {"-"})}},
        {"single hyphen as a body value", command_line({"say", "ROOM", "--as", "bob", "-b", "-"}),
         Cli{say_args("ROOM", "bob", {"-"})}},
        {"single hyphen as the room", command_line({"say", "-", "--as", "-"}), Cli{say_args("-", "-")}},
        {"attached long value beginning with a hyphen", command_line({"say", "ROOM", "--as=-bob"}),
         Cli{say_args("ROOM", "-bob")}},
        {"attached short values", command_line({"say", "R", "--as", "a", "-b-x", "-b=x", "-bx", "-b==x"}),
         Cli{say_args("R", "a", {"-x", "x", "x", "=x"})}},
        {"every form of a body",
         command_line({"say", "R", "--as", "a", "-b", "x", "--body=x", "--body", "x"}),
         Cli{say_args("R", "a", {"x", "x", "x"})}},
        {"empty body texts", command_line({"say", "R", "--as", "a", "--body=", "-b=", "-b", ""}),
         Cli{say_args("R", "a", {"", "", ""})}},
        {"empty speaker and room are the core's business", command_line({"say", "", "--as", ""}),
         Cli{say_args("", "")}},
        {"file paths keep their bytes and order",
         command_line({"say", "R", "--as", "a", "-f", "x\xff", "--file=/y", "-fz", "-b", "q"}),
         Cli{say_args("R", "a", {"q"}, {"x\xff", "/y", "z"})}},
        {"stdin flag", command_line({"say", "R", "--stdin", "--as", "a"}),
         Cli{say_args("R", "a", {}, {}, true)}},
        {"UTF-8 texts", command_line({"say", "r\xc3\xa9", "--as", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}),
         Cli{say_args("r\xc3\xa9", "\xe2\x82\xac", {}, {}, false, {"\xf0\x9f\x98\x80"})}},
        {"words after the terminator include options",
         command_line({"say", "--as", "a", "--", "R", "--stdin", "-h", "--"}),
         Cli{say_args("R", "a", {}, {}, false, {"--stdin", "-h", "--"})}},
        {"hear", command_line({"hear", "ROOM", "--as", "a"}), Cli{HearArgs{"ROOM", "a", std::nullopt}}},
        {"hear after", command_line({"hear", "--after=", "--as", "a", "ROOM"}),
         Cli{HearArgs{"ROOM", "a", ""}}},
        {"hear room after the terminator", command_line({"hear", "--as", "a", "--", "-R"}),
         Cli{HearArgs{"-R", "a", std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = read_command_line(c.argv, plain_terminal());
        // ASSERT returns from the test before std::get would throw on an Exit, and describe prints
        // why the line was refused.
        ASSERT_TRUE(std::holds_alternative<Cli>(result)) << describe(result);
        EXPECT_EQ(std::get<Cli>(result), c.expected);
    }
}

// One refused or help command line, judged only by its stream, its status and the first line of
// its text.
struct OutcomeCase {
    const char* name;
    std::vector<std::string> argv;
    Stream stream;
    int status;
    std::string first_line;
};

// Which outcome wins when several rules meet; the texts themselves are checked elsewhere.
TEST(ParseTest, OutcomesFollowTheOrderOfTheRules) {
    // In these cases -b -h reports the missing body value, because an option never fills a pending
    // value, yet --as --bogus -h reports the unknown option. A -- also leaves a pending --as
    // unfilled. With --stdin --stdin=1, the attached value is refused before the repeat is
    // noticed. A repeated --as fails before its non-UTF-8 value is checked. The help subcommand
    // takes -h and -- as command names, and a word after -- is never help.
    const OutcomeCase cases[] = {
        {"version before a subcommand", command_line({"-V", "say"}), Stream::Out, 0, "mirelo-cli 0.2.0"},
        {"version after a subcommand is unknown", command_line({"say", "-V"}), Stream::Err, 2,
         "error: unexpected argument '-V' found"},
        {"help in a group", command_line({"say", "-hb"}), Stream::Out, 0, "Append a message to a room"},
        {"help with a value acts like other flags", command_line({"say", "--help=x"}), Stream::Err, 2,
         "error: unexpected value 'x' for '--help' found; no more were expected"},
        {"earlier error wins over help", command_line({"say", "--bogus", "-h"}), Stream::Err, 2,
         "error: unexpected argument '--bogus' found"},
        {"pending value wins over help", command_line({"say", "-b", "-h"}), Stream::Err, 2,
         "error: a value is required for '--body <BODY>' but none was supplied"},
        {"unknown option while waiting is reported", command_line({"say", "--as", "--bogus", "-h"}),
         Stream::Err, 2, "error: unexpected argument '--bogus' found"},
        {"help after the terminator is a word", command_line({"say", "--", "-h"}), Stream::Err, 2,
         "error: the following required arguments were not provided:"},
        {"help with missing arguments", command_line({"hear", "-h"}), Stream::Out, 0,
         "Read messages from other speakers"},
        {"help subcommand takes options as names", command_line({"help", "-h"}), Stream::Err, 2,
         "error: unrecognized subcommand '-h'"},
        {"help subcommand takes the terminator as a name", command_line({"help", "--"}), Stream::Err, 2,
         "error: unrecognized subcommand '--'"},
        {"terminator twice is a word", command_line({"--", "--"}), Stream::Err, 2,
         "error: unrecognized subcommand '--'"},
        {"empty argument is an argument", command_line({""}), Stream::Err, 2,
         "error: unrecognized subcommand ''"},
        {"case counts in subcommands", command_line({"Say"}), Stream::Err, 2,
         "error: unrecognized subcommand 'Say'"},
        {"no abbreviation of long names", command_line({"say", "R", "--as", "a", "--bod", "x"}), Stream::Err,
         2, "error: unexpected argument '--bod' found"},
        {"value waiting across the terminator", command_line({"say", "R", "--as", "--", "bob"}), Stream::Err,
         2, "error: a value is required for '--as <SPEAKER>' but none was supplied"},
        {"waiting value checked before missing arguments", command_line({"say", "-b"}), Stream::Err, 2,
         "error: a value is required for '--body <BODY>' but none was supplied"},
        {"repeated value checked when its value arrives", command_line({"say", "--as", "a", "--as"}),
         Stream::Err, 2, "error: a value is required for '--as <SPEAKER>' but none was supplied"},
        {"attached value checked before repetition", command_line({"say", "--stdin", "--stdin=1"}),
         Stream::Err, 2, "error: unexpected value '1' for '--stdin' found; no more were expected"},
        {"repetition checked before UTF-8", command_line({"say", "--as", "a", "--as", "\xff"}), Stream::Err,
         2, "error: the argument '--as <SPEAKER>' cannot be used multiple times"},
        {"hear takes one positional", command_line({"hear", "R", "S", "--as", "a"}), Stream::Err, 2,
         "error: unexpected argument 'S' found"},
    };
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Exit exit = exit_of(c.argv);
        EXPECT_EQ(exit.stream, c.stream);
        EXPECT_EQ(exit.status, c.status);
        // Only the first line is compared. On a one-line text, find returns npos and substr then
        // keeps the whole text.
        EXPECT_EQ(exit.text.substr(0, exit.text.find('\n')), c.first_line) << exit.text;
    }
}

// Matches for hear records the subcommand and the --as value under speaker. Each of these throws:
// asking for an unknown name, asking for after through values with the Path kind, and calling flag
// on the text argument speaker.
TEST(ParseTest, AccessOutsideTheDefinitionIsAnInternalFailure) {
    const auto outcome =
        parse_arguments(command_tree(), command_line({"hear", "R", "--as", "a"}), plain_terminal());
    const auto& matches = std::get<Matches>(outcome);
    EXPECT_EQ(matches.subcommand, "hear");
    EXPECT_EQ(matches.value("speaker", ValueKind::Text), "a");
    EXPECT_THROW((void)matches.value("nope", ValueKind::Text), mirelo::Panic);
    EXPECT_THROW((void)matches.values("after", ValueKind::Path), mirelo::Panic);
    EXPECT_THROW((void)matches.flag("speaker"), mirelo::Panic);
}

}  // namespace
}  // namespace mirelo::cli
