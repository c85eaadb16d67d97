/*
 * Tests the id primitives directly. layout_v7 packs a millisecond, a counter and four tail bytes
 * into a version-7 id, and millis_of turns seconds and nanoseconds into milliseconds. parse_after
 * reads an id text only if it is version 7, while parse_id and the two 32-digit readers also read
 * the versions 0, 4 and 6 used here. digit_value and id_of_digits are reference readers written
 * from the definition, and every byte value is tried in every place against them. Ids compare by
 * their bytes.
 */
#include <mirelo/ids.hpp>

#include <cctype>
#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "id_digits.hpp"
#include "id_layout.hpp"

namespace mirelo {
namespace {

// The version-7 example id of RFC 9562: 2022-02-22T14:22:22.000Z.
constexpr std::string_view k_v7 = "017f22e2-79b0-7cc3-98c4-dc0c0c07398f";
// The bytes that k_v7's 32 digits spell in pairs, with the first digit of each pair as the high
// half.
constexpr MessageId k_v7_id{
    {0x01, 0x7f, 0x22, 0xe2, 0x79, 0xb0, 0x7c, 0xc3, 0x98, 0xc4, 0xdc, 0x0c, 0x0c, 0x07, 0x39, 0x8f}};

// A hexadecimal digit's value by the definition, either letter case; -1 for every other byte.
int digit_value(int byte) {
    if (byte >= '0' && byte <= '9') return byte - '0';
    if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
    if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
    return -1;
}

// The id that 32 digits spell by the definition: each pair one byte, its first digit the high
// half; nothing when any byte is not a digit.
std::optional<MessageId> id_of_digits(std::string_view digits) {
    // Only the first 32 characters of digits are read, so it must hold at least that many. Every
    // byte is overwritten on success, so the default contents do not matter.
    MessageId id;
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        const int high = digit_value(static_cast<unsigned char>(digits[2 * i]));
        const int low = digit_value(static_cast<unsigned char>(digits[2 * i + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "7c" gives 7 * 16 + 12 = 124, which is 0x7c.
        id.bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return id;
}

TEST(MessageIdTest, LayoutMatchesTheRfcExample) {
    const std::uint64_t millis = 0x017F22E279B0;
    ASSERT_EQ(millis, 1'645'557'742'000u);
    // This counter has bit 41 set, so its top nibble is 0xC. layout_v7 keeps all 42 bits, and that
    // c shows right after the version digit.
    const std::uint64_t counter = std::uint64_t{0xCC3} << 30 | 0x18C4DC0C;
    // layout_v7 writes the version nibble 7 into byte 6 and the variant bits 10 into byte 8,
    // around the counter bits.
    const MessageId id = layout_v7(millis, counter, {0x0C, 0x07, 0x39, 0x8F});
    EXPECT_EQ(id, k_v7_id);
    EXPECT_EQ(id.version(), 7u);
    EXPECT_EQ(id.bytes[8] >> 6, 0b10);
    EXPECT_EQ(id_text(id), k_v7);
}

TEST(MessageIdTest, LayoutKeepsTheLow48BitsOfTheMillisecond) {
    // All 64 bits are set, but only the low 48 reach the first twelve digits. With the counter and
    // tail zero, the 7 and the 8 are the version and variant bits alone.
    const MessageId id = layout_v7(~std::uint64_t{0}, 0, {0, 0, 0, 0});
    EXPECT_EQ(id_text(id), "ffffffff-ffff-7000-8000-000000000000");
}

TEST(MessageIdTest, MillisecondsSaturateInsteadOfWrapping) {
    constexpr std::uint64_t k_max = ~std::uint64_t{0};
    // 1 s and 999,999,999 ns is 1999 ms: the nanoseconds are cut down to whole milliseconds, not
    // rounded.
    EXPECT_EQ(millis_of(1, 999'999'999), 1999u);
    EXPECT_EQ(millis_of(k_max / 1000, 999'999'999), k_max);  // the sum overflows
    EXPECT_EQ(millis_of(k_max / 1000 + 1, 0), k_max);        // the product overflows
}

TEST(MessageIdTest, ParseAfterAcceptsEveryFormInEitherCase) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"hyphenated lower case", std::string(k_v7)},
        {"hyphenated upper case", "017F22E2-79B0-7CC3-98C4-DC0C0C07398F"},
        {"hyphenated mixed case", "017f22E2-79b0-7Cc3-98C4-dc0C0c07398F"},
        {"32 digits", "017f22e279b07cc398c4dc0c0c07398f"},
        {"braced", "{017f22e2-79b0-7cc3-98c4-dc0c0c07398f}"},
        {"urn", "urn:uuid:017f22e2-79b0-7cc3-98c4-dc0c0c07398f"},
        {"urn with upper-case digits", "urn:uuid:017F22E2-79B0-7CC3-98C4-DC0C0C07398F"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = parse_after(c.text);
        ASSERT_TRUE(id.has_value()) << id.error().debug();
        EXPECT_EQ(*id, k_v7_id);
    }
}

TEST(MessageIdTest, ParseAfterAcceptsAnyVariant) {
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"variant 0", "017f22e2-79b0-7cc3-18c4-dc0c0c07398f"},
        {"variant 110", "017f22e2-79b0-7cc3-c8c4-dc0c0c07398f"},
        {"variant 111", "017f22e2-79b0-7cc3-f8c4-dc0c0c07398f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = parse_after(c.text);
        ASSERT_TRUE(id.has_value());
        // Only the version is checked. Byte 8's top bits 00, 110 and 111 are all read, and id_text
        // gives each text back unchanged, so the variant bits are kept as read.
        EXPECT_EQ(id_text(*id), c.text);
    }
}

TEST(MessageIdTest, ParseAfterRefusesWithTheTextUnchanged) {
    struct Case {
        const char* name;
        std::string text;
    };
    // The urn prefix is read only in lower case, braces only around the hyphenated form, and
    // nothing may stand before or after the id. An id other than version 7, the all-zero one
    // included, is refused too.
    const Case cases[] = {
        {"empty", ""},
        {"upper-case urn prefix", "URN:UUID:017f22e2-79b0-7cc3-98c4-dc0c0c07398f"},
        {"mixed-case urn prefix", "Urn:uuid:017f22e2-79b0-7cc3-98c4-dc0c0c07398f"},
        {"braced 32 digits", "{017f22e279b07cc398c4dc0c0c07398f}"},
        {"leading blank", " 017f22e2-79b0-7cc3-98c4-dc0c0c07398f"},
        {"trailing blank", "017f22e2-79b0-7cc3-98c4-dc0c0c07398f "},
        {"trailing line break", "017f22e2-79b0-7cc3-98c4-dc0c0c07398f\n"},
        {"blank inside 32 digits", "017f22e279b07cc398c4dc0c0c0739 f"},
        {"version 4", "017f22e2-79b0-4cc3-98c4-dc0c0c07398f"},
        {"all zero", "00000000-0000-0000-0000-000000000000"},
        {"hyphen moved", "017f22e279-b0-7cc3-98c4-dc0c0c07398f"},
        {"hyphens in the 32-digit length", "017f22e2-79b0-7cc3-98c4-dc0c0c07"},
        {"non-hex digit", "017f22e2-79b0-7cc3-98c4-dc0c0c07398g"},
        {"braces swapped", "}017f22e2-79b0-7cc3-98c4-dc0c0c07398f{"},
        {"one digit short", "017f22e2-79b0-7cc3-98c4-dc0c0c07398"},
        {"one digit long", "017f22e2-79b0-7cc3-98c4-dc0c0c07398f0"},
        {"plus sign for a digit", "+17f22e2-79b0-7cc3-98c4-dc0c0c07398f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto id = parse_after(c.text);
        ASSERT_FALSE(id.has_value());
        // Every refusal here is InvalidMessageId carrying the input text unchanged, even when the
        // text ends in a blank or a line break.
        const auto* invalid = std::get_if<MireloError::InvalidMessageId>(&id.error().variant());
        ASSERT_NE(invalid, nullptr) << id.error().debug();
        EXPECT_EQ(invalid->value, c.text);
    }
}

TEST(MessageIdTest, TextRoundTripsThroughEveryByteValue) {
    MessageId id;
    // Bytes 0x00, 0x11 through 0xff put each hex digit in both the high and the low half of some
    // byte.
    for (std::size_t i = 0; i < 16; ++i) id.bytes[i] = static_cast<std::uint8_t>(i * 0x11);
    const std::string text = id_text(id);
    EXPECT_EQ(text, "00112233-4455-6677-8899-aabbccddeeff");
    // parse_id reads this text even though its version digit is 6.
    EXPECT_EQ(parse_id(text), id);
}

// Every byte value in every digit place of both digit forms: only the 22 hex digits are taken,
// each for its own value, and no place disturbs another.
TEST(MessageIdTest, EveryPlaceTakesExactlyTheHexDigits) {
    // parse_id reads both all-zero forms, so a single changed digit shows up in just one half of
    // one byte.
    const std::string forms[] = {"00000000-0000-0000-0000-000000000000", "00000000000000000000000000000000"};
    for (const std::string& zero : forms) {
        // Counts digit places only, skipping hyphens, to map a place to a nibble. In the
        // hyphenated form, place 15 is digit 13, the low half of byte 6.
        std::size_t digit = 0;
        for (std::size_t place = 0; place < zero.size(); ++place) {
            if (zero[place] == '-') continue;
            for (int byte = 0; byte < 256; ++byte) {
                SCOPED_TRACE(zero.size() == 36 ? "hyphenated" : "32 digits");
                SCOPED_TRACE("place " + std::to_string(place) + ", byte " + std::to_string(byte));
                std::string text = zero;
                text[place] = static_cast<char>(byte);
                const int value = digit_value(byte);
                const std::optional<MessageId> id = parse_id(text);
                // Only the 22 hex digit bytes, 0-9, a-f and A-F, are read. Any other byte makes
                // the whole text unreadable.
                ASSERT_EQ(id.has_value(), value >= 0);
                if (!id) continue;
                MessageId expected;
                expected.bytes[digit / 2] = static_cast<std::uint8_t>(digit % 2 == 0 ? value << 4 : value);
                ASSERT_EQ(*id, expected);
            }
            ++digit;
        }
    }
}

// Both readers of the 32 digits against the digits' values: every byte value in every place
// (the SSE2 form's two blocks of 16 meet between 15 and 16), among digits, lower- and
// upper-case letters.
TEST(IdDigitsTest, EveryFormReadsTheDigitsValues) {
    for (const std::string digits : {"0123456789abcdef0123456789ABCDEF", "fedcba9876543210FEDCBA9876543210",
                                     "99999999999999999999999999999999"}) {
        for (std::size_t place = 0; place < digits.size(); ++place) {
            for (int byte = 0; byte < 256; ++byte) {
                SCOPED_TRACE(digits + ", byte " + std::to_string(byte) + " at " + std::to_string(place));
                std::string text = digits;
                text[place] = static_cast<char>(byte);
                const std::optional<MessageId> expected = id_of_digits(text);
                // Before the change, each place in the three strings holds a lower-case letter, an
                // upper-case letter or a decimal digit. isxdigit must agree with the reference
                // reader on which bytes are digits.
                ASSERT_EQ(expected.has_value(), std::isxdigit(byte) != 0);
                // parse_id_digits_plain reads 32 characters from the pointer, with no length
                // passed.
                ASSERT_EQ(parse_id_digits_plain(text.data()), expected);
#if defined(__SSE2__)
                ASSERT_EQ(parse_id_digits_sse2(text.data()), expected);
#endif
                ASSERT_EQ(parse_id(text), expected);
            }
        }
    }
}

TEST(MessageIdTest, IdsOrderByTheirBytesAsUnsignedValues) {
    const MessageId low = *parse_id("017f22e2-79b0-7fff-bfff-ffffffffffff");
    const MessageId high = *parse_id("017f22e2-79b1-7000-8000-000000000000");
    const MessageId top_bit = *parse_id("817f22e2-79b0-7000-8000-000000000000");
    // low has the largest counter and tail in millisecond 0x017f22e279b0, yet still orders before
    // the first id of the next millisecond. top_bit's first byte 0x81 orders above 0x01, which a
    // comparison of signed bytes would reverse. Equality holds across text forms.
    EXPECT_LT(low, high);
    EXPECT_LT(high, top_bit);
    EXPECT_EQ(low, *parse_id("017F22E279B07FFFBFFFFFFFFFFFFFFF"));
}

}  // namespace
}  // namespace mirelo
