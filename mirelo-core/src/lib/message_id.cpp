#include <mirelo/ids.hpp>

#include <array>

#include <mirelo/hex.hpp>

namespace mirelo {

namespace {

constexpr std::string_view k_urn_prefix = "urn:uuid:";

// Hex digit values by byte, -1 for every other byte; hear reads two ids per listed message.
constexpr std::array<std::int8_t, 256> k_hex_values = [] {
    std::array<std::int8_t, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c)
        table[c] = static_cast<std::int8_t>(hex_digit_value(static_cast<char>(c)));
    return table;
}();

// Where the 32 digits stand in the hyphenated form.
constexpr std::array<std::uint8_t, 32> k_hyphenated_digits = [] {
    std::array<std::uint8_t, 32> positions{};
    std::size_t next = 0;
    for (std::uint8_t i = 0; i < 36; ++i) {
        if (i != 8 && i != 13 && i != 18 && i != 23) positions[next++] = i;
    }
    return positions;
}();

constexpr std::array<std::uint8_t, 32> k_plain_digits = [] {
    std::array<std::uint8_t, 32> positions{};
    for (std::uint8_t i = 0; i < 32; ++i) positions[i] = i;
    return positions;
}();

std::optional<MessageId> parse_digits(std::string_view text, const std::array<std::uint8_t, 32>& positions) {
    MessageId id;
    int invalid = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const int high = k_hex_values[static_cast<unsigned char>(text[positions[2 * i]])];
        const int low = k_hex_values[static_cast<unsigned char>(text[positions[2 * i + 1]])];
        invalid |= high | low;  // negative once any byte is not a digit
        id.bytes[i] = static_cast<std::uint8_t>((high << 4) | (low & 0x0f));
    }
    if (invalid < 0) return std::nullopt;
    return id;
}

std::optional<MessageId> parse_hyphenated(std::string_view text) {
    if (text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') return std::nullopt;
    return parse_digits(text, k_hyphenated_digits);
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
        case 32: return parse_digits(text, k_plain_digits);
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
