/*
 * Checks is_valid_utf8 against a table of accepted and rejected byte strings, and checks that
 * quoted wraps text in double quotes, escaping quote and backslash with a backslash and
 * undisplayable bytes as \xNN, while valid multi-byte characters pass through.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "utf8.hpp"

namespace mirelo::cli {
namespace {

TEST(Utf8Test, Validity) {
    struct Case {
        std::string name;
        std::string bytes;
        bool valid;
    };
    // Cases cover every sequence length, the edges of the valid range (overlongs, surrogates,
    // above U+10FFFF, F5) and a run of more than eight bytes before a bad byte.
    const std::vector<Case> cases = {
        {"empty", "", true},
        {"ascii longer than a word", "abcdefghijklmnopq", true},
        {"two-byte", "caf\xC3\xA9", true},
        {"three-byte", "\xE2\x82\xAC", true},
        {"four-byte", "\xF0\x9F\x98\x80", true},
        {"largest code point", "\xF4\x8F\xBF\xBF", true},
        {"byte-order mark", "\xEF\xBB\xBF", true},
        {"NUL", std::string("a\0b", 3), true},
        {"lone continuation", "\x80", false},
        {"overlong two-byte", "\xC0\xAF", false},
        {"overlong three-byte", "\xE0\x80\xAF", false},
        {"overlong four-byte", "\xF0\x80\x80\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"above U+10FFFF", "\xF4\x90\x80\x80", false},
        {"truncated at the end", "abc\xE2\x82", false},
        {"bad continuation", "\xE2\x28\xA1", false},
        {"invalid byte after ascii run", "abcdefgh\xFF", false},
        {"F5", "\xF5\x80\x80\x80", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    }
}

TEST(Utf8Test, QuotedEscapesWhatCannotBeShown) {
    EXPECT_EQ(quoted("plain"), "\"plain\"");
    EXPECT_EQ(quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
    // The tab and the lone FF become \x09 and \xff in lowercase hex, while the valid two-byte é
    // stays as its raw bytes.
    EXPECT_EQ(quoted("\t\xFF\xC3\xA9"), "\"\\x09\\xff\xC3\xA9\"");
}

}  // namespace
}  // namespace mirelo::cli
