#include <mirelo/utf8.hpp>

#include <string>

#include <gtest/gtest.h>

namespace mirelo {
namespace {

// The check, the lossy text and the characters must agree on where each invalid sequence ends.
TEST(Utf8Test, LossyReplacesEachMaximalInvalidSequence) {
    struct Case {
        const char* name;
        std::string input;
        std::string expected;
    };
    const std::string r = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"ASCII", "abc", "abc"},
        {"two-byte", "\xC3\xA9", "\xC3\xA9"},
        {"four-byte", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"byte order mark kept", "\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
        {"lone continuation",
         "a\x80"
         "b",
         "a" + r + "b"},
        {"invalid lead", "\xFF\xC0", r + r},
        {"truncated at end", "a\xE2\x82", "a" + r},
        {"truncated before ASCII",
         "\xE2\x82"
         "a",
         r + "a"},
        {"surrogate", "\xED\xA0\x80", r + r + r},
        {"overlong", "\xE0\x80\x80", r + r + r},
        {"above the last code point", "\xF4\x90\x80\x80", r + r + r + r},
        {"broken then valid", "\xF0\x9F\xC3\xA9", r + "\xC3\xA9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(lossy_utf8(c.input), c.expected);
        EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
        EXPECT_EQ(code_points(c.input), code_points(c.expected));
    }
}

}  // namespace
}  // namespace mirelo
