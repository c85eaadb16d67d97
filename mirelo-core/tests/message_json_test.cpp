/*
 * Tests how Message records are written to and read from JSON. Writing must give one compact
 * canonical text, whose length message_json_size predicts exactly, and write_message_json must
 * append it after existing text. Reading accepts the object form (keys in any order, escaped keys,
 * whitespace, unknown members) and a five-element array form, and refuses broken input with a
 * message, line and column. Random records must survive a write and read with the same bytes, and
 * to_jsonl joins records one per line. The helpers splice raw text into a fixed object so each
 * case changes one part.
 */
#include <mirelo/json.hpp>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace mirelo {
namespace {

// Its fields match the values the three helpers below splice around, so any helper record that
// reads without error and keeps the default parts equals sample().
Message sample() { return Message{1, "a", "b", "c", "d"}; }

// A record in the object form whose version member holds `version` as written.
std::string with_version(const std::string& version) {
    // The text is spliced unquoted, so callers can pass bad numbers, strings or arrays. The value
    // always starts at column 12, after the 11 bytes of {"version":, which is where type and range
    // failures are reported.
    return R"({"version":)" + version + R"(,"id":"a","speaker":"b","created_at":"c","body":"d"})";
}

// A record in the object form whose body member holds `body` as written (quotes included).
std::string with_body(const std::string& body) {
    // The value starts at column 61: the fixed text before it is 60 bytes (13 for the version, 9
    // for id, 14 for speaker, 17 for created_at, 7 for the body key).
    return R"({"version":1,"id":"a","speaker":"b","created_at":"c","body":)" + body + "}";
}

// A record with extra members, as written, before the known ones.
std::string with_extra(const std::string& member) {
    // Extra members start at column 2. For example, with "x":[1,] the bracket after the comma
    // stands at column 9, where the failure is reported.
    return "{" + member + R"(,"version":1,"id":"a","speaker":"b","created_at":"c","body":"d"})";
}

// EXPECT_TRUE records a failed write without stopping the test. value_or("") then yields an empty
// string, so the caller's comparison also fails rather than reading an empty result.
std::string written(const Message& message) {
    auto json = message_to_json(message);
    EXPECT_TRUE(json.has_value());
    return json.value_or("");
}

// Each case is checked three ways: the returned text, the predicted size, and the text appended
// after "prefix". Appending must keep what was already in the string.
TEST(MessageJsonWriteTest, WritesTheCompactCanonicalText) {
    struct Case {
        const char* name;
        Message message;
        std::string expected;
    };
    const Case cases[] = {
        {"version 0 and four empty texts", Message{},
         R"({"version":0,"id":"","speaker":"","created_at":"","body":""})"},
        {"version 42", Message{42, "", "", "", ""},
         R"({"version":42,"id":"","speaker":"","created_at":"","body":""})"},
        {"version 255", Message{255, "", "", "", ""},
         R"({"version":255,"id":"","speaker":"","created_at":"","body":""})"},
        {"the texts in declaration order",
         Message{1, "0190b6b5-6c3e-7cc2-a0fb-2c6dfb3fb4f1", "agent one", "2024-07-01T10:00:00.5Z", "hello"},
         R"({"version":1,"id":"0190b6b5-6c3e-7cc2-a0fb-2c6dfb3fb4f1","speaker":"agent one",)"
         R"("created_at":"2024-07-01T10:00:00.5Z","body":"hello"})"},
        {"quote, backslash, slash, tab, LF, ESC, DEL and non-ASCII",
         Message{1, "", "", "", "\"\\/\t\n\x1b\x7f\xc3\xa9\xf0\x9f\x98\x80"},
         "{\"version\":1,\"id\":\"\",\"speaker\":\"\",\"created_at\":\"\",\"body\":"
         "\"\\\"\\\\/\\t\\n\\u001b\x7f\xc3\xa9\xf0\x9f\x98\x80\"}"},
        {"escapes in every text", Message{1, "\r", "\b", "\f", std::string("\0", 1)},
         R"({"version":1,"id":"\r","speaker":"\b","created_at":"\f","body":"\u0000"})"},
        {"many lines stay one line", Message{1, "", "", "", "one\ntwo\r\nthree\n"},
         R"({"version":1,"id":"","speaker":"","created_at":"","body":"one\ntwo\r\nthree\n"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(written(c.message), c.expected);
        EXPECT_EQ(message_json_size(c.message), c.expected.size());
        std::string appended = "prefix";
        ASSERT_TRUE(write_message_json(c.message, appended).has_value());
        EXPECT_EQ(appended, "prefix" + c.expected);
    }
    // An empty Message costs 60 bytes of keys and punctuation, so every content byte adds at least
    // one to this.
    EXPECT_EQ(written(Message{}).size(), 60u);
}

TEST(MessageJsonWriteTest, EachControlCharacterHasOneEscape) {
    static constexpr const char* k_expected[32] = {
        "\\u0000", "\\u0001", "\\u0002", "\\u0003", "\\u0004", "\\u0005", "\\u0006", "\\u0007",
        "\\b",     "\\t",     "\\n",     "\\u000b", "\\f",     "\\r",     "\\u000e", "\\u000f",
        "\\u0010", "\\u0011", "\\u0012", "\\u0013", "\\u0014", "\\u0015", "\\u0016", "\\u0017",
        "\\u0018", "\\u0019", "\\u001a", "\\u001b", "\\u001c", "\\u001d", "\\u001e", "\\u001f",
    };
    for (int c = 0; c < 32; ++c) {
        SCOPED_TRACE(c);
        const std::string json = written(Message{0, "", "", "", std::string(1, static_cast<char>(c))});
        EXPECT_EQ(json, R"({"version":0,"id":"","speaker":"","created_at":"","body":")" +
                            std::string(k_expected[c]) + "\"}");
        // The size prediction must count the escape's length, six bytes for most controls, not the
        // single raw byte.
        EXPECT_EQ(message_json_size(Message{0, "", "", "", std::string(1, static_cast<char>(c))}),
                  json.size());
    }
}

TEST(MessageJsonReadTest, AcceptsEveryAllowedForm) {
    struct Case {
        const char* name;
        std::string input;
        Message expected;
    };
    const Message s = sample();
    const Case cases[] = {
        {"canonical", written(s), s},
        {"keys in reverse order", R"({"body":"d","created_at":"c","speaker":"b","id":"a","version":1})", s},
        {"whitespace between all tokens",
         " \t\r\n{ \"version\" \n: 1 ,\t\"id\"\r:\"a\"\n,\n\"speaker\" : \"b\" , \"created_at\":\"c\" , "
         "\"body\" :\"d\" "
         "} ",
         s},
        {"keys written with escapes",
         R"({"\u0076ersion":1,"\u0069d":"a","spe\u0061ker":"b","created\u005fat":"c",)"
         R"("b\u006Fdy":"d"})",
         s},
        {"array form", R"([1,"a","b","c","d"])", s},
        {"array form with whitespace", "[ 1 ,\n\"a\" , \"b\",\"c\" ,\"d\" ]", s},
        {"trailing LF", written(s) + "\n", s},
        {"trailing CRLF", written(s) + "\r\n", s},
        {"trailing blanks and lines", written(s) + "  \n\n\t ", s},
        {"version 0", with_version("0"), Message{0, "a", "b", "c", "d"}},
        {"version 7", with_version("7"), Message{7, "a", "b", "c", "d"}},
        {"version 255", with_version("255"), Message{255, "a", "b", "c", "d"}},
        {"empty body", with_body(R"("")"), Message{1, "a", "b", "c", ""}},
        {"slash, e acute and ESC as escapes", with_body(R"("\/\u00e9\u001B")"),
         Message{1, "a", "b", "c", "/\xc3\xa9\x1b"}},
        {"short escapes", with_body(R"("\"\\\b\f\n\r\t")"), Message{1, "a", "b", "c", "\"\\\b\f\n\r\t"}},
        {"NUL as escape", with_body(R"("x\u0000y")"), Message{1, "a", "b", "c", std::string("x\0y", 3)}},
        {"surrogate pair, either case", with_body(R"("\ud83d\uDE00")"),
         Message{1, "a", "b", "c", "\xf0\x9f\x98\x80"}},
        {"raw DEL and multi-byte characters",
         with_body("\"\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\""),
         Message{1, "a", "b", "c", "\x7f\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"}},
        {"unknown key whose string holds a lone surrogate", with_extra(R"("x":"\ud800")"), s},
        {"unknown key whose string holds a lone low surrogate", with_extra(R"("x":["\udc00\ud800x"])"), s},
        {"unknown key whose string holds invalid UTF-8", with_extra("\"x\":\"\xff\xc0\xaf\xed\xa0\x80\""), s},
        {"key inside an unknown value holding invalid UTF-8", with_extra("\"x\":{\"\xfe\":1}"), s},
        {"unknown key twice", with_extra(R"("x":1,"x":2)"), s},
        {"unknown keys in other letter case", with_extra(R"("ID":"z","Version":9,"BODY":null)"), s},
        {"unknown value of every kind",
         with_extra(
             R"("x":[0,-1,2.5,-0.0e+1,1E-2,true,false,null,"s\"\/\\\b\f\n\r\t\u12aB",{},[],{"a":{"b":[[]]}}])"),
         s},
        {"unknown values with whitespace inside",
         with_extra("\"x\" : [ { \"a\" : [ 1 , 2 ] } , { } ,\n[ ] ]"), s},
        {"unknown key at the end",
         R"({"version":1,"id":"a","speaker":"b","created_at":"c","body":"d","z":{}})", s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_message_json(c.input);
        // The error text is printed only when the read fails, so a refusal shows its reason and
        // place.
        ASSERT_TRUE(read.has_value()) << read.error().text();
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(MessageJsonReadTest, RewritingAReadRecordGivesTheCanonicalText) {
    const auto read = read_message_json(R"( {"body":"\/\u00e9\u001B","z":[1],"created_at":"c","speaker":"b",)"
                                        R"( "\u0069d":"a","version":1}  )"
                                        "\r\n");
    ASSERT_TRUE(read.has_value()) << read.error().text();
    EXPECT_EQ(
        written(*read),
        "{\"version\":1,\"id\":\"a\",\"speaker\":\"b\",\"created_at\":\"c\",\"body\":\"/\xc3\xa9\\u001b\"}");
}

// Type and range failures are placed at the start of the value (column 12 for version). Syntax
// failures are placed at the offending byte: "01" at its second digit (13), "1." after the dot
// (14). Duplicate keys are placed at the second key's opening quote, even before its colon.
// Missing fields are placed at the closing brace or bracket. Error text shows control characters
// as two-digit \x escapes. Columns count bytes, with a tab as one column.
TEST(MessageJsonReadTest, RefusesEveryBrokenRuleWhereItIsBroken) {
    struct Case {
        const char* name;
        std::string input;
        std::string what;
        std::size_t line;
        std::size_t column;
    };
    const Case cases[] = {
        // version
        {"version 256", with_version("256"), "invalid value: integer `256`, expected u8", 1, 12},
        {"version 1000", with_version("1000"), "invalid value: integer `1000`, expected u8", 1, 12},
        {"version -1", with_version("-1"), "invalid value: integer `-1`, expected u8", 1, 12},
        {"version -0", with_version("-0"), "invalid value: integer `-0`, expected u8", 1, 12},
        {"version 1.0", with_version("1.0"), "invalid type: floating point `1.0`, expected u8", 1, 12},
        {"version 1e0", with_version("1e0"), "invalid type: floating point `1e0`, expected u8", 1, 12},
        {"version 01", with_version("01"), "invalid number: leading zero", 1, 13},
        {"version null", with_version("null"), "invalid type: null, expected u8", 1, 12},
        {"version true", with_version("true"), "invalid type: boolean `true`, expected u8", 1, 12},
        {"version as a string", with_version(R"("1")"), R"(invalid type: string "1", expected u8)", 1, 12},
        {"version as a string of controls", with_version(R"("\u001b[2J\u009b\u0007")"),
         R"(invalid type: string "\x1b[2J\x9b\x07", expected u8)", 1, 12},
        {"version as an array", with_version("[1]"), "invalid type: sequence, expected u8", 1, 12},
        {"version 1.", with_version("1."), "invalid number", 1, 14},
        {"version -", with_version("-"), "invalid number", 1, 13},
        {"version 1x", with_version("1x"), "expected ',' or '}'", 1, 13},
        // texts
        {"body null", with_body("null"), "invalid type: null, expected a string", 1, 61},
        {"body a number", with_body("5"), "invalid type: integer `5`, expected a string", 1, 61},
        {"body an array", with_body(R"(["d"])"), "invalid type: sequence, expected a string", 1, 61},
        {"body an object", with_body("{}"), "invalid type: map, expected a string", 1, 61},
        {"body a broken literal", with_body("nul}"), "invalid literal, expected `null`", 1, 64},
        {"raw tab", with_body("\"a\tb\""), "control character (\\u0009) found while parsing a string", 1, 63},
        {"raw line feed", with_body("\"a\nb\""), "control character (\\u000a) found while parsing a string",
         1, 63},
        {"raw NUL", with_body(std::string("\"a\0b\"", 5)),
         "control character (\\u0000) found while parsing a string", 1, 63},
        {"invalid UTF-8 byte", with_body("\"a\xff\""), "invalid UTF-8 in string", 1, 63},
        {"UTF-8 continuation byte alone", with_body("\"\x80\""), "invalid UTF-8 in string", 1, 62},
        {"overlong UTF-8", with_body("\"\xc0\xaf\""), "invalid UTF-8 in string", 1, 62},
        {"overlong 3-byte UTF-8", with_body("\"\xe0\x80\xaf\""), "invalid UTF-8 in string", 1, 62},
        {"UTF-8 surrogate", with_body("\"\xed\xa0\x80\""), "invalid UTF-8 in string", 1, 62},
        {"UTF-8 above U+10FFFF", with_body("\"\xf4\x90\x80\x80\""), "invalid UTF-8 in string", 1, 62},
        {"UTF-8 sequence cut by the quote", with_body("\"\xe2\x82\""), "invalid UTF-8 in string", 1, 62},
        {"invalid UTF-8 in a key", "{\"\xff\":1}", "invalid UTF-8 in string", 1, 3},
        {"lone low surrogate", with_body(R"("x\udc00")"), "lone trailing surrogate in hex escape", 1, 63},
        {"lone high surrogate", with_body(R"("x\ud800")"), "lone leading surrogate in hex escape", 1, 63},
        {"high surrogate before a letter", with_body(R"("\ud800x")"), "lone leading surrogate in hex escape",
         1, 62},
        {"high surrogate before a non-surrogate", with_body(R"("\ud800\u0041")"),
         "unpaired surrogate in hex escape", 1, 68},
        {"two high surrogates", with_body(R"("\ud800\ud800")"), "unpaired surrogate in hex escape", 1, 68},
        {"lone surrogate in a key", R"({"\ud800":1})", "lone leading surrogate in hex escape", 1, 3},
        {"unknown escape", with_body(R"("\x")"), "invalid escape", 1, 62},
        {"short hex escape", with_body(R"("\u12g4")"), "invalid \\u escape: expected four hexadecimal digits",
         1, 66},
        // object
        {"duplicate id with equal values",
         R"({"version":1,"id":"a","id":"a","speaker":"b","created_at":"c","body":"d"})",
         "duplicate field `id`", 1, 23},
        {"duplicate id written with an escape", R"({"id":"a","\u0069d":"a"})", "duplicate field `id`", 1, 11},
        {"duplicate version before its colon", R"({"version":1,"version")", "duplicate field `version`", 1,
         14},
        {"missing version", R"({"id":"a","speaker":"b","created_at":"c","body":"d"})",
         "missing field `version`", 1, 52},
        {"missing body", R"({"version":1,"id":"a","speaker":"b","created_at":"c"})", "missing field `body`",
         1, 53},
        {"empty object", "{}", "missing field `version`", 1, 2},
        {"key in other letter case", R"({"version":1,"ID":"a","speaker":"b","created_at":"c","body":"d"})",
         "missing field `id`", 1, 64},
        {"Version in other letter case",
         R"({"Version":1,"id":"a","speaker":"b","created_at":"c","body":"d"})", "missing field `version`", 1,
         64},
        {"trailing comma in the object",
         R"({"version":1,"id":"a","speaker":"b","created_at":"c","body":"d",})", "trailing comma", 1, 65},
        {"key not a string", R"({version:1})", "key must be a string", 1, 2},
        {"missing colon", R"({"version" 1})", "expected ':'", 1, 12},
        {"missing comma", R"({"version":1 "id":"a"})", "expected ',' or '}'", 1, 14},
        {"form feed is no whitespace", "{\f\"version\":1}", "key must be a string", 1, 2},
        // unknown values: JSON syntax still holds
        {"unknown value with a trailing comma", with_extra(R"("x":[1,])"), "expected value", 1, 9},
        {"unknown value with a leading zero", with_extra(R"("x":01)"), "invalid number: leading zero", 1, 7},
        {"unknown value with a bad escape", with_extra(R"("x":"\q")"), "invalid escape", 1, 7},
        {"unknown value with a short hex escape", with_extra(R"("x":"\u12")"),
         "invalid \\u escape: expected four hexadecimal digits", 1, 11},
        {"unknown value with a raw tab", with_extra("\"x\":\"\t\""),
         "control character (\\u0009) found while parsing a string", 1, 7},
        {"unknown value with a broken literal", with_extra(R"("x":tru)"), "invalid literal, expected `true`",
         1, 9},
        {"unknown value with a mismatched bracket", with_extra(R"("x":[})"), "expected value", 1, 7},
        {"unknown value with a key that is no string", with_extra(R"("x":{1:2})"), "key must be a string", 1,
         7},
        {"unknown value with an object missing its colon", with_extra(R"("x":{"a"})"), "expected ':'", 1, 10},
        {"unknown value with a trailing comma in an object", with_extra(R"("x":{"a":1,})"),
         "key must be a string", 1, 13},
        {"unknown value with a missing comma", with_extra(R"("x":[1 2])"), "expected ',' or ']'", 1, 9},
        {"unknown value with a fraction lacking digits", with_extra(R"("x":1.e5)"), "invalid number", 1, 8},
        {"unknown value that is no value", with_extra(R"("x":+1)"), "expected value", 1, 6},
        // array form
        {"empty array", "[]", "invalid length 0, expected struct Message with 5 elements", 1, 2},
        {"array of four", R"([1,"a","b","c"])", "invalid length 4, expected struct Message with 5 elements",
         1, 15},
        {"array of six", R"([1,"a","b","c","d","e"])", "expected ']' after the 5 elements of struct Message",
         1, 19},
        {"array with a trailing comma", R"([1,"a","b","c","d",])",
         "expected ']' after the 5 elements of struct Message", 1, 19},
        {"array with an early trailing comma", R"([1,"a",])", "trailing comma", 1, 8},
        {"array with a missing comma", R"([1 "a"])", "expected ',' or ']'", 1, 4},
        {"array with a wrong element type", R"([1,2,"b","c","d"])",
         "invalid type: integer `2`, expected a string", 1, 4},
        // the whole input
        {"empty input", "", "EOF while parsing a value", 1, 1},
        {"blanks only", "  \n \t", "EOF while parsing a value", 2, 3},
        {"byte order mark", "\xef\xbb\xbf" + written(sample()), "expected value", 1, 1},
        {"a string", R"("x")", R"(invalid type: string "x", expected struct Message)", 1, 1},
        {"a number", " 12", "invalid type: integer `12`, expected struct Message", 1, 2},
        {"null", "null", "invalid type: null, expected struct Message", 1, 1},
        {"a second record", written(sample()) + "\n" + written(sample()), "trailing characters", 2, 1},
        {"a comma after the record", written(sample()) + ",", "trailing characters", 1, 65},
        {"another byte after the record", written(sample()) + " x", "trailing characters", 1, 66},
        {"a failure on a later line", "{\n  \"version\": 256\n}", "invalid value: integer `256`, expected u8",
         2, 14},
        {"cut inside a string", R"({"version":1,"id":"a)", "EOF while parsing a string", 1, 21},
        {"cut after a key", R"({"version")", "EOF while parsing an object", 1, 11},
        {"cut inside an escape", R"({"version":1,"id":"\u00)", "EOF while parsing a string", 1, 24},
    };
    // Every case must fail with exactly this message at exactly this line and column.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = read_message_json(c.input);
        // gtest evaluates the streamed message only when the assertion fails, that is, only when
        // read holds a value, so dereferencing it there is sound.
        ASSERT_FALSE(read.has_value()) << "read: " << written(*read);
        EXPECT_EQ(read.error().what(), c.what);
        EXPECT_EQ(read.error().line(), c.line);
        EXPECT_EQ(read.error().column(), c.column);
    }
}

// Strings are searched several bytes at a time: a byte that needs a look must be found, and
// named at its own column, wherever it stands in a block and however near the input's end. After
// an escape the rest of the string is decoded by other steps, which copy a run a byte at a time
// and then whole, and stop where the room they were given ends (256 bytes at first).
TEST(MessageJsonReadTest, EveryByteOfAStringIsCheckedWhereverItStands) {
    // An empty `what` marks a case that must read. `text` is then the decoded form of `written`.
    struct Case {
        const char* name;
        std::string written;  // as it stands in the file
        std::string text;     // as read, when it reads
        std::string what;     // the failure, when it fails
    };
    const Case cases[] = {
        {"an escape", "\\n", "\n", ""},
        {"a quote escape", "\\\"", "\"", ""},
        {"a unicode escape", "\\u00e9", "\xc3\xa9", ""},
        {"a two-byte character", "\xc3\xa9", "\xc3\xa9", ""},
        {"a four-byte character", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", ""},
        {"a raw delete", "\x7f", "\x7f", ""},
        {"a raw control byte", "\x1f", "", "control character (\\u001f) found while parsing a string"},
        {"a raw line feed", "\n", "", "control character (\\u000a) found while parsing a string"},
        {"a stray continuation byte", "\x80", "", "invalid UTF-8 in string"},
        {"a lead byte without its continuation", "\xc3z", "", "invalid UTF-8 in string"},
        {"a surrogate in UTF-8", "\xed\xa0\x80", "", "invalid UTF-8 in string"},
        {"a byte never in UTF-8", "\xff", "", "invalid UTF-8 in string"},
        {"an unknown escape", "\\x", "", "invalid escape"},
    };
    // A lead of \t puts an escape first, so the case byte is reached by the decoding steps that
    // run after an escape rather than by the first search.
    struct Lead {
        const char* name;
        std::string written;
        std::string text;
    };
    // The first lead is empty, so the case byte is met by the initial search with nothing decoded
    // before it.
    const Lead leads[] = {{"", "", ""}, {"after an escape, ", "\\t", "\t"}};
    std::vector<std::size_t> befores;
    // Run lengths 0 to 40 move the case byte through every offset of several search blocks.
    for (std::size_t before = 0; before <= 40; ++before) befores.push_back(before);
    // Lengths 250 to 260 put the byte on either side of the initial 256-byte room, so running out
    // of room is crossed too.
    for (std::size_t before = 250; before <= 260; ++before) befores.push_back(before);
    // with_body("") is 61 bytes ending in "}", so index 60 (0-based) is where the body's opening
    // quote goes, that is, column 61.
    const std::size_t body_start = with_body("").size() - 1;  // where the body's quote stands
    for (const auto& c : cases) {
        for (const Lead& lead : leads) {
            for (const std::size_t before : befores) {
                // Zero, one and twenty bytes after the case byte test closeness to the input's end
                // and a following partial block.
                for (const std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{20}}) {
                    SCOPED_TRACE(std::string(lead.name) + c.name + ", " + std::to_string(before) +
                                 " bytes before, " + std::to_string(after) + " after");
                    const std::string plain_before = lead.written + std::string(before, 'a');
                    const std::string plain_after(after, 'b');
                    // The body becomes a quote, the lead, the run of 'a', the case bytes, the run
                    // of 'b' and a closing quote.
                    auto read =
                        read_message_json(with_body("\"" + plain_before + c.written + plain_after + "\""));
                    if (c.what.empty()) {
                        ASSERT_TRUE(read.has_value()) << read.error().text();
                        // The decoded body must keep the run lengths exactly, proving that no byte
                        // was lost or repeated when runs were copied.
                        EXPECT_EQ(read->body, lead.text + std::string(before, 'a') + c.text + plain_after);
                    } else {
                        ASSERT_FALSE(read.has_value());
                        EXPECT_EQ(read.error().what(), c.what);
                        // The opening quote is at column body_start + 1, and the failing byte
                        // follows plain_before. With no lead and 0 bytes before, that is 60+1+0+1
                        // = 62. With the \t lead and 250 bytes before, it is 60+1+252+1 = 314.
                        EXPECT_EQ(read.error().column(), body_start + 1 + plain_before.size() + 1);
                    }
                }
            }
        }
    }
}

TEST(MessageJsonReadTest, FailureTextNamesTheRecordLineAndColumn) {
    auto read = read_message_json(R"("x")");
    ASSERT_FALSE(read.has_value());
    // The full text is the message followed by " at line L column C".
    EXPECT_EQ(read.error().text(), R"(invalid type: string "x", expected struct Message at line 1 column 1)");
}

TEST(MessageJsonReadTest, EveryCutShortRecordFails) {
    const std::vector<std::string> records = {
        written(Message{1, "0190b6b5-6c3e-7cc2-a0fb-2c6dfb3fb4f1", "a\u00e9\"", "t", "\xf0\x9f\x98\x80\n"}),
        R"([255,"\ud83d\ude00","\u00e9","\/","x"])",
        with_extra(R"("x":[{"a":[1.5e-3,true,null,"\ud800"]}])"),
    };
    for (const auto& record : records) {
        // Each full record must read first, so the prefix failures come from the cut alone.
        ASSERT_TRUE(read_message_json(record).has_value()) << record;
        for (std::size_t length = 0; length < record.size(); ++length) {
            SCOPED_TRACE(record.substr(0, length));
            // A string_view prefix is passed, so no copy of the input is terminated early by any
            // other means.
            EXPECT_FALSE(read_message_json(std::string_view(record).substr(0, length)).has_value());
        }
    }
}

// Unknown values are skipped without one call frame per level, so depth is bounded by memory.
TEST(MessageJsonReadTest, SkipsAnUnknownValueNestedHalfAMillionLevels) {
    // With half a million levels, one call frame per level would likely exhaust a typical thread
    // stack, so this depth shows the skipping does not recurse per level.
    constexpr std::size_t k_depth = 500'000;
    struct Case {
        const char* name;
        std::string open;
        std::string close;
    };
    const Case cases[] = {
        {"arrays", "[", "]"},
        {"objects", R"({"a":)", "}"},
        {"arrays with elements before each level", "[0,", "]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string nested;
        // Reserving the exact final size avoids repeated reallocation while building several
        // megabytes of brackets.
        nested.reserve(k_depth * (c.open.size() + c.close.size()) + 1);
        for (std::size_t i = 0; i < k_depth; ++i) nested += c.open;
        nested += "1";
        for (std::size_t i = 0; i < k_depth; ++i) nested += c.close;
        // The nested value sits under an unknown key, so it is skipped. The record must still
        // equal sample().
        const auto read = read_message_json(with_extra(R"("deep":)" + nested));
        ASSERT_TRUE(read.has_value()) << read.error().text();
        EXPECT_EQ(*read, sample());
        // One bracket short of balanced is still refused.
        nested.pop_back();
        EXPECT_FALSE(read_message_json(with_extra(R"("deep":)" + nested)).has_value());
    }
}

// Random text over the characters that stress the writer and reader: every control character,
// quotes, backslashes, DEL and characters of two, three and four UTF-8 bytes.
std::string random_text(std::mt19937& random) {
    // The alphabet is built once, by a lambda run on the first call. It holds all 32 control
    // bytes, 14 single ASCII characters including JSON punctuation, and 11 multi-byte UTF-8
    // characters, 57 entries in all.
    static const std::vector<std::string> k_alphabet = [] {
        std::vector<std::string> alphabet;
        for (int c = 0; c < 0x20; ++c) alphabet.emplace_back(1, static_cast<char>(c));
        for (const char* s : {"\"",
                              "\\",
                              "/",
                              "\x7f",
                              "a",
                              "Z",
                              "0",
                              " ",
                              "{",
                              "}",
                              "[",
                              "]",
                              ":",
                              ",",
                              "\xc2\x80",
                              "\xc3\xa9",
                              "\xdf\xbf",
                              "\xe0\xa0\x80",
                              "\xe2\x82\xac",
                              "\xed\x9f\xbf",
                              "\xee\x80\x80",
                              "\xef\xbf\xbf",
                              "\xf0\x90\x80\x80",
                              "\xf0\x9f\x98\x80",
                              "\xf4\x8f\xbf\xbf"}) {
            alphabet.emplace_back(s);
        }
        return alphabet;
    }();
    // Lengths are 0 to 39 most of the time. The value 40, one draw in 41, becomes 70,000 instead.
    std::uniform_int_distribution<std::size_t> length_of(0, 40);
    std::size_t length = length_of(random);
    if (length == 40) length = 70'000;  // now and then a long body, past every buffer size
    std::uniform_int_distribution<std::size_t> pick(0, k_alphabet.size() - 1);
    // Three draws in ten append a run of 1 to 20 plain 'x' bytes, giving long stretches with
    // nothing to escape between the hard characters.
    std::bernoulli_distribution plain_run(0.3);
    std::string text;
    // The loop stops at the first size at or past `length`, so text can overshoot by up to 20
    // bytes. A long body is still at least 70,000 bytes.
    while (text.size() < length) {
        if (plain_run(random)) {
            text.append(std::uniform_int_distribution<std::size_t>(1, 20)(random), 'x');
        } else {
            text += k_alphabet[pick(random)];
        }
    }
    return text;
}

TEST(MessageJsonRoundTripTest, WriteThenReadGivesTheSameRecordAndTheSameBytes) {
    // The fixed seed makes every run draw the same 3000 records, so a failure can be reproduced.
    std::mt19937 random(20240701);
    std::uniform_int_distribution<int> version_of(0, 255);
    for (int i = 0; i < 3000; ++i) {
        // version_of draws 0 to 255, so the cast to uint8_t never wraps.
        Message message{static_cast<std::uint8_t>(version_of(random)), random_text(random),
                        random_text(random), random_text(random), random_text(random)};
        const std::string json = written(message);
        // Only the first 200 bytes go into the trace, since a body can be 70,000 bytes long.
        SCOPED_TRACE(json.substr(0, 200));
        // Raw line feeds, carriage returns and tabs must all be escaped, so each written record
        // stays on one line.
        ASSERT_EQ(json.find_first_of("\n\r\t"), std::string::npos);
        ASSERT_EQ(message_json_size(message), json.size());
        auto read = read_message_json(json);
        ASSERT_TRUE(read.has_value()) << read.error().text();
        ASSERT_EQ(*read, message);
        // Writing the read record must give the very same bytes, so the canonical form has one
        // spelling per record.
        ASSERT_EQ(written(*read), json);
    }
}

TEST(ToJsonlTest, RendersEachRecordAsOneLineInTheOrderGiven) {
    // No records give an empty string, not a lone newline.
    EXPECT_EQ(to_jsonl({}).value(), "");

    const Message first{1, "b", "one", "t1", "multi\nline"};
    const Message second{1, "a", "two", "t2", ""};
    // Message ids "b" then "a" and MessageIds 9 then 1 are both in descending order, so output
    // sorted by either would differ from the order given.
    const std::vector<HeardMessage> heard = {{first, MessageId{{9}}}, {second, MessageId{{1}}}};
    const auto text = to_jsonl(heard);
    ASSERT_TRUE(text.has_value()) << text.error().text();
    // Every record, the last included, is followed by "\n". The body's newline is escaped inside
    // the record, so each record stays one line.
    EXPECT_EQ(*text, written(first) + "\n" + written(second) + "\n");
}

}  // namespace
}  // namespace mirelo
