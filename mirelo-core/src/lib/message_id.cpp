#include <mirelo/ids.hpp>

namespace mirelo {

namespace {

constexpr char k_hex_digits[] = "0123456789abcdef";
constexpr std::string_view k_urn_prefix = "urn:uuid:";

constexpr bool is_hyphen_position(std::size_t i) { return i == 8 || i == 13 || i == 18 || i == 23; }

constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The 32 digits of an id, with hyphens required at the four positions of the hyphenated form.
std::optional<MessageId> parse_digits(std::string_view text, bool hyphenated) {
    MessageId id;
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (hyphenated && is_hyphen_position(i)) {
            if (text[i] != '-') return std::nullopt;
            continue;
        }
        const int v = hex_value(text[i]);
        if (v < 0) return std::nullopt;
        auto& byte = id.bytes[nibble / 2];
        byte = static_cast<std::uint8_t>(nibble % 2 == 0 ? v << 4 : byte | v);
        ++nibble;
    }
    return id;
}

}  // namespace

std::string id_text(const MessageId& id) {
    std::string out;
    out.reserve(36);
    for (std::size_t i = 0; i < id.bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += k_hex_digits[id.bytes[i] >> 4];
        out += k_hex_digits[id.bytes[i] & 0x0f];
    }
    return out;
}

std::optional<MessageId> parse_id(std::string_view text) {
    switch (text.size()) {
        case 32: return parse_digits(text, false);
        case 36: return parse_digits(text, true);
        case 38:
            if (text.front() != '{' || text.back() != '}') return std::nullopt;
            return parse_digits(text.substr(1, 36), true);
        case 45:
            if (!text.starts_with(k_urn_prefix)) return std::nullopt;
            return parse_digits(text.substr(k_urn_prefix.size()), true);
        default: return std::nullopt;
    }
}

std::expected<MessageId, MireloError> parse_after(std::string_view text) {
    const auto id = parse_id(text);
    if (!id || id->version() != 7) return std::unexpected(MireloError::invalid_message_id(std::string(text)));
    return *id;
}

}  // namespace mirelo
