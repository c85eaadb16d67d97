#include <mirelo/ids.hpp>

#include <array>
#include <cstdint>
#include <cstring>

#include <mirelo/hex.hpp>

#include "id_digits.hpp"
#include "simd_bytes.hpp"

namespace mirelo {

namespace {

constexpr std::string_view k_urn_prefix = "urn:uuid:";

// Hex digit values by byte, -1 for every other byte.
constexpr std::array<std::int8_t, 256> k_hex_values = [] {
    std::array<std::int8_t, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = static_cast<std::int8_t>(hex_digit_value(static_cast<char>(c)));
    return table;
}();

}  // namespace

std::optional<MessageId> parse_id_digits_plain(const char* digits) {
    MessageId id;
    int invalid = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = k_hex_values[static_cast<unsigned char>(digits[2 * i])];
        const int low = k_hex_values[static_cast<unsigned char>(digits[2 * i + 1])];
        invalid |= high | low;  // negative once any byte is not a digit
        id.bytes[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0f));
    }
    if (invalid < 0) return std::nullopt;
    return id;
}

#if defined(__SSE2__)
// Sixteen digits at a time, since hear reads two ids per listed message: 3.5 ns against 28 ns
// for the plain form (bench/simd_bench.cpp).
std::optional<MessageId> parse_id_digits_sse2(const char* digits) {
    bool valid = true;
    // Each pair of digits as one 16-bit number holding the byte they stand for.
    const auto bytes_of = [&](const char* sixteen) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sixteen));
        const __m128i letter = bytes_in_range(_mm_or_si128(chars, _mm_set1_epi8(0x20)), 'a', 'f');
        const __m128i digit_or_letter = _mm_or_si128(bytes_in_range(chars, '0', '9'), letter);
        valid &= _mm_movemask_epi8(digit_or_letter) == 0xffff;
        const __m128i values =
            _mm_add_epi8(_mm_and_si128(chars, _mm_set1_epi8(0x0f)), _mm_and_si128(letter, _mm_set1_epi8(9)));
        // The first digit of a pair is its low byte and the high half of the byte it gives.
        return _mm_or_si128(_mm_slli_epi16(_mm_and_si128(values, _mm_set1_epi16(0x0f)), 4),
                            _mm_srli_epi16(values, 8));
    };
    const __m128i id_bytes = _mm_packus_epi16(bytes_of(digits), bytes_of(digits + 16));
    if (!valid) return std::nullopt;
    MessageId id;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(id.bytes.data()), id_bytes);
    return id;
}
#endif

namespace {

// The digits by the form the machine reads fastest.
std::optional<MessageId> parse_digits(const char* digits) {
#if defined(__SSE2__)
    return parse_id_digits_sse2(digits);
#else
    return parse_id_digits_plain(digits);
#endif
}

// The hyphenated form: its digits are gathered first, then read as the 32-digit form.
std::optional<MessageId> parse_hyphenated(std::string_view text) {
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    char digits[32];
    std::memcpy(digits, text.data(), 8);
    std::memcpy(digits + 8, text.data() + 9, 4);
    std::memcpy(digits + 12, text.data() + 14, 4);
    std::memcpy(digits + 16, text.data() + 19, 4);
    std::memcpy(digits + 20, text.data() + 24, 12);
    return parse_digits(digits);
}

}  // namespace

std::string id_text(const MessageId& id) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        append_hex_byte(out, id.bytes[i]);
    }
    return out;
}

std::optional<MessageId> parse_id(std::string_view text) {
    switch (text.size()) {
        case 32: return parse_digits(text.data());
        case 36: return parse_hyphenated(text);
        case 38:
            if (text.front() != '{' || text.back() != '}') return std::nullopt;
            return parse_hyphenated(text.substr(1, 36));
        case 45:
            if (!text.starts_with(k_urn_prefix)) return std::nullopt;
            return parse_hyphenated(text.substr(k_urn_prefix.size()));
        default: return std::nullopt;
    }
}

std::expected<MessageId, MireloError> parse_after(std::string_view text) {
    const auto id = parse_id(text);
    if (!id || id->version() != 7) return std::unexpected(MireloError::invalid_message_id(std::string(text)));
    return *id;
}

}  // namespace mirelo
