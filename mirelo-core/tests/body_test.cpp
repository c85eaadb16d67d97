/*
 * Pins how the arguments of a `say` command become a list of body inputs, and how the chunks read
 * from them are joined into one body. A single value is classified by its whole text. A full parse
 * puts positional words first, then body values, then file paths, then the stdin flag. It refuses
 * a command with no body at all and a second read of stdin. Joining puts one line feed between
 * chunks and trims nothing.
 */
#include <mirelo/body.hpp>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

using Input = MessageBodyInput;

// These build each expected input kind, so a case reads as text(...), file(...) or stdin_input()
// instead of nested braces.
Input text(std::string t) { return {Input::Text{std::move(t)}}; }
Input file(std::string p) { return {Input::File{std::move(p)}}; }
Input stdin_input() { return {Input::Stdin{}}; }

// The parsed arguments of one `say` command line.
struct Args {
    // When the list is not empty, its words become one text input, even if the only word is empty;
    // an empty list adds no text input.
    std::vector<std::string> message{};
    // Each value is classified on its own, as parse_message_body_value does, so "@" here gives an
    // empty file path.
    std::vector<std::string> bodies{};
    std::vector<std::string> files{};
    // Set alone, it is a body: it yields one stdin input and no MissingMessageBody.
    bool stdin = false;

    // The fields only say which kind a value is; the order of the resulting list is fixed by the
    // parse, not by the order the fields were filled.
    auto parse() const { return parse_message_body_inputs(message, bodies, files, stdin); }
};

// Only the whole value decides. Exactly "-" or "@-" means stdin. A leading '@' makes the rest a
// path taken verbatim, even when it is empty, starts with a blank or starts with a hyphen.
// Anything else stays text, including an '@' that is not first.
TEST(ParseMessageBodyValueTest, ClassifiesByTheWholeValue) {
    struct Case {
        const char* name;
        std::string value;
        Input expected;
    };
    const Case cases[] = {
        {"hyphen", "-", stdin_input()},
        {"at hyphen", "@-", stdin_input()},
        {"at alone", "@", file("")},
        {"at path", "@notes.txt", file("notes.txt")},
        {"at path with second at", "@a@b", file("a@b")},
        {"at blank path", "@ x", file(" x")},
        {"at two hyphens", "@--", file("--")},
        {"at hyphen then more", "@-x", file("-x")},
        {"empty", "", text("")},
        {"two hyphens", "--", text("--")},
        {"hyphen word", "-x", text("-x")},
        {"at inside", "a@b", text("a@b")},
        {"blank then at", " @x", text(" @x")},
        {"plain", "hello world", text("hello world")},
    };
    // SCOPED_TRACE puts the case name on any failure inside the loop, since all rows share one
    // EXPECT.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_message_body_value(c.value), c.expected);
    }
}

// Words come out as one text joined by single blanks, never classified or trimmed, so {"a","","b"}
// gives "a  b". Then come body values in their order, then files, then stdin. In the "files before
// a body" case the files follow the body in the list even where the command line put them first.
TEST(ParseMessageBodyInputsTest, BuildsTheListInKindOrder) {
    struct Case {
        const char* name;
        Args args;
        std::vector<Input> expected;
    };
    const Case cases[] = {
        {"words joined by blanks", {{"a", "b", "c"}}, {text("a b c")}},
        {"empty word keeps its place", {{"a", "", "b"}}, {text("a  b")}},
        {"single empty word", {{""}}, {text("")}},
        {"words not classified", {{"-", "@x"}}, {text("- @x")}},
        {"words not trimmed", {{" a ", "b\n"}}, {text(" a  b\n")}},
        {"single empty body", {{}, {""}}, {text("")}},
        {"single hyphen body", {{}, {"-"}}, {stdin_input()}},
        {"at body", {{}, {"@"}}, {file("")}},
        {"stdin flag alone", {{}, {}, {}, true}, {stdin_input()}},
        {"files before a body on the command line",
         {{}, {"b"}, {"f1", "f2"}},
         {text("b"), file("f1"), file("f2")}},
        {"every kind",
         {{"w1", "w2"}, {"b1", "@p", "b2"}, {"f"}, true},
         {text("w1 w2"), text("b1"), file("p"), text("b2"), file("f"), stdin_input()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inputs = c.args.parse();
        // On a failed parse the error's debug form is printed, so a failing row shows which
        // refusal it hit.
        ASSERT_TRUE(inputs.has_value()) << inputs.error().debug();
        EXPECT_EQ(*inputs, c.expected);
    }
}

// No input at all is MissingMessageBody. Any two reads of stdin, whether through "-", "@-" or the
// flag, is DuplicateStdinBody, even when other inputs stand beside them. Checking both kinds per
// row requires exactly one of the two to be reported.
TEST(ParseMessageBodyInputsTest, RefusesMissingBodyAndStdinTwice) {
    struct Case {
        const char* name;
        Args args;
        bool missing;
    };
    const Case cases[] = {
        {"nothing", {}, true},
        {"hyphen body and stdin flag", {{}, {"-"}, {}, true}, false},
        {"two at-hyphen bodies", {{}, {"@-", "@-"}}, false},
        {"two hyphen bodies", {{}, {"-", "-"}}, false},
        {"hyphen and at-hyphen", {{"x"}, {"-", "@-"}, {"f"}}, false},
        {"at-hyphen and stdin flag", {{}, {"@-"}, {}, true}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inputs = c.args.parse();
        ASSERT_FALSE(inputs.has_value());
        EXPECT_EQ(inputs.error().is<MireloError::MissingMessageBody>(), c.missing);
        EXPECT_EQ(inputs.error().is<MireloError::DuplicateStdinBody>(), !c.missing);
    }
}

// Chunks are joined with one line feed between neighbours, none after the last and nothing
// trimmed. So "a\n" followed by "b" gives a blank line between them. An empty list and a single
// empty chunk both give an empty body.
TEST(JoinMessageBodyTest, JoinsWithOneLineFeedAndTrimsNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> chunks;
        std::string expected;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"one kept unchanged", {" a\r\n"}, " a\r\n"},
        {"text then file content", {"hello", "from file\n"}, "hello\nfrom file\n"},
        {"line break where chunks meet", {"a\n", "b"}, "a\n\nb"},
        {"empty chunks keep their place", {"", "a", "", ""}, "\na\n\n"},
        {"one empty chunk", {""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(join_message_body(c.chunks), c.expected);
    }
}

}  // namespace
}  // namespace mirelo
