#include <mirelo/utf8.hpp>

#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include <mirelo/json.hpp>

#include "utf8_sequence.hpp"

namespace mirelo {
namespace {

// The length of the sequence at the front of `bytes` by the definition rather than by a table:
// the pattern of the lead byte gives the length, and the code point its bits spell must need
// exactly that many bytes, be no surrogate and not pass U+10FFFF. 0 when none is well formed.
std::size_t length_by_definition(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const std::size_t length = byte(0) < 0x80             ? 1
                               : (byte(0) & 0xe0) == 0xc0 ? 2
                               : (byte(0) & 0xf0) == 0xe0 ? 3
                               : (byte(0) & 0xf8) == 0xf0 ? 4
                                                          : 0;
    if (length <= 1 || bytes.size() < length) return bytes.size() < length ? 0 : length;
    char32_t code_point = byte(0) & (0x7fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xc0) != 0x80) return 0;
        code_point = (code_point << 6) | (byte(i) & 0x3fu);
    }
    constexpr char32_t k_least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool surrogate = code_point >= 0xd800 && code_point <= 0xdfff;
    return code_point >= k_least[length] && !surrogate && code_point <= 0x10ffff ? length : 0;
}

// Every lead byte with every second byte, third and fourth bytes at the edges of the
// continuation range and just outside it, cut short at each length: the table agrees with the
// definition.
TEST(Utf8SequenceTest, TheTableAgreesWithTheDefinition) {
    const unsigned char edges[] = {0x7f, 0x80, 0xbf, 0xc0};
    for (unsigned lead = 0x80; lead <= 0xff; ++lead) {
        for (unsigned second = 0; second <= 0xff; ++second) {
            for (const unsigned char third : edges) {
                for (const unsigned char fourth : edges) {
                    const char bytes[] = {static_cast<char>(lead), static_cast<char>(second),
                                          static_cast<char>(third), static_cast<char>(fourth)};
                    for (std::size_t size = 1; size <= 4; ++size) {
                        const std::string_view sequence(bytes, size);
                        const auto expected = static_cast<std::ptrdiff_t>(length_by_definition(sequence));
                        ASSERT_EQ(utf8_sequence_length(bytes, bytes + size), expected)
                            << std::hex << lead << " " << second << " " << unsigned{third} << " "
                            << unsigned{fourth} << ", " << size << " bytes";
                    }
                }
            }
        }
    }
}

// The edges of the rules, through every caller of the one check: the text checks, the decoder
// of characters, and the JSON reader both where a string is read in place and where it is
// decoded after an escape.
TEST(Utf8SequenceTest, EveryCallerDrawsTheSameEdges) {
    struct Case {
        const char* name;
        std::string bytes;
        char32_t code_point;  // 0 where the bytes are not one well-formed character
    };
    const Case cases[] = {
        {"continuation byte, lowest, as lead", "\x80", 0},
        {"continuation byte, highest, as lead", "\xbf", 0},
        {"overlong two bytes, C0", "\xc0\x80", 0},
        {"overlong two bytes, C1", "\xc1\xbf", 0},
        {"two bytes, lowest", "\xc2\x80", 0x80},
        {"two bytes, highest", "\xdf\xbf", 0x7ff},
        {"two bytes, second not a continuation", "\xc2\x7f", 0},
        {"overlong three bytes", "\xe0\x9f\xbf", 0},
        {"three bytes, lowest", "\xe0\xa0\x80", 0x800},
        {"three bytes, plain lead", "\xe1\x80\x80", 0x1000},
        {"last before the surrogates", "\xed\x9f\xbf", 0xd7ff},
        {"first surrogate", "\xed\xa0\x80", 0},
        {"last surrogate", "\xed\xbf\xbf", 0},
        {"first after the surrogates", "\xee\x80\x80", 0xe000},
        {"three bytes, highest", "\xef\xbf\xbf", 0xffff},
        {"three bytes, third not a continuation", "\xe1\x80\xc0", 0},
        {"overlong four bytes", "\xf0\x8f\xbf\xbf", 0},
        {"four bytes, lowest", "\xf0\x90\x80\x80", 0x10000},
        {"four bytes, plain lead", "\xf3\xbf\xbf\xbf", 0xfffff},
        {"last code point", "\xf4\x8f\xbf\xbf", 0x10ffff},
        {"above U+10FFFF", "\xf4\x90\x80\x80", 0},
        {"lead F5", "\xf5\x80\x80\x80", 0},
        {"lead F8", "\xf8\x88\x80\x80\x80", 0},
        {"lead FF", "\xff", 0},
        {"four bytes, fourth not a continuation", "\xf1\x80\x80\x7f", 0},
        {"two bytes cut at the end", "\xc3", 0},
        {"three bytes cut at the end", "\xe2\x82", 0},
        {"four bytes cut at the end", "\xf0\x9f\x98", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool valid = c.code_point != 0;
        EXPECT_EQ(is_valid_utf8(c.bytes), valid);
        EXPECT_EQ(is_valid_utf8("a" + c.bytes + "b"), valid);
        const Utf8Char character = decode_utf8_char(c.bytes);
        EXPECT_EQ(character.valid, valid);
        if (valid) {
            EXPECT_EQ(character.code_point, c.code_point);
            EXPECT_EQ(character.length, c.bytes.size());
        }
        for (const std::string before : {"", "\\n"}) {
            SCOPED_TRACE(before.empty() ? "read in place" : "decoded after an escape");
            const auto read =
                read_message_json(R"({"version":1,"id":"a","speaker":"b","created_at":"c","body":")" +
                                  before + c.bytes + "\"}");
            EXPECT_EQ(read.has_value(), valid);
            if (!read) {
                EXPECT_EQ(read.error().what(), "invalid UTF-8 in string");
            }
        }
    }
}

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
