/*
 * Checks the two display forms of outside text. display_text writes each C0 control, DEL, C1
 * control and any byte outside a well-formed UTF-8 sequence as a \xNN code. display_lines does the
 * same but keeps line feeds. One case table drives both a direct comparison and a check that every
 * result is valid UTF-8, holds no control but line feed, and comes back unchanged from another
 * pass. A last test covers append_display_text, which stops before a piece that would pass its
 * size limit and returns how many input bytes it used.
 */
#include <mirelo/display_text.hpp>

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include <mirelo/utf8.hpp>

namespace mirelo {
namespace {

using namespace std::string_view_literals;

// Both table tests read these rows, so a new row is checked both for its exact output and for
// printability and stability.
struct Case {
    const char* name;
    std::string_view outside;
    std::string_view one_value;  // display_text
    std::string_view lines;      // display_lines
};

// A C1 control, two bytes in UTF-8, is shown as one code of its code point (U+009B becomes \x9b),
// the same code a lone 0x9b byte gets. A malformed or cut sequence has each of its bytes shown
// separately. U+00A0, just past C1, passes unchanged. Backslashes and quotes are never escaped, so
// text that already looks like a code stays as it is.
const Case k_cases[] = {
    {"plain text", "a b-c_d", "a b-c_d", "a b-c_d"},
    {"empty", "", "", ""},
    {"screen clear, title and bell", "\x1b[2J\x1b]0;pwned\x07", "\\x1b[2J\\x1b]0;pwned\\x07",
     "\\x1b[2J\\x1b]0;pwned\\x07"},
    {"NUL", "a\0b"sv, "a\\x00b", "a\\x00b"},
    {"tab", "a\tb", "a\\x09b", "a\\x09b"},
    {"line feed", "a\nb", "a\\x0ab", "a\nb"},
    {"carriage return", "a\rb", "a\\x0db", "a\\x0db"},
    {"unit separator, last of C0", "\x1f", "\\x1f", "\\x1f"},
    {"blank, first printable", " ", " ", " "},
    {"tilde and DEL", "~\x7f", "~\\x7f", "~\\x7f"},
    {"U+0080, first of C1", "\xc2\x80", "\\x80", "\\x80"},
    {"U+009B, the one-character CSI",
     "\xc2\x9b"
     "2J",
     "\\x9b2J", "\\x9b2J"},
    {"U+009F, last of C1", "\xc2\x9f", "\\x9f", "\\x9f"},
    {"U+00A0, past C1", "\xc2\xa0", "\xc2\xa0", "\xc2\xa0"},
    {"lone 0x9b, the 8-bit CSI",
     "\x9b"
     "2J",
     "\\x9b2J", "\\x9b2J"},
    {"lone lead byte at the end", "a\xc3", "a\\xc3", "a\\xc3"},
    {"truncated three-byte sequence", "\xe2\x82z", "\\xe2\\x82z", "\\xe2\\x82z"},
    {"overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
    {"overlong three-byte NUL", "\xe0\x80\x80", "\\xe0\\x80\\x80", "\\xe0\\x80\\x80"},
    {"surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
    {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
    {"valid multi-byte text", "h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
     "h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"backslashes and quotes stay", "\\x1b \"q\" \\", "\\x1b \"q\" \\", "\\x1b \"q\" \\"},
};

// The line feed row is the only one where the two forms differ: display_text gives \x0a,
// display_lines keeps the byte.
TEST(DisplayTextTest, WritesEveryControlAndStrayByteAsItsCode) {
    for (const Case& c : k_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(display_text(c.outside), c.one_value);
        EXPECT_EQ(display_lines(c.outside), c.lines);
    }
}

// The last guard of the report runs over texts already shown in display form: it must leave
// them as they are, and what it gives is printable text.
TEST(DisplayTextTest, DisplayFormIsPrintableUtf8AndStable) {
    for (const Case& c : k_cases) {
        SCOPED_TRACE(c.name);
        // Each shown form goes back through display_lines and must not change. This holds because
        // codes contain only printable ASCII and backslashes are not escaped again.
        for (const std::string& shown : {display_text(c.outside), display_lines(c.outside)}) {
            EXPECT_EQ(display_lines(shown), shown);
            EXPECT_TRUE(is_valid_utf8(shown));
            // Every code point must be printable with line feed as the only exception: nothing
            // below 0x20 except '\n', and nothing from DEL through the last C1 control.
            for (const char32_t code_point : code_points(shown)) {
                EXPECT_FALSE((code_point < 0x20 && code_point != '\n') ||
                             (code_point >= 0x7f && code_point <= 0x9f))
                    << std::hex << static_cast<unsigned>(code_point);
            }
        }
        // display_text must be stable on its own output too, including the line feed row, whose
        // \x0a code a second pass must leave alone.
        EXPECT_EQ(display_text(display_text(c.outside)), display_text(c.outside));
    }
}

// A bounded form never cuts a character or a code in two, and says how much it took.
TEST(DisplayTextTest, BoundedFormStopsBeforeThePieceThatDoesNotFit) {
    // taken counts input bytes used, and it differs from the output size whenever a code replaces
    // bytes: one control byte becomes four output bytes.
    struct Bounded {
        const char* name;
        std::string_view outside;
        std::size_t max_size;
        std::string_view shown;
        std::size_t taken;
    };
    // Pieces are all-or-nothing. With max_size 5, "ab" plus the four-byte code for ESC would need
    // 6, so only "ab" is written and 2 bytes are taken; with 6 all three are taken. The C1 row
    // uses both of its input bytes for one four-byte code, and the limit of 4 leaves no room for
    // the following "x".
    const Bounded cases[] = {
        {"fits exactly", "abc", 3, "abc", 3},
        {"plain text cut", "abcdef", 4, "abcd", 4},
        {"a code does not fit", "ab\x1b", 5, "ab", 2},
        {"a code just fits", "ab\x1b", 6, "ab\\x1b", 3},
        {"a character does not fit", "a\xe2\x82\xac", 3, "a", 1},
        {"a C1 control takes its two bytes",
         "\xc2\x9b"
         "x",
         4, "\\x9b", 2},
        {"nothing fits", "\x1b", 3, "", 0},
    };
    for (const Bounded& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out;
        // The returned count is compared apart from the output, since a code makes the two sizes
        // differ.
        EXPECT_EQ(append_display_text(out, c.outside, LineFeed::Kept, c.max_size), c.taken);
        EXPECT_EQ(out, c.shown);
    }
}

}  // namespace
}  // namespace mirelo
