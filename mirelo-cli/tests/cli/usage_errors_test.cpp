/*
 * Feeds the command-line parser argument lists it must refuse, then checks the whole text of each
 * refusal, the stream it goes to and the exit status. error_cases holds one shared table of rows,
 * each pairing an argv with its expected plain message and, optionally, its forced-colour message.
 * The first test runs every row on a plain terminal, with colour suppressed, and with colour
 * forced. The second strips the escape sequences from every forced-colour run and expects the
 * plain text back. The third calls refuse_command_line directly with a ready message. Expected
 * strings are built from the constants below and the colour helpers from the support header, so a
 * change in styling touches every row at once.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/tree.hpp"
#include "cli_test_support.hpp"

namespace mirelo::cli {
namespace {

using namespace testing;

// The plain closing starts with one line feed because the plain usage line ends in its own, giving
// "<COMMAND>\n\nFor more…". The coloured usage line has no trailing line feed, so the coloured
// closing carries both and reaches the same text once its sequences are removed.
const std::string k_closing = "\nFor more information, try '--help'.\n";
// Only the word and its colon sit between k_error and k_reset; the space after "error:" stays
// outside, which keeps the stripped text equal to "error: …".
const std::string k_error_word = k_error + "error:" + k_reset;
// Same words as k_closing, with "--help" bolded and the extra leading line feed explained above.
const std::string k_coloured_closing = "\n\nFor more information, try '" + bold("--help") + "'.\n";
const std::string k_tip = green("tip:");
// The coloured form of the "Usage:" label that heads the usage line in every forced-colour row
// that prints one.
const std::string k_usage = header("Usage:");
// The usage line printed when the refused argument names no option of say; rows that name one
// spell it out in place of [OPTIONS], as in "--as <SPEAKER> --body <BODY>".
const std::string k_say_usage = "mirelo-cli say [OPTIONS] --as <SPEAKER> <ROOM_PATH> [MESSAGE]...";
// Like k_say_usage, for hear, which takes a single positional argument and no trailing MESSAGE
// words.
const std::string k_hear_usage = "mirelo-cli hear [OPTIONS] --as <SPEAKER> <ROOM_PATH>";

// One refused command line and what it must print, checked by both loop tests.
struct ErrorCase {
    // Shown by SCOPED_TRACE so a failing row can be found in the gtest output.
    const char* name;
    std::vector<std::string> argv;
    // Exact expected text on a plain terminal, which is also what suppressed colour must give.
    std::string plain;
    // An empty string means the first test skips the forced-colour comparison for this row. The
    // second test still checks that row by stripping sequences.
    std::string coloured;  // with colour forced
};

// One case per kind of refusal, each checked plain, with colour forced, and with colour
// suppressed although forced.
const std::vector<ErrorCase>& error_cases() {
    // Built once on the first call and returned by reference, so both loop tests walk the same
    // rows in the same order. Invalid UTF-8 is printed with one replacement character per bad
    // sequence: "s\xffy\xe2\x82" becomes two replacements and still gets the 'say' tip, while
    // "-\xff\xfe" gives two. The last row passes a raw argv whose first entry is the path
    // "/opt/tools/mc", and the expected usage and tip name only "mc". After "help", an unknown
    // name gets no similarity tip, and the usage shown is that of the command being searched, such
    // as say's.
    static const std::vector<ErrorCase> cases = {
        {"top: unknown subcommand similar to none", command_line({"nope"}),
         "error: unrecognized subcommand 'nope'\n\nUsage: mirelo-cli <COMMAND>\n" + k_closing,
         k_error_word + " unrecognized subcommand '" + yellow("nope") + "'\n\n" + k_usage + " " +
             bold("mirelo-cli") + " <COMMAND>" + k_coloured_closing},
        {"top: unknown subcommand similar to one", command_line({"sayy"}),
         "error: unrecognized subcommand 'sayy'\n\n"
         "  tip: a similar subcommand exists: 'say'\n"
         "  tip: to pass 'sayy' as a value, use 'mirelo-cli -- sayy'\n\n"
         "Usage: mirelo-cli <COMMAND>\n" +
             k_closing,
         k_error_word + " unrecognized subcommand '" + yellow("sayy") + "'\n\n  " + k_tip +
             " a similar subcommand exists: '" + green("say") + "'\n  " + k_tip + " to pass '" +
             yellow("sayy") + "' as a value, use '" + bold("mirelo-cli -- sayy") + "'\n\n" + k_usage + " " +
             bold("mirelo-cli") + " <COMMAND>" + k_coloured_closing},
        {"top: unknown subcommand similar to several", command_line({"her"}),
         "error: unrecognized subcommand 'her'\n\n"
         "  tip: some similar subcommands exist: 'help', 'hear'\n"
         "  tip: to pass 'her' as a value, use 'mirelo-cli -- her'\n\n"
         "Usage: mirelo-cli <COMMAND>\n" +
             k_closing,
         k_error_word + " unrecognized subcommand '" + yellow("her") + "'\n\n  " + k_tip +
             " some similar subcommands exist: '" + green("help") + "', '" + green("hear") + "'\n  " + k_tip +
             " to pass '" + yellow("her") + "' as a value, use '" + bold("mirelo-cli -- her") + "'\n\n" +
             k_usage + " " + bold("mirelo-cli") + " <COMMAND>" + k_coloured_closing},
        {"top: subcommand after the terminator", command_line({"--", "say"}),
         "error: unrecognized subcommand 'say'\n\n"
         "  tip: subcommand 'say' exists; to use it, remove the '--' before it\n\n"
         "Usage: mirelo-cli <COMMAND>\n" +
             k_closing,
         k_error_word + " unrecognized subcommand '" + yellow("say") + "'\n\n  " + k_tip + " subcommand '" +
             green("say") + "' exists; to use it, remove the '" + yellow("--") + "' before it\n\n" + k_usage +
             " " + bold("mirelo-cli") + " <COMMAND>" + k_coloured_closing},
        {"help: unknown name", command_line({"help", "nope"}),
         "error: unrecognized subcommand 'nope'\n\nUsage: mirelo-cli <COMMAND>\n" + k_closing, ""},
        {"help: name sought in say", command_line({"help", "say", "hear"}),
         "error: unrecognized subcommand 'hear'\n\nUsage: " + k_say_usage + "\n" + k_closing, ""},
        {"help: name sought in help", command_line({"help", "help", "say"}),
         "error: unrecognized subcommand 'say'\n\nUsage: mirelo-cli help [COMMAND]...\n" + k_closing, ""},
        {"help: similar name gets no tip", command_line({"help", "sayy"}),
         "error: unrecognized subcommand 'sayy'\n\nUsage: mirelo-cli <COMMAND>\n" + k_closing, ""},
        {"unknown long option with a similar one", command_line({"say", "ROOM", "--as", "bob", "--bdy", "x"}),
         "error: unexpected argument '--bdy' found\n\n"
         "  tip: a similar argument exists: '--body'\n\n"
         "Usage: mirelo-cli say --as <SPEAKER> --body <BODY> <ROOM_PATH> [MESSAGE]...\n" +
             k_closing,
         k_error_word + " unexpected argument '" + yellow("--bdy") + "' found\n\n  " + k_tip +
             " a similar argument exists: '" + green("--body") + "'\n\n" + k_usage + " " +
             bold("mirelo-cli say") + " " + bold("--as") + " <SPEAKER> " + bold("--body") +
             " <BODY> <ROOM_PATH> [MESSAGE]..." + k_coloured_closing},
        {"unknown long option with an attached value", command_line({"say", "--bdy=x"}),
         "error: unexpected argument '--bdy' found\n\n"
         "  tip: a similar argument exists: '--body'\n\n"
         "Usage: mirelo-cli say --as <SPEAKER> --body <BODY> <ROOM_PATH> [MESSAGE]...\n" +
             k_closing,
         ""},
        {"top: unknown long option similar to the version flag", command_line({"--versio"}),
         "error: unexpected argument '--versio' found\n\n"
         "  tip: a similar argument exists: '--version'\n\n"
         "Usage: mirelo-cli --version <COMMAND>\n" +
             k_closing,
         ""},
        {"top: unknown long option offered by a later subcommand",
         command_line({"--bdy", "x", "hear", "say"}),
         "error: unexpected argument '--bdy' found\n\n"
         "  tip: 'say --body' exists\n\n"
         "Usage: mirelo-cli <COMMAND>\n" +
             k_closing,
         k_error_word + " unexpected argument '" + yellow("--bdy") + "' found\n\n  " + k_tip + " '" +
             green("say --body") + "' exists\n\n" + k_usage + " " + bold("mirelo-cli") + " <COMMAND>" +
             k_coloured_closing},
        {"top: the first named subcommand with an offer wins", command_line({"--aftr", "say", "hear"}),
         "error: unexpected argument '--aftr' found\n\n"
         "  tip: 'hear --after' exists\n\n"
         "Usage: mirelo-cli <COMMAND>\n" +
             k_closing,
         ""},
        {"top: unknown long option with no offer", command_line({"--bogus", "say"}),
         "error: unexpected argument '--bogus' found\n\nUsage: mirelo-cli <COMMAND>\n" + k_closing, ""},
        {"unknown long option, nothing recognised", command_line({"say", "--zzz"}),
         "error: unexpected argument '--zzz' found\n\n"
         "  tip: to pass '--zzz' as a value, use '-- --zzz'\n\n"
         "Usage: " +
             k_say_usage + "\n" + k_closing,
         k_error_word + " unexpected argument '" + yellow("--zzz") + "' found\n\n  " + k_tip + " to pass '" +
             yellow("--zzz") + "' as a value, use '" + bold("-- --zzz") + "'\n\n" + k_usage + " " +
             bold("mirelo-cli say") + " [OPTIONS] " + bold("--as") + " <SPEAKER> <ROOM_PATH> [MESSAGE]..." +
             k_coloured_closing},
        {"unknown long option waiting as a value", command_line({"say", "ROOM", "--as", "--bogus"}),
         "error: unexpected argument '--bogus' found\n\n"
         "  tip: to pass '--bogus' as a value, use '-- --bogus'\n\n"
         "Usage: mirelo-cli say --as <SPEAKER> <ROOM_PATH> [MESSAGE]...\n" +
             k_closing,
         ""},
        {"version flag after a subcommand", command_line({"say", "-V"}),
         "error: unexpected argument '-V' found\n\n"
         "  tip: to pass '-V' as a value, use '-- -V'\n\n"
         "Usage: " +
             k_say_usage + "\n" + k_closing,
         k_error_word + " unexpected argument '" + yellow("-V") + "' found\n\n  " + k_tip + " to pass '" +
             yellow("-V") + "' as a value, use '" + bold("-- -V") + "'\n\n" + k_usage + " " +
             bold("mirelo-cli say") + " [OPTIONS] " + bold("--as") + " <SPEAKER> <ROOM_PATH> [MESSAGE]..." +
             k_coloured_closing},
        {"unknown short option after a known one", command_line({"say", "ROOM", "--as", "a", "-xb", "y"}),
         "error: unexpected argument '-x' found\n\n"
         "  tip: to pass '-x' as a value, use '-- -x'\n\n"
         "Usage: " +
             k_say_usage + "\n" + k_closing,
         ""},
        {"top: unknown short option", command_line({"-v"}),
         "error: unexpected argument '-v' found\n\nUsage: mirelo-cli <COMMAND>\n" + k_closing, ""},
        {"hear: a second positional value", command_line({"hear", "ROOM", "--as", "a", "extra"}),
         "error: unexpected argument 'extra' found\n\nUsage: " + k_hear_usage + "\n" + k_closing,
         k_error_word + " unexpected argument '" + yellow("extra") + "' found\n\n" + k_usage + " " +
             bold("mirelo-cli hear") + " [OPTIONS] " + bold("--as") + " <SPEAKER> <ROOM_PATH>" +
             k_coloured_closing},
        {"hear: a second positional value after the terminator",
         command_line({"hear", "ROOM", "--as", "a", "--", "-x"}),
         "error: unexpected argument '-x' found\n\nUsage: " + k_hear_usage + "\n" + k_closing, ""},
        {"--as twice", command_line({"say", "ROOM", "--as", "a", "--as", "b"}),
         "error: the argument '--as <SPEAKER>' cannot be used multiple times\n\nUsage: " + k_say_usage +
             "\n" + k_closing,
         k_error_word + " the argument '" + yellow("--as <SPEAKER>") + "' cannot be used multiple times\n\n" +
             k_usage + " " + bold("mirelo-cli say") + " [OPTIONS] " + bold("--as") +
             " <SPEAKER> <ROOM_PATH> [MESSAGE]..." + k_coloured_closing},
        {"--stdin twice", command_line({"say", "ROOM", "--stdin", "--stdin"}),
         "error: the argument '--stdin' cannot be used multiple times\n\nUsage: " + k_say_usage + "\n" +
             k_closing,
         ""},
        {"--after twice", command_line({"hear", "--after=1", "--after", "2"}),
         "error: the argument '--after <AFTER>' cannot be used multiple times\n\nUsage: " + k_hear_usage +
             "\n" + k_closing,
         ""},
        {"option without its value at the end", command_line({"say", "ROOM", "--as"}),
         "error: a value is required for '--as <SPEAKER>' but none was supplied\n" + k_closing,
         k_error_word + " a value is required for '" + yellow("--as <SPEAKER>") + "' but none was supplied" +
             k_coloured_closing},
        {"option followed by a known option", command_line({"say", "ROOM", "--as", "-bob"}),
         "error: a value is required for '--as <SPEAKER>' but none was supplied\n" + k_closing, ""},
        {"option followed by -h", command_line({"say", "ROOM", "--as", "-h"}),
         "error: a value is required for '--as <SPEAKER>' but none was supplied\n" + k_closing, ""},
        {"short option followed by a known long option", command_line({"say", "ROOM", "-b", "--stdin"}),
         "error: a value is required for '--body <BODY>' but none was supplied\n" + k_closing, ""},
        {"--file with an empty attached value", command_line({"say", "ROOM", "--as", "a", "--file="}),
         "error: a value is required for '--file <FILE>' but none was supplied\n" + k_closing, ""},
        {"-f followed by an empty argument", command_line({"say", "ROOM", "--as", "a", "-f", ""}),
         "error: a value is required for '--file <FILE>' but none was supplied\n" + k_closing, ""},
        {"-f= is an empty path", command_line({"say", "-f="}),
         "error: a value is required for '--file <FILE>' but none was supplied\n" + k_closing, ""},
        {"value attached to --stdin", command_line({"say", "ROOM", "--as", "bob", "--stdin=x"}),
         "error: unexpected value 'x' for '--stdin' found; no more were expected\n\n"
         "Usage: mirelo-cli say --as <SPEAKER> --stdin <ROOM_PATH> [MESSAGE]...\n" +
             k_closing,
         k_error_word + " unexpected value '" + yellow("x") + "' for '" + bold("--stdin") +
             "' found; no more were expected\n\n" + k_usage + " " + bold("mirelo-cli say") + " " +
             bold("--as") + " <SPEAKER> " + bold("--stdin") + " <ROOM_PATH> [MESSAGE]..." +
             k_coloured_closing},
        {"empty value attached to --stdin", command_line({"say", "--stdin="}),
         "error: unexpected value '' for '--stdin' found; no more were expected\n\n"
         "Usage: mirelo-cli say --as <SPEAKER> --stdin <ROOM_PATH> [MESSAGE]...\n" +
             k_closing,
         ""},
        {"required arguments missing", command_line({"say"}),
         "error: the following required arguments were not provided:\n"
         "  --as <SPEAKER>\n"
         "  <ROOM_PATH>\n\n"
         "Usage: mirelo-cli say --as <SPEAKER> <ROOM_PATH> [MESSAGE]...\n" +
             k_closing,
         k_error_word + " the following required arguments were not provided:\n  " + green("--as <SPEAKER>") +
             "\n  " + green("<ROOM_PATH>") + "\n\n" + k_usage + " " + bold("mirelo-cli say") + " " +
             bold("--as") + " <SPEAKER> <ROOM_PATH> [MESSAGE]..." + k_coloured_closing},
        {"room path missing", command_line({"hear", "--after", "x", "--as", "a"}),
         "error: the following required arguments were not provided:\n"
         "  <ROOM_PATH>\n\n"
         "Usage: mirelo-cli hear --as <SPEAKER> --after <AFTER> <ROOM_PATH>\n" +
             k_closing,
         ""},
        {"invalid UTF-8 in a text value", command_line({"say", "ROOM", "--as", "b\xff"}),
         "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: " + k_say_usage + "\n" +
             k_closing,
         k_error + "error:" + k_reset + " invalid UTF-8 was detected in one or more arguments\n\n" + k_usage +
             " " + bold("mirelo-cli say") + " [OPTIONS] " + bold("--as") +
             " <SPEAKER> <ROOM_PATH> [MESSAGE]..." + k_coloured_closing},
        {"invalid UTF-8 in a positional text", command_line({"hear", "R\xc3"}),
         "error: invalid UTF-8 was detected in one or more arguments\n\nUsage: " + k_hear_usage + "\n" +
             k_closing,
         ""},
        {"invalid UTF-8 where a subcommand is read, still similar", command_line({"s\xffy\xe2\x82"}),
         "error: unrecognized subcommand 's\xEF\xBF\xBDy\xEF\xBF\xBD'\n\n"
         "  tip: a similar subcommand exists: 'say'\n"
         "  tip: to pass 's\xEF\xBF\xBDy\xEF\xBF\xBD' as a value, use "
         "'mirelo-cli -- s\xEF\xBF\xBDy\xEF\xBF\xBD'\n\n"
         "Usage: mirelo-cli <COMMAND>\n" +
             k_closing,
         ""},
        {"invalid UTF-8 where a long option is read", command_line({"say", "--b\xf0\x9f=x"}),
         "error: unexpected argument '--b\xEF\xBF\xBD' found\n\n"
         "  tip: to pass '--b\xEF\xBF\xBD' as a value, use '-- --b\xEF\xBF\xBD'\n\n"
         "Usage: " +
             k_say_usage + "\n" + k_closing,
         ""},
        {"invalid UTF-8 where a short option is read", command_line({"hear", "-\xff\xfe"}),
         "error: unexpected argument '-\xEF\xBF\xBD\xEF\xBF\xBD' found\n\n"
         "  tip: to pass '-\xEF\xBF\xBD\xEF\xBF\xBD' as a value, use '-- -\xEF\xBF\xBD\xEF\xBF\xBD'\n\n"
         "Usage: " +
             k_hear_usage + "\n" + k_closing,
         ""},
        {"started under another name",
         {"/opt/tools/mc", "sayy"},
         "error: unrecognized subcommand 'sayy'\n\n"
         "  tip: a similar subcommand exists: 'say'\n"
         "  tip: to pass 'sayy' as a value, use 'mc -- sayy'\n\n"
         "Usage: mc <COMMAND>\n" +
             k_closing,
         ""},
    };
    // The reference stays valid for the whole run because the vector is a function-local static.
    return cases;
}

// Each row must give status 2 on standard error. The same plain text must appear whether the
// terminal is plain or colour was forced and then suppressed, so suppression has to win over
// forcing.
TEST(UsageErrorsTest, EachRefusalWritesItsMessageOnStandardErrorWithStatus2) {
    for (const ErrorCase& c : error_cases()) {
        // EXPECT rather than ASSERT lets the loop keep going after a failure, and the trace names
        // the row each failure belongs to.
        SCOPED_TRACE(c.name);
        // exit_of is called once here and reused for the text, stream and status checks.
        const Exit plain = exit_of(c.argv, plain_terminal());
        EXPECT_EQ(plain.text, c.plain);
        EXPECT_EQ(plain.stream, Stream::Err);
        EXPECT_EQ(plain.status, 2);
        // Only the text is compared for the suppressed run; stream and status were already checked
        // on the plain run.
        EXPECT_EQ(exit_of(c.argv, suppressed_colour()).text, c.plain);
        // Rows without a coloured string get no exact styled comparison here. Their colouring is
        // covered only by the stripping test below.
        if (!c.coloured.empty()) {
            EXPECT_EQ(exit_of(c.argv, forced_colour()).text, c.coloured);
        }
    }
}

// Checks all rows, including those with an empty coloured field, so every message's words and
// layout match under forced colour even where no exact styled string is written down.
TEST(UsageErrorsTest, ColouredTextIsThePlainTextWithSequencesAround) {
    // Every message, coloured, turns back into the plain one once the sequences are removed.
    for (const ErrorCase& c : error_cases()) {
        SCOPED_TRACE(c.name);
        // Colour is forced, so the text may hold escape sequences even though the row's coloured
        // field is empty.
        std::string text = exit_of(c.argv, forced_colour()).text;
        // Each sequence is taken to run from its escape byte to the first 'm' after it. The search
        // restarts at the start of the string each pass, because every erase shifts the text that
        // follows. An escape, bold "--help", then a reset thus reduces to "--help".
        for (std::size_t at = text.find('\x1b'); at != std::string::npos; at = text.find('\x1b')) {
            text.erase(at, text.find('m', at) - at + 1);
        }
        // Any leftover sequence, or a coloured text whose words differ from the plain one, shows
        // up here as a mismatch.
        EXPECT_EQ(text, c.plain);
    }
}

// Gives refuse_command_line a message string directly instead of letting the parser produce one.
// The output must still use the top-level usage line under the program name rather than a
// subcommand's usage, and keep the same closing, stream and status as parser refusals.
TEST(UsageErrorsTest, FillingFailuresUseTheTopUsageUnderTheProgramName) {
    // The message is printed after "error: " exactly as passed, with no tips added, followed by
    // one blank line before the usage.
    const Exit exit = refuse_command_line(
        command_tree(), "the following required argument was not provided: speaker", plain_terminal());
    EXPECT_EQ(exit.text,
              "error: the following required argument was not provided: speaker\n\n"
              "Usage: mirelo-cli <COMMAND>\n" +
                  k_closing);
    // Like the parser's own refusals, it must go to standard error with status 2, matching the
    // table tests.
    EXPECT_EQ(exit.stream, Stream::Err);
    EXPECT_EQ(exit.status, 2);
}

}  // namespace
}  // namespace mirelo::cli
